// The published method catalogue: every wire name with the names and types of its
// parameters, as the dispatcher checks them (and names them in its -32602 texts). The
// recorded list is the contract with the workstations; a change to it is a change of the
// wire protocol, never a side effect of moving code.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/local_methods.h"
#include "common/exception.h"

namespace zant {
namespace {

//! The table is built, not called: a link that no test reaches.
class TUnreachableCentral final : public ICentralLink {
 public:
  TCentralSession Open() const override { throw Exception("the central server is not reachable in this test"); }
  bool Test() const override { return false; }
};

const char* TypeName(ParamType type) {
  switch (type) {
    case ParamType::RID:
      return "RID";
    case ParamType::String:
      return "String";
    case ParamType::Integer:
      return "Integer";
    case ParamType::Int64:
      return "Int64";
    case ParamType::Double:
      return "Double";
    case ParamType::Boolean:
      return "Boolean";
    case ParamType::DateTime:
      return "DateTime";
    case ParamType::Packet:
      return "Packet";
    case ParamType::Variant:
      return "Variant";
  }
  return "?";
}

//! One line per method, in name order: "NAME(Param:Type, ...)".
std::string CatalogueText(const MethodRegistry& registry) {
  std::ostringstream text;
  for (const std::string& name : registry.Names()) {
    text << name << "(";
    const auto& params = registry.Find(name)->Params;
    for (std::size_t i = 0; i < params.size(); ++i)
      text << (i ? ", " : "") << params[i].Name << ":" << TypeName(params[i].Type);
    text << ")\n";
  }
  return text.str();
}

std::string RecordedCatalogue() {
  std::ifstream in(ZANT_SOURCE_DIR "/tests/app/method_catalogue.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MethodCatalogueTest, EveryPublishedMethodKeepsItsRecordedParameters) {
  const TZantLocalServerMethods methods(std::make_shared<TUnreachableCentral>());
  const std::string actual = CatalogueText(methods.Registry());
  if (const char* dump = std::getenv("ZANT_DUMP_CATALOGUE")) std::ofstream(dump, std::ios::binary) << actual;
  EXPECT_EQ(actual, RecordedCatalogue());
}

}  // namespace
}  // namespace zant
