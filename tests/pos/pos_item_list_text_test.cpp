// The item list computes its stock and price columns per listed row. The earlier text
// grouped every stock and price row of the store in derived tables before the limit applied;
// it is kept here as the reference: both texts must give the same columns and rows for every
// branch of the list (StoreItem, INTELISIS, warehouse option, limits, pictures) on data that
// exercises every join (additional units, combinations, price lists, units and workstation
// licences given twice).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/format_sql.h"
#include "data/data_type_rules_scope.h"
#include "pos/items.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

// clang-format off
const std::vector<std::string> kReferenceColumns = {
    "  Item.ID,", "  Item.UUID,", "  Item.Code,", "  Item.Description,", "  Item.LargeDescription,",
    "  Item.Price,", "  Item.ApplyTax1,", "  Item.ApplyTax2,", "  Item.ApplyTax3,", "  Item.UseCombination,",
    "  Item.ToDispatchCombination,", "  Item.LastCost,", "  Item.AverageCost,", "  Item.ItemStatusID,",
    "  Item.FirstPrice,", "  Item.PreviousPrice,", "  Item.ReferencePrice,", "  Item.PriceStatusID,",
    "  Item.ItemTypeID,", "  Item.AdditionalOnHandUnitID,", "  ItemBarcode.Barcode,", "  ItemBarcode.Quantity,",
    "  Unit.ID,", "  Unit.Name AS [Unit.Name],", "  Manufacturer.Name AS [Manufacturer.Name],",
    "  t1.QuantityOnHand,", "  t1.QuantityReserved,", "  t2.AdditionalUnitName,", "  t2.AdditionalQuantityOnHand,",
    "  t3.Price AS [PriceListDetail.Price],", "  0        AS [ItemCombinationID],", "  ''     AS [ItemCombinationUUID],",
    "  {3:nfq}",
};

// Both stock tables pick their warehouse with this expression. A WarehouseEnabled row with Val '1'
// selects the licence's main warehouse. A missing option row leaves Val NULL, so the CASE falls to
// the store's main warehouse.
const std::string kWarehouse =
    "CASE WHEN WarehouseEnabled.Val='1' THEN WorkstationLicense.MainWarehouseID ELSE Store.MainWarehouseID END";

// Each table is grouped over the whole store before the outer join. t1 sums on-hand and reserved
// stock per item. t2 sums additional-unit quantities per item, unit and unit name. t3 takes the
// highest price per item. Because t2 groups by U.Name, one unit ID with several names yields
// several t2 rows per item. Example: if item 123's stock in warehouse 21 is selected, unit 8 gives
// one row named Bulto with 4 and one named Saco with 8, since two Saco rows join. That is why
// listed rows repeat.
const std::vector<std::string> kReferenceDerivedTables = {
    "LEFT JOIN (",
    "  SELECT InventoryOnHand.ItemID, SUM(QuantityOnHand) AS [QuantityOnHand], SUM(QuantityReserved) AS [QuantityReserved]",
    "  FROM InventoryOnHand",
    "  INNER JOIN Store ON Store.ID=InventoryOnHand.StoreID",
    "  INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={5:s}",
    "  LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "  WHERE InventoryOnHand.StoreID={4} AND InventoryOnHand.WarehouseID=" + kWarehouse,
    "  GROUP BY InventoryOnHand.ItemID",
    ") AS t1 ON t1.ItemID = Item.ID",
    "LEFT JOIN (",
    "  SELECT IOH.ItemID, IOHUD.UnitID, U.Name AS [AdditionalUnitName], SUM(IOHUD.Quantity) AS [AdditionalQuantityOnHand]",
    "  FROM InventoryOnHand IOH",
    "  INNER JOIN Store ON Store.ID=IOH.StoreID",
    "  INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={5:s}",
    "  LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "  LEFT JOIN InventoryOnHandUnitDetail IOHUD ON IOHUD.InventoryOnHandUUID=IOH.UUID",
    "  LEFT JOIN Unit U ON U.ID=IOHUD.UnitID",
    "  WHERE IOH.StoreID={4} AND IOH.WarehouseID=" + kWarehouse,
    "  GROUP BY IOH.ItemID, IOHUD.UnitID, U.Name",
    ") AS t2 ON t2.ItemID = Item.ID AND t2.UnitID = Item.AdditionalOnHandUnitID",
    "LEFT JOIN (",
    "  SELECT PriceListDetail.ItemID AS [ItemID], MAX(PriceListDetail.Price) AS [Price]",
    "  FROM Store",
    "  INNER JOIN PriceListDetail ON PriceListDetail.PriceListID=Store.PriceListID",
    "  INNER JOIN Item ON Item.ID=PriceListDetail.ItemID AND "
    "(Item.UnitID=PriceListDetail.UnitID OR COALESCE(PriceListDetail.UnitID,0)=0)",
    "  WHERE Store.ID = {4}",
    "  GROUP BY PriceListDetail.ItemID",
    ") AS t3 ON t3.ItemID = Item.ID",
};

