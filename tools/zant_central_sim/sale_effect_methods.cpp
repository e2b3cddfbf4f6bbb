/*
 * Registers the POS_ sale-effect handlers and the SIM_ administration method, each turning a
 * call's arguments into SQL on the central database. Helpers find required columns by name and
 * read null cells as empty text or 0. Each packet's rows run in one TTransactionGuard transaction.
 * A lookup that misses is either noted on the call's record through NoteOnCall or raised as an
 * Exception, depending on the method. Registration also creates SimInvoicedReceipt, which
 * SIM_SetReceiptInvoiced writes and POS_ReceiptHasInvoice reads.
 */
#include "sale_effect_methods.h"

#include <optional>

#include "call_record.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// clang-format off
const std::vector<std::string> kMarkReturned = {
    "UPDATE SaleDocumentDetail",
    "SET QuantityReturn=COALESCE(QuantityReturn, 0) + {0:n6}",
    "WHERE UUID={1:s}"};

// Sets status 2 and stamps LastUpdate; {0} is the time and {1} is the credit's UUID.
const std::vector<std::string> kCancelCredit = {
    "UPDATE StoreCredit SET DocumentStatusID=2, LastUpdate={0:s} WHERE UUID={1:s}"};

// The same amount {0} is added to Used and subtracted from Balance, with nulls counted as 0: Used
// 10, Balance 90 and amount 25 give Used 35 and Balance 65.
const std::vector<std::string> kChargeCredit = {
    "UPDATE StoreCredit",
    "SET Used=COALESCE(Used, 0) + {0:n6}, Balance=COALESCE(Balance, 0) - {0:n6}, LastUpdate={1:s}",
    "WHERE UUID={2:s}"};
// clang-format on

//! The index of a column the packet must have. Throws Exception naming it otherwise.
std::size_t RequiredField(const DataSet& packet, const std::string& name, const std::string& what) {
  // FindField returns a negative index for a column the packet lacks.
  const int index = packet.FindField(name);
  if (index < 0) throw Exception("The " + what + " packet has no " + name + " column");
  return static_cast<std::size_t>(index);
}

std::string TextCell(const Variant& cell) {
  // A null cell reads as empty text, so a null UUID matches no row.
  return cell.IsEmpty() ? std::string() : cell.AsString();
}

double NumberCell(const Variant& cell) {
  // A null amount or quantity reads as 0 and changes nothing.
  return cell.IsEmpty() ? 0.0 : cell.AsDouble();
}

//! Adds each row's quantity to its returned line; the lines not found are noted.
void MarkReturnedLines(TCentralDatabase& db, const DataSet& lines) {
  // Both columns are checked before any write, so a packet missing one is refused with nothing
  // changed.
  const std::size_t parent = RequiredField(lines, "ParentUUID", "returned lines");
  const std::size_t quantity = RequiredField(lines, "Quantity", "returned lines");
  std::string unknown;
  db.Write([&](TDataBaseConnection& cnn) {
    TTransactionGuard transaction(cnn);
    for (std::size_t row = 0; row < lines.RowCount(); ++row) {
      const std::string uuid = TextCell(lines.Row(row)[parent]);
      // Execute returns the number of rows changed; 0 means no line has that UUID. Two misses are
      // noted as "\"a\", \"b\"".
      if (cnn.Execute(FormatSQL(kMarkReturned, {NumberCell(lines.Row(row)[quantity]), uuid})) == 0)
        unknown += (unknown.empty() ? "\"" : ", \"") + uuid + "\"";
    }
    // Unknown lines do not stop the commit; the known lines are still updated.
    transaction.Commit();
  });
  if (!unknown.empty()) NoteOnCall("unknown lines: " + unknown);
}

//! Charges each row's amount to its credit; an unknown credit refuses them all.
void ChargeCreditsUsed(TCentralDatabase& db, const DataSet& used) {
  // As with returned lines, a missing column refuses the packet before the transaction starts.
  const std::size_t credit = RequiredField(used, "StoreCreditUUID", "store credits used");
  const std::size_t amount = RequiredField(used, "Amount", "store credits used");
  db.Write([&](TDataBaseConnection& cnn) {
    TTransactionGuard transaction(cnn);
    for (std::size_t row = 0; row < used.RowCount(); ++row) {
      const std::string uuid = TextCell(used.Row(row)[credit]);
      if (cnn.Execute(FormatSQL(kChargeCredit, {NumberCell(used.Row(row)[amount]), NowText(), uuid})) == 0)
        throw Exception("Store credit \"" + uuid + "\" does not exist");
    }
    transaction.Commit();
  });
}

const char* const kInvoicedReceiptTable =
    "CREATE TABLE IF NOT EXISTS SimInvoicedReceipt (SaleDocumentUUID VARCHAR(36) PRIMARY KEY, MarkedAt DATETIME)";

