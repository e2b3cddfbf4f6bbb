/*
 * Serves the store call that records a partial payment on a layaway of another store. The
 * registered method unpacks four packets and passes them to PayOtherStoreLayaway. Inside one write
 * transaction, that function checks the store credits and payments, charges each used credit and
 * then upserts all four row sets for the calling store.
 */
#include "layaway_methods.h"

#include "central_methods.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// clang-format off
const std::vector<std::string> kCountCredit = {
    "SELECT COUNT(*) FROM StoreCredit WHERE UUID={0:s}"};

const std::vector<std::string> kCountPayment = {
    "SELECT COUNT(*) FROM StoreCreditPayment WHERE UUID={0:s}"};

// The amount {0} is added to Used and taken from Balance in one statement, with a null counted as
// 0. Used null, Balance 500 and an amount of 120 leave Used 120 and Balance 380.
const std::vector<std::string> kChargeCredit = {
    "UPDATE StoreCredit",
    "SET Used=COALESCE(Used, 0) + {0:n6}, Balance=COALESCE(Balance, 0) - {0:n6}, LastUpdate={1:s}",
    "WHERE UUID={2:s}"};
// clang-format on

std::string TextCell(const Variant& cell) {
  // An empty cell reads as an empty text.
  return cell.IsEmpty() ? std::string() : cell.AsString();
}

//! The texts of one column of every row; a packet without it is refused.
std::vector<std::string> ColumnTexts(const DataSet& rows, const std::string& column, const std::string& what) {
  const int index = rows.FindField(column);
  if (index < 0) throw Exception("The " + what + " packet has no " + column + " column");
  std::vector<std::string> texts;
  for (std::size_t row = 0; row < rows.RowCount(); ++row)
    texts.push_back(TextCell(rows.Row(row)[static_cast<std::size_t>(index)]));
  return texts;
}

struct TOtherStorePayment {
  DataSet Layaway, StoreCredit, Payments, Used;
};

void PayOtherStoreLayaway(TCentralDatabase& db, int storeID, const TOtherStorePayment& payment) {
  db.Write([&](TDataBaseConnection& cnn) {
    TTransactionGuard transaction(cnn);
    // Every store credit in the packet must already exist and every payment must be new. The first
    // failure throws before any row changes, so Commit is never reached.
    for (const std::string& uuid : ColumnTexts(payment.StoreCredit, "UUID", "store credit"))
      if (cnn.ExecuteScalar(FormatSQL(kCountCredit, {uuid})).AsInt64() == 0)
        throw Exception("Store credit \"" + uuid + "\" does not exist");
    for (const std::string& uuid : ColumnTexts(payment.Payments, "UUID", "store credit payment"))
      if (cnn.ExecuteScalar(FormatSQL(kCountPayment, {uuid})).AsInt64() != 0)
        throw Exception("Store credit payment \"" + uuid + "\" already exists");
    const std::vector<std::string> credits = ColumnTexts(payment.Used, "StoreCreditUUID", "store credits used");
    const int amount = payment.Used.FindField("Amount");
    // The Amount column is required only when some credit is used; an empty packet skips the
    // charge loop entirely.
    if (!credits.empty() && amount < 0) throw Exception("The store credits used packet has no Amount column");
    for (std::size_t row = 0; row < credits.size(); ++row) {
      // Amount is read from the same row as the credit UUID, and an empty Amount charges 0.
      const Variant& cell = payment.Used.Row(row)[static_cast<std::size_t>(amount)];
      // An update that changes no row is treated as an unknown credit and aborts the whole
      // payment.
      if (cnn.Execute(FormatSQL(kChargeCredit, {cell.IsEmpty() ? 0.0 : cell.AsDouble(), NowText(), credits[row]})) == 0)
        throw Exception("Store credit \"" + credits[row] + "\" does not exist");
    }
    const std::pair<const char*, const DataSet*> tables[] = {{"LayawayDocument", &payment.Layaway},
                                                             {"StoreCredit", &payment.StoreCredit},
                                                             {"StoreCreditPayment", &payment.Payments},
                                                             {"StoreCreditUsed", &payment.Used}};
    // Empty row sets are skipped, and the rest are upserted in the listed order under the caller's
    // store ID.
    for (const auto& [table, rows] : tables)
      if (rows->RowCount() > 0) UpsertRows(cnn, storeID, table, *rows);
    transaction.Commit();
  });
}

}  // namespace

void AddLayawayMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("POS_LayawayPartialPaymentOtherStore",
        {{"RID", P::RID},
         {"ALayawayDocumentData", P::Packet},
         {"AStoreCreditData", P::Packet},
         {"AStoreCreditPaymentData", P::Packet},
         {"AStoreCreditUsedData", P::Packet}},
        [&c](const CallArgs& a) {
          // The four packets arrive in parameter order, and the method answers with an empty
          // Variant.
          PayOtherStoreLayaway(c.Db, CallerStore(a[0]),
                               {FromPacket(a[1]), FromPacket(a[2]), FromPacket(a[3]), FromPacket(a[4])});
          return Variant();
        });
}

}  // namespace zant::sim