// Items 120 to 124 beside the shared rows: 120 with stock in its additional unit (two unit
// details, one without quantity, one in another unit), a price without unit and one in the
// base unit, a 2.5 KB picture; 121 with nothing but an additional unit of two names; 122 with
// an additional unit that no Unit row names; 123 with a unit ID that two Unit rows share;
// 124 with stock in store 1 and in a unit of a named and an unnamed row. Store 2 gets a
// second licence row for CAJA1, so stock rows are counted twice where it applies.
const std::vector<std::string> kListData = {
    "INSERT INTO [Item] ([ID], [UUID], [Code], [Description], [ToSale], [ItemStatusID], [UnitID], [SaleUnitID], "
    "[AdditionalOnHandUnitID], [Price]) VALUES "
    "(120, 'I-120', 'lst-120', 'Lista a', 1, 1, 5, 5, 6, 10), (121, 'I-121', 'LST-121', 'Lista b', 1, 1, 5, 5, 8, 10), "
    "(122, 'I-122', 'LST-122', 'Lista c', 1, 3, 5, 5, 7, 10), (123, 'I-123', 'Lst-123', 'Lista d', 0, 1, 5, 5, 8, 10), "
    "(124, 'I-124', 'LST-124', 'Lista e', 1, 2, 5, 5, 9, 10)",
    "INSERT INTO [StoreItem] ([UUID], [RecordStatusID], [ItemStatusID], [ItemID], [StoreID]) VALUES "
    "('SI-120', 1, 1, 120, 1), ('SI-121', 0, 3, 121, 1), ('SI-122', 1, 2, 122, 1), ('SI-123', 1, 1, 123, 1), "
    "('SI-124', 1, 1, 124, 1)",
    "INSERT INTO [Unit] ([ID], [UUID], [Name], [Decimals]) VALUES (8, 'UN-8a', 'Bulto', 0), (8, 'UN-8b', 'Saco', 0), "
    "(8, 'UN-8c', 'Saco', 0), (9, 'UN-9a', NULL, 0), (9, 'UN-9b', 'Tarima', 0)",
    "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [ItemCombinationID], "
    "[QuantityOnHand], [QuantityReserved]) VALUES "
    "(120, 'IOH-120', 2, 20, 120, NULL, 4, 1), (121, 'IOH-120b', 2, 20, 120, 7, 6, NULL), "
    "(122, 'IOH-120c', 2, 21, 120, NULL, 9, 0), (123, 'IOH-122', 2, 20, 122, NULL, 1, 0), "
    "(124, 'IOH-123', 2, 21, 123, NULL, 2, 0), (125, 'IOH-124', 1, 11, 124, NULL, 3, 3), "
    "(126, 'IOH-124b', 2, 20, 124, NULL, 1, 0)",
    "INSERT INTO [InventoryOnHandUnitDetail] ([UUID], [InventoryOnHandUUID], [UnitID], [Quantity]) VALUES "
    "('IOHUD-120a', 'IOH-120', 6, 2), ('IOHUD-120b', 'IOH-120b', 6, NULL), ('IOHUD-120c', 'IOH-120', 5, 7), "
    "('IOHUD-120d', 'IOH-120c', 6, 5), ('IOHUD-122', 'IOH-122', 7, 1.5), ('IOHUD-123', 'IOH-123', 8, 4), "
    "('IOHUD-124', 'IOH-124', 6, 1), ('IOHUD-124b', 'IOH-124b', 9, 0.25), ('IOHUD-124c', 'IOH-124', 9, 2)",
    "INSERT INTO [PriceListDetail] ([UUID], [PriceListID], [ItemID], [UnitID], [Price]) VALUES "
    "('PLD-120a', 1, 120, NULL, 50), ('PLD-120b', 1, 120, 5, 45), ('PLD-120c', 2, 120, NULL, 80), "
    "('PLD-123', 1, 123, 6, 70)",
    "INSERT INTO [WorkstationLicense] ([UUID], [MainWarehouseID], [StoreID], [Workstation]) VALUES "
    "('WL-2b', 20, 2, 'CAJA1')",
};

