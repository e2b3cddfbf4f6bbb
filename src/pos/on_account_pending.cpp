// On account: what the credit service does not know yet. Invoices and advance payments
// reach it through the central server's ERP link; until then (ErpSendStatusID not 3 or 7,
// payment still live) the store adds them to its own requests. A payment still queued for
// upload here is not on the central server yet, so both sides are read.
//
// A payment row counts once however many times it was queued: the queue is tested with
// EXISTS, not joined.

#include "central/server_methods_client.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "pos/on_account.h"

namespace zant {

namespace {

constexpr int kSentToErp = 3;
constexpr int kClosedInErp = 7;
constexpr int kLiveRecord = 1;
constexpr int kCancelledInvoice = 2;

// Values: the account (customer's ExternalID), 3, 7, 1, 2.
// clang-format off
const std::vector<std::string> kCentralPendingTotalSQL = {
    "SELECT SUM(Total) AS Total FROM (",
    "  SELECT SUM(Total * Factor) AS Total FROM CFDiDocument CFD",
    "  INNER JOIN Customer C ON C.ID=CFD.CustomerID",
    "  WHERE C.ExternalID={0:s} AND CFD.ErpSendStatusID NOT IN ({1},{2}) AND CFD.DocumentStatusID NOT IN ({4})",
    "  UNION ALL",
    "  SELECT SUM(-Amount) FROM OnAccountPayment OAP",
    "  INNER JOIN Customer C ON C.UUID=OAP.CustomerUUID",
    "  WHERE C.ExternalID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3})",
    ") AS T",
};

// Values: the account, 3, 7, 1.
const std::vector<std::string> kLocalPendingTotalSQL = {
    "SELECT SUM(-Amount) AS Total FROM OnAccountPayment OAP",
    "INNER JOIN Customer C ON C.UUID=OAP.CustomerUUID",
    "WHERE C.ExternalID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3}) AND",
    "  EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='ONACCOUNTPAYMENT' AND S.UUID=OAP.UUID)",
};

// Values: the customer's UUID, 3, 7, 1.
const std::vector<std::string> kCentralPendingRowsSQL = {
    "SELECT SDP.Reference, SDP.Amount",
    "FROM OnAccountPayment OAP",
    "INNER JOIN SaleDocumentPayment SDP ON SDP.OnAccountPaymentID=OAP.ID",
    "WHERE OAP.CustomerUUID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3})",
    "UNION ALL",
    "SELECT SCU.Reference, SCU.Amount",
    "FROM OnAccountPayment OAP",
    "INNER JOIN StoreCreditUsed SCU ON SCU.OnAccountPaymentID=OAP.ID",
    "WHERE OAP.CustomerUUID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3})",
};

// Values: the customer's UUID, 3, 7, 1.
const std::vector<std::string> kLocalPendingRowsSQL = {
    "SELECT SDP.Reference, SDP.Amount",
    "FROM OnAccountPayment OAP",
    "INNER JOIN SaleDocumentPayment SDP ON SDP.OnAccountPaymentUUID=OAP.UUID",
    "WHERE OAP.CustomerUUID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3}) AND",
    "  EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='ONACCOUNTPAYMENT' AND S.UUID=OAP.UUID)",
    "UNION ALL",
    "SELECT SCU.Reference, SCU.Amount",
    "FROM OnAccountPayment OAP",
    "INNER JOIN StoreCreditUsed SCU ON SCU.OnAccountPaymentUUID=OAP.UUID",
    "WHERE OAP.CustomerUUID={0:s} AND OAP.ErpSendStatusID NOT IN ({1},{2}) AND OAP.RecordStatusID IN ({3}) AND",
    "  EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='ONACCOUNTPAYMENT' AND S.UUID=OAP.UUID)",
};
// clang-format on

//! The first cell of a central answer as a number; 0 for no row or null.
double FirstNumber(const DataSet& rows) {
  if (rows.RowCount() == 0 || rows.FieldCount() == 0) return 0;
  return TUtil::VarToExtended(rows.Row(0)[0]);
}

//! Adds the Reference and Amount of every row of `source` to `target`. Throws Exception when
//! `source` lacks either column (an answer of the wrong shape).
void AppendPayments(DataSet& target, const DataSet& source, const char* side) {
  const int reference = source.FindField("Reference"), amount = source.FindField("Amount");
  if (reference < 0 || amount < 0)
    throw Exception(std::string("The ") + side + " pending payments lack the Reference or Amount column");
  for (std::size_t i = 0; i < source.RowCount(); ++i)
    target.AppendRow(
        {source.Row(i)[static_cast<std::size_t>(reference)], source.Row(i)[static_cast<std::size_t>(amount)]});
}

}  // namespace

double TPOSOnAccount::CentralPendingTotal(const std::string& AAccountNumber) {
  const std::string sql =
      FormatSQL(kCentralPendingTotalSQL, {AAccountNumber, kSentToErp, kClosedInErp, kLiveRecord, kCancelledInvoice});
  return FirstNumber(
      FromPacket(CallCentral([&](TZantServerMethodsClient& server) { return server.GL_OpenQuery(sql); })));
}

double TPOSOnAccount::LocalPendingTotal(const std::string& AAccountNumber) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    return TUtil::VarToExtended(
        connection.ExecuteScalar(kLocalPendingTotalSQL, {AAccountNumber, kSentToErp, kClosedInErp, kLiveRecord}));
  });
}

DataSet TPOSOnAccount::PendingPaymentRows(const std::string& ACustomerUUID, int centralTimeoutMs) {
  const VariantArray values = {ACustomerUUID, kSentToErp, kClosedInErp, kLiveRecord};
  const std::string sql = FormatSQL(kCentralPendingRowsSQL, values);
  const DataSet central = FromPacket(CallCentralWithTimeout(
      centralTimeoutMs, [&](TZantServerMethodsClient& server) { return server.GL_OpenQuery(sql); }));
  const DataSet local = ReadLocked(
      [&](TDataBaseConnection& connection) { return connection.SelectDataSet(kLocalPendingRowsSQL, values); });
  DataSet rows;
  CreateField(rows, FieldKind::String, "Reference", 100);
  CreateField(rows, FieldKind::Float, "Amount");
  AppendPayments(rows, central, "central");
  AppendPayments(rows, local, "local");
  return rows;
}

}  // namespace zant