//! The Used amount of the central credit; none when the simulator does not hold it.
std::optional<double> CreditUsed(TDataBaseConnection& cnn, const std::string& uuid) {
  const DataSet credit =
      cnn.SelectDataSet(FormatSQL("SELECT COALESCE(Used, 0) FROM StoreCredit WHERE UUID={0:s}", {uuid}));
  // No row means the simulator does not hold the credit, which is different from a credit whose
  // Used is 0.
  if (credit.RowCount() == 0) return std::nullopt;
  return NumberCell(credit.Row(0)[0]);
}

bool IsStoreCreditUsed(TCentralDatabase& db, const std::string& uuid) {
  const std::optional<double> used = db.Write([&](TDataBaseConnection& cnn) { return CreditUsed(cnn, uuid); });
  if (!used) NoteOnCall("unknown store credit \"" + uuid + "\"");
  // A credit that is not held counts as Used 0 and therefore as not used.
  return used.value_or(0) > 0;
}

//! A used credit is refused; one the simulator does not hold yet is noted.
void CancelStoreCredit(TCentralDatabase& db, const std::string& uuid) {
  const bool known = db.Write([&](TDataBaseConnection& cnn) {
    const std::optional<double> used = CreditUsed(cnn, uuid);
    // The refusal happens inside Write before any update, so a used credit keeps its status.
    if (used && *used > 0) throw Exception("Store credit \"" + uuid + "\" was used and cannot be cancelled");
    // Only a credit the simulator holds is updated; an unknown one is just reported back through
    // the return value.
    if (used) cnn.Execute(FormatSQL(kCancelCredit, {NowText(), uuid}));
    return used.has_value();
  });
  if (!known) NoteOnCall("unknown store credit \"" + uuid + "\"");
}

bool ReceiptHasInvoice(TCentralDatabase& db, const std::string& saleUUID) {
  return db.Write([&](TDataBaseConnection& cnn) {
    return cnn.ExecuteScalar(
                  FormatSQL("SELECT COUNT(*) FROM SimInvoicedReceipt WHERE SaleDocumentUUID={0:s}", {saleUUID}))
               .AsInt64() > 0;
  });
}

}  // namespace

void AddSaleEffectMethods(MethodRegistry& r, TSimContext& c) {
  // IF NOT EXISTS keeps marks made against the same database file in earlier runs.
  c.Db.Write([](TDataBaseConnection& cnn) { cnn.Execute(kInvoicedReceiptTable); });
  r.Add("POS_MarkSaleDocumentDetailAsReturned", {{"RID", P::RID}, {"SaleDocumentDetailtReturnData", P::Packet}},
        [&c](const CallArgs& a) {
          // A null packet is skipped and the call returns null.
          if (!a[1].IsEmpty()) MarkReturnedLines(c.Db, FromPacket(a[1]));
          return Variant();
        });
  r.Add("POS_SaveCreditUsed", {{"RID", P::RID}, {"storeCreditUsedData", P::Packet}}, [&c](const CallArgs& a) {
    if (!a[1].IsEmpty()) ChargeCreditsUsed(c.Db, FromPacket(a[1]));
    return Variant();
  });
  r.Add("POS_FinalizeStoreCreditCashless",
        {{"RID", P::RID}, {"AStoreCreditUUID", P::String}, {"ASaleDocumentUUID", P::String}, {"AAmount", P::Double}},
        [](const CallArgs&) { return Variant(); });
  r.Add("POS_ReceiptHasInvoice", {{"RID", P::RID}, {"SaleDocumentUUID", P::String}},
        [&c](const CallArgs& a) { return Variant(ReceiptHasInvoice(c.Db, a.Str(1))); });
  r.Add("POS_IsStoreCreditUsed", {{"RID", P::RID}, {"StoreCreditUUID", P::String}},
        [&c](const CallArgs& a) { return Variant(IsStoreCreditUsed(c.Db, a.Str(1))); });
  r.Add("POS_CancelStoreCredit", {{"RID", P::RID}, {"AStoreCreditUUID", P::String}}, [&c](const CallArgs& a) {
    CancelStoreCredit(c.Db, a.Str(1));
    return Variant();
  });
}

void AddSaleEffectAdministration(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_SetReceiptInvoiced", {{"saleDocumentUUID", P::String}, {"invoiced", P::Boolean}}, [&c](const CallArgs& a) {
    c.Db.Write([&](TDataBaseConnection& cnn) {
      // Deleting first means that marking a sale invoiced twice leaves one row under the primary
      // key, and that marking it not invoiced removes the row.
      cnn.Execute(FormatSQL("DELETE FROM SimInvoicedReceipt WHERE SaleDocumentUUID={0:s}", {a.Str(0)}));
      if (a.Bool(1))
        cnn.Execute(FormatSQL("INSERT INTO SimInvoicedReceipt (SaleDocumentUUID, MarkedAt) VALUES ({0:s}, {1:s})",
                              {a.Str(0), NowText()}));
    });
    return Variant();
  });
}

}  // namespace zant::sim
