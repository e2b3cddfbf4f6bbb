// The writes on stored sales: a held sale confirmed, a line returned and refunded, dispatch
// orders followed up.

#include "pos/sale_documents.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/util.h"
#include "pos/inventory_movement.h"
#include "pos/record_steps.h"
#include "pos/sales.h"

namespace zant {

namespace {

using records::CopyRecord;
using records::InsertAndQueue;
using records::IntOf;
using records::NumberOf;
using records::RowsOf;
using records::Stamp;
using records::TextOf;
using records::UpdateAndQueue;

// Table names given to the record helpers for each insert and update below.
constexpr const char* kSaleDocumentTable = "SaleDocument";
constexpr const char* kSaleDocumentDetailTable = "SaleDocumentDetail";
constexpr const char* kSaleDocumentPaymentTable = "SaleDocumentPayment";
constexpr const char* kSaleDispatchTable = "SaleDispatch";
constexpr const char* kSaleDispatchDetailTable = "SaleDispatchDetail";

// DocumentStatusID values: a held sale is 0 and becomes 1 when confirmed; 2 marks a cancelled
// sale, which both the refund check and the returned-quantity query leave out.
constexpr int kHeldDocumentStatus = 0;
constexpr int kConfirmedDocumentStatus = 1;
constexpr int kCancelledDocumentStatus = 2;
// Written on every line of a held sale when it is confirmed: ID -200 and RecordStatusID 1.
constexpr int kConfirmedLineID = -200;
constexpr int kConfirmedLineStatus = 1;
// A dispatch saved with DispatchStatusID 3 has the pictures of its stored details cleared;
// kErpToBeSent goes on each new return document.
constexpr int kCompletedDispatchStatus = 3;
constexpr int kErpToBeSent = 1;
//! Refund payments are settled with the ERP by the return document itself.
constexpr int kRefundErpSendStatus = 3;
// Each refund payment row carries this ErpDocumentID, together with send status 3 and the current
// time as its send date.
const char* const kRefundErpDocumentID = "N/A";

const char* const kSaleNotFoundMessage = "SaleDocument not found.";
//! Business-rule errors: the sale to return from is cancelled; the returned line is not found.
constexpr int kSaleCancelledCode = 1060;
// Raised when the sale has no line under the UUID that was looked up.
constexpr int kReturnedLineNotFoundCode = 11005;
// {0} is the quantity asked, {1} the item code, {2} what is left to return, floored at zero; both
// quantities go through QuantityText.
const char* const kReturnQuantityMessage =
    "La cantidad a devolver ({0}) del artículo \"{1}\" excede la cantidad pendiente de devolver ({2}), favor de "
    "verificar";

// clang-format off
const std::vector<std::string> kStoredStatusSQL = {
    "SELECT DocumentStatusID FROM SaleDocument WHERE UUID={0:s}",
};
const std::vector<std::string> kSaleLinesSQL = {
    "SELECT * FROM SaleDocumentDetail WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kSaleSQL = {
    "SELECT * FROM SaleDocument where UUID={0:s}",
};
// Both keys must match, so a line UUID from another sale finds nothing and raises 11005.
const std::vector<std::string> kSoldLineSQL = {
    "SELECT * FROM SaleDocumentDetail WHERE UUID={0:s} AND SaleDocumentUUID={1:s}",
};
// What the returns of a sold line took back, over documents not cancelled ({1}): return
// lines of the sale save and of the single-line return both point at it.
const std::vector<std::string> kReturnedQuantitySQL = {
    "SELECT COALESCE(SUM(-SDD.Quantity), 0)",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID AND SD.DocumentStatusID<>{1}",
    "WHERE SDD.ParentUUID={0:s}",
};
// Payments with something left to refund, cash-like tenders first. A payment stored
// without Refund has refunded nothing.
const std::vector<std::string> kRefundablePaymentsSQL = {
    "SELECT SDP.* FROM SaleDocumentPayment SDP",
    "INNER JOIN TenderType TT on TT.ID=SDP.TenderTypeID",
    "WHERE",
    "  SDP.SaleDocumentUUID={0:s} AND",
    "  (SDP.ActualAmount - COALESCE(SDP.Refund, 0)) > 0",
    "ORDER BY",
    "  TT.GiveChange DESC",
};
// The details are read back from the database rather than from the packet, so every stored detail
// of the completed dispatch is cleared, not only the ones that were sent.
const std::vector<std::string> kDispatchDetailsSQL = {
    "SELECT * FROM SaleDispatchDetail WHERE SaleDispatchUUID={0:s}",
};
// clang-format on

//! A quantity as a cashier reads it.
std::string QuantityText(double value) {
  // Rounding to 6 decimals keeps floating-point noise below the sixth decimal out of the message.
  return Variant(RoundDecimals(6, value)).AsString();
}

}  // namespace

// ---- held sale confirmed ----------------------------------------------------------------------

void TPOSSaleDocuments::UpdateSaleDocument(const Variant& saleDocumentData, const Variant& saleDocumentDetailData) {
  // Confirming a held sale moves stock: serialised with every other save.
  WriteInTransaction([&] { InternalUpdateSaleDocument(saleDocumentData, saleDocumentDetailData); });
}

// The lines are written before the header. The stored status is read before the header update,
// because afterwards it would be the packet's own status. Only a change from held (0) to confirmed
// (1) moves stock; re-saving a confirmed or a held sale moves nothing.
void TPOSSaleDocuments::InternalUpdateSaleDocument(const Variant& saleDocumentData,
                                                   const Variant& saleDocumentDetailData) {
  TDataBaseConnection& connection = Connection();
  DataSet lines = RowsOf(saleDocumentDetailData);
  for (; !lines.Eof(); lines.Next()) UpdateAndQueue(connection, kSaleDocumentDetailTable, lines);

  DataSet header = RowsOf(saleDocumentData);
  // With an empty header packet the lines are still saved, and nothing else runs.
  if (header.IsEmpty()) return;
  const std::string uuid = TextOf(header, "UUID");
  const int stored = TUtil::VarToInt(connection.ExecuteScalar(kStoredStatusSQL, {uuid}));
  UpdateAndQueue(connection, kSaleDocumentTable, header);
  // Example: stored 0 and packet 1 go on to the stock move; stored 1 and packet 1, or stored 0 and
  // packet 2, return here.
  if (stored != kHeldDocumentStatus || IntOf(header, "DocumentStatusID") != kConfirmedDocumentStatus) return;

  // A held sale confirmed: its goods leave the stock now, with the availability checks.
  TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
  // The lines are reread from the database, so the rows just written from the packet are the ones
  // that move stock.
  DataSet saleLines = connection.SelectDataSet(kSaleLinesSQL, {uuid});
  for (saleLines.First(); !saleLines.Eof(); saleLines.Next()) {
    Stamp(saleLines, UserID());
    saleLines.SetValue("ID", kConfirmedLineID);
    saleLines.SetValue("RecordStatusID", kConfirmedLineStatus);
    UpdateAndQueue(connection, kSaleDocumentDetailTable, saleLines);
    movement.ApplyInventoryMovement(saleLines, false);
  }
}

// ---- a line returned --------------------------------------------------------------------------

std::string TPOSSaleDocuments::ReturnSaleDocumentDetail(const Variant& saleDocumentDetailData) {
  // An empty packet fails before the write transaction is entered.
  const DataSet sent = RowsOf(saleDocumentDetailData);
  if (sent.IsEmpty()) throw Exception("ReturnSaleDocumentDetail: the line packet has no row");
  return WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    const std::string saleUUID = TextOf(sent, "SaleDocumentUUID");
    // A missing sale fails with a plain Exception, not a business-rule code.
    DataSet sold = connection.SelectDataSet(kSaleSQL, {saleUUID});
    if (sold.IsEmpty()) throw Exception(kSaleNotFoundMessage);
    sold.First();
    // A cancelled sale gave everything back already: a refund now would pay twice.
    if (IntOf(sold, "DocumentStatusID") == kCancelledDocumentStatus) throw EBusinessRuleException(kSaleCancelledCode);

    // The line sent is the sold line, or a return line that names it.
    const std::string parentUUID = sent.FindField("ParentUUID") >= 0 ? TextOf(sent, "ParentUUID") : std::string();
    // Example: a return line whose ParentUUID is P looks up P in the sale; a line without a
    // ParentUUID column, or with it empty, looks up its own UUID.
    DataSet soldLine =
        connection.SelectDataSet(kSoldLineSQL, {parentUUID.empty() ? TextOf(sent, "UUID") : parentUUID, saleUUID});
    if (soldLine.IsEmpty()) throw EBusinessRuleException(kReturnedLineNotFoundCode);
    soldLine.First();
    CheckReturnableQuantity(soldLine, NumberOf(sent, "Quantity"));

    // The return document, its single line and the refund payments are all written inside the same
    // write transaction, in that order, because each step needs the UUID or the total produced by
    // the step before it.
    const DataSet returned = InsertReturnDocument(sold, sent);
    const std::string returnUUID = TextOf(returned, "UUID");
    const DataSet line = InsertReturnLine(sent, soldLine, returnUUID);
    // The refund is the return line's Total, which is the quantity times Price with no discount.
    // Example: returning 2 at a price of 50 gives a Total of -100, and fabs makes the refund 100.
    Refund(saleUUID, returnUUID, std::fabs(NumberOf(line, "Total")));
    return returnUUID;
  });
}

