// Item look-ups: by filter, barcode, combination and serial, the search list, the sales
// statistics, the combination description and the components of kits.

#include "pos/items.h"

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "data/data_type_rules_scope.h"

namespace zant {

namespace {

// ---- the item row shared by the single-item look-ups ----------------------------------------

//! Where the item's status comes from: the store's StoreItem row or the item itself.
struct TStatusSource {
  std::string table;      // "StoreItem" or "Item"
  // Each non-empty value ends with a comma, because it sits between the margin columns and the
  // picture columns in the select list.
  std::string column;     // the status column line, "" without StoreItem
  std::string storeJoin;  // the StoreItem join line, "" without StoreItem
};

//! `liveFrom` and `liveTo` are the placeholders of the two live record statuses.
TStatusSource StatusSource(bool useStoreItem, const std::string& liveFrom, const std::string& liveTo) {
  // Without StoreItem, the status comes from Item and both lines stay empty. JoinParts keeps them
  // as blank lines of the statement, which add only whitespace.
  if (!useStoreItem) return {"Item", "", ""};
  // The join keeps only the store's StoreItem rows whose RecordStatusID is one of the two live
  // statuses. In GetItems, for example, liveFrom "{4}" and liveTo "{5}" take the values 0 and 1 at
  // format time, which gives "IN (0,1)".
  return {"StoreItem", "  StoreItem.ItemStatusID               AS [StoreItem.ItemStatusID],",
          "INNER JOIN StoreItem ON StoreItem.ItemID=Item.ID AND StoreItem.StoreID=Store.ID AND "
          "StoreItem.RecordStatusID IN (" +
              liveFrom + "," + liveTo + ")"};
}

//! A single-item look-up's lines for either status source, built once: they depend on
//! nothing else.
class TItemQueryLines {
 public:
  using Build = std::vector<std::string> (*)(const TStatusSource&);
  //! `liveFrom` and `liveTo` as StatusSource takes them.
  TItemQueryLines(Build build, const std::string& liveFrom, const std::string& liveTo)
      : item_(build(StatusSource(false, liveFrom, liveTo))), storeItem_(build(StatusSource(true, liveFrom, liveTo))) {}

  // The choice is made per call, because GetUseStoreItem is asked on every look-up while both
  // texts are built only once.
  const std::vector<std::string>& For(bool useStoreItem) const { return useStoreItem ? storeItem_ : item_; }