// The statements remove rows by the same ID ranges and UUID prefixes the inserts use. They also
// remove the picture row and both option rows, so a case that set an option leaves nothing behind.
// The Unit delete matches every row with ID 8 or 9.
const std::vector<std::string> kListDataUndo = {
    "DELETE FROM [Item] WHERE [ID] BETWEEN 120 AND 124",
    "DELETE FROM [StoreItem] WHERE [ItemID] BETWEEN 120 AND 124",
    "DELETE FROM [Unit] WHERE [ID] IN (8, 9)",
    "DELETE FROM [InventoryOnHand] WHERE [ID] BETWEEN 120 AND 126",
    "DELETE FROM [InventoryOnHandUnitDetail] WHERE [UUID] LIKE 'IOHUD-12%'",
    "DELETE FROM [PriceListDetail] WHERE [UUID] LIKE 'PLD-12%'",
    "DELETE FROM [WorkstationLicense] WHERE [UUID]='WL-2b'",
    "DELETE FROM [ItemPicture] WHERE [UUID]='IP-120'",
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] IN ('CGO-L20001', 'CGO-L20507')",
};
// clang-format on

const DataTypeRule kListRules[] = {
    {"ItemCombinationID", FieldKind::Integer, 0},      {"ItemCombinationUUID", FieldKind::String, 36},
    {"QuantityOnHand", FieldKind::Float, 0},           {"QuantityReserved", FieldKind::Float, 0},
    {"AdditionalQuantityOnHand", FieldKind::Float, 0},
};

// One branch of the list. The same values feed both Reference and GetItemsForList, so the two
// texts always see identical settings.
struct ListCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  // Store whose RID builds TPOSItems; Reference passes it as {4}.
  int store;
  // True sets option 20001 to "INTELISIS". False deletes the option row.
  bool intelisis;
  bool warehouseOption;  // 20507 = '1': the workstation's warehouse instead of the store's
  // Without StoreItem the reference keeps Item.ToSale IN (1, toSale): 1 lists sellable items only,
  // 0 also lists unsellable ones. With StoreItem the value is unused.
  int toSale;
  // Chooses ItemPicture.Picture over ItemPicture.Thumbail for the {3:nfq} column.
  bool bigPictures;
  // Reference turns 0 into 1000. Every other value, negatives included, goes to
  // GetSqlStatementLimit unchanged.
  int limit;
  // Also passed through TPOS::PrepareFilterStatement into {0:nfq}. It may carry an ORDER BY.
  const char* filter;
};

