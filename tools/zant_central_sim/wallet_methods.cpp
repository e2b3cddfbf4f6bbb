/*
 * Handles the two central wallet calls a sale makes: saving a new virtual wallet, and confirming
 * the operation that the save opened. SaveWallet first checks the packet. Then, in one
 * transaction, it picks the next wallet ID, writes it into the packet's ID column if there is one,
 * and upserts the row for the caller's store. In the same transaction it records a new operation
 * UUID in VirtualWalletLog and SimWalletOperation. ConfirmOperation sets ConfirmedAt on the
 * operation with that UUID.
 */
#include "wallet_methods.h"

#include "central_methods.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// clang-format off
const std::vector<std::string> kInsertOperation = {
    "INSERT INTO SimWalletOperation (UUID, StoreID, VirtualWalletID, CreatedAt)",
    "VALUES ({0:s}, {1}, {2}, {3:s})"};

// COALESCE keeps the first confirmation time. A repeated confirmation still matches its row,
// counts as found and changes nothing.
const std::vector<std::string> kConfirmOperation = {
    "UPDATE SimWalletOperation",
    "SET ConfirmedAt=COALESCE(ConfirmedAt, {0:s})",
    "WHERE UUID={1:s}"};
// clang-format on

struct TWalletOperation {
  // Computed inside SaveWallet's transaction as MAX(ID)+1: an empty table gives 1, and MAX(ID)=7
  // gives 8.
  std::int64_t WalletID = 0;
  std::string UUID;
};

//! Stores the wallet under the next ID and opens its operation, in one transaction.
TWalletOperation SaveWallet(TCentralDatabase& db, int storeID, DataSet wallet) {
  // Zero rows or several rows are refused before anything is written.
  if (wallet.RowCount() != 1) throw Exception("The virtual wallet packet must hold one row");
  if (wallet.FindField("UUID") < 0) throw Exception("The virtual wallet packet has no UUID column");
  return db.Write([&](TDataBaseConnection& cnn) {
    TTransactionGuard transaction(cnn);
    TWalletOperation operation{cnn.ExecuteScalar("SELECT COALESCE(MAX(ID), 0) + 1 FROM VirtualWallet").AsInt64(),
                               TUtil::NewUUID()};
    wallet.First();
    // A packet without an ID column is stored without it, but the call still answers the computed
    // ID.
    if (wallet.FindField("ID") >= 0) {
      wallet.Edit();
      wallet.SetValue("ID", Variant(static_cast<long long>(operation.WalletID)));
      wallet.Post();
    }
    UpsertRows(cnn, storeID, "VirtualWallet", wallet);
    cnn.Execute(FormatSQL("INSERT INTO VirtualWalletLog (UUID) VALUES ({0:s})", {operation.UUID}));
    // The operation starts with no ConfirmedAt and stays that way until
    // POS_VirtualWalletConfirmOperation.
    cnn.Execute(FormatSQL(kInsertOperation, {operation.UUID, storeID, operation.WalletID, NowText()}));
    transaction.Commit();
    return operation;
  });
}

void ConfirmOperation(TCentralDatabase& db, const std::string& uuid) {
  const std::int64_t found = db.Write([&](TDataBaseConnection& cnn) {
    return cnn.Execute(FormatSQL(kConfirmOperation, {NowText(), uuid}));
  });
  // Zero affected rows means no operation has that UUID.
  if (found == 0) throw Exception("Virtual wallet operation \"" + uuid + "\" does not exist");
}

}  // namespace

void AddWalletMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("POS_SaveVirtualWallet", {{"RID", P::RID}, {"VirtualWalletData", P::Packet}}, [&c](const CallArgs& a) {
    // Answers a two-element array: the wallet ID as a 64-bit integer, then the operation UUID.
    const TWalletOperation operation = SaveWallet(c.Db, CallerStore(a[0]), FromPacket(a[1]));
    return Variant(VariantArray{Variant(static_cast<long long>(operation.WalletID)), Variant(operation.UUID)});
  });
  r.Add("POS_VirtualWalletConfirmOperation", {{"RID", P::RID}, {"UUID", P::String}}, [&c](const CallArgs& a) {
    ConfirmOperation(c.Db, a.Str(1));
    // A successful confirmation answers an empty variant.
    return Variant();
  });
}

}  // namespace zant::sim