// Example: sold 5, QuantityReturn 1, local returns of 2, so returned is 2 and left is 3. Asking
// for 3 passes, since 3-3 rounds to 0. Asking for 3.5 throws, and so does asking for 0.
void TPOSSaleDocuments::CheckReturnableQuantity(const DataSet& soldLine, double quantity) {
  const std::string soldUUID = TextOf(soldLine, "UUID");
  // Returns made elsewhere reach the line's QuantityReturn; the local ones are counted from
  // their lines. Either is a lower bound of what went back.
  const double returned = std::max(
      NumberOf(soldLine, "QuantityReturn"),
      TUtil::VarToExtended(Connection().ExecuteScalar(kReturnedQuantitySQL, {soldUUID, kCancelledDocumentStatus})));
  const double left = NumberOf(soldLine, "Quantity") - returned;
  // A quantity of zero or less is rejected. The 6-decimal rounding lets a request equal to the
  // remainder pass in spite of floating-point error.
  if (quantity > 0 && RoundDecimals(6, quantity - left) <= 0) return;
  throw EBusinessRuleException::WithFormattedMessage(
      0, kReturnQuantityMessage, soldUUID,
      {QuantityText(quantity), TextOf(soldLine, "ItemCode"), QuantityText(std::max(left, 0.0))});
}

