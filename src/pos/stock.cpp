// Stock on hand: details, details with units, stock per combination, and the stock row
// that is created when it is missing.

#include "pos/stock.h"

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "common/format_sql.h"
#include "data/data_type_rules_scope.h"

namespace zant {

namespace {

// The one value of the three remote-capable queries is the prepared filter.

// clang-format off
const std::vector<std::string> kInventoryOnHandDetailsSQL = {
    "SELECT * FROM InventoryOnHandDetail",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

const DataTypeRule kInventoryOnHandDetailsExRules[] = {
    {"InventoryOnHandUnitDetail.Quantity", FieldKind::Float, 0},
    {"InventoryOnHandUnitDetail.QuantityItemUnit", FieldKind::Float, 0},
    {"QuantityAvailable", FieldKind::Float, 0},
};

// clang-format off
const std::vector<std::string> kInventoryOnHandDetailsExSQL = {
    "SELECT",
    "  InventoryOnHandDetail.*,",
    "  U2.Name AS [Base.Unit.Name],",
    "  U.Name AS [Unit.Name],",
    "  InventoryOnHandUnitDetail.UnitID AS [InventoryOnHandUnitDetail.UnitID],",
    "  InventoryOnHandUnitDetail.Quantity AS [InventoryOnHandUnitDetail.Quantity],",
    "  InventoryOnHandUnitDetail.QuantityItemUnit AS [InventoryOnHandUnitDetail.QuantityItemUnit],",
    "  COALESCE(InventoryOnHandDetail.Quantity,0) -",
    "  COALESCE(InventoryOnHandDetail.QuantityReserved,0) AS [QuantityAvailable],",
    "  InventoryOnHand.ItemID AS [InventoryOnHand.ItemID],",
    "  InventoryOnHand.ItemCombinationID AS [InventoryOnHand.ItemCombinationID]",
    "FROM InventoryOnHandDetail",
    "INNER JOIN InventoryOnHand ON InventoryOnHand.UUID=InventoryOnHandDetail.InventoryOnHandUUID",
    "LEFT JOIN InventoryOnHandUnitDetail ON "
    "InventoryOnHandUnitDetail.InventoryOnHandDetailUUID=InventoryOnHandDetail.UUID",
    "LEFT JOIN Unit U ON U.ID=InventoryOnHandUnitDetail.UnitID",
    "LEFT JOIN Item ON Item.ID=InventoryOnHand.ItemID",
    "LEFT JOIN Unit U2 ON U2.ID=Item.UnitID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kInventoryOnHandFromItemCombinationsSQL = {
    "SELECT",
    "  Store.Number AS [Store.Number],",
    "  Store.Name AS [Store.Name],",
    "  Warehouse.Name AS [Warehouse.Name],",
    "  Warehouse.Description AS [Warehouse.Description],",
    "  InventoryOnHand.StoreID,",
    "  InventoryOnHand.WarehouseID,",
    "  InventoryOnHand.ItemID,",
    "  InventoryOnHand.ItemCombinationID,",
    "  InventoryOnHand.QuantityOnHand,",
    "  InventoryOnHand.QuantityReserved,",
    "  (InventoryOnHand.QuantityOnHand - InventoryOnHand.QuantityReserved) AS 'QuantityAvailable',",
    "  ItemCombination.OptionDetail01ID,",
    "  ItemCombination.OptionDetail02ID,",
    "  ItemCombination.OptionDetail03ID,",
    "  ItemCombination.OptionDetail04ID,",
    "  ItemCombination.OptionDetail05ID,",
    "  ItemCombination.OptionDetail06ID,",
    "  ItemCombination.OptionDetail07ID,",
    "  ItemCombination.OptionDetail08ID,",
    "  ItemCombination.OptionDetail09ID,",
    "  ItemCombination.OptionDetail10ID",
    "FROM InventoryOnHand",
    "LEFT JOIN Warehouse ON Warehouse.ID=InventoryOnHand.WarehouseID",
    "LEFT JOIN Store ON Store.ID=InventoryOnHand.StoreID",
    "LEFT JOIN WorkstationLicense ON WorkstationLicense.StoreID=InventoryOnHand.StoreID AND "
    "WorkstationLicense.MainWarehouseID=InventoryOnHand.WarehouseID",
    "LEFT JOIN ItemCombination ON",
    "  COALESCE(ItemCombination.ID, 0)=COALESCE(InventoryOnHand.ItemCombinationID, 0) AND",
    "  ItemCombination.ItemID=InventoryOnHand.ItemID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Values: store, warehouse, item, combination (0 = none).
// clang-format off
const std::vector<std::string> kInventoryOnHandSecureSQL = {
    "SELECT * FROM InventoryOnHand",
    "WHERE StoreID={0} AND WarehouseID={1} AND ItemID={2} AND COALESCE(ItemCombinationID,0)={3}",
};
// clang-format on

constexpr const char* kInventoryOnHandTable = "InventoryOnHand";

}  // namespace

// Reads every InventoryOnHandDetail row that matches the caller's filter, either locally or from
// the central server as ARemoteData chooses. The prepared filter fills the {0:nfq} slot after
// "WHERE 1=1", so it adds conditions to that always-true start.
Variant TPOSStock::GetInventoryOnHandDetails(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryOnHandDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

// Reads the detail rows with the item and combination of their stock row, the unit names, and each
// unit detail. Because unit details are LEFT JOINed, a detail with several unit details gives one
// row per unit detail. QuantityAvailable treats nulls as 0: a Quantity of 10 with a null
// QuantityReserved gives 10.
Variant TPOSStock::GetInventoryOnHandDetailsEx(const std::string& AFilterStatement, bool ARemoteData) {
  const VariantArray values = {PrepareFilterStatement(AFilterStatement)};
  // A remote read returns as soon as it is selected, so the type rules below are applied only to
  // local reads.
  if (ARemoteData) return SelectRemote(kInventoryOnHandDetailsExSQL, values);
  // The SQL is formatted into the FSQL member before the locked read, and the lambda reads it from
  // there.
  FSQL = FormatSQL(kInventoryOnHandDetailsExSQL, values);
  return ReadLocked([&](TDataBaseConnection& connection) {
    // The scope applies the three float rules to this connection only while this select runs. It
    // ends when the lambda returns.
    TDataTypeRulesScope typed(connection, kInventoryOnHandDetailsExRules);
    return connection.Select(FSQL);
  });
}

// Lists stock rows with their store and warehouse names, the ten option details of the
// combination, and QuantityAvailable = QuantityOnHand - QuantityReserved. That difference has no
// COALESCE, so a null in either column gives a null. A missing combination is compared as 0 on
// both sides of the join, so a row with no combination can still match.
Variant TPOSStock::GetInventoryOnHandFromItemCombinations(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryOnHandFromItemCombinationsSQL, {PrepareFilterStatement(AFilterStatement)},
                             ARemoteData);
}

// Finds or creates the stock row of one store, warehouse, item and combination inside a single
// write transaction, so the lookup and the insert happen together. A combination of 0 means none.
// It is matched through COALESCE(ItemCombinationID,0) and stored as NULL.
Variant TPOSStock::GetInventoryOnHandSecure(int AStoreID, int AWarehouseID, int AItemID, int AItemCombinationID) {
  return WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    DataSet stock =
        connection.SelectDataSet(kInventoryOnHandSecureSQL, {AStoreID, AWarehouseID, AItemID, AItemCombinationID});
    // An existing row is returned as it is, without any change.
    if (!stock.IsEmpty()) return ToPacket(stock);

    // The new row is built on the empty result of the same query, so it has exactly the columns of
    // InventoryOnHand.
    stock.Append();
    InitDataSetValues(stock);
    stock.SetValue("CreationUserID", UserID());
    stock.SetValue("LastUpdateUserID", UserID());
    stock.SetValue("StoreID", AStoreID);
    stock.SetValue("WarehouseID", AWarehouseID);
    stock.SetValue("ItemID", AItemID);
    // 0 is stored as NULL, so the COALESCE in the lookup finds this row again for combination 0.
    stock.SetValue("ItemCombinationID", AItemCombinationID == 0 ? Variant::Null() : Variant(AItemCombinationID));
    stock.Post();
    connection.Insert(kInventoryOnHandTable, stock);
    // Queues the new row for upload by its UUID, inside the same transaction as the insert.
    connection.AddToSync(kInventoryOnHandTable, stock.Value("UUID").AsString());
    return ToPacket(stock);
  });
}

}  // namespace zant