// Each test gets items 120 to 124 and their related rows inserted before it and deleted after it.
class PosItemListTextTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    // A skipped run inserts nothing, and TearDown skips its deletes to match.
    if (IsSkipped()) return;
    for (const std::string& statement : kListData) Cnn().Execute(statement);
    // A picture of 2.5 KB, as stores keep them.
    Cnn().Execute(
        FormatSQL("INSERT INTO [ItemPicture] ([UUID], [Picture], [Thumbail], [ItemID], [Default]) VALUES "
                  "('IP-120', {0:s}, 'thumb-120', 120, 1)",
                  {std::string(2560, 'p')}));
  }

  // The undo statements run while the base fixture's connection is still up, so they come before
  // PosTest::TearDown.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kListDataUndo) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  // Deletes the row with UUID 'CGO-L<id>', then re-inserts it unless value is empty. Example:
  // SetOption(20507, "1") leaves one row CGO-L20507 with definition 20507 and Val '1'.
  // SetOption(20507, "") leaves none, so the LEFT JOIN reads NULL.
  static void SetOption(int id, const std::string& value) {
    Cnn().Execute(FormatSQL("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='CGO-L{0}'", {id}));
    if (!value.empty())
      Cnn().Execute(
          FormatSQL("INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], "
                    "[Val]) VALUES ('CGO-L{0}', {0}, {1:s})",
                    {id, value}));
  }

  //! The earlier text, with the same settings and values as the list builds its own.
  static Variant Reference(TPOSItems& pos, const ListCase& c) {
    // Taken from the list object itself, so the reference follows whatever StoreItem setting the
    // list uses.
    const bool storeItem = pos.GetUseStoreItem();
    std::string toSale = storeItem ? "" : FormatSQL("  AND Item.ToSale IN (1, {0})", {c.toSale});
    // Only INTELISIS restricts the item's own status, to {6}, {7} and {10}: Alta, Descontinuado,
    // and Baja when StoreItem is used, else 0.
    std::string status = c.intelisis ? "  AND Item.ItemStatusID IN ({6}, {7}, {10})" : "";
    std::string join;
    // Both StoreItem joins keep RecordStatusID in ({8},{9}), that is 0 or 1. INTELISIS admits only
    // Alta or Descontinuado store statuses; otherwise any status but 2 passes. Without StoreItem,
    // join stays empty and becomes a blank line.
    if (storeItem)
      join = c.intelisis ? "INNER JOIN StoreItem ON StoreItem.ItemID=Item.ID AND StoreItem.StoreID={4} AND "
                           "StoreItem.ItemStatusID IN ({6}, {7}) AND StoreItem.RecordStatusID IN ({8},{9})"
                         : "INNER JOIN StoreItem ON StoreItem.ItemID=Item.ID AND StoreItem.StoreID={4} AND "
                           "StoreItem.ItemStatusID <> 2 AND StoreItem.RecordStatusID IN ({8},{9})";
    // {1} directly after SELECT takes the SQL Server limit; {2} at the very end takes the
    // MySQL/SQLite limit.
    std::vector<std::string> lines = {"SELECT {1}"};
    lines.insert(lines.end(), kReferenceColumns.begin(), kReferenceColumns.end());
    // With StoreItem, sellability follows the store row's status, not the item's. Item 121, for
    // example, is judged by StoreItem status 3.
    lines.insert(
        lines.end(),
        {"FROM Item", join,
         "INNER JOIN ItemStatus ON ItemStatus.ID=" + std::string(storeItem ? "StoreItem" : "Item") +
             ".ItemStatusID AND ItemStatus.ToSale=1",
         "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1",
         "LEFT JOIN ItemBarcode ON ItemBarcode.ItemID=Item.ID AND ItemBarcode.[Default]=1 AND "
         "ItemBarcode.ItemCombinationID IS NULL",
         "LEFT JOIN Manufacturer ON Manufacturer.ID=Item.ManufacturerID", "LEFT JOIN Unit ON Unit.ID = Item.UnitID "});
    lines.insert(lines.end(), kReferenceDerivedTables.begin(), kReferenceDerivedTables.end());
    // "WHERE 1=1" lets each optional condition start with AND; an empty one is a blank line. The
    // filter comes after the conditions because it may end in ORDER BY, and {2} must follow that.
    lines.insert(lines.end(), {"WHERE 1=1 ", status, toSale, "  {0:nfq}", "{2}"});

    // Example: limit 0 becomes 1000, matching the TOP 1000 the list writes on SQL Server for 0.
    const int limit = c.limit == 0 ? 1000 : c.limit;
    TDataBaseConnection& cnn = Cnn();
    TConnectionLock lock(cnn);
    // The rules give the literal and summed columns fixed kinds and sizes, so column shapes can be
    // compared with the list's. They hold until the select returns.
    TDataTypeRulesScope typed(cnn, kListRules);
    // Argument order matches placeholders {0} to {10}: filter, SQL Server limit, MySQL/SQLite
    // limit, picture column, store, workstation, Alta, Descontinuado, 0, 1, then Baja or 0.
    return cnn.Select(
        lines,
        {TPOS::PrepareFilterStatement(c.filter), cnn.GetSqlStatementLimit({TDriverOption::drMSSQL}, limit),
         cnn.GetSqlStatementLimit({TDriverOption::drMySQL, TDriverOption::drSQLite}, limit),
         c.bigPictures ? "ItemPicture.Picture" : "ItemPicture.Thumbail", c.store, "CAJA1", pos.GetItemStatusID_Alta(),
         pos.GetItemStatusID_Descontinuado(), 0, 1, storeItem ? pos.GetItemStatusID_Baja() : 0});
  }

  // Defaulted equality compares columns and sorted rows member by member, so row order and
  // duplicates both count.
  struct TShape {
    std::vector<std::string> columns;  // name:kind:size
    std::vector<std::string> rows;     // cells as text, sorted: neither text orders rows of one item
    bool operator==(const TShape&) const = default;
  };

  // Each column becomes name:kind-number:size. Each row becomes its cells joined with a trailing
  // '|'. Example: cells 120 and lst-120 give "120|lst-120|". Sorting turns both results into
  // comparable multisets.
  static TShape Shape(const Variant& packet) {
    DataSet ds = FromPacket(packet);
    TShape shape;
    for (const FieldDef& field : ds.Fields())
      shape.columns.push_back(field.Name + ":" + std::to_string(static_cast<int>(field.Kind)) + ":" +
                              std::to_string(field.Size));
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::string row;
      for (std::size_t i = 0; i < ds.Fields().size(); ++i) row += CellText(ds.Value(static_cast<int>(i))) + "|";
      shape.rows.push_back(row);
    }
    std::sort(shape.rows.begin(), shape.rows.end());
    return shape;
  }
};