 private:
  // The text that reads the status from Item. Both vectors are const and filled once in the
  // constructor, so the references For returns stay valid as long as the object lives.
  const std::vector<std::string> item_;
  const std::vector<std::string> storeItem_;
};

// Concatenates the parts in the given order into one line list. An empty part adds nothing, while
// an empty string inside a part stays as a blank line.
std::vector<std::string> JoinParts(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// clang-format off
const std::vector<std::string> kWarehouseEnabledJoin = {
    "LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
};
// clang-format on

const std::vector<std::string> kStockColumns = {
    "  InventoryOnHand.QuantityOnHand       AS [InventoryOnHand.QuantityOnHand],",
    "  InventoryOnHand.LastCost             AS [InventoryOnHand.LastCost],",
    "  InventoryOnHand.AverageCost          AS [InventoryOnHand.AverageCost],",
    "  InventoryOnHand.ExtraCost1           AS [InventoryOnHand.ExtraCost1],",
    "  InventoryOnHand.ExtraCost2           AS [InventoryOnHand.ExtraCost2],",
};

// These lines and source.column all end with a comma, because kPictureColumns follows them and its
// last entry closes the select list.
const std::vector<std::string> kMarginColumns = {
    "  FixedCategory.MinimumMarginValidate  AS [FixedCategory.MinimumMarginValidate],",
    "  FixedCategory.MinimumMarginCost      AS [FixedCategory.MinimumMarginCost],",
};

// The last entries of the single-item select lists: Thumbail has no comma because FROM follows it.
const std::vector<std::string> kPictureColumns = {
    "  ItemPicture.Picture,",
    "  ItemPicture.Thumbail",
};

//! Base unit, sale unit and its conversions, as GetItems reads them.
// clang-format off
const std::vector<std::string> kSaleUnitJoins = {
    "LEFT JOIN Unit AS BaseUnit ON BaseUnit.ID=Item.UnitID",
    "LEFT JOIN Unit ON Unit.ID = Item.SaleUnitID",
    "LEFT JOIN UnitConversion ON UnitConversion.UnitID = Item.SaleUnitID",
    "LEFT JOIN ItemUnitConversion ON",
    "  ItemUnitConversion.ItemID = Item.ID AND",
    "  ItemUnitConversion.UnitID = Item.SaleUnitID AND",
    "  ItemUnitConversion.IsVisible = 1",
};
// clang-format on

const std::string kWorkstationWarehouse =
    "CASE WHEN WarehouseEnabled.Val='1' THEN WorkstationLicense.MainWarehouseID ELSE Store.MainWarehouseID END";

//! Stock of the item in the workstation's warehouse, matched to a combination expression.
std::vector<std::string> StockJoin(const std::string& combinationMatch) {
  // combinationMatch is the last condition and gets no AND. The warehouse is the workstation's
  // main warehouse when the WarehouseEnabled row has Val '1', and the store's main warehouse
  // otherwise. This includes the case where that option row is missing: the LEFT JOIN gives NULL
  // and the CASE falls to ELSE.
  return {
      "LEFT JOIN InventoryOnHand ON",
      "  InventoryOnHand.StoreID = Store.ID AND",
      "  InventoryOnHand.WarehouseID = " + kWorkstationWarehouse + " AND",
      "  InventoryOnHand.ItemID = Item.ID AND",
      "  " + combinationMatch,
  };
}

// The margin columns come from the item's second fixed category. An item without one gets NULL
// margins, because the join is a LEFT JOIN.
const std::string kFixedCategoryJoin = "LEFT JOIN FixedCategory ON FixedCategory.ID=Item.FixedCategory2ID";
// Only the picture marked as default is joined, so an item with several pictures still gives one
// row as long as at most one of them is marked default.
const std::string kPictureJoin = "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1";
// {1} is the store ID in the values of each single-item look-up. The serial look-up instead joins
// Store through InventoryOnHand and checks {1} in its WHERE.
const std::string kStoreJoin = "INNER JOIN Store ON Store.ID = {1}";
// {2:s} is Machine(). Because this join is INNER, a workstation with no license row for the store
// makes every look-up that uses it return no rows.
const std::string kWorkstationJoin =
    "INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={2:s}";

// toSaleTest is passed whole because the placeholder of AToSale differs per query: {3} in
// GetItems, {5} for barcode and combination, {8} for serial.
std::string ItemStatusJoin(const TStatusSource& source, const std::string& toSaleTest) {
  // The join is INNER, so an item whose status (from StoreItem or Item) fails the to-sale test
  // gives no row.
  return "INNER JOIN ItemStatus ON ItemStatus.ID=" + source.table + ".ItemStatusID AND " + toSaleTest;
}

// ---- GetItems -------------------------------------------------------------------------------
// Values: prepared filter, store, workstation, AToSale, 0, 1.

const DataTypeRule kItemsRules[] = {
    {"ItemCombination.ID", FieldKind::Integer, 0},
    {"ItemCombination.UUID", FieldKind::String, 36},
};

// Values: {0} prepared filter, {1} store, {2} workstation, {3} AToSale, {4} and {5} the live
// statuses 0 and 1. The rows are items without combination: the barcode and stock joins require a
// null combination, and the combination columns are the constants 0 and ''. With AToSale 0, items
// with ToSale 0 or 1 pass; with AToSale 1, only ToSale 1 passes.
std::vector<std::string> ItemsSQL(const TStatusSource& source) {
  // The ItemBarcode unit columns reuse Unit and its conversions here, because the joined barcode
  // must be the default one in the item's sale unit.
  return JoinParts({
      {
          "SELECT",
          "  Item.*,",
          "  BaseUnit.Name                        AS [Base.Unit.Name],",
          "  Unit.Name                            AS [Unit.Name],",
          "  Unit.Decimals                        AS [Unit.Decimals],",
          "  UnitConversion.Factor                AS [UnitConversion.Factor],",
          "  ItemUnitConversion.Factor            AS [ItemUnitConversion.Factor],",
          "  ItemBarcode.UnitID                   AS [ItemBarcode.UnitID],",
          "  Unit.Name                            AS [ItemBarcode.UnitName],",
          "  Unit.Decimals                        AS [ItemBarcode.UnitDecimals],",
          "  UnitConversion.Factor                AS [ItemBarcode.UnitFactor],",
          "  ItemUnitConversion.Factor            AS [ItemBarcode.ItemUnitFactor],",
          "  ItemBarcode.Barcode,",
          "  ItemBarcode.Quantity                 AS [ItemBarcode.Quantity],",
      },
      kStockColumns,
      {
          "  0                                    AS [ItemCombination.ID],",
          "  ''                                 AS [ItemCombination.UUID],",
      },
      kMarginColumns,
      {source.column},
      kPictureColumns,
      {
          "FROM Item",
          kStoreJoin,
          kWorkstationJoin,
          source.storeJoin,
          ItemStatusJoin(source, "ItemStatus.ToSale IN ({3}, 1)"),
          kPictureJoin,
          "LEFT JOIN ItemBarcode ON",
          "  ItemBarcode.ItemID = Item.ID AND",
          "  ItemBarcode.ItemCombinationID IS NULL AND",
          "  ItemBarcode.UnitID = Item.SaleUnitID AND",
          "  ItemBarcode.[Default] = 1",
      },
      kSaleUnitJoins,
      kWarehouseEnabledJoin,
      StockJoin("InventoryOnHand.ItemCombinationID IS NULL"),
      {
          kFixedCategoryJoin,
          "WHERE 1=1 AND",
          "  Item.ToSale IN ({3}, 1)",
          "  {0:nfq}",
      },
  });
}

// ---- GetItemByBarcode -------------------------------------------------------------------------
// Values: barcode, store, workstation, 0, 1, AToSale.

std::vector<std::string> ItemByBarcodeSQL(const TStatusSource& source) {
  // Gives one row per ItemBarcode row with the barcode {0}. The barcode's own unit comes from the
  // Unit2, UnitConversion2 and ItemUnitConversion2 joins, while Unit stays the item's sale unit.
  // For stock, COALESCE turns a null combination on either side into 0, so a barcode without
  // combination finds the item's combination-less stock row. Values: {3} and {4} are the live
  // statuses 0 and 1, and {5} is AToSale.
  return JoinParts({
      {
          "SELECT",
          "  Item.*,",
          "  BaseUnit.Name                        AS [Base.Unit.Name],",
          "  Unit.Name                            AS [Unit.Name],",
          "  Unit.Decimals                        AS [Unit.Decimals],",
          "  UnitConversion.Factor                AS [UnitConversion.Factor],",
          "  ItemUnitConversion.Factor            AS [ItemUnitConversion.Factor],",
          "  ItemBarcode.UnitID                   AS [ItemBarcode.UnitID],",
          "  Unit2.Name                           AS [ItemBarcode.UnitName],",
          "  Unit2.Decimals                       AS [ItemBarcode.UnitDecimals],",
          "  UnitConversion2.Factor               AS [ItemBarcode.UnitFactor],",
          "  ItemUnitConversion2.Factor           AS [ItemBarcode.ItemUnitFactor],",
          "  ItemBarcode.Barcode,",
          "  ItemBarcode.Quantity                 AS [ItemBarcode.Quantity],",
      },
      kStockColumns,
      {
          "  ItemCombination.ID                   AS [ItemCombination.ID],",
          "  ItemCombination.UUID                 AS [ItemCombination.UUID],",
      },
      kMarginColumns,
      {source.column},
      kPictureColumns,
      {
          "FROM ItemBarcode",
          "INNER JOIN Item ON Item.ID = ItemBarcode.ItemID AND Item.ToSale IN (1, {5})",
          kStoreJoin,
          kWorkstationJoin,
          source.storeJoin,
          ItemStatusJoin(source, "ItemStatus.ToSale IN (1, {5})"),
          "LEFT JOIN ItemCombination ON ItemCombination.ID = ItemBarcode.ItemCombinationID",
          kPictureJoin,
      },
      kSaleUnitJoins,
      {
          "LEFT JOIN Unit AS Unit2 ON Unit2.ID = ItemBarcode.UnitID",
          "LEFT JOIN UnitConversion AS UnitConversion2 ON UnitConversion2.UnitID = ItemBarcode.UnitID",
          "LEFT JOIN ItemUnitConversion AS ItemUnitConversion2 ON",
          "  ItemUnitConversion2.ItemID = Item.ID AND",
          "  ItemUnitConversion2.UnitID = ItemBarcode.UnitID AND",
          "  ItemUnitConversion2.IsVisible = 1",
      },
      kWarehouseEnabledJoin,
      StockJoin("COALESCE(InventoryOnHand.ItemCombinationID, 0) = COALESCE(ItemBarcode.ItemCombinationID, 0)"),
      {
          kFixedCategoryJoin,
          "WHERE",
          "  ItemBarcode.Barcode = {0:s}",
      },
  });
}

// ---- GetItemByCombination ---------------------------------------------------------------------
// Values: combination UUID, store, workstation, 0, 1, AToSale.

std::vector<std::string> ItemByCombinationSQL(const TStatusSource& source) {
  // Starts from the ItemCombination whose UUID is {0}. The barcode must be the default one, in the
  // sale unit and of that combination; if the combination has none, the row still comes back with
  // NULL barcode columns. The values are laid out as in GetItemByBarcode.
  return JoinParts({
      {
          "SELECT",
          "  Item.*,",
          "  BaseUnit.Name                        AS [Base.Unit.Name],",
          "  Unit.Name                            AS [Unit.Name],",
          "  Unit.Decimals                        AS [Unit.Decimals],",
          "  UnitConversion.Factor                AS [UnitConversion.Factor],",
          "  ItemUnitConversion.Factor            AS [ItemUnitConversion.Factor],",
          "  ItemBarcode.UnitID                   AS [ItemBarcode.UnitID],",
          "  Unit.Name                            AS [ItemBarcode.UnitName],",
          "  Unit.Decimals                        AS [ItemBarcode.UnitDecimals],",
          "  UnitConversion.Factor                AS [ItemBarcode.UnitFactor],",
          "  ItemUnitConversion.Factor            AS [ItemBarcode.ItemUnitFactor],",
          "  ItemBarcode.Barcode,",
          "  ItemBarcode.Quantity                 AS [ItemBarcode.Quantity],",
      },
      kStockColumns,
      {
          "  ItemCombination.ID                   AS [ItemCombination.ID],",
          "  ItemCombination.UUID                 AS [ItemCombination.UUID],",
      },
      kMarginColumns,
      {source.column},
      kPictureColumns,
      {
          "FROM ItemCombination",
          "INNER JOIN Item on Item.ID = ItemCombination.ItemID AND Item.ToSale IN (1, {5})",
          kStoreJoin,
          kWorkstationJoin,
          source.storeJoin,
          ItemStatusJoin(source, "ItemStatus.ToSale IN (1, {5})"),
          kPictureJoin,
          "LEFT JOIN ItemBarcode ON",
          "  ItemBarcode.ItemID = Item.ID AND",
          "  ItemBarcode.ItemCombinationID = ItemCombination.ID AND",
          "  ItemBarcode.UnitID = Item.SaleUnitID AND",
          "  ItemBarcode.[Default] = 1",
      },
      kSaleUnitJoins,
      kWarehouseEnabledJoin,
      StockJoin("COALESCE(InventoryOnHand.ItemCombinationID, 0) = COALESCE(ItemCombination.ID, 0)"),
      {
          kFixedCategoryJoin,
          "WHERE",
          "  ItemCombination.UUID = {0:s}",
      },
  });
}

// ---- GetItemBySerial --------------------------------------------------------------------------
// Values: serial, store, workstation, 0, 1, 3, 7, 9 (statuses of operations on hold that
// hold their serials), AToSale.

std::vector<std::string> ItemBySerialSQL(const TStatusSource& source) {
  // Matches stock detail rows in the store's ({1}) workstation warehouse whose Serial or
  // SerialGroup equals {0}, so a group code can return several rows, one more per unit detail. A
  // null RecordStatusID counts as 0 and passes together with 1. The LEFT JOIN to OOHD1 plus "IS
  // NULL" drops any detail that is named by a line of an on-hold operation with status {5}, {6} or
  // {7} (3, 7, 9). Unit factors are the literal 1.000000.
  return JoinParts({
      {
          "SELECT",
          "  Item.*,",
          "  BaseUnit.Name                        AS [Base.Unit.Name],",
          "  Unit.Name                            AS [Unit.Name],",
          "  Unit.Decimals                        AS [Unit.Decimals],",
          "  1.000000                             AS [UnitConversion.Factor],",
          "  1.000000                             AS [ItemUnitConversion.Factor],",
          "  InventoryOnHandUnitDetail.UnitID     AS [ItemBarcode.UnitID],",
          "  Unit2.Name                           AS [ItemBarcode.UnitName],",
          "  Unit2.Decimals                       AS [ItemBarcode.UnitDecimals],",
          "  1.000000                             AS [ItemBarcode.UnitFactor],",
          "  1.000000                             AS [ItemBarcode.ItemUnitFactor],",
          "  ItemBarcode.Barcode                  AS [Barcode],",
          "  InventoryOnHandUnitDetail.UnitID     AS [InventoryOnHandUnitDetail.UnitID],",
          "  InventoryOnHandUnitDetail.Quantity   AS [InventoryOnHandUnitDetail.Quantity],",
          "  InventoryOnHandUnitDetail.QuantityItemUnit AS [InventoryOnHandUnitDetail.QuantityItemUnit],",
          "  InventoryOnHandDetail.Serial         AS [InventoryOnHandDetail.Serial],",
          "  InventoryOnHandDetail.Batch          AS [InventoryOnHandDetail.Batch],",
          "  InventoryOnHandDetail.CustomsInfo    AS [InventoryOnHandDetail.CustomsInfo],",
          "  InventoryOnHandDetail.Quantity       AS [InventoryOnHandDetail.Quantity],",
          "  InventoryOnHandDetail.QuantityReserved AS [InventoryOnHandDetail.QuantityReserved],",
          "  InventoryOnHandDetail.ID             AS [InventoryOnHandDetail.ID],",
          "  InventoryOnHandDetail.UUID           AS [InventoryOnHandDetail.UUID],",
          "  InventoryOnHandDetail.ExpirationDate AS [InventoryOnHandDetail.ExpirationDate],",
          "  InventoryOnHandDetail.ParentUUID     AS [InventoryOnHandDetail.ParentUUID],",
          "  InventoryOnHandDetail.UnitsIncluded  AS [InventoryOnHandDetail.UnitsIncluded],",
          "  InventoryOnHandDetail.ItemIncludedID AS [InventoryOnHandDetail.ItemIncludedID],",
          "  InventoryOnHandDetail.RecordStatusID AS [InventoryOnHandDetail.RecordStatusID],",
          "  InventoryOnHandDetail.Cost           AS [InventoryOnHandDetail.Cost],",
      },
      kStockColumns,
      {
          "  ItemCombination.ID                   AS [ItemCombination.ID],",
          "  ItemCombination.UUID                 AS [ItemCombination.UUID],",
      },
      kMarginColumns,
      {source.column},
      kPictureColumns,
      {
          "FROM InventoryOnHandDetail",
          "INNER JOIN InventoryOnHand ON InventoryOnHand.UUID = InventoryOnHandDetail.InventoryOnHandUUID",
          "INNER JOIN Item ON Item.ID = InventoryOnHand.ItemID AND Item.ToSale IN (1, {8})",
          "INNER JOIN Store ON Store.ID=InventoryOnHand.StoreID",
          kWorkstationJoin,
          source.storeJoin,
          ItemStatusJoin(source, "ItemStatus.ToSale IN (1, {8})"),
          "LEFT JOIN ItemCombination ON ItemCombination.ID = InventoryOnHand.ItemCombinationID",
          "LEFT JOIN InventoryOnHandUnitDetail ON InventoryOnHandUnitDetail.InventoryOnHandDetailUUID = "
          "InventoryOnHandDetail.UUID",
          "LEFT JOIN ItemBarcode ON",
          "  ItemBarcode.ItemID = Item.ID AND",
          "  COALESCE(ItemBarcode.ItemCombinationID, 0) = COALESCE(InventoryOnHand.ItemCombinationID, 0) AND",
          "  ItemBarcode.UnitID = InventoryOnHandUnitDetail.UnitID",
          kPictureJoin,
          "LEFT JOIN Unit AS BaseUnit ON BaseUnit.ID=Item.UnitID",
          "LEFT JOIN Unit ON Unit.ID = Item.SaleUnitID",
          "LEFT JOIN Unit AS Unit2 ON Unit2.ID = InventoryOnHandUnitDetail.UnitID",
      },
      kWarehouseEnabledJoin,
      {
          kFixedCategoryJoin,
          "LEFT JOIN (",
          "  SELECT DISTINCT OOHD.InventoryOnHandDetailUUID",
          "  FROM OperationOnHold OOH",
          "  INNER JOIN OperationOnHoldDetail OOHD ON OOHD.OperationOnHoldUUID=OOH.UUID AND "
          "OOHD.InventoryOnHandDetailUUID <> '' ",
          "  WHERE OOH.DocumentStatusID IN ({5}, {6}, {7})",
          ") AS OOHD1 ON OOHD1.InventoryOnHandDetailUUID = InventoryOnHandDetail.UUID",
          "WHERE",
          "  InventoryOnHand.StoreID = {1} AND",
          "  InventoryOnHand.WarehouseID = " + kWorkstationWarehouse + " AND",
          "  (InventoryOnHandDetail.Serial = {0:s} OR InventoryOnHandDetail.SerialGroup = {0:s}) AND",
          "  COALESCE(InventoryOnHandDetail.RecordStatusID, 0) IN ({3}, {4}) AND",
          "  OOHD1.InventoryOnHandDetailUUID IS NULL",
      },
  });
}

// ---- GetItemsForList ------------------------------------------------------------------------
// Values: prepared filter, SQL Server limit clause, MySQL/SQLite limit clause, picture
// column, store, workstation, alta, descontinuado, 0, 1, baja.

constexpr int kItemsForListDefaultLimit = 1000;
// When this global option equals kItemListIntelisis, GetItemsForList switches to the status-list
// filters on Item and StoreItem.
constexpr int kItemListOption = 20001;
constexpr const char* kItemListIntelisis = "INTELISIS";

// The kinds of the constant combination columns and of the three correlated sums. A sum is NULL
// for an item with no matching stock rows.
const DataTypeRule kItemsForListRules[] = {
    {"ItemCombinationID", FieldKind::Integer, 0},      {"ItemCombinationUUID", FieldKind::String, 36},
    {"QuantityOnHand", FieldKind::Float, 0},           {"QuantityReserved", FieldKind::Float, 0},
    {"AdditionalQuantityOnHand", FieldKind::Float, 0},
};

// The stock and price columns are computed for the listed rows only (correlated): grouping
// the whole store's stock and prices before the limit applies costs full passes over those
// tables on every call.

// clang-format off
//! The stock rows of the item in the workstation's warehouse of store {4} ({5} workstation),
//! as the FROM and WHERE of a correlated subquery, in three parts: joins and conditions of
//! the caller go between them.
const std::vector<std::string> kItemStockFrom = {
    "    FROM InventoryOnHand",
    "    INNER JOIN Store ON Store.ID=InventoryOnHand.StoreID",
    "    INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={5:s}",
    "    LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
};
// Ends with AND because ItemListStockRows places the caller's conditions next, each ending in AND,
// and kItemStockInWarehouse then closes the chain without one.
const std::vector<std::string> kItemStockWhere = {
    "    WHERE",
    "      InventoryOnHand.ItemID=Item.ID AND",
};
// Limits the rows to store {4} and to the warehouse chosen from the WarehouseEnabled option, as in
// the single-item look-ups.
const std::vector<std::string> kItemStockInWarehouse = {
    "      InventoryOnHand.StoreID={4} AND",
    "      InventoryOnHand.WarehouseID=" + kWorkstationWarehouse,
};

// Stock in the item's additional unit: its unit details in that unit, with the name of the
// unit. A unit ID that several Unit rows share gives one list row per distinct name, each
// summing its details once per Unit row of that name; without a Unit row the name is null.
const std::vector<std::string> kAdditionalUnitDetails = {
    "    INNER JOIN InventoryOnHandUnitDetail IOHUD ON IOHUD.InventoryOnHandUUID=InventoryOnHand.UUID",
};
// An item with a null AdditionalOnHandUnitID matches no unit detail, so its additional stock is
// NULL.
const std::vector<std::string> kInAdditionalUnit = {
    "      IOHUD.UnitID=Item.AdditionalOnHandUnitID AND",
};
const std::vector<std::string> kAdditionalUnitName = {
    "    LEFT JOIN Unit U ON U.ID=IOHUD.UnitID",
};
// When the AdditionalUnit join found no row, every detail in the additional unit counts. Otherwise
// only details whose Unit name equals the chosen unit's name count, and a null name matches a null
// name.
const std::vector<std::string> kOfAdditionalUnitName = {
    "      (AdditionalUnit.ID IS NULL OR U.Name=AdditionalUnit.Name OR (U.Name IS NULL AND AdditionalUnit.Name IS NULL)) AND",
};

//! The item's additional unit, one Unit row per distinct name (the first by UUID), joined
//! only when the item has stock in that unit (the stock rows follow, then ")").
const std::vector<std::string> kAdditionalUnitJoin = {
    "LEFT JOIN Unit AS AdditionalUnit ON AdditionalUnit.ID = Item.AdditionalOnHandUnitID AND NOT EXISTS (",
    "    SELECT 1 FROM Unit AS SameName",
    "    WHERE SameName.ID = AdditionalUnit.ID AND SameName.UUID < AdditionalUnit.UUID AND",
    "      (SameName.Name = AdditionalUnit.Name OR (SameName.Name IS NULL AND AdditionalUnit.Name IS NULL))",
    "  ) AND EXISTS (",
    "    SELECT 1",
};
// clang-format on

std::vector<std::string> ItemListStockRows(const std::vector<std::string>& joins,
                                           const std::vector<std::string>& conditions) {
  // Joins the pieces in this order: FROM with the option join, the caller's joins, the WHERE on
  // the outer Item, the caller's conditions, then store and warehouse. This correlates the
  // subquery to the listed row. ItemListStockColumn passes neither joins nor conditions and gets
  // just the item's stock rows in that warehouse.
  return JoinParts({kItemStockFrom, joins, kItemStockWhere, conditions, kItemStockInWarehouse});
}

//! Stock summed over all combinations.
std::vector<std::string> ItemListStockColumn(const std::string& column) {
  // Sums every combination's stock row of the item. The column name also names the result:
  // "QuantityOnHand" gives "AS [QuantityOnHand],".
  return JoinParts({{"  (", "    SELECT SUM(InventoryOnHand." + column + ")"},
                    ItemListStockRows({}, {}),
                    {"  ) AS [" + column + "],"}});
}

std::vector<std::string> ItemListAdditionalStockColumns() {
  // The name comes from the AdditionalUnit join in FROM, so it is NULL when that join found no
  // row. The quantity sums IOHUD.Quantity over the additional unit's details of the item's stock
  // rows.
  return JoinParts({{"  AdditionalUnit.Name AS [AdditionalUnitName],", "  (", "    SELECT SUM(IOHUD.Quantity)"},
                    ItemListStockRows(JoinParts({kAdditionalUnitDetails, kAdditionalUnitName}),
                                      JoinParts({kInAdditionalUnit, kOfAdditionalUnitName})),
                    {"  ) AS [AdditionalQuantityOnHand],"}});
}

std::vector<std::string> ItemListAdditionalUnitJoin() {
  // Puts the stock rows with only the unit test, not the name test, inside the EXISTS that
  // kAdditionalUnitJoin opens, and closes it with ")". An item with no detail in its additional
  // unit therefore gets no AdditionalUnit row.
  return JoinParts({kAdditionalUnitJoin, ItemListStockRows(kAdditionalUnitDetails, kInAdditionalUnit), {"  )"}});
}

//! The highest price of the store's price list in the base unit or without unit.
// clang-format off
const std::vector<std::string> kItemListPriceColumn = {
    "  (",
    "    SELECT MAX(PriceListDetail.Price)",
    "    FROM Store",
    "    INNER JOIN PriceListDetail ON PriceListDetail.PriceListID=Store.PriceListID",
    "    INNER JOIN Item AS PriceItem ON PriceItem.ID=PriceListDetail.ItemID AND "
    "(PriceItem.UnitID=PriceListDetail.UnitID OR COALESCE(PriceListDetail.UnitID,0)=0)",
    "    WHERE",
    "      PriceListDetail.ItemID=Item.ID AND",
    "      Store.ID = {4}",
    "  ) AS [PriceListDetail.Price],",
};
// clang-format on

std::vector<std::string> ItemsForListColumns() {
  // The list after "SELECT {1}": item, barcode, base unit and manufacturer columns, then the
  // correlated stock and price columns, the constant combination columns, and last the picture
  // column {3}, which has no trailing comma.
  return JoinParts({
      {
          "  Item.ID,",
          "  Item.UUID,",
          "  Item.Code,",
          "  Item.Description,",
          "  Item.LargeDescription,",
          "  Item.Price,",
          "  Item.ApplyTax1,",
          "  Item.ApplyTax2,",
          "  Item.ApplyTax3,",
          "  Item.UseCombination,",
          "  Item.ToDispatchCombination,",
          "  Item.LastCost,",
          "  Item.AverageCost,",
          "  Item.ItemStatusID,",
          "  Item.FirstPrice,",
          "  Item.PreviousPrice,",
          "  Item.ReferencePrice,",
          "  Item.PriceStatusID,",
          "  Item.ItemTypeID,",
          "  Item.AdditionalOnHandUnitID,",
          "  ItemBarcode.Barcode,",
          "  ItemBarcode.Quantity,",
          "  Unit.ID,",
          "  Unit.Name AS [Unit.Name],",
          "  Manufacturer.Name AS [Manufacturer.Name],",
      },
      ItemListStockColumn("QuantityOnHand"),
      ItemListStockColumn("QuantityReserved"),
      ItemListAdditionalStockColumns(),
      kItemListPriceColumn,
      {
          "  0        AS [ItemCombinationID],",
          "  ''     AS [ItemCombinationUUID],",
          "  {3:nfq}",
      },
  });
}

//! The parts of the item list text that depend on the store's settings.
struct TItemsForListShape {
  // Cleared when GetUseStoreItem holds, so the item's own ToSale flag is then not tested.
  std::string toSaleCondition;
  // Filled only when the list option equals kItemListIntelisis.
  std::string statusCondition;
  // Empty without StoreItem, which leaves a blank line in the FROM part.
  std::string storeItemJoin;
  // The table whose ItemStatusID the ItemStatus join reads: "Item", or "StoreItem" once the
  // store's rows are joined.
  std::string statusSource = "Item";
};

std::vector<std::string> ItemsForListSQL(const TItemsForListShape& shape) {
  // Values: {0} filter, {1} SQL Server limit, {2} MySQL/SQLite limit, {3} picture column, {4}
  // store, {5} workstation, {6} alta, {7} descontinuado, {8} and {9} statuses 0 and 1, {10} baja.
  // The ItemStatus join is INNER with ToSale=1, so an item whose status is not for sale never
  // appears, whatever AToSale is.
  return JoinParts({
      {"SELECT {1}"},
      ItemsForListColumns(),
      {
          "FROM Item",
          shape.storeItemJoin,
          "INNER JOIN ItemStatus ON ItemStatus.ID=" + shape.statusSource + ".ItemStatusID AND ItemStatus.ToSale=1",
          kPictureJoin,
          "LEFT JOIN ItemBarcode ON ItemBarcode.ItemID=Item.ID AND ItemBarcode.[Default]=1 AND "
          "ItemBarcode.ItemCombinationID IS NULL",
          "LEFT JOIN Manufacturer ON Manufacturer.ID=Item.ManufacturerID",
          "LEFT JOIN Unit ON Unit.ID = Item.UnitID ",
      },
      ItemListAdditionalUnitJoin(),
      {
          "WHERE 1=1 ",
          shape.statusCondition,
          shape.toSaleCondition,
          "  {0:nfq}",
          "{2}",
      },
  });
}

// ---- GetItemsByStadistics -------------------------------------------------------------------
// Values: SQL Server limit clause, MySQL/SQLite limit clause, 2 (sale status not counted),
// from date, end of today.

const DataTypeRule kItemsByStadisticsRules[] = {
    {"ItemCombinationUUID", FieldKind::String, 36},
    {"SumQuantityItemUnit", FieldKind::Float, 0},
    {"MaxCreationDate", FieldKind::DateTime, 0},
};

// orderLine goes as one line after ORDER BY, and StadisticsOrderLine picks it from AType.
std::vector<std::string> ItemsByStadisticsSQL(const std::string& orderLine) {
  // Only sale lines created between {3} and {4} count, and only when their document's status is
  // not {2} and they are not part of a kit (ItemKitID null or 0). Lines are grouped per item, so
  // combinations are merged and ItemCombinationUUID is the constant ''. Items with no such line
  // are absent, because the join is INNER.
  return {
      "SELECT {0}",
      "  I.ID AS [ID],",
      "  I.UUID AS [UUID],",
      "  I.Code AS [Code],",
      "  I.Description AS [Description],",
      "  I.ItemTypeID AS [ItemTypeID],",
      "  I.UseCombination AS [UseCombination],",
      "  IP.Thumbail AS [Thumbail],",
      "  '' AS [ItemCombinationUUID],",
      "  T.SumQuantityItemUnit,",
      "  T.MaxCreationDate",
      "FROM Item I",
      "INNER JOIN (",
      "  SELECT",
      "    SDD.ItemID,",
      "    SUM(SDD.QuantityItemUnit) AS [SumQuantityItemUnit],",
      "    MAX(SDD.CreationDate)     AS [MaxCreationDate]",
      "  FROM SaleDocumentDetail SDD",
      "  INNER JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID AND SD.DocumentStatusID NOT IN ({2})",
      "  WHERE",
      "    SDD.CreationDate BETWEEN {3:d} AND {4:dt} AND",
      "    COALESCE(SDD.ItemKitID, 0)=0",
      "  GROUP BY",
      "    SDD.ItemID",
      ") AS T ON T.ItemID=I.ID",
      "LEFT JOIN ItemPicture IP ON IP.ItemID=I.ID AND IP.[Default]=1",
      "ORDER BY",
      orderLine,
      "{1}",
  };
}

// AType -1 orders by the total quantity in item units, highest first, and -2 by the latest sale
// line. Any other value leaves ORDER BY with no expression.
std::string StadisticsOrderLine(int AType) {
  switch (AType) {
    case -1:
      return "  T.SumQuantityItemUnit DESC";
    case -2:
      return "  T.MaxCreationDate DESC";
    default:
      return "";  // the database rejects the text
  }
}

// ---- GetItemCombinationDescription ------------------------------------------------------------
// Values: slot, slot with two digits, combination UUID.

// clang-format off
const std::vector<std::string> kCombinationSlotSQL = {
    "UNION ALL",
    "SELECT",
    "  {0} AS [Index],",
    "  o.Name AS [Option.Name],",
    "  od.Name AS [OptionDetail.Name]",
    "FROM ItemCombination ic",
    "INNER JOIN OptionDetail od ON od.ID=ic.OptionDetail{1}ID",
    "INNER JOIN [Option] o ON o.ID=od.OptionID",
    "WHERE ic.UUID = {2:s}",
    "",
};
// clang-format on

constexpr int kCombinationSlots = 10;

// Builds one SELECT per OptionDetail slot column of ItemCombination, all joined by UNION ALL. A
// slot whose OptionDetail ID finds no row gives nothing, because the joins are INNER.
std::string CombinationDescriptionSQL(const std::string& uuid) {
  std::string sql;
  for (int slot = 1; slot <= kCombinationSlots; ++slot) {
    // Slots 1 to 9 get one '0' in front, so slot 3 becomes "03". Slot 10 gets none and stays "10".
    // This matches OptionDetail01ID to OptionDetail10ID.
    std::string twoDigits(slot < 10 ? 1 : 0, '0');
    twoDigits += std::to_string(slot);
    // {0} fills the Index column, {1} the column name, and {2:s} the combination UUID.
    sql += FormatSQL(kCombinationSlotSQL, {slot, twoDigits, uuid});
  }
  // Every block starts with "UNION ALL", so the first one is cut off by its length, and Trim
  // removes what is left in front of the first SELECT. "ORDER BY 1" sorts by Index, which is the
  // slot order.
  return Trim(sql.substr(std::string("UNION ALL").size())) + "\r\nORDER BY 1";
}

// ---- GetItemKitDetailsByItemID ----------------------------------------------------------------
// Values: store, workstation, item, kit (0 = every kit of the item).

const DataTypeRule kItemKitDetailsRules[] = {
    {"InventoryOnHand.QuantityOnHand", FieldKind::Float, 0},
    {"ItemCombination.Description", FieldKind::WideString, 100},
};

// clang-format off
const std::vector<std::string> kItemKitDetailsByItemIDSQL = {
    "SELECT",
    "  ItemKitDetail.*,",
    "  ItemDetail.Code                  AS [Item.Code],",
    "  ItemDetail.Description           AS [Item.Description],",
    "  ItemDetail.Price                 AS [Item.Price],",
    "  ItemDetail.UseCombination        AS [Item.UseCombination],",
    "  ItemDetail.ToDispatchCombination AS [Item.ToDispatchCombination],",
    "  ItemCombination.ExternalID       AS [ItemCombination.ExternalID],",
    "  ItemCombination.ID               AS [ItemCombination.ID],",
    "  ItemCombination.UUID             AS [ItemCombination.UUID],",
    "  ''                               AS [ItemCombination.Description],",
    "  PriceListDetail.Price            AS [PriceListDetail.Price],",
    "  IOH.QuantityOnHand               AS [InventoryOnHand.QuantityOnHand]",
    "FROM ItemKitDetail",
    "INNER JOIN ItemKit ON ItemKit.ID = ItemKitDetail.ItemKitID",
    "INNER JOIN Item ON Item.ID = ItemKit.ItemID",
    "INNER JOIN Item AS ItemDetail On ItemDetail.ID = ItemKitDetail.ItemID",
    "LEFT JOIN PriceListDetail ON",
    "  PriceListDetail.PriceListID = ItemKit.PriceListID AND",
    "  PriceListDetail.ItemID = ItemKitDetail.ItemID AND",
    "  COALESCE(PriceListDetail.ItemCombinationID,0) = COALESCE(ItemKitDetail.ItemCombinationID,0) AND",
    "  COALESCE(PriceListDetail.UnitID,0) IN (0, ItemDetail.UnitID)",
    "LEFT JOIN ItemCombination ON",
    "  ItemCombination.ItemID = ItemKitDetail.ItemID AND",
    "  COALESCE(ItemCombination.ID,0) = COALESCE(ItemKitDetail.ItemCombinationID,0)",
    "LEFT JOIN (",
    "  SELECT",
    "    InventoryOnHand.ItemID,",
    "    SUM(QuantityOnHand) AS [QuantityOnHand]",
    "  FROM InventoryOnHand",
    "  INNER JOIN Store ON Store.ID=InventoryOnHand.StoreID",
    "  INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={1:s}",
    "  LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "  WHERE",
    "    InventoryOnHand.StoreID={0} AND",
    "    InventoryOnHand.WarehouseID=" + kWorkstationWarehouse,
    "  GROUP BY",
    "    InventoryOnHand.ItemID",
    ") AS IOH ON IOH.ItemID = ItemKitDetail.ItemID",
    "WHERE Item.ID={2} AND (ItemKit.ID={3} OR 0={3})",
    "ORDER BY",
    "  ItemKit.ExternalID,",
    "  ItemkitDetail.[Index]",
};
// clang-format on

}  // namespace

// ---- single items ---------------------------------------------------------------------------

Variant TPOSItems::GetItems(const std::string& AFilterStatement, int AToSale) {
  // Built on the first call and reused after that. Function-local statics are initialized once,
  // even when first calls run at the same time. "{4}" and "{5}" are where GetItems passes the live
  // statuses 0 and 1.
  static const TItemQueryLines kLines(ItemsSQL, "{4}", "{5}");
  return ReadLocked([&](TDataBaseConnection&) {
    // The prepared filter fills {0:nfq} after the ToSale test. kItemsRules covers the constant
    // combination columns.
    return SelectLocal(kLines.For(GetUseStoreItem()),
                       {PrepareFilterStatement(AFilterStatement), StoreID(), Machine(), AToSale, 0, 1}, kItemsRules);
  });
}

Variant TPOSItems::GetItemByBarcode(const std::string& ABarcode, int AToSale) {
  // The placeholders here are "{3}" and "{4}" because the barcode takes {0} and AToSale moves to
  // {5}.
  static const TItemQueryLines kLines(ItemByBarcodeSQL, "{3}", "{4}");
  return ReadLocked([&](TDataBaseConnection&) {
    return SelectLocal(kLines.For(GetUseStoreItem()), {ABarcode, StoreID(), Machine(), 0, 1, AToSale});
  });
}

Variant TPOSItems::GetItemByCombination(const std::string& ACombinationUUID, int AToSale) {
  // The values are laid out as in GetItemByBarcode, with the combination UUID as {0}.
  static const TItemQueryLines kLines(ItemByCombinationSQL, "{3}", "{4}");
  return ReadLocked([&](TDataBaseConnection&) {
    return SelectLocal(kLines.For(GetUseStoreItem()), {ACombinationUUID, StoreID(), Machine(), 0, 1, AToSale});
  });
}

Variant TPOSItems::GetItemBySerial(const std::string& ASerial, int AToSale) {
  static const TItemQueryLines kLines(ItemBySerialSQL, "{3}", "{4}");
  return ReadLocked([&](TDataBaseConnection&) {
    // The on-hold statuses 3, 7 and 9 take {5} to {7}, so AToSale is the ninth value, {8}.
    return SelectLocal(kLines.For(GetUseStoreItem()), {ASerial, StoreID(), Machine(), 0, 1, 3, 7, 9, AToSale});
  });
}

// ---- lists ----------------------------------------------------------------------------------

Variant TPOSItems::GetItemsForList(const std::string& AFilterStatement, bool ABigPictures, int ALimit, int AToSale) {
  const int alta = GetItemStatusID_Alta();
  const int descontinuado = GetItemStatusID_Descontinuado();
  // Stays 0 unless StoreItem is used. It only fills {10}, which only the Intelisis status
  // condition reads.
  int baja = 0;

  TItemsForListShape shape;
  // With AToSale 0, items with ToSale 0 or 1 pass; with 1, only ToSale 1 passes.
  shape.toSaleCondition = FormatSQL("  AND Item.ToSale IN (1, {0})", {AToSale});
  const bool intelisis = GetGlobalOption(kItemListOption) == kItemListIntelisis;
  // The item's own status must be alta, descontinuado or {10}. Without StoreItem, {10} is 0 here.
  if (intelisis) shape.statusCondition = "  AND Item.ItemStatusID IN ({6}, {7}, {10})";
  if (GetUseStoreItem()) {
    // With StoreItem, the item's ToSale flag is not tested; only the ItemStatus join's ToSale=1
    // remains.
    shape.toSaleCondition.clear();
    baja = GetItemStatusID_Baja();
    // With Intelisis, only StoreItem rows with status alta or descontinuado pass; otherwise any
    // status except the literal 2 passes. Both forms require record status {8} or {9}.
    shape.storeItemJoin = intelisis ? "INNER JOIN StoreItem ON StoreItem.ItemID=Item.ID AND StoreItem.StoreID={4} AND "
                                      "StoreItem.ItemStatusID IN ({6}, {7}) AND StoreItem.RecordStatusID IN ({8},{9})"
                                    : "INNER JOIN StoreItem ON StoreItem.ItemID=Item.ID AND StoreItem.StoreID={4} AND "
                                      "StoreItem.ItemStatusID <> 2 AND StoreItem.RecordStatusID IN ({8},{9})";
    // The ItemStatus join then reads the store's status instead of the item's.
    shape.statusSource = "StoreItem";
  }
  // An ALimit of 0 means 1000 rows. Any other value, negative included, goes to both limit clauses
  // as it is.
  const int limit = ALimit == 0 ? kItemsForListDefaultLimit : ALimit;

  return ReadLocked([&](TDataBaseConnection& connection) {
    // Big pictures select the full picture, otherwise the thumbnail. The column name fills {3:nfq}
    // as the last select entry.
    const std::string picture = ABigPictures ? "ItemPicture.Picture" : "ItemPicture.Thumbail";
    // The text is assembled again on every call, because shape depends on the option and on
    // GetUseStoreItem.
    return SelectLocal(
        ItemsForListSQL(shape),
        {PrepareFilterStatement(AFilterStatement), connection.GetSqlStatementLimit({TDriverOption::drMSSQL}, limit),
         connection.GetSqlStatementLimit({TDriverOption::drMySQL, TDriverOption::drSQLite}, limit), picture, StoreID(),
         Machine(), alta, descontinuado, 0, 1, baja},
        kItemsForListRules);
  });
}

Variant TPOSItems::GetItemsByStadistics(int AType, TDateTime AFromDate, int ALimit) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // Adding 23:59:59.999 to Today() makes the BETWEEN upper bound {4:dt} include every line
    // created today.
    const TDateTime endOfToday = Today() + EncodeTime(23, 59, 59, 999);
    // FSQL keeps the formatted text on the object. The value 2 fills {2}, the document status that
    // is not counted. ALimit is passed as given, with no default for 0.
    FSQL = FormatSQL(ItemsByStadisticsSQL(StadisticsOrderLine(AType)),
                     {connection.GetSqlStatementLimit({TDriverOption::drMSSQL}, ALimit),
                      connection.GetSqlStatementLimit({TDriverOption::drMySQL, TDriverOption::drSQLite}, ALimit), 2,
                      Variant::FromDateTime(AFromDate), Variant::FromDateTime(endOfToday)});
    // The rules apply while typed lives, which covers the Select on the next line.
    TDataTypeRulesScope typed(connection, kItemsByStadisticsRules);
    return connection.Select(FSQL);
  });
}

