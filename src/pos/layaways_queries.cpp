// Layaway and store credit queries: the workstation's filter after "WHERE 1=1", run locally
// or on the central server (remote-data switch).

#include <string>
#include <vector>

#include "pos/layaways.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kLayawayDocumentsSQL = {
    "select LayawayDocument.* from LayawayDocument where 1=1 {0:nfq}",
};
const std::vector<std::string> kLayawayDocumentDetailsSQL = {
    "select LayawayDocumentDetail.* from LayawayDocumentDetail where 1=1 {0:nfq}",
};
const std::vector<std::string> kStoreCreditSQL = {
    "SELECT StoreCredit.* FROM StoreCredit WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kStoreCreditPaymentSQL = {
    "SELECT StoreCreditPayment.* FROM StoreCreditPayment WHERE 1=1 {0:nfq}",
};

const std::vector<std::string> kLayawayDocumentsExSQL = {
    "SELECT",
    "  LayawayDocument.*,",
    "  Customer.ID                 AS [Customer.ID],",
    "  Customer.UUID               AS [Customer.UUID],",
    "  Customer.Name               AS [Customer.Name],",
    "  Customer.FixedCategory101ID AS [Customer.FixedCategory101ID],",
    "  Customer.FixedCategory102ID AS [Customer.FixedCategory102ID],",
    "  Customer.FixedCategory103ID AS [Customer.FixedCategory103ID],",
    "  Customer.FixedCategory104ID AS [Customer.FixedCategory104ID],",
    "  Customer.PriceListID        AS [Customer.PriceListID],",
    "  Customer.VirtualWalletID    AS [Customer.VirtualWalletID],",
    "  SalesPerson.Login           AS [SalesPerson.Login],",
    "  SalesPerson.UUID            AS [SalesPerson.UUID],",
    "  SalesPersonPerson.Name      AS [SalesPerson.Name],",
    "  ClerkPerson.Name            AS [ClerkPerson.Name],",
    "  Store.Number                AS [Store.Number]",
    "FROM LayawayDocument",
    "LEFT JOIN Customer ON Customer.UUID=LayawayDocument.CustomerUUID",
    "LEFT JOIN [User] SalesPerson ON SalesPerson.ID=LayawayDocument.SalesPersonUserID",
    "LEFT JOIN Person SalesPersonPerson ON SalesPersonPerson.ID=SalesPerson.PersonID",
    "LEFT JOIN [User] Clerk ON Clerk.ID=LayawayDocument.CreationUserID",
    "LEFT JOIN Person ClerkPerson ON ClerkPerson.ID=Clerk.PersonID",
    "LEFT JOIN Store ON Store.ID=LayawayDocument.StoreID",
    "WHERE 1=1 {0:nfq}",
};