// Every case rewrites both options, builds a fresh list object, and compares it with the reference
// on the same data.
TEST_P(PosItemListTextTest, GivesTheRowsAndColumnsOfTheGroupedText) {
  // The ORDER BY travels inside the filter. Rows from 100 up include the shared rows as well as
  // items 120 to 124.
  const char* const ordered = "Item.ID >= 100 ORDER BY Item.ID";
  // The limits -1 and -5 exercise no-limit values other than -1. The store-3 case has no licence
  // for CAJA1, so the inner licence join in t1 and t2 finds no stock.
  const ListCase cases[] = {
      {"item status, sellable, thumbnails", 2, false, false, 1, false, 0, ordered},
      {"item status, every item, big pictures", 2, false, false, 0, true, 0, ordered},
      {"workstation warehouse", 2, false, true, 1, false, 0, ordered},
      {"INTELISIS", 2, true, false, 1, false, 0, ordered},
      {"StoreItem", 1, false, false, 1, true, 0, ordered},
      {"StoreItem, INTELISIS, workstation warehouse", 1, true, true, 0, false, 0, ordered},
      {"limit 3", 2, false, false, 1, false, 3, ordered},
      {"no limit", 2, false, true, 0, false, -1, ordered},
      {"code prefix in any letter case, unordered", 2, false, false, 1, false, 0, "Item.Code LIKE 'LsT-12%'"},
      {"no filter, unordered", 2, false, true, 0, true, -5, ""},
      {"store without licence for the workstation", 3, false, false, 1, false, 0, ordered},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(20001, c.intelisis ? "INTELISIS" : "");
    SetOption(20507, c.warehouseOption ? "1" : "");
    // Built after both options are written for this case.
    TPOSItems pos(Rid(c.store), NoCentral());
    const TShape expected = Shape(Reference(pos, c));
    // Stops a case where both texts return nothing from passing without comparing anything.
    ASSERT_FALSE(expected.rows.empty()) << "the case lists nothing";
    // Given the same filter, picture flag, limit and ToSale value as the reference.
    const TShape listed = Shape(pos.GetItemsForList(c.filter, c.bigPictures, c.limit, c.toSale));
    EXPECT_EQ(listed.columns, expected.columns);
    EXPECT_EQ(listed.rows, expected.rows);
  }
}

// Without this instantiation the TEST_P above never runs.
INSTANTIATE_POS_TEST(PosItemListTextTest);

}  // namespace
}  // namespace zant::test
