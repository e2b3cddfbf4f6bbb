/*
 * Checks the item look-ups of TPOSItems against the PosTest fixture data: list queries, look-ups
 * by barcode, combination and serial, sales statistics, combination descriptions and kit details.
 * Each test builds TPOSItems for one store through Rid and NoCentral, calls one method and
 * compares column texts of the returned rows with fixed values. Temporarily and SetGlobalOption
 * change the database for a single test and queue undo statements that TearDown runs afterwards,
 * so the next test sees the fixture rows again. Several tests also require that the shared
 * connection is unlocked and its data type map empty once the calls are done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "pos/items.h"
#include "pos/pos_fixture.h"
#include "pos/stock.h"

namespace zant::test {
namespace {

// Adds undo bookkeeping and column helpers to PosTest; undo_ holds every statement queued by
// Temporarily during the current test.
class PosItemsTest : public PosTest {
 protected:
  //! Runs `statements` now and `undo` when the test ends.
  void Temporarily(const std::vector<std::string>& statements, std::vector<std::string> undo) {
    // Statements run at once and in order; if one throws, its undo is never queued, so TearDown
    // does not try to undo a change that did not happen.
    for (const std::string& statement : statements) Cnn().Execute(statement);
    // Undo statements are appended in call order, so two calls are undone in the order they were
    // made, not reversed.
    undo_.insert(undo_.end(), undo.begin(), undo.end());
  }

  void TearDown() override {
    // Undo runs only for tests that were not skipped, and before the base TearDown, so the
    // fixture's own cleanup sees the database with the test's changes already reverted.
    if (!IsSkipped())
      for (const std::string& statement : undo_) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  //! Sets global option 20001 or 20507 for the rest of the test.
  void SetGlobalOption(int id, const std::string& value) {
    // The row UUID is 'CGO-T' plus the option id, for example 'CGO-T20001'; the undo DELETE and
    // the loop in ItemListSelectsByToSaleStatusAndOptionIntelisis both find the row by that key.
    Temporarily({FormatSQL("INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], "
                           "[Val]) VALUES ('CGO-T{0}', {0}, {1:s})",
                           {id, value})},
                {FormatSQL("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='CGO-T{0}'", {id})});
  }

  // The texts are compared as ordered vectors, so the queries that use this pass ORDER BY Item.ID.
  static std::vector<std::string> Ids(const Variant& packet) { return ColumnTexts(packet, "ID"); }
  // Serial look-ups are compared after sorting, so the test does not depend on the order of the
  // returned rows.
  static std::vector<std::string> Serials(const Variant& packet) {
    std::vector<std::string> serials = ColumnTexts(packet, "InventoryOnHandDetail.Serial");
    std::sort(serials.begin(), serials.end());
    return serials;
  }

 private:
  // Undo statements of the current test, in the order they were queued.
  std::vector<std::string> undo_;
};

// ---- GetItems ---------------------------------------------------------------------------------

TEST_P(PosItemsTest, GetItemsFollowsToSaleAndTheStatusOfItemOrStore) {
  const struct {
    const char* name;
    int store;
    int toSale;
    std::vector<std::string> ids;
  } cases[] = {
      // Store 2 tests the item's own status: with AToSale 1 neither 102 (not for sale) nor 103
      // (status 4 not for sale) is found; AToSale 0 relaxes both tests.
      {"item status, sellable only", 2, 1, {"101", "104", "105", "106"}},
      {"item status, every item", 2, 0, {"101", "102", "103", "104", "105", "106"}},
      // Store 1 tests its StoreItem rows: 103 is sellable there, 104 has no live row.
      {"store status, sellable only", 1, 1, {"101", "103", "105", "106"}},
      {"store status, every item", 1, 0, {"101", "102", "103", "105", "106"}},
  };
  // Each case builds a new TPOSItems because the store is fixed by the Rid given to the
  // constructor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPOSItems pos(Rid(c.store), NoCentral());
    EXPECT_EQ(Ids(pos.GetItems("Item.ID >= 100 ORDER BY Item.ID", c.toSale)), c.ids);
  }
  // Four queries in a row must leave the shared connection unlocked and its data type map empty,
  // so GetItems leaves no state on it.
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// Item 101 is read in store 2, which does not use StoreItem, and in store 1, which does; the two
// differ in stock and in whether the StoreItem status column is present.
TEST_P(PosItemsTest, GetItemsDescribesTheItemInItsSaleUnitWithTheWorkstationStock) {
  TPOSItems pos(Rid(2), NoCentral());
  // ToSale 1; the expected row is the item in its sale unit Caja with factor 10, while its base
  // unit is Pieza.
  const DataSet row = Rows(pos.GetItems("Item.ID=101", 1));
  ASSERT_EQ(row.RecordCount(), 1u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Code", "CAM"},
      {"Base.Unit.Name", "Pieza"},
      {"Unit.Name", "Caja"},  // the sale unit
      {"UnitConversion.Factor", "10"},
      {"ItemBarcode.UnitID", "6"},
      {"Barcode", "B-101-CAJA"},  // default barcode of the sale unit, no combination
      {"ItemBarcode.Quantity", "10"},
      {"InventoryOnHand.QuantityOnHand", "5"},  // warehouse 20, without combination
      {"InventoryOnHand.LastCost", "40"},
      {"InventoryOnHand.ExtraCost2", "2"},
      {"ItemCombination.ID", "0"},
      {"ItemCombination.UUID", ""},
      {"FixedCategory.MinimumMarginValidate", "1"},
      {"FixedCategory.MinimumMarginCost", "0.25"},
      {"Thumbail", "small"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(row.Value(column)), value) << column;
  // Without a combination the ID is 0 and the UUID empty, yet the column must still be an Integer
  // and the UUID 36 wide, so the field layout matches that of a combination row.
  EXPECT_EQ(row.FieldDefByName("ItemCombination.ID").Kind, FieldKind::Integer);
  EXPECT_EQ(row.FieldDefByName("ItemCombination.UUID").Size, 36);
  // A negative FindField result means the column is absent.
  EXPECT_LT(row.FindField("StoreItem.ItemStatusID"), 0);  // only when the store uses StoreItem

  TPOSItems store1(Rid(1), NoCentral());
  const DataSet inStore1 = Rows(store1.GetItems("Item.ID=101", 1));
  ASSERT_EQ(inStore1.RecordCount(), 1u);
  EXPECT_EQ(CellText(inStore1.Value("StoreItem.ItemStatusID")), "1");
  // Store 1 reports 7 on hand for the same item for which store 2 reports 5.
  EXPECT_EQ(CellText(inStore1.Value("InventoryOnHand.QuantityOnHand")), "7");

  // A workstation without a license row sees nothing.
  EXPECT_EQ(Rows(TPOSItems(Rid(2, "CAJA9"), NoCentral()).GetItems("", 0)).RecordCount(), 0u);
}

// With option 20507 set to 1, item 101 shows 50 on hand instead of 5, and serial SER-3, which
// store 2 cannot find without the option, is found.
TEST_P(PosItemsTest, TheWorkstationWarehouseFollowsOption20507) {
  SetGlobalOption(20507, "1");
  TPOSItems pos(Rid(2), NoCentral());
  EXPECT_EQ(ColumnTexts(pos.GetItems("Item.ID=101", 1), "InventoryOnHand.QuantityOnHand"),
            std::vector<std::string>{"50"});
  EXPECT_EQ(ColumnTexts(pos.GetItemBySerial("SER-3", 1), "InventoryOnHandDetail.UUID"),
            std::vector<std::string>{"IOHD-3"});
}

// ---- single look-ups ----------------------------------------------------------------------------

TEST_P(PosItemsTest, BarcodeOfACombinationCarriesItsCombinationAndStock) {
  // Each barcode keeps Unit.Name at the sale unit Caja, while ItemBarcode.UnitName and Quantity
  // follow the barcode itself.
  TPOSItems pos(Rid(2), NoCentral());
  const struct {
    const char* barcode;
    const char* combinationID;
    const char* combinationUUID;
    const char* stock;
    const char* unitName;  // the barcode's own unit
    const char* quantity;
  } cases[] = {
      {"B-101-1", "101", "IC-101", "3", "Caja", "2"},
      {"B-101", "", "", "5", "Pieza", "1"},
  };
  // B-101-1 belongs to combination IC-101 and carries its stock of 3; plain B-101 has no
  // combination and carries the item's stock of 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.barcode);
    const DataSet row = Rows(pos.GetItemByBarcode(c.barcode, 1));
    ASSERT_EQ(row.RecordCount(), 1u);
    EXPECT_EQ(CellText(row.Value("ID")), "101");
    EXPECT_EQ(CellText(row.Value("ItemCombination.ID")), c.combinationID);
    EXPECT_EQ(CellText(row.Value("ItemCombination.UUID")), c.combinationUUID);
    EXPECT_EQ(CellText(row.Value("InventoryOnHand.QuantityOnHand")), c.stock);
    EXPECT_EQ(CellText(row.Value("ItemBarcode.UnitName")), c.unitName);
    EXPECT_EQ(CellText(row.Value("ItemBarcode.Quantity")), c.quantity);
    EXPECT_EQ(CellText(row.Value("Unit.Name")), "Caja");
  }
  // An unknown barcode gives zero rows rather than an error.
  EXPECT_EQ(Rows(pos.GetItemByBarcode("B-404", 1)).RecordCount(), 0u);
  // A barcode holding a quote and an always-true clause must match nothing, so the text reaches
  // the query as a value and not as SQL.
  EXPECT_EQ(Rows(pos.GetItemByBarcode("B-101' OR '1'='1", 1)).RecordCount(), 0u);
}

TEST_P(PosItemsTest, CombinationLookUpUsesTheCombinationsDefaultBarcodeAndStock) {
  TPOSItems pos(Rid(2), NoCentral());
  // Looking up the combination gives the same stock of 3 as its barcode B-101-1, which is the
  // combination's default barcode.
  const DataSet row = Rows(pos.GetItemByCombination("IC-101", 1));
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(CellText(row.Value("ItemCombination.ID")), "101");
  EXPECT_EQ(CellText(row.Value("Barcode")), "B-101-1");
  EXPECT_EQ(CellText(row.Value("InventoryOnHand.QuantityOnHand")), "3");
  EXPECT_EQ(Rows(pos.GetItemByCombination("IC-404", 1)).RecordCount(), 0u);
}

// The barcodes B-102 and B-104 are added only for this test and removed by the queued undo.
TEST_P(PosItemsTest, SingleLookUpsApplyToSaleAndStoreItem) {
  // 102 may be sold only when AToSale is 0; in store 1, 104 has no live StoreItem row.
  Temporarily({"INSERT INTO [ItemBarcode] ([UUID], [UnitID], [Barcode], [ItemID], [Default]) VALUES "
               "('IB-T102', 5, 'B-102', 102, 1), ('IB-T104', 5, 'B-104', 104, 1)"},
              {"DELETE FROM [ItemBarcode] WHERE [UUID] IN ('IB-T102', 'IB-T104')"});
  const struct {
    int store;
    const char* barcode;
    int toSale;
    std::size_t rows;
  } cases[] = {{2, "B-102", 1, 0}, {2, "B-102", 0, 1}, {2, "B-104", 1, 1}, {1, "B-104", 0, 0}, {1, "B-102", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.barcode) + " store " + std::to_string(c.store) + " AToSale " + std::to_string(c.toSale));
    TPOSItems pos(Rid(c.store), NoCentral());
    EXPECT_EQ(Rows(pos.GetItemByBarcode(c.barcode, c.toSale)).RecordCount(), c.rows);
  }
}

TEST_P(PosItemsTest, SerialIsFoundByGroupAndHiddenByAnOperationOnHold) {
  TPOSItems pos(Rid(2), NoCentral());
  // Both serials of the group; SER-4 is not live and SER-3 lies in another warehouse.
  EXPECT_EQ(Serials(pos.GetItemBySerial("GRP-1", 1)), (std::vector<std::string>{"SER-1", "SER-2"}));
  // SER-4 is not live, so even its own serial finds no row.
  EXPECT_EQ(Rows(pos.GetItemBySerial("SER-4", 1)).RecordCount(), 0u);
  // SER-3 lies in another warehouse than store 2's workstation reads.
  EXPECT_EQ(Rows(pos.GetItemBySerial("SER-3", 1)).RecordCount(), 0u);

  const DataSet serial = Rows(pos.GetItemBySerial("SER-1", 1));
  ASSERT_EQ(serial.RecordCount(), 1u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"ID", "101"},
      {"Barcode", "B-101-CAJA"},  // item, no combination, the unit of the unit detail
      {"ItemBarcode.UnitName", "Caja"},
      {"ItemBarcode.UnitFactor", "1"},
      {"UnitConversion.Factor", "1"},
      {"InventoryOnHandUnitDetail.QuantityItemUnit", "10"},
      {"InventoryOnHandDetail.UUID", "IOHD-1"},
      {"InventoryOnHandDetail.Cost", "40"},
      {"InventoryOnHand.QuantityOnHand", "5"},
      {"ItemCombination.ID", ""},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(serial.Value(column)), value) << column;

  // Putting IOHD-2, which is SER-2, on hold hides it from the group look-up when the hold has
  // status 3, 7 or 9, but not when it has status 1.
  for (const int status : {1, 3, 7, 9}) {
    SCOPED_TRACE("operation on hold in status " + std::to_string(status));
    // The status is passed as a parameter and replaces {0} in the statement.
    Cnn().Execute("INSERT INTO [OperationOnHold] ([UUID], [DocumentStatusID], [Code]) VALUES ('OH-T', {0}, 'T')",
                  VariantArray{status});
    Cnn().Execute(
        "INSERT INTO [OperationOnHoldDetail] ([UUID], [OperationOnHoldUUID], [InventoryOnHandDetailUUID]) "
        "VALUES ('OHD-T', 'OH-T', 'IOHD-2')");
    // The result is taken before the delete statements, so each pass removes its on-hold rows and
    // the next status starts with none.
    const std::vector<std::string> found = Serials(pos.GetItemBySerial("GRP-1", 1));
    Cnn().Execute("DELETE FROM [OperationOnHoldDetail] WHERE [UUID]='OHD-T'");
    Cnn().Execute("DELETE FROM [OperationOnHold] WHERE [UUID]='OH-T'");
    const std::vector<std::string> expected =
        status == 1 ? std::vector<std::string>{"SER-1", "SER-2"} : std::vector<std::string>{"SER-1"};
    EXPECT_EQ(found, expected);
  }
}

// ---- item list --------------------------------------------------------------------------------

TEST_P(PosItemsTest, ItemListSumsStockAndTakesTheStorePriceInTheBaseUnit) {
  TPOSItems pos(Rid(2), NoCentral());
  // QuantityOnHand 8 is the 5 held without a combination plus the 3 of combination IC-101, and the
  // price 120 is the one of the base unit 5, not the 999 of unit 6.
  const DataSet row = Rows(pos.GetItemsForList("Item.ID=101", false, 0, 1));
  ASSERT_EQ(row.RecordCount(), 1u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Code", "CAM"},
      {"Barcode", "B-101-CAJA"},
      {"Unit.Name", "Pieza"},  // the base unit
      {"Manufacturer.Name", "Acme"},
      {"QuantityOnHand", "8"},  // with and without combination
      {"QuantityReserved", "1"},
      {"AdditionalUnitName", "Caja"},
      {"AdditionalQuantityOnHand", "1"},
      {"PriceListDetail.Price", "120"},  // not 999 of unit 6
      {"ItemCombinationID", "0"},
      {"ItemCombinationUUID", ""},
      {"Thumbail", "small"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(row.Value(column)), value) << column;
  // The stock columns must be Float, while ItemCombinationID stays Integer.
  for (const char* column : {"QuantityOnHand", "QuantityReserved", "AdditionalQuantityOnHand"})
    EXPECT_EQ(row.FieldDefByName(column).Kind, FieldKind::Float) << column;
  EXPECT_EQ(row.FieldDefByName("ItemCombinationID").Kind, FieldKind::Integer);

  // With the second argument true, the list returns the large Picture column and drops Thumbail.
  const DataSet big = Rows(pos.GetItemsForList("Item.ID=101", true, 0, 1));
  EXPECT_EQ(CellText(big.Value("Picture")), "big");
  EXPECT_LT(big.FindField("Thumbail"), 0);
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// Store 2 filters on item status and store 1 on its StoreItem rows, each with and without option
// 20001 set to INTELISIS.
TEST_P(PosItemsTest, ItemListSelectsByToSaleStatusAndOptionIntelisis) {
  const struct {
    const char* name;
    int store;
    bool intelisis;
    int toSale;
    std::vector<std::string> ids;
  } cases[] = {
      // Statuses must allow sale (103 has status 4); AToSale decides on Item.ToSale (102).
      {"item status", 2, false, 1, {"101", "104", "105", "106"}},
      {"item status, every item", 2, false, 0, {"101", "102", "104", "105", "106"}},
      // Only ALTA (1) and DESCONTINUADO (3): 106 with status 5 is left out.
      {"item status, INTELISIS", 2, true, 1, {"101", "104", "105"}},
      // StoreItem: AToSale does not apply; status 2 rows and dead rows (104) are left out.
      {"store status", 1, false, 1, {"101", "102", "103", "105", "106"}},
      {"store status, INTELISIS", 1, true, 1, {"101", "102", "105"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetGlobalOption also queues an undo delete, which finds nothing at TearDown because the loop
    // has already removed the row.
    if (c.intelisis) SetGlobalOption(20001, "INTELISIS");
    TPOSItems pos(Rid(c.store), NoCentral());
    EXPECT_EQ(Ids(pos.GetItemsForList("Item.ID >= 100 ORDER BY Item.ID", false, 0, c.toSale)), c.ids);
    // The option is removed right after its case, so the next case runs without it.
    if (c.intelisis) Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='CGO-T20001'");
  }
}

TEST_P(PosItemsTest, ItemListLimitsTo1000RowsUnlessTold) {
  std::string values;
  // Ids 10000 to 11000 inclusive make 1001 rows, one more than the default cap of 1000.
  for (int id = 10000; id <= 11000; ++id) {
    if (!values.empty()) values += ", ";
    // Every added item is for sale with status 1 and unit 5, so the list filters keep all of them.
    values += FormatSQL("({0}, 'I-{0}', 'Lote', 1, 1, 5, 0)", {id});
  }
  Temporarily({"INSERT INTO [Item] ([ID], [UUID], [Description], [ToSale], [ItemStatusID], [UnitID], "
               "[ShowIconSearch]) VALUES " +
               values},
              {"DELETE FROM [Item] WHERE [ID] >= 10000"});
  TPOSItems pos(Rid(2), NoCentral());
  const struct {
    int limit;
    std::size_t rows;
  } cases[] = {{0, 1000}, {-1, 1001}, {7, 7}, {2000, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(Rows(pos.GetItemsForList("Item.ID >= 10000", false, c.limit, 1)).RecordCount(), c.rows);
  }
}

// ---- statistics -------------------------------------------------------------------------------

TEST_P(PosItemsTest, BestSellersAndLastSoldSkipStatus2AndKitComponents) {
  // SqlTracing lets the test read through SQL() the statement text produced by a call.
  SqlTracing<TPOSItems> pos(Rid(2), NoCentral());
  const TDateTime from = EncodeDate(2020, 1, 1);
  // With kind -1, items come ordered by the summed sold quantity; 101 is first with a sum of 4.
  const DataSet best = Rows(pos.GetItemsByStadistics(-1, from, 0));
  EXPECT_EQ(Ids(ToPacket(best)), (std::vector<std::string>{"101", "105"}));
  EXPECT_EQ(CellText(best.Value("SumQuantityItemUnit")), "4");
  EXPECT_EQ(best.FieldDefByName("SumQuantityItemUnit").Kind, FieldKind::Float);
  EXPECT_EQ(best.FieldDefByName("MaxCreationDate").Kind, FieldKind::DateTime);
  EXPECT_EQ(best.FieldDefByName("ItemCombinationUUID").Size, 36);
  EXPECT_EQ(CellText(best.Value("Thumbail")), "small");
  // The search depends on the exact layout of the generated text, with CRLF line breaks and a
  // two-space indent.
  EXPECT_NE(pos.SQL().find("ORDER BY\r\n  T.SumQuantityItemUnit DESC"), std::string::npos);

  // With kind -2, the order is 105 then 101; with 1 as the third argument, only 105 remains.
  EXPECT_EQ(Ids(pos.GetItemsByStadistics(-2, from, 0)), (std::vector<std::string>{"105", "101"}));
  EXPECT_EQ(Ids(pos.GetItemsByStadistics(-2, from, 1)), std::vector<std::string>{"105"});
  // Sales before the from date do not count.
  EXPECT_EQ(Ids(pos.GetItemsByStadistics(-1, EncodeDate(2020, 1, 11), 0)), std::vector<std::string>{"105"});

  // Kind 0 throws EDatabaseError, and even after the throw the connection must be unlocked and its
  // data type map empty.
  EXPECT_THROW(pos.GetItemsByStadistics(0, from, 0), EDatabaseError);
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// ---- combinations and kits ----------------------------------------------------------------------

TEST_P(PosItemsTest, CombinationDescriptionJoinsTheDetailNamesInSlotOrder) {
  TPOSItems pos(Rid(2), NoCentral());
  // The detail names are joined with ' - ' in slot order, and slots without a detail are left out.
  EXPECT_EQ(pos.GetItemCombinationDescription("IC-101"), "Chico - Verde");  // slots 1 and 3
  EXPECT_EQ(pos.GetItemCombinationDescription("IC-1"), "Rojo");
  EXPECT_EQ(pos.GetItemCombinationDescription("IC-6"), "Azul");  // slot 6
  // An unknown combination and a UUID holding a quote both give an empty text rather than an
  // error.
  EXPECT_EQ(pos.GetItemCombinationDescription("IC-404"), "");
  EXPECT_EQ(pos.GetItemCombinationDescription("IC-101' OR ''='"), "");
}

TEST_P(PosItemsTest, KitDetailsCarryComponentPriceAndStock) {
  TPOSItems pos(Rid(2), NoCentral());
  // The kit rows come ordered by their Index; CAM carries combination IC-101, its price of 90 and
  // a stock of 8, while DSC has no combination and an empty stock.
  const DataSet rows = Rows(pos.GetItemKitDetailsByItemID(105, 0));
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "UUID"), (std::vector<std::string>{"IKD-2", "IKD-1"}));  // by Index
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "Item.Code"), (std::vector<std::string>{"DSC", "CAM"}));
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "PriceListDetail.Price"), (std::vector<std::string>{"30", "90"}));
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "ItemCombination.UUID"), (std::vector<std::string>{"", "IC-101"}));
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "InventoryOnHand.QuantityOnHand"), (std::vector<std::string>{"", "8"}));
  EXPECT_EQ(rows.FieldDefByName("InventoryOnHand.QuantityOnHand").Kind, FieldKind::Float);
  EXPECT_EQ(rows.FieldDefByName("ItemCombination.Description").Kind, FieldKind::WideString);
  EXPECT_EQ(rows.FieldDefByName("ItemCombination.Description").Size, 100);

  // With the second argument 1, both kit rows are still returned; with 2, none are; item 101 is
  // not a kit and gives none.
  EXPECT_EQ(Rows(pos.GetItemKitDetailsByItemID(105, 1)).RecordCount(), 2u);
  EXPECT_EQ(Rows(pos.GetItemKitDetailsByItemID(105, 2)).RecordCount(), 0u);
  EXPECT_EQ(Rows(pos.GetItemKitDetailsByItemID(101, 0)).RecordCount(), 0u);
}

// ---- filters ------------------------------------------------------------------------------------

TEST_P(PosItemsTest, AFilterCannotAppendASecondStatement) {
  // Each filter that appends a second statement after a semicolon must throw, and the Item row
  // count must be the same before and after.
  TPOSItems pos(Rid(2), NoCentral());
  const auto items = [] { return Cnn().ExecuteScalar("SELECT COUNT(*) FROM [Item]").AsInt64(); };
  const std::int64_t before = items();
  EXPECT_ANY_THROW(pos.GetItems("1=1; DELETE FROM Item", 1));
  EXPECT_ANY_THROW(pos.GetItemsForList("1=1; DELETE FROM Item", false, -1, 1));
  EXPECT_ANY_THROW(TPOSStock(Rid(2), NoCentral()).GetInventoryOnHandDetails("1=1; DELETE FROM Item", false));
  EXPECT_EQ(items(), before);
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

INSTANTIATE_POS_TEST(PosItemsTest);

}  // namespace
}  // namespace zant::test
