/*
 * Checks the RPC catalogue filled by RegisterPosMethods and RegisterQueryMethods. SetUp registers
 * both into a registry owned by the test object, and Call finds a method by name and passes its
 * arguments to the handler. One test calls every method whose parameters are exactly RID and
 * String; another checks the parameter types and argument order of methods with other signatures;
 * a third requires that registering into the same registry a second time throws.
 */
#include "pos/pos_methods.h"

#include <gtest/gtest.h>

#include "common/exception.h"
#include "pos/pos_fixture.h"
#include "rpc/method_registry.h"

namespace zant::test {
namespace {

class PosMethodsTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    // Registration follows the base SetUp and is left out when that marked the test as skipped.
    if (IsSkipped()) return;
    RegisterPosMethods(registry);
    RegisterQueryMethods(registry);
  }

  Variant Call(const std::string& name, VariantArray args) {
    const MethodEntry* entry = registry.Find(name);
    // An unknown name throws, so a misspelt method fails the test instead of dereferencing a null
    // entry.
    if (!entry) throw std::runtime_error(name + " is not registered");
    return entry->Handler(CallArgs(std::move(args)));
  }

  // Each test object has its own registry, so every test starts with both catalogues registered
  // exactly once.
  MethodRegistry registry;
};

// Returns the parameter types in declaration order, to compare with an expected signature as a
// whole.
std::vector<zant::ParamType> Types(const MethodEntry& entry) {
  std::vector<zant::ParamType> types;
  for (const ParamSpec& p : entry.Params) types.push_back(p.Type);
  return types;
}

TEST_P(PosMethodsTest, EveryFilterQueryAnswersOverTheRegistry) {
  int filterQueries = 0;
  for (const std::string& name : registry.Names()) {
    const MethodEntry& entry = *registry.Find(name);
    ASSERT_FALSE(entry.Params.empty()) << name;
    EXPECT_EQ(entry.Params[0].Type, zant::ParamType::RID) << name;
    // Only methods whose whole signature is RID followed by one String are called here; any other
    // signature is skipped.
    if (Types(entry) != std::vector<zant::ParamType>{zant::ParamType::RID, zant::ParamType::String}) continue;
    ++filterQueries;
    SCOPED_TRACE(name);
    // POS_GetAddressbyZipCode takes a zip code number, the others a filter statement; only
    // POS_GetOperationOnHoldCount answers with a number.
    const Variant result = Call(name, {Rid(), name == "POS_GetAddressbyZipCode" ? "06600" : ""});
    if (name == "POS_GetOperationOnHoldCount")
      EXPECT_EQ(result, Variant(2));
    else
      EXPECT_NO_THROW(FromPacket(result));
  }
  // At least one method must match, so the loop cannot pass without calling anything.
  EXPECT_GT(filterQueries, 0);
}

TEST_P(PosMethodsTest, HandlersPassTheirArgumentsInCatalogueOrder) {
  // The crossed pair keeps its tables on the wire too.
  DataSet daily = FromPacket(Call("POS_GetToDoLists", {Rid(), "UUID='U-ToDoListDetailDaily'"}));
  EXPECT_EQ(daily.RecordCount(), 1u);

  // Filtered by Code='A', the count is 1; the same method gave 2 unfiltered in the previous test.
  EXPECT_EQ(Call("POS_GetOperationOnHoldCount", {Rid(), "Code='A'"}), Variant(1));

  const MethodEntry* warehouses = registry.Find("POS_GetWarehouses");
  ASSERT_NE(warehouses, nullptr);
  EXPECT_EQ(Types(*warehouses),
            (std::vector<zant::ParamType>{zant::ParamType::RID, zant::ParamType::String, zant::ParamType::Boolean}));
  EXPECT_EQ(FromPacket(Call("POS_GetWarehouses", {Rid(), "Warehouse.ID=10", false})).RecordCount(), 1u);

  const MethodEntry* definitions = registry.Find("GL_GetConfigurationOptionDefinitionsex");
  ASSERT_NE(definitions, nullptr);
  EXPECT_EQ(Types(*definitions),
            (std::vector<zant::ParamType>{zant::ParamType::RID, zant::ParamType::String, zant::ParamType::Integer,
                                          zant::ParamType::Integer, zant::ParamType::String}));
  // The arguments are passed in catalogue order: filter, the two integers, then the workstation
  // text; the row found carries the value stored for CAJA2.
  DataSet workstation = FromPacket(Call("GL_GetConfigurationOptionDefinitionsex", {Rid(), "", 3, 7, "CAJA2"}));
  ASSERT_EQ(workstation.RecordCount(), 1u);
  workstation.First();
  EXPECT_EQ(workstation.Value("ValText").AsString(), "caja2 value");
  // For these arguments, the handler returns an unassigned Variant rather than an empty packet.
  EXPECT_TRUE(Call("GL_GetConfigurationOptionDefinitionsex", {Rid(), "", 5, 7, "CAJA1"}).IsUnassigned());

  const MethodEntry* root = registry.Find("POS_GetRootCategoryBranches");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Types(*root), std::vector<zant::ParamType>{zant::ParamType::RID});
  EXPECT_EQ(FromPacket(Call("POS_GetRootCategoryBranches", {Rid()})).RecordCount(), 2u);
}

TEST_P(PosMethodsTest, RegisteringTwiceIsRefused) {
  // SetUp has already registered both catalogues, so each second registration must throw.
  EXPECT_THROW(RegisterQueryMethods(registry), Exception);
  EXPECT_THROW(RegisterPosMethods(registry), Exception);
}

INSTANTIATE_POS_TEST(PosMethodsTest);

}  // namespace
}  // namespace zant::test
