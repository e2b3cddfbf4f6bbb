// Layaway and store credit queries: the workstation's filter after "WHERE 1=1", run locally
// or on the central server (remote-data switch).

#include <string>
#include <vector>

#include "pos/document_lines_sql.h"
#include "pos/layaways.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kLayawayDocumentsSQL = {
    "select LayawayDocument.* from LayawayDocument where 1=1 {0:nfq}",
};
// Like the other statements here, this is a one-piece vector whose {0:nfq} slot receives the
// prepared filter, so the workstation's condition follows the always-true "where 1=1".
const std::vector<std::string> kLayawayDocumentDetailsSQL = {
    "select LayawayDocumentDetail.* from LayawayDocumentDetail where 1=1 {0:nfq}",
};
const std::vector<std::string> kStoreCreditSQL = {
    "SELECT StoreCredit.* FROM StoreCredit WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kStoreCreditPaymentSQL = {
    "SELECT StoreCreditPayment.* FROM StoreCreditPayment WHERE 1=1 {0:nfq}",
};

// The LEFT JOINs keep a layaway whose customer, sales person, clerk or store row is missing; those
// columns then come back null. [User] and Person are each joined twice, once for the sales person
// and once for the creating clerk. The bracketed dotted aliases keep the joined columns apart from
// LayawayDocument.*.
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

// clang-format on

}  // namespace

Variant TPOSLayaways::GetLayawayDocuments(const std::string& AFilterStatement, bool ARemoteData) {
  // PrepareFilterStatement turns the filter text into the value for slot 0. ARemoteData decides
  // whether SelectLocalOrRemote runs the statement locally or on the central server.
  return SelectLocalOrRemote(kLayawayDocumentsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentDetails(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentsEx(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kLayawayDocumentsExSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetLayawayDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData) {
  // Being a function-local static, the line statement is built on the first call only, with
  // thread-safe initialization, and reused by every later call.
  static const std::vector<std::string> kLinesSQL = DocumentLinesWithItemSQL("LayawayDocumentDetail", false);
  return SelectLocalOrRemote(kLinesSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetStoreCredit(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kStoreCreditSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSLayaways::GetStoreCreditPayment(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kStoreCreditPaymentSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

}  // namespace zant