// ---- combinations and kits --------------------------------------------------------------------

std::string TPOSItems::GetItemCombinationDescription(const std::string& itemCombinationUUID) {
  // The rows come back in slot order because of the ORDER BY 1 that CombinationDescriptionSQL
  // appends.
  DataSet details = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet(CombinationDescriptionSQL(itemCombinationUUID));
  });
  std::string text;
  // Each name is appended after " - ": names "Red" and "Large" give " - Red - Large".
  for (details.First(); !details.Eof(); details.Next()) text += " - " + details.Value("OptionDetail.Name").AsString();
  // A combination with no matching slot rows gives an empty description.
  if (text.empty()) return text;
  // substr(2) drops " -" and Trim drops the space after it: " - Red - Large" becomes "Red -
  // Large".
  return Trim(text.substr(2));
}

// AItemKitID 0 makes "0={3}" true, so the details of every kit of the item come back, ordered by
// kit ExternalID and then detail Index.
Variant TPOSItems::GetItemKitDetailsByItemID(int AItemID, int AItemKitID) {
  // Stock is summed over all combinations of the detail item in the workstation warehouse, so it
  // does not depend on the detail's combination. The price must match the kit's price list, the
  // combination (null as 0), and the base unit or no unit; with no match, Price is NULL.
  return SelectLocal(kItemKitDetailsByItemIDSQL, {StoreID(), Machine(), AItemID, AItemKitID}, kItemKitDetailsRules);
}

}  // namespace zant
