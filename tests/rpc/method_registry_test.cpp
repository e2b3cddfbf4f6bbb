/*
 * Checks that the registry looks methods up by exact, case-sensitive name, refuses a second method
 * of the same name with an Exception, and lists names sorted rather than in the order they were
 * added. The table form of Add is expected to add entries one at a time, so a duplicate partway
 * through leaves the earlier entries of that table registered.
 */
#include "rpc/method_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exception.h"

namespace zant {
namespace {

TEST(MethodRegistryTest, FindsExactNamesAndRefusesDuplicates) {
  MethodRegistry registry;
  registry.Add("B", {}, [](const CallArgs&) { return Variant(); });
  registry.Add("A", {{"x", ParamType::Integer}}, [](const CallArgs&) { return Variant(); });
  EXPECT_THROW(registry.Add("A", {}, [](const CallArgs&) { return Variant(); }), Exception);
  ASSERT_NE(registry.Find("A"), nullptr);
  EXPECT_EQ(registry.Find("A")->Params.size(), 1u);
  EXPECT_EQ(registry.Find("a"), nullptr);
  EXPECT_EQ(registry.Size(), 2u);
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"A", "B"}));
}

TEST(MethodRegistryTest, AddsATableInOrderAndStopsAtADuplicate) {
  MethodRegistry registry;
  const auto entry = [](const char* name) { return MethodEntry{name, {}, [](const CallArgs&) { return Variant(); }}; };
  registry.Add({entry("B"), entry("A")});
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"A", "B"}));
  // "C" is registered before the duplicate "A" throws, so "D" is never reached.
  EXPECT_THROW(registry.Add({entry("C"), entry("A"), entry("D")}), Exception);
  EXPECT_NE(registry.Find("C"), nullptr);
  EXPECT_EQ(registry.Find("D"), nullptr);
}

}  // namespace
}  // namespace zant
