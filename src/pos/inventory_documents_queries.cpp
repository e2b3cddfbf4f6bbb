// The inventory document and order queries. Each runs locally or, when asked, on the central
// server; orders are read there with the central server's locking query.

#include <string>
#include <vector>

#include "common/format_sql.h"
#include "data/data_type_rules_scope.h"
#include "pos/inventory_documents.h"
#include "pos/inventory_documents_records.h"

namespace zant {

namespace {

// The one value of the plain queries is the prepared filter.

// clang-format off
const std::vector<std::string> kInventoryDocumentsSQL = {
    "SELECT * FROM InventoryDocument",
    "WHERE 1=1 {0:nfq}",
};

// Same shape as the document query: the only value is the prepared filter, and WHERE 1=1 keeps the
// statement valid when that filter is empty.
const std::vector<std::string> kInventoryDocumentDetailsSQL = {
    "SELECT * FROM InventoryDocumentDetail",
    "WHERE 1=1 {0:nfq}",
};

// The LEFT JOIN keeps a line whose UnitID matches no Unit row; its Unit.Decimals then comes back
// null. The bracketed alias makes the result column read as "Unit.Decimals".
const std::vector<std::string> kInventoryDocumentDetailsExSQL = {
    "SELECT",
    "  InventoryDocumentDetail.*,",
    "  Unit.Decimals AS [Unit.Decimals]",
    "FROM InventoryDocumentDetail",
    "LEFT JOIN Unit ON Unit.ID=InventoryDocumentDetail.UnitID",
    "WHERE 1=1 {0:nfq}",
};

// Plain order query; unlike the document and detail queries, it is read remotely with the locking
// method (see GetInventoryDocumentOrders).
const std::vector<std::string> kInventoryDocumentOrdersSQL = {
    "SELECT * FROM InventoryDocumentOrder",
    "WHERE 1=1 {0:nfq}",
};

// Store is joined under the alias SourceStore through the order's StoreID. All three joins are
// LEFT, so an order whose store, status or type ID matches nothing still appears, with null names.
const std::vector<std::string> kInventoryDocumentOrdersExSQL = {
    "SELECT",
    "  InventoryDocumentOrder.*,",
    "  SourceStore.Number AS [SourceStore.Number],",
    "  SourceStore.Name AS [SourceStore.Name],",
    "  DocumentStatus.Name AS [DocumentStatus.Name],",
    "  DocumentType.Name AS [DocumentType.Name]",
    "FROM InventoryDocumentOrder",
    "LEFT JOIN Store SourceStore ON SourceStore.ID=InventoryDocumentOrder.StoreID",
    "LEFT JOIN DocumentStatus ON DocumentStatus.ID=InventoryDocumentOrder.DocumentStatusID",
    "LEFT JOIN DocumentType ON DocumentType.ID=InventoryDocumentOrder.DocumentTypeID",
    "WHERE 1=1 {0:nfq}",
};

// The plain order detail query, with the default remote method.
const std::vector<std::string> kInventoryDocumentOrderDetailsSQL = {
    "SELECT * FROM InventoryDocumentOrderDetail",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Values: the prepared filter, the request's store, the three reception document types
// (56, 72, 61), the two store item record statuses that count (0, 1). QuantityReceived is
// what the receptions of the line's order that were not voided took in for its line.
// clang-format off
const std::vector<std::string> kInventoryDocumentOrderDetailsExSQL = {
    "SELECT",
    "  InventoryDocumentOrderDetail.*,",
    "  Item.UnitID AS [Item.UnitID],",
    "  Item.UseCustomsDeclaration AS [Item.UseCustomsDeclaration],",
    "  Item.UseBatch AS [Item.UseBatch],",
    "  Item.UseSerial AS [Item.UseSerial],",
    "  Item.ItemTypeID AS [Item.ItemTypeID],",
    "  Item.ItemStatusID AS [Item.ItemStatusID],",
    "  Item.SerialInfoOptional AS [Item.SerialInfoOptional],",
    "  Unit.Decimals AS [Unit.Decimals],",
    "  Unit.Name AS [Unit.Name],",
    "  BaseUnit.Name AS [Base.Unit.Name],",
    "  StoreItem.ItemStatusID AS [StoreItem.ItemStatusID],",
    "  COALESCE(Received.Quantity,0) AS [QuantityReceived]",
    "FROM InventoryDocumentOrderDetail",
    "LEFT JOIN Item ON Item.ID=InventoryDocumentOrderDetail.ItemID",
    "LEFT JOIN Unit ON Unit.ID=InventoryDocumentOrderDetail.UnitID",
    "LEFT JOIN Unit BaseUnit ON BaseUnit.ID=Item.UnitID",
    "LEFT JOIN StoreItem ON StoreItem.ItemID=InventoryDocumentOrderDetail.ItemID AND StoreItem.StoreID={1} AND",
    "  StoreItem.RecordStatusID IN ({5},{6})",
    "LEFT JOIN (",
    "  SELECT",
    "    ID.OriginInventoryDocumentOrderUUID AS [OrderUUID],",
    "    IDD.Line AS [Line],",
    "    SUM(IDD.Quantity) AS [Quantity]",
    "  FROM InventoryDocumentDetail IDD",
    "  INNER JOIN InventoryDocument ID ON ID.UUID=IDD.InventoryDocumentUUID",
    "  INNER JOIN DocumentType DT ON DT.ID=ID.DocumentTypeID",
    "  LEFT JOIN InventoryDocument IDVoided ON IDVoided.OriginInventoryDocumentUUID=ID.UUID AND",
    "    IDVoided.DocumentTypeID=DT.VoidDocumentTypeID",
    "  WHERE",
    "    ID.DocumentTypeID IN ({2},{3},{4}) AND",
    "    IDVoided.UUID IS NULL",
    "  GROUP BY",
    "    ID.OriginInventoryDocumentOrderUUID,",
    "    IDD.Line",
    ") Received ON Received.OrderUUID=InventoryDocumentOrderDetail.InventoryDocumentOrderUUID AND",
    "  Received.Line=InventoryDocumentOrderDetail.Line",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

const DataTypeRule kInventoryDocumentOrderDetailsExRules[] = {
    {"QuantityReceived", FieldKind::Float, 0},
};

}  // namespace

// The prepared filter fills {0}; ARemoteData picks the central server or the local database inside
// SelectLocalOrRemote.
Variant TPOSInventoryDocuments::GetInventoryDocuments(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSInventoryDocuments::GetInventoryDocumentDetails(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSInventoryDocuments::GetInventoryDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentDetailsExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

// Only this query and GetInventoryDocumentOrdersEx pass TRemoteQueryMethod::OpenQueryLock; every
// other query here uses SelectLocalOrRemote's default method.
Variant TPOSInventoryDocuments::GetInventoryDocumentOrders(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentOrdersSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData,
                             TRemoteQueryMethod::OpenQueryLock);
}

Variant TPOSInventoryDocuments::GetInventoryDocumentOrdersEx(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentOrdersExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData,
                             TRemoteQueryMethod::OpenQueryLock);
}

Variant TPOSInventoryDocuments::GetInventoryDocumentOrderDetails(const std::string& AFilterStatement,
                                                                 bool ARemoteData) {
  return SelectLocalOrRemote(kInventoryDocumentOrderDetailsSQL, {PrepareFilterStatement(AFilterStatement)},
                             ARemoteData);
}

// This is the only query with more than one value, so it cannot share SelectLocalOrRemote's
// single-filter path and picks its local or remote path itself.
Variant TPOSInventoryDocuments::GetInventoryDocumentOrderDetailsEx(const std::string& AFilterStatement,
                                                                   bool ARemoteData) {
  using namespace inventory_documents;
  // Position in this array is the placeholder number: 56, 72 and 61 land in {2}, {3} and {4}, and
  // the literals 0 and 1 in {5} and {6}.
  const VariantArray values = {PrepareFilterStatement(AFilterStatement),
                               StoreID(),
                               kStoreTransferReceptionType,
                               kDistributionTransferReceptionType,
                               kTransferReceptionType,
                               0,
                               1};
  // The remote path sends the statement and values to SelectRemote as they are, without the data
  // type rules the local path applies.
  if (ARemoteData) return SelectRemote(kInventoryDocumentOrderDetailsExSQL, values);
  // FSQL is a member, formatted here before the lambda runs; the lambda captures it by reference.
  FSQL = FormatSQL(kInventoryDocumentOrderDetailsExSQL, values);
  return ReadLocked([&](TDataBaseConnection& connection) {
    // The scope is built on the locked connection before the Select and lives until the lambda
    // returns, so QuantityReceived is read as a Float for this select.
    TDataTypeRulesScope typed(connection, kInventoryDocumentOrderDetailsExRules);
    return connection.Select(FSQL);
  });
}

}  // namespace zant
