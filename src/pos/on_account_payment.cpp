// On account: an advance payment against on-account documents. One OnAccountPayment holds
// the payment; each tender becomes a PaymentReference and either a StoreCreditUsed (paid
// with a store credit) or a SaleDocumentPayment, whose Reference ends with a tab and the
// reference of the document it pays (that is how pending payments are matched to the
// service's documents). The sale document of the payment is saved by the sale save.

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/util.h"
#include "pos/on_account.h"
#include "pos/record_steps.h"
#include "pos/sales.h"

namespace zant {

using records::NewRecord;

namespace {

constexpr const char* kOnAccountPaymentTable = "OnAccountPayment";
constexpr const char* kPaymentReferenceTable = "PaymentReference";
constexpr const char* kStoreCreditUsedTable = "StoreCreditUsed";
constexpr const char* kSaleDocumentPaymentTable = "SaleDocumentPayment";
constexpr int kToBeSent = 1;

// clang-format off
const std::vector<std::string> kOriginPaymentSQL = {
    "SELECT * FROM SaleDocumentPayment WHERE UUID={0:s}",
};
// Values: the origin payment's OnAccountPaymentUUID and SaleDocumentUUID, the check number.
const std::vector<std::string> kReturnedCheckReferencesSQL = {
    "SELECT * FROM PaymentReference",
    "WHERE UUID IN (",
    "  SELECT PaymentReferenceUUID",
    "  FROM SaleDocumentPayment",
    "  WHERE (OnAccountPaymentUUID={0:s} OR SaleDocumentUUID={1:s})",
    ") AND CheckNumber={2:s}",
};
const std::vector<std::string> kTenderTypeNameSQL = {
    "SELECT Name FROM TenderType WHERE ID={0:s}",
};
const std::vector<std::string> kSetAmountSQL = {
    "UPDATE OnAccountPayment SET Amount={0:n6} WHERE UUID={1:s}",
};
// clang-format on

//! The columns of a tender row copied as they are into its PaymentReference.
const char* const kReferenceColumns[] = {"CardNumber",     "BankName", "CheckNumber",
                                         "TransferNumber", "Folio",    "ResultBalance"};

std::string Text(const DataSet& row, std::string_view field) {
  const Variant& value = row.Value(field);
  return value.IsEmpty() ? std::string() : value.AsString();
}

void InsertAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row) {
  row.Post();
  connection.Insert(table, row);
  connection.AddToSync(table, Text(row, "UUID"));
}

//! The three ERP columns of a row that starts its way to the ERP.
void ToBeSent(DataSet& row) {
  row.SetValue("ErpSendStatusID", kToBeSent);
  row.SetValue("ErpSendDate", Variant::Null());
  row.SetValue("ErpDocumentID", Variant::Null());
}

//! The links of a tender's row to its payment and payment reference.
void Link(DataSet& row, const DataSet& payment, const DataSet& reference) {
  row.SetValue("OnAccountPaymentID", payment.Value("ID"));
  row.SetValue("OnAccountPaymentUUID", payment.Value("UUID"));
  row.SetValue("PaymentReferenceID", reference.Value("ID"));
  row.SetValue("PaymentReferenceUUID", reference.Value("UUID"));
}

//! The tender's Reference, a tab and the reference of the document it pays.
std::string PaidReference(const DataSet& tender) {
  return Text(tender, "Reference") + "\t" + Text(tender, "Folio");
}

//! Step one: the payment, from the first tender; its amount is set at the end.
DataSet InsertPayment(TDataBaseConnection& connection, const DataSet& first, int storeID, const std::string& machine,
                      int userID) {
  DataSet payment = NewRecord(connection, kOnAccountPaymentTable, userID);
  const int documentTypeID = TUtil::VarToInt(first.Value("DocumentTypeID"));
  payment.SetValue("UUID", first.Value("TransactionUUID"));
  payment.SetValue("StoreID", storeID);
  payment.SetValue("DocumentTypeID", documentTypeID);
  payment.SetValue("DocumentConceptID", connection.GetDocumentConceptID(documentTypeID));
  payment.SetValue("Folio", connection.GetFolio(storeID, machine, documentTypeID));
  payment.SetValue("CustomerUUID", first.Value("CustomerUUID"));
  payment.SetValue("ReasonID", first.Value("ReasonID"));
  payment.SetValue("CustomerID", 0);
  payment.SetValue("Amount", 0);
  ToBeSent(payment);
  InsertAndQueue(connection, kOnAccountPaymentTable, payment);
  return payment;
}

//! A payment that replaces a returned check marks the check's references as returned.
void MarkReturnedCheck(TDataBaseConnection& connection, const DataSet& first, int userID) {
  const std::string originUUID = Text(first, "OriginSaleDocumentPaymentUUID");
  if (originUUID.empty()) return;
  DataSet origin = connection.SelectDataSet(kOriginPaymentSQL, {originUUID});
  if (origin.IsEmpty()) {
    LogText("OnAccount: the payment " + originUUID + " of the returned check is not in this store",
            TLogLevel::llWarning);
    return;
  }
  origin.First();
  DataSet references = connection.SelectDataSet(
      kReturnedCheckReferencesSQL,
      {origin.Value("OnAccountPaymentUUID"), origin.Value("SaleDocumentUUID"), first.Value("CheckNumber")});
  for (references.First(); !references.Eof(); references.Next()) {
    references.SetValue("ReturnedCheck", 1);
    references.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    references.SetValue("LastUpdateUserID", userID);
    references.Post();
    connection.Update(kPaymentReferenceTable, references);
    connection.AddToSync(kPaymentReferenceTable, Text(references, "UUID"));
  }
}

DataSet InsertPaymentReference(TDataBaseConnection& connection, const DataSet& tender, int userID) {
  DataSet reference = NewRecord(connection, kPaymentReferenceTable, userID);
  for (const char* column : kReferenceColumns) reference.SetValue(column, tender.Value(column));
  InsertAndQueue(connection, kPaymentReferenceTable, reference);
  return reference;
}

//! A tender paid with a store credit.
DataSet InsertStoreCreditUsed(TDataBaseConnection& connection, const DataSet& tender, const DataSet& payment,
                              const DataSet& reference, int userID) {
  DataSet used = NewRecord(connection, kStoreCreditUsedTable, userID);
  used.SetValue("StoreCreditUUID", tender.Value("StoreCreditUUID"));
  for (const char* target :
       {"TargetSaleDocumentID", "TargetSaleDocumentUUID", "TargetStoreCreditID", "TargetStoreCreditUUID"})
    used.SetValue(target, Variant::Null());
  used.SetValue("RegisterUUID", tender.Value("RegisterUUID"));
  Link(used, payment, reference);
  for (const char* column : {"TenderTypeID", "Amount", "Rounded"}) used.SetValue(column, tender.Value(column));
  used.SetValue("IdCardUsed", "");
  used.SetValue("Reference", PaidReference(tender));
  ToBeSent(used);
  InsertAndQueue(connection, kStoreCreditUsedTable, used);
  return used;
}

//! Any other tender: its amount in the store's currency is StoreExchangeRate x (Amount /
//! ExchangeRate), 0 when the rate is 0.
void InsertSaleDocumentPayment(TDataBaseConnection& connection, const DataSet& tender, const DataSet& payment,
                               const DataSet& reference, int userID) {
  DataSet paid = NewRecord(connection, kSaleDocumentPaymentTable, userID);
  paid.SetValue("SaleDocumentID", Variant::Null());
  paid.SetValue("SaleDocumentUUID", Variant::Null());
  paid.SetValue("RegisterUUID", tender.Value("RegisterUUID"));
  Link(paid, payment, reference);
  for (const char* column :
       {"CurrencyID", "TenderTypeID", "ExchangeRate", "StoreExchangeRate", "Rounded", "Amount", "Authorization"})
    paid.SetValue(column, tender.Value(column));
  paid.SetValue("TenderTypeName", connection.ExecuteScalar(kTenderTypeNameSQL, {tender.Value("TenderTypeID")}));
  const double amount = TUtil::VarToExtended(tender.Value("Amount"));
  const double actualAmount = TUtil::VarToExtended(tender.Value("StoreExchangeRate")) *
                              TUtil::SecureDiv(amount, TUtil::VarToExtended(tender.Value("ExchangeRate")));
  paid.SetValue("ActualAmount", actualAmount);
  paid.SetValue("Reference", PaidReference(tender));
  paid.SetValue("AmountReceived", amount);
  paid.SetValue("ActualAmountReceived", actualAmount);
  ToBeSent(paid);
  InsertAndQueue(connection, kSaleDocumentPaymentTable, paid);
}

}  // namespace

