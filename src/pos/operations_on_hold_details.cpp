// The lines of parked operations as the till reloads them: each line with what it needs to
// be sold again (item, stock in the workstation's warehouse, unit factors, sales person).

#include <string>
#include <vector>

#include "pos/operations.h"

namespace zant {

namespace {

// Values: prepared filter, the request's store, the workstation. The warehouse is the
// workstation's own when option 20507 is "1", the store's main warehouse otherwise.
// clang-format off
const std::vector<std::string> kOperationOnHoldDetailsExSQL = {
    "SELECT",
    "  OperationOnHoldDetail.*,",
    "  SalesPerson.Login                    AS [SalesPerson.Login],",
    "  SalesPerson.UUID                     AS [SalesPerson.UUID],",
    "  SalesPersonPerson.Name               AS [SalesPerson.Name],",
    "  CostCenter.Val                       AS [SalesPerson.CostCenterID],",
    "  InventoryOnHand.QuantityOnHand       AS [InventoryOnHand.QuantityOnHand],",
    "  InventoryOnHand.LastCost             AS [InventoryOnHand.LastCost],",
    "  InventoryOnHand.AverageCost          AS [InventoryOnHand.AverageCost],",
    "  InventoryOnHand.ExtraCost1           AS [InventoryOnHand.ExtraCost1],",
    "  InventoryOnHand.ExtraCost2           AS [InventoryOnHand.ExtraCost2],",
    "  InventoryOnHandDetail.ExpirationDate AS [InventoryOnHandDetail.ExpirationDate],",
    "  InventoryOnHandDetail.Cost           AS [InventoryOnHandDetail.Cost],",
    "  Unit.Name                            AS [Unit.Name],",
    "  Unit.Decimals                        AS [Unit.Decimals],",
    "  UnitConversion.Factor                AS [UnitConversion.Factor],",
    "  ItemUnitConversion.Factor            AS [ItemUnitConversion.Factor],",
    "  Item.ID                              AS [Item.ID],",
    "  Item.UUID                            AS [Item.UUID],",
    "  Item.UnitID                          AS [Item.UnitID],",
    "  Item.ItemTypeID                      AS [Item.ItemTypeID],",
    "  Item.Description                     AS [Item.Description],",
    "  Item.PrepaidServiceID                AS [Item.PrepaidServiceID],",
    "  Item.Code                            AS [Item.Code],",
    "  Item.AutoAssignCriteriaID            AS [Item.AutoAssignCriteriaID],",
    "  Item.ApplyTax1                       AS [Item.ApplyTax1],",
    "  Item.ApplyTax2                       AS [Item.ApplyTax2],",
    "  Item.ApplyTax3                       AS [Item.ApplyTax3],",
    "  Item.Tax1                            AS [Item.Tax1],",
    "  Item.Tax2                            AS [Item.Tax2],",
    "  Item.Tax3                            AS [Item.Tax3],",
    "  Item.CurrencyID                      AS [Item.CurrencyID],",
    "  Item.AverageCost                     AS [Item.AverageCost],",
    "  Item.MinimumMargin                   AS [Item.MinimumMargin],",
    "  Item.MinimumPrice                    AS [Item.MinimumPrice],",
    "  Item.CostCenterID                    AS [Item.CostCenterID],",
    "  Item.CostCenter2ID                   AS [Item.CostCenter2ID],",
    "  Item.CostCenter3ID                   AS [Item.CostCenter3ID],",
    "  ItemPicture.Picture                  AS [ItemPicture.Picture]",
    "FROM OperationOnHoldDetail",
    "INNER JOIN Item ON Item.UUID = OperationOnHoldDetail.ItemUUID",
    "INNER JOIN Store ON Store.ID = {1}",
    "INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={2:s}",
    "LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "LEFT JOIN [User] SalesPerson ON SalesPerson.ID=OperationOnHoldDetail.SalesPersonUserID",
    "LEFT JOIN Person SalesPersonPerson ON SalesPersonPerson.ID=SalesPerson.PersonID",
    "LEFT JOIN ConfigurationUserOption CostCenter ON CostCenter.UserID=SalesPerson.ID AND "
    "CostCenter.ConfigurationOptionDefinitionID=33112",
    "LEFT JOIN InventoryOnHand ON",
    "  InventoryOnHand.StoreID = Store.ID AND",
    "  InventoryOnHand.WarehouseID = CASE WHEN WarehouseEnabled.Val='1'",
    "    THEN WorkstationLicense.MainWarehouseID ELSE Store.MainWarehouseID END AND",
    "  InventoryOnHand.ItemID = Item.ID AND",
    "  COALESCE(InventoryOnHand.ItemCombinationID, 0) = COALESCE(OperationOnHoldDetail.ItemCombinationID, 0)",
    "LEFT JOIN InventoryOnHandDetail ON InventoryOnHandDetail.UUID=OperationOnHoldDetail.InventoryOnHandDetailUUID",
    "LEFT JOIN Unit ON Unit.ID=OperationOnHoldDetail.UnitID",
    "LEFT JOIN UnitConversion ON UnitConversion.UnitID=OperationOnHoldDetail.UnitID",
    "LEFT JOIN ItemUnitConversion ON",
    "  ItemUnitConversion.ItemID = Item.ID AND",
    "  ItemUnitConversion.UnitID = OperationOnHoldDetail.UnitID AND",
    "  ItemUnitConversion.IsVisible = 1",
    "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

}  // namespace

// Returns the stored lines of parked operations joined in one query with item, stock, cost, unit,
// picture and sales person data. Item, Store and WorkstationLicense are inner joins, so a line
// whose item is gone, or a store with no license row for this workstation, gives no rows. Every
// other join is a left join, so missing stock, unit, picture or sales person data comes back as
// null columns. Stock is matched on store, warehouse, item and item combination; a null
// combination on either side counts as 0, so a line without a combination matches stock rows
// without one.
Variant TPOSOperations::GetOperationOnHoldDetailsEx(const std::string& filterStatement) {
  // The three values fill slots {0}, {1} and {2}: the prepared filter follows WHERE 1=1, StoreID()
  // selects the Store row and Machine() the license row. When no option 20507 row exists, the left
  // join leaves Val null, the CASE test fails and the store's main warehouse is used. For example,
  // store 4 with that option at '0' or absent reads InventoryOnHand where StoreID=4 and
  // WarehouseID is store 4's MainWarehouseID. The sales person's cost center comes from that
  // user's option 33112 row, and is null when the user has none.
  return SelectLocal(kOperationOnHoldDetailsExSQL, {PrepareFilterStatement(filterStatement), StoreID(), Machine()});
}

}  // namespace zant