// The sale header is copied and turned into a single-line return: a new folio and kiosk folio for
// this store and workstation, amounts negated from the sent line, nothing owed and no credit.
// Example: Total 116 with Tax1 16 gives SubTotal -100, Total -116 and Payment -116.
DataSet TPOSSaleDocuments::InsertReturnDocument(const DataSet& sold, const DataSet& line) {
  TDataBaseConnection& connection = Connection();
  DataSet document = CopyRecord(connection, kSaleDocumentTable, sold, UserID());
  const Variant now = document.Value("CreationDate");
  const double total = NumberOf(line, "Total");
  const double taxes = NumberOf(line, "Tax1") + NumberOf(line, "Tax2") + NumberOf(line, "Tax3");
  // Both the date and the time take the copy's CreationDate.
  document.SetValue("Dte", now);
  document.SetValue("Tme", now);
  document.SetValue("Folio", connection.GetFolio(StoreID(), Machine(), IntOf(sold, "DocumentTypeID")));
  document.SetValue("InvoiceKioskFolio", TPOSSales(GetRID(), CentralLinkPtr()).NewInvoiceKioskFolio());
  document.SetValue("StoreID", StoreID());
  document.SetValue("Workstation", Machine());
  document.SetValue("Quantity", -NumberOf(line, "Quantity"));
  document.SetValue("SubTotal", -(total - taxes));
  for (const char* column : {"Discount", "Tax1", "Tax2", "Tax3", "Total"})
    document.SetValue(column, -NumberOf(line, column));
  document.SetValue("Payment", -total);
  document.SetValue("Credit", 0.0);
  document.SetValue("Due", 0.0);
  document.SetValue("Comment", "");
  document.SetValue("ErpSendStatusID", kErpToBeSent);
  document.SetValue("ErpSendDate", Variant::Null());
  InsertAndQueue(connection, kSaleDocumentTable, document);
  return document;
}