void TPOSOnAccount::SaveOnAccountAdvancedPayment(const Variant& AOnAccountAdvancedPaymentData,
                                                 const Variant& ASaleDocumentData,
                                                 const Variant& ASaleDocumentDetailData,
                                                 const Variant& ASaleDocumentPaymentData) {
  WriteInTransaction([&] {
    InternalSaveOnAccountAdvancedPayment(AOnAccountAdvancedPaymentData);
    TPOSSales(GetRID(), CentralLinkPtr())
        .InternalSaveSaleDocument(ASaleDocumentData, ASaleDocumentDetailData, Variant(), ASaleDocumentPaymentData,
                                  Variant(), false, "");
  });
}

void TPOSOnAccount::InternalSaveOnAccountAdvancedPayment(const Variant& AOnAccountAdvancedPaymentData) {
  DataSet tenders = FromPacket(AOnAccountAdvancedPaymentData);
  if (tenders.IsEmpty()) throw Exception("The advance payment packet has no row");
  TDataBaseConnection& connection = Connection();
  tenders.First();
  const DataSet payment = InsertPayment(connection, tenders, StoreID(), Machine(), UserID());
  MarkReturnedCheck(connection, tenders, UserID());

  double total = 0;
  DataSet storeCreditsUsed = connection.SelectDataSet("SELECT * FROM [StoreCreditUsed] WHERE 1=0");
  for (tenders.First(); !tenders.Eof(); tenders.Next()) {
    total += TUtil::VarToExtended(tenders.Value("Amount"));
    const DataSet reference = InsertPaymentReference(connection, tenders, UserID());
    if (Text(tenders, "StoreCreditUUID").empty()) {
      InsertSaleDocumentPayment(connection, tenders, payment, reference, UserID());
    } else {
      const DataSet used = InsertStoreCreditUsed(connection, tenders, payment, reference, UserID());
      storeCreditsUsed.AppendRow(used.Row(0));
    }
  }

  if (!storeCreditsUsed.IsEmpty()) TPOSSales(GetRID(), CentralLinkPtr()).SaveStoreCreditUsedRemote(storeCreditsUsed);
  connection.Execute(kSetAmountSQL, {total, Text(payment, "UUID")});
}

}  // namespace zant
