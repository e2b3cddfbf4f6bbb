// Sale and dispatch queries: the workstation's filter after "WHERE 1=1" (or after the
// query's own conditions), run locally or, for those with a remote flag, on the central
// server when it is set. Joined columns are named after their table ([Customer.Name]).

#include <string>
#include <vector>

#include "pos/document_lines_sql.h"
#include "pos/sale_documents.h"

namespace zant {

namespace {

// Unless said otherwise, the one value is the prepared filter.

// clang-format off
const std::vector<std::string> kSaleDocumentsSQL = {
    "SELECT",
    "  SaleDocument.*,",
    "  0 AS [Paperless.TD]",
    "FROM SaleDocument",
    "WHERE 1=1 {0:nfq}",
};
// Every column of the sale lines with no joins, so the filter alone picks the rows.
const std::vector<std::string> kSaleDocumentDetailsSQL = {
    "select SaleDocumentDetail.* from SaleDocumentDetail where 1=1 {0:nfq}",
};
// Payments joined to their tender type by ID and to their payment reference by UUID. Both joins
// are LEFT, so a payment with no tender or reference row still comes back, with those columns
// null.
const std::vector<std::string> kSaleDocumentPaymentsSQL = {
    "SELECT",
    "  SaleDocumentPayment.*,",
    "  TenderType.Code                 AS [TenderType.Code],",
    "  TenderType.Name                 AS [TenderType.Name],",
    "  TenderType.TenderTypeGroupID    AS [TenderType.TenderTypeGroupID],",
    "  TenderType.ExternalID           AS [TenderType.ExternalID],",
    "  TenderType.ExternalID2          AS [TenderType.ExternalID2],",
    "  TenderType.CFDiValue            AS [TenderType.CFDiValue],",
    "  PaymentReference.CardNumber     AS [PaymentReference.CardNumber],",
    "  PaymentReference.BankName       AS [PaymentReference.BankName],",
    "  PaymentReference.CheckNumber    AS [PaymentReference.CheckNumber],",
    "  PaymentReference.TransferNumber AS [PaymentReference.TransferNumber],",
    "  PaymentReference.PaymentsNumber AS [PaymentReference.PaymentsNumber],",
    "  PaymentReference.Folio          AS [PaymentReference.Folio],",
    "  PaymentReference.ResultBalance  AS [PaymentReference.ResultBalance],",
    "  PaymentReference.ReturnedCheck  AS [PaymentReference.ReturnedCheck]",
    "FROM SaleDocumentPayment",
    "LEFT JOIN TenderType ON TenderType.ID=SaleDocumentPayment.TenderTypeID",
    "LEFT JOIN PaymentReference ON PaymentReference.UUID=SaleDocumentPayment.PaymentReferenceUUID",
    "WHERE 1=1 {0:nfq}",
};
// Store credits used, with the same tender type columns as the payments. The LEFT join keeps a use
// whose tender type row is missing.
const std::vector<std::string> kStoreCreditUsedsSQL = {
    "SELECT",
    "  StoreCreditUsed.*,",
    "  TenderType.Code              AS [TenderType.Code],",
    "  TenderType.Name              AS [TenderType.Name],",
    "  TenderType.TenderTypeGroupID AS [TenderType.TenderTypeGroupID],",
    "  TenderType.ExternalID        AS [TenderType.ExternalID],",
    "  TenderType.ExternalID2       AS [TenderType.ExternalID2],",
    "  TenderType.CFDiValue         AS [TenderType.CFDiValue]",
    "FROM StoreCreditUsed",
    "LEFT JOIN TenderType ON TenderType.ID=StoreCreditUsed.TenderTypeID",
    "WHERE 1=1 {0:nfq}",
};
// Every join is LEFT, so a sale with no customer, sales person, cashier or store still comes back.
// [User] and Person each appear twice under different aliases: once for the sales person
// (SalesPersonUserID) and once for the cashier (CreationUserID). The CostCenter alias reads the
// sales person's row for one fixed configuration option definition, and its Val is returned as
// [SalesPerson.CostCenterID].
const std::vector<std::string> kSaleDocumentsExSQL = {
    "SELECT",
    "  SaleDocument.*,",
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
    "  CostCenter.Val              AS [SalesPerson.CostCenterID],",
    "  CashierPerson.Name          AS [Cashier.Name],",
    "  Store.Number                AS [Store.Number],",
    "  0                            AS [Paperless.TD]",
    "FROM SaleDocument",
    "LEFT JOIN Customer ON Customer.UUID=SaleDocument.CustomerUUID",
    "LEFT JOIN [User] SalesPerson ON SalesPerson.ID=SaleDocument.SalesPersonUserID",
    "LEFT JOIN Person SalesPersonPerson ON SalesPersonPerson.ID=SalesPerson.PersonID",
    "LEFT JOIN ConfigurationUserOption CostCenter ON CostCenter.UserID=SalesPerson.ID AND "
    "CostCenter.ConfigurationOptionDefinitionID=33112",
    "LEFT JOIN [User] Cashier ON Cashier.ID=SaleDocument.CreationUserID",
    "LEFT JOIN Person CashierPerson ON CashierPerson.ID=Cashier.PersonID",
    "LEFT JOIN Store ON Store.ID=SaleDocument.StoreID",
    "WHERE 1=1 {0:nfq}",
};
// Dispatch headers only. The filter names SaleDispatch columns, since no other table is joined.
const std::vector<std::string> kSaleDispatchesSQL = {
    "SELECT",
    "  SaleDispatch.*",
    "FROM SaleDispatch",
    "WHERE 1=1 {0:nfq}",
};
// The joins are INNER up to the sale, so a dispatch with no details, or whose detail's sale line
// or sale is missing, drops out. Sale line and sale columns can appear in the filter because they
// are joined before WHERE. Details are summed per dispatch. Customer.Name is in the grouping only
// so that it can be selected.
const std::vector<std::string> kSaleDispatchesExSQL = {
    "SELECT",
    "  SaleDispatch.UUID,",
    "  SaleDispatch.Folio,",
    "  SaleDispatch.DispatchStatusID,",
    "  Customer.Name                     AS [Customer.Name],",
    "  SUM(SaleDispatchDetail.Quantity) AS [SaleDispatchDetail.Quantity]",
    "FROM SaleDispatch",
    "INNER JOIN SaleDispatchDetail ON SaleDispatchDetail.SaleDispatchUUID=SaleDispatch.UUID",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.UUID=SaleDispatchDetail.SaleDocumentDetailUUID",
    "INNER JOIN SaleDocument ON SaleDocument.UUID=SaleDocumentDetail.SaleDocumentUUID",
    "LEFT JOIN Customer ON Customer.UUID=SaleDocument.CustomerUUID",
    "WHERE 1=1 {0:nfq}",
    "GROUP BY",
    "  SaleDispatch.UUID,",
    "  SaleDispatch.Folio,",
    "  SaleDispatch.DispatchStatusID,",
    "  Customer.Name",
    "ORDER BY",
    "  SaleDispatch.Folio",
};
// Declares the summed quantity as a float column in the returned packet.
const DataTypeRule kSaleDispatchesExRules[] = {{"SaleDispatchDetail.Quantity", FieldKind::Float, 0}};

// Dispatch details only, with no joins.
const std::vector<std::string> kSaleDispatchDetailsSQL = {
    "SELECT",
    "  SaleDispatchDetail.*",
    "FROM SaleDispatchDetail",
    "WHERE 1=1 {0:nfq}",
};
// The sale line and item joins are INNER, so a detail whose line or item is missing is not
// returned. Only the item's picture row marked Default=1 is joined, and it is used only when the
// detail has no CustomPicture of its own.
const std::vector<std::string> kSaleDispatchDetailsExSQL = {
    "SELECT",
    "  SaleDispatchDetail.*,",
    "  Item.Code        AS [Item.Code],",
    "  Item.Description AS [Item.Description],",
    "  Item.Custom01    AS [Item.Custom01],",
    "  Item.Custom02    AS [Item.Custom02],",
    "  Item.Custom03    AS [Item.Custom03],",
    "  Item.Custom04    AS [Item.Custom04],",
    "  CASE WHEN SaleDispatchDetail.CustomPicture IS NULL",
    "  THEN ItemPicture.Thumbail",
    "  ELSE SaleDispatchDetail.CustomPicture END AS [Item.Thumbail]",
    "FROM SaleDispatchDetail",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.UUID=SaleDispatchDetail.SaleDocumentDetailUUID",
    "INNER JOIN Item ON Item.ID=SaleDocumentDetail.ItemID",
    "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1",
    "WHERE 1=1 {0:nfq}",
};

// {1} 2: dispatches of cancelled sales are not counted.
const std::vector<std::string> kDispatcherStatisticsSQL = {
    "SELECT",
    "  [User].ID,",
    "  Person.Name,",
    "  COUNT(DISTINCT SaleDispatch.SaleDocumentUUID)  AS [Receipts],",
    "  SUM(SaleDispatchDetail.Quantity)               AS [Quantity],",
    "  SUM(SaleDispatchDetail.Weight)                 AS [Weight]",
    "FROM SaleDispatchDetail",
    "INNER JOIN SaleDispatch ON SaleDispatch.UUID=SaleDispatchDetail.SaleDispatchUUID",
    "INNER JOIN SaleDocument ON SaleDocument.UUID=SaleDispatch.SaleDocumentUUID AND SaleDocument.DocumentStatusID NOT IN ({1})",
    "INNER JOIN [User] ON [User].ID=SaleDispatchDetail.LastUpdateUserID",
    "LEFT JOIN Person ON Person.ID=[User].PersonID",
    "WHERE 1=1 {0:nfq}",
    "GROUP BY",
    "  [User].ID,",
    "  Person.Name",
};
// Declares the counted receipts as integer and the two sums as float in the returned packet.
const DataTypeRule kDispatcherStatisticsRules[] = {
    {"Receipts", FieldKind::Integer, 0},
    {"Quantity", FieldKind::Float, 0},
    {"Weight", FieldKind::Float, 0},
};

// Rink lines (items with an ItemID) of each sale, less what returns of them took back.
const std::vector<std::string> kSaleDocumentsToRinkDispathSQL = {
    "SELECT",
    "  sd.UUID,",
    "  sd.Folio,",
    "  Customer.Name AS [Customer.Name],",
    "  SUM(sdd.Quantity + COALESCE(sdd2.Quantity, 0)) AS 'Quantity'",
    "FROM SaleDocument sd",
    "INNER JOIN SaleDocumentDetail sdd ON sdd.SaleDocumentUUID=sd.UUID AND sdd.Quantity > 0",
    "INNER JOIN Item ON Item.ID=sdd.ItemID",
    "LEFT JOIN SaleDocumentDetail sdd2 ON sdd2.ParentUUID=sdd.UUID",
    "LEFT JOIN Customer ON Customer.UUID=sd.CustomerUUID",
    "WHERE",
    "  Item.ItemID <> 0 {0:nfq}",
    "GROUP BY",
    "  sd.UUID,",
    "  sd.Folio,",
    "  Customer.Name",
    "HAVING",
    "  SUM(sdd.Quantity + COALESCE(sdd2.Quantity, 0)) > 0",
    "ORDER BY",
    "  sd.Folio",
};
// Declares the remaining rink quantity as a float column in the returned packet.
const DataTypeRule kSaleDocumentsToRinkDispathRules[] = {{"Quantity", FieldKind::Float, 0}};

// Rink times join their sale line through SaleDocumentDetailUUID (INNER, so a rink time without
// its line drops out). The line's stock detail is joined LEFT, so a line without one keeps its
// rink times, with the stock columns null.
const std::vector<std::string> kRinkTimesWithSaleDocumentDetailSQL = {
    "SELECT",
    "  RinkTime.*,",
    "  SaleDocumentDetail.*,",
    "  InventoryOnHandDetail.*",
    "FROM RinkTime",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.UUID=RinkTime.SaleDocumentDetailUUID",
    "LEFT JOIN InventoryOnHandDetail ON InventoryOnHandDetail.UUID=SaleDocumentDetail.InventoryOnHandDetailUUID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

constexpr int kCancelledDocumentStatus = 2;

}  // namespace

// ---- remote-capable -----------------------------------------------------------------------------

Variant TPOSSaleDocuments::GetSaleDocuments(const std::string& AFilterStatement, bool ARemoteData) {
  // The prepared filter is the one value and fills {0:nfq}. With ARemoteData false the query runs
  // on the local database; with it true, on the central server.
  return SelectLocalOrRemote(kSaleDocumentsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSSaleDocuments::GetSaleDocumentDetails(const std::string& AFilterStatement, bool ARemoteData) {
  // The same local-or-remote choice as GetSaleDocuments, over the bare line table.
  return SelectLocalOrRemote(kSaleDocumentDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSSaleDocuments::GetSaleDocumentPayments(const std::string& AFilterStatement, bool ARemoteData) {
  // The filter can use TenderType and PaymentReference columns as well, because they are joined
  // before the WHERE.
  return SelectLocalOrRemote(kSaleDocumentPaymentsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSSaleDocuments::GetSaleDocumentsEx(const std::string& AFilterStatement, bool ARemoteData) {
  // The filter can name columns of any of the joined tables by their table or alias name, for
  // example Customer or SalesPerson.
  return SelectLocalOrRemote(kSaleDocumentsExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSSaleDocuments::GetSaleDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData) {
  // The line query is built once, on the first call, by the shared document-line builder for the
  // SaleDocumentDetail table, and then reused on every later call.
  static const std::vector<std::string> kLinesSQL = DocumentLinesWithItemSQL("SaleDocumentDetail", true);
  return SelectLocalOrRemote(kLinesSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSSaleDocuments::GetStoreCreditUseds(const std::string& AFilterStatement, bool ARemoteData) {
  // The same choice as the other remote-capable queries, over store credits used.
  return SelectLocalOrRemote(kStoreCreditUsedsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

// ---- local ----------------------------------------------------------------------------------------

Variant TPOSSaleDocuments::GetSaleDispatches(const std::string& filterStatement) {
  // Local-only queries take no remote flag and always read the local database.
  return SelectLocal(kSaleDispatchesSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSSaleDocuments::GetSaleDispatchesEx(const std::string& filterStatement) {
  // The rules are passed so that the SUM column comes back typed as float.
  return SelectLocal(kSaleDispatchesExSQL, {PrepareFilterStatement(filterStatement)}, kSaleDispatchesExRules);
}

Variant TPOSSaleDocuments::GetSaleDispatchDetails(const std::string& filterStatement) {
  // The plain details, filtered as given.
  return SelectLocal(kSaleDispatchDetailsSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSSaleDocuments::GetSaleDispatchDetailsEx(const std::string& filterStatement) {
  // No type rules are passed, because every column here comes straight from a table or a picture.
  return SelectLocal(kSaleDispatchDetailsExSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSSaleDocuments::GetDispatcherStatistics(const std::string& filterStatement) {
  // The second value fills {1} inside the sale join, so dispatches of sales with status 2 are
  // removed before grouping. A user who dispatched only for cancelled sales therefore gets no row.
  // Receipts counts distinct sales, so several dispatches of one sale count as one receipt.
  return SelectLocal(kDispatcherStatisticsSQL, {PrepareFilterStatement(filterStatement), kCancelledDocumentStatus},
                     kDispatcherStatisticsRules);
}

Variant TPOSSaleDocuments::GetSaleDocumentsToRinkDispath(const std::string& filterStatement) {
  // Sold lines (Quantity > 0) of items with a nonzero Item.ItemID are added to the lines that
  // point back at them through ParentUUID. For example, a line of 3 with a return line of -1
  // leaves 2. Sales whose sum is 0 or less are dropped by HAVING. The filter follows Item.ItemID
  // <> 0 here, not 1=1.
  return SelectLocal(kSaleDocumentsToRinkDispathSQL, {PrepareFilterStatement(filterStatement)},
                     kSaleDocumentsToRinkDispathRules);
}

Variant TPOSSaleDocuments::GetRinkTimesWithSaleDocumentDetail(const std::string& filterStatement) {
  // All columns of the three tables are returned in one row per rink time, in table order.
  return SelectLocal(kRinkTimesWithSaleDocumentDetailSQL, {PrepareFilterStatement(filterStatement)});
}

}  // namespace zant
