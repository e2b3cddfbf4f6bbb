/*
 * Tests the stock queries of TPOSStock for store 2. Local reads return on-hand details with their
 * unit columns, and the per-combination stock names the store, warehouse and options. With the
 * remote flag, the same queries must go to the central server only. GetInventoryOnHandSecure must
 * create a missing on-hand row once and add one Sync entry for it. Cells are compared through
 * CellText and ColumnTexts, so numbers and nulls are checked as texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exception.h"
#include "pos/pos_fixture.h"
#include "pos/stock.h"

namespace zant::test {
namespace {

class PosStockTest : public PosTest {};

// The filters carry their own ORDER BY after the condition, so the expected lists are in ID order.
TEST_P(PosStockTest, StockDetailsAreReadLocallyWithTheirUnits) {
  TPOSStock pos(Rid(2), NoCentral());
  EXPECT_EQ(ColumnTexts(pos.GetInventoryOnHandDetails("InventoryOnHandUUID='IOH-1' ORDER BY ID", false), "Serial"),
            (std::vector<std::string>{"SER-1", "SER-2", "SER-4"}));

  const DataSet ex =
      Rows(pos.GetInventoryOnHandDetailsEx("InventoryOnHandDetail.UUID IN ('IOHD-1', 'IOHD-2') "
                                           "ORDER BY InventoryOnHandDetail.ID",
                                           false));
  ASSERT_EQ(ex.RecordCount(), 2u);
  // First-row texts of IOHD-1. They include the base and the selected unit names and a combination
  // ID that is empty.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Serial", "SER-1"},
      {"Base.Unit.Name", "Pieza"},
      {"Unit.Name", "Caja"},
      {"InventoryOnHandUnitDetail.UnitID", "6"},
      {"InventoryOnHandUnitDetail.QuantityItemUnit", "10"},
      {"QuantityAvailable", "1"},
      {"InventoryOnHand.ItemID", "101"},
      {"InventoryOnHand.ItemCombinationID", ""},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(ex.Value(column)), value) << column;
  // QuantityAvailable is 1 for IOHD-1 and 0 for IOHD-2. All three quantity columns must be float,
  // with no type entry left on the connection.
  EXPECT_EQ(ColumnTexts(ToPacket(ex), "QuantityAvailable"), (std::vector<std::string>{"1", "0"}));
  for (const char* column :
       {"InventoryOnHandUnitDetail.Quantity", "InventoryOnHandUnitDetail.QuantityItemUnit", "QuantityAvailable"})
    EXPECT_EQ(ex.FieldDefByName(column).Kind, FieldKind::Float) << column;
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// The first on-hand row has no combination, so its option columns are empty. The second row's slot
// 3 holds option detail 84.
TEST_P(PosStockTest, StockPerCombinationNamesStoreWarehouseAndOptions) {
  TPOSStock pos(Rid(2), NoCentral());
  const DataSet rows =
      Rows(pos.GetInventoryOnHandFromItemCombinations("InventoryOnHand.UUID IN ('IOH-1', 'IOH-2') "
                                                      "ORDER BY InventoryOnHand.ID",
                                                      false));
  ASSERT_EQ(rows.RecordCount(), 2u);
  EXPECT_EQ(CellText(rows.Value("Store.Name")), "Tienda Dos");
  EXPECT_EQ(CellText(rows.Value("Warehouse.Name")), "Principal");
  EXPECT_EQ(CellText(rows.Value("Warehouse.Description")), "Piso");
  EXPECT_EQ(CellText(rows.Value("QuantityAvailable")), "4");
  EXPECT_EQ(CellText(rows.Value("OptionDetail01ID")), "");  // no combination
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "OptionDetail03ID"), (std::vector<std::string>{"", "84"}));
}

// Each query with the remote flag must make exactly one GL_OpenQuery call, without the local lock.
// The sent text must equal the text recorded by the SqlTracing wrapper and contain the filter
// prefix " AND\r\n", and no type entry may remain locally.
TEST_P(PosStockTest, RemoteStockQueriesRunOnlyOnTheCentralServer) {
  FakeCentral central;
  DataSet answer;
  answer.AddField(FieldDef{.Name = "X", .Kind = FieldKind::Integer, .Origin = {}, .Children = {}});
  answer.AppendRow({Variant(1)});
  central.answer = ToPacket(answer);
  central.watched = &Cnn();
  SqlTracing<TPOSStock> pos(Rid(2), central.Link());
  const std::vector<std::pair<const char*, std::function<Variant()>>> queries = {
      {"details", [&] { return pos.GetInventoryOnHandDetails("Serial='SER-1'", true); }},
      {"details with units", [&] { return pos.GetInventoryOnHandDetailsEx("Serial='SER-1'", true); }},
      {"per combination", [&] { return pos.GetInventoryOnHandFromItemCombinations("ItemID=101", true); }},
  };
  for (const auto& [name, run] : queries) {
    SCOPED_TRACE(name);
    central.calls.clear();
    EXPECT_EQ(FromPacket(run()), answer);
    ASSERT_EQ(central.calls.size(), 1u);
    EXPECT_EQ(central.calls[0].method, "GL_OpenQuery");
    EXPECT_FALSE(central.calls[0].localLocked);
    EXPECT_EQ(central.calls[0].params.at(0).AsString(), pos.SQL());
    EXPECT_NE(pos.SQL().find(" AND\r\n"), std::string::npos);
    EXPECT_TRUE(Cnn().DataTypeMap().empty());
  }
}

TEST_P(PosStockTest, SecureStockRowIsCreatedOnceAndQueued) {
  TDataBaseConnection& cnn = Cnn();
  TPOSStock pos(Rid(2, "CAJA1", 7), NoCentral());
  const auto countRows = [&] {
    return cnn.ExecuteScalar("SELECT COUNT(*) FROM [InventoryOnHand] WHERE [StoreID]=2 AND [ItemID]=105").AsInt64();
  };

  // Two requests for store 2, warehouse 20 and item 105, with no combination, must return the same
  // 36-character UUID and leave one row. That row has a null combination, creator 7 and exactly
  // one Sync entry, and no transaction or lock is left open.
  const DataSet first = Rows(pos.GetInventoryOnHandSecure(2, 20, 105, 0));
  const DataSet second = Rows(pos.GetInventoryOnHandSecure(2, 20, 105, 0));
  ASSERT_EQ(first.RecordCount(), 1u);
  ASSERT_EQ(second.RecordCount(), 1u);
  const std::string uuid = first.Value("UUID").AsString();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(second.Value("UUID").AsString(), uuid);
  EXPECT_EQ(countRows(), 1);
  EXPECT_TRUE(second.Value("ItemCombinationID").IsNull());
  EXPECT_EQ(CellText(second.Value("CreationUserID")), "7");
  EXPECT_EQ(CellText(second.Value("WarehouseID")), "20");
  EXPECT_EQ(
      cnn.ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='INVENTORYONHAND' AND [UUID]={0:s}", {uuid})
          .AsInt64(),
      1);
  EXPECT_FALSE(cnn.InTransaction());
  EXPECT_FALSE(cnn.IsLocked());

  // A combination is kept; an existing row is returned as it is.
  const DataSet combination = Rows(pos.GetInventoryOnHandSecure(2, 20, 105, 101));
  EXPECT_EQ(CellText(combination.Value("ItemCombinationID")), "101");
  EXPECT_EQ(countRows(), 2);
  EXPECT_EQ(Rows(pos.GetInventoryOnHandSecure(2, 20, 101, 0)).Value("UUID").AsString(), "IOH-1");

  // Deletes the rows created for item 105 and their Sync entries, so a rerun creates them again.
  cnn.Execute("DELETE FROM [Sync] WHERE [UUID] IN (SELECT [UUID] FROM [InventoryOnHand] WHERE [ItemID]=105)");
  cnn.Execute("DELETE FROM [InventoryOnHand] WHERE [ItemID]=105");
}

// One instantiation for each database parameter.
INSTANTIATE_POS_TEST(PosStockTest);

}  // namespace
}  // namespace zant::test
