// The item look-ups find their rows through the indexes of the store schema: no statement
// builds a temporary (automatic) index on each call, and a code-prefix filter of the list
// searches the case-insensitive code index instead of reading the whole item table.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/database_connection.h"
#include "pos/items.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

class PosItemPlansTest : public PosTest {};

TEST_P(PosItemPlansTest, LookUpsUseTheSchemaIndexes) {
  TPOSItems pos(Rid(2), NoCentral());
  const struct {
    const char* name;
    std::function<void()> call;
    const char* requiredStep;  // a step the plan of the main statement must contain
  } cases[] = {
      {"barcode", [&] { pos.GetItemByBarcode("B-101-CAJA", 1); }, "USING INDEX IX_ITEMBARCODE_BARCODE"},
      {"combination", [&] { pos.GetItemByCombination("IC-101", 1); }, "USING INDEX IX_ITEMBARCODE_ITEMID"},
      {"list by code prefix, other letter case", [&] { pos.GetItemsForList("Item.Code LIKE 'ca%'", false, 0, 1); },
       "USING INDEX IX_ITEM_CODE_NOCASE"},
      {"list by exact code", [&] { pos.GetItemsForList("Item.Code = 'CAM'", true, 0, 1); },
       "USING INDEX IX_ITEM_CODE "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> statements = Statements(c.call);
    ASSERT_FALSE(statements.empty());
    std::string steps;
    for (const std::string& sql : statements)
      for (const std::string& step : Plan(sql)) steps += step + "\n";
    EXPECT_EQ(steps.find("AUTOMATIC"), std::string::npos) << steps;
    EXPECT_NE(steps.find(c.requiredStep), std::string::npos) << steps;
  }
}

// EXPLAIN QUERY PLAN is SQLite's; the other databases pick their plans by their statistics.
INSTANTIATE_TEST_SUITE_P(Drivers, PosItemPlansTest, ::testing::Values("SQLite"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zant::test