// The line is built from the packet that was sent, so price, item and taxes are what the client
// sent. Only ParentID and ParentUUID are taken from the stored sold line.
DataSet TPOSSaleDocuments::InsertReturnLine(const DataSet& sent, const DataSet& soldLine,
                                            const std::string& returnUUID) {
  DataSet line = CopyRecord(Connection(), kSaleDocumentDetailTable, sent, UserID());
  const double quantity = -NumberOf(sent, "Quantity");
  // The new row is tied to the return document by UUID alone.
  line.SetValue("SaleDocumentID", 0);
  line.SetValue("SaleDocumentUUID", returnUUID);
  line.SetValue("Quantity", quantity);
  // A return line has nothing returned from it, whatever the sent packet held.
  line.SetValue("QuantityReturn", 0.0);
  for (const char* column : {"Tax1", "Tax2", "Tax3"}) line.SetValue(column, -NumberOf(sent, column));
  line.SetValue("Total", quantity * NumberOf(sent, "Price"));
  line.SetValue("Line", 1);
  // Like a return line of a sale, it names the line it returns: later returns count it.
  line.SetValue("ParentID", soldLine.Value("ID"));
  line.SetValue("ParentUUID", soldLine.Value("UUID"));
  InsertAndQueue(Connection(), kSaleDocumentDetailTable, line);
  return line;
}

// The amount is spread over the sale's payments in query order, change-giving tenders first, and
// each payment gives at most what it still has unrefunded. Example: amount 150, cash with 100
// left, card with 200 left: cash gets Refund +100 and a -100 row, then card gets +50 and a -50
// row, and the loop ends at 0. An amount larger than all the payments leaves the rest unrefunded
// without any error.
void TPOSSaleDocuments::Refund(const std::string& saleUUID, const std::string& returnUUID, double amount) {
  TDataBaseConnection& connection = Connection();
  DataSet payments = connection.SelectDataSet(kRefundablePaymentsSQL, {saleUUID});
  for (payments.First(); !payments.Eof() && amount > 0; payments.Next()) {
    const double available = NumberOf(payments, "ActualAmount") - NumberOf(payments, "Refund");
    const double part = std::min(available, amount);

    Stamp(payments, UserID());
    payments.SetValue("Refund", NumberOf(payments, "Refund") + part);
    UpdateAndQueue(connection, kSaleDocumentPaymentTable, payments);

    // The refund row copies the payment's tender and other columns and then resets the amounts, so
    // it belongs to the return document and holds the negated part.
    DataSet refund = CopyRecord(connection, kSaleDocumentPaymentTable, payments, UserID());
    refund.SetValue("SaleDocumentID", 0);
    refund.SetValue("SaleDocumentUUID", returnUUID);
    refund.SetValue("Change", 0.0);
    refund.SetValue("Amount", -part);
    refund.SetValue("ActualAmount", -part);
    refund.SetValue("Rounded", 0.0);
    refund.SetValue("Refund", 0.0);
    refund.SetValue("Reference", "");
    refund.SetValue("ErpSendStatusID", kRefundErpSendStatus);
    refund.SetValue("ErpSendDate", Variant::FromDateTime(Now()));
    refund.SetValue("ErpDocumentID", kRefundErpDocumentID);
    InsertAndQueue(connection, kSaleDocumentPaymentTable, refund);
    // Rounding to 6 decimals makes a tiny leftover such as 1e-12 end the loop instead of producing
    // a near-zero refund row.
    amount = RoundDecimals(6, amount - part);
  }
}

// ---- dispatches -------------------------------------------------------------------------------

void TPOSSaleDocuments::UpdateSaleDispatch(const Variant& ASaleDispatchData, const Variant& ASaleDispatchDetailData) {
  // Details are written before their dispatches, so when a dispatch completes, the reread below
  // finds the details just saved and clears their pictures as well.
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    DataSet details = RowsOf(ASaleDispatchDetailData);
    for (; !details.Eof(); details.Next()) UpdateAndQueue(connection, kSaleDispatchDetailTable, details);
    DataSet dispatches = RowsOf(ASaleDispatchData);
    for (; !dispatches.Eof(); dispatches.Next()) {
      UpdateAndQueue(connection, kSaleDispatchTable, dispatches);
      if (IntOf(dispatches, "DispatchStatusID") != kCompletedDispatchStatus) continue;
      // A completed dispatch keeps no pictures.
      DataSet stored = connection.SelectDataSet(kDispatchDetailsSQL, {dispatches.Value("UUID")});
      for (stored.First(); !stored.Eof(); stored.Next()) {
        Stamp(stored, UserID());
        stored.SetValue("CustomPicture", Variant::Null());
        UpdateAndQueue(connection, kSaleDispatchDetailTable, stored);
      }
    }
  });
}

}  // namespace zant