const std::vector<std::string> kLayawayDocumentDetailsExSQL = {
    "SELECT",
    "  LayawayDocumentDetail.*,",
    "  SalesPerson.Login                   AS [SalesPerson.Login],",
    "  SalesPerson.UUID                    AS [SalesPerson.UUID],",
    "  SalesPersonPerson.Name              AS [SalesPerson.Name],",
    "  CostCenter.Val                      AS [SalesPerson.CostCenterID],",
    "  Item.ID                             AS [Item.ID],",
    "  Item.UUID                           AS [Item.UUID],",
    "  Item.ToDispatchCombination          AS [Item.ToDispatchCombination],",
    "  Item.UseCombination                 AS [Item.UseCombination],",
    "  Item.UseSerial                      AS [Item.UseSerial],",
    "  Item.UseBatch                       AS [Item.UseBatch],",
    "  Item.UseCustomsDeclaration          AS [Item.UseCustomsDeclaration],",
    "  Item.ItemTypeID                     AS [Item.ItemTypeID],",
    "  Item.Description                    AS [Item.Description],",
    "  Item.ManufacturerID                 AS [Item.ManufacturerID],",
    "  Item.PrepaidServiceID               AS [Item.PrepaidServiceID],",
    "  Item.AverageCost                    AS [Item.AverageCost],",
    "  Item.MinimumMargin                  AS [Item.MinimumMargin],",
    "  Item.MinimumPrice                   AS [Item.MinimumPrice],",
    "  Item.CostCenterID                   AS [Item.CostCenterID],",
    "  Item.CostCenter2ID                  AS [Item.CostCenter2ID],",
    "  Item.CostCenter3ID                  AS [Item.CostCenter3ID],",
    "  Item.Code                           AS [Item.Code],",
    "  Item.UnitID                         AS [Item.UnitID],",
    "  Item.AllowZeroPrice                 AS [Item.AllowZeroPrice],",
    "  Item.CurrencyID                     AS [Item.CurrencyID],",
    "  Item.ApplyTax1                      AS [Item.ApplyTax1],",
    "  Item.ApplyTax2                      AS [Item.ApplyTax2],",
    "  Item.ApplyTax3                      AS [Item.ApplyTax3],",
    "  Item.Tax1                           AS [Item.Tax1],",
    "  Item.Tax2                           AS [Item.Tax2],",
    "  Item.Tax3                           AS [Item.Tax3],",
    "  Item.MinimumMarginValidate          AS [Item.MinimumMarginValidate],",
    "  Item.MinimumMarginCost              AS [Item.MinimumMarginCost],",
    "  Item.AutoAssignCriteriaID           AS [Item.AutoAssignCriteriaID],",
    "  Item.NoInventory                    AS [Item.NoInventory],",
    "  Item.FixedCategory1ID               AS [Item.FixedCategory1ID],",
    "  Item.SerialInfoOptional             AS [Item.SerialInfoOptional],",
    "  Unit.Name                           AS [Unit.Name],",
    "  Unit.Decimals                       AS [Unit.Decimals],",
    "  BaseUnit.Name                       AS [Base.Unit.Name],",
    "  FixedCategory.MinimumMarginValidate AS [FixedCategory.MinimumMarginValidate],",
    "  FixedCategory.MinimumMarginCost     AS [FixedCategory.MinimumMarginCost],",
    "  ItemKit.ID                          AS [ItemKit.ID],",
    "  ItemKit.IndependentPrice            AS [ItemKit.IndependentPrice],",
    "  ItemKit.ChangeQuantityAtPOS         AS [ItemKit.ChangeQuantityAtPOS],",
    "  ItemKit.IsOptional                  AS [ItemKit.IsOptional],",
    "  InventoryOnHandDetail.ExpirationDate AS [InventoryOnHandDetail.ExpirationDate],",
    "  ItemPicture.Picture                 AS [ItemPicture.Picture]",
    "FROM LayawayDocumentDetail",
    "LEFT JOIN [User] SalesPerson ON SalesPerson.ID=LayawayDocumentDetail.SalesPersonUserID",
    "LEFT JOIN Person SalesPersonPerson ON SalesPersonPerson.ID=SalesPerson.PersonID",
    "LEFT JOIN ConfigurationUserOption CostCenter ON CostCenter.UserID=SalesPerson.ID AND "
    "CostCenter.ConfigurationOptionDefinitionID=33112",
    "LEFT JOIN Item ON Item.ID=LayawayDocumentDetail.ItemID",
    "LEFT JOIN Unit ON Unit.ID=LayawayDocumentDetail.UnitID",
    "LEFT JOIN Unit BaseUnit ON BaseUnit.ID=Item.UnitID",
    "LEFT JOIN FixedCategory ON FixedCategory.ID=Item.FixedCategory2ID",
    "LEFT JOIN ItemKit ON ItemKit.ID=LayawayDocumentDetail.ItemKitID",
    "LEFT JOIN InventoryOnHandDetail ON InventoryOnHandDetail.UUID=LayawayDocumentDetail.InventoryOnHandDetailUUID",
    "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

}  // namespace

Variant TPOSLayaways::GetLayawayDocuments(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentDetails(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentsEx(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentsExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentDetailsExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetStoreCredit(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kStoreCreditSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetStoreCreditPayment(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kStoreCreditPaymentSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

}  // namespace zant
