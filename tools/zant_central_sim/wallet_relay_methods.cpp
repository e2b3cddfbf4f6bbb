/*
 * Implements the wallet calls a store relays: assigning a wallet to a customer, redeeming,
 * adjusting, cancelling earned amounts or redemptions, cancelling a relayed operation and issuing
 * card numbers. Each method runs its work through InTransaction, so its checks, amount changes and
 * operation records are committed together. Amount changes go through Move, which adds signed
 * deltas to Used, Adjustment and Earned and moves Balance by -Used+Adjustment+Earned. Assign,
 * redemption, adjustment and both cancel-by-packet calls answer a UUID from NewOperation. That
 * UUID is written to VirtualWalletLog, SimWalletOperation and SimWalletRelay. CancelOperation
 * later reads the relay row's Kind and Amount to reverse it once. Registration first creates the
 * relay tables if they are missing.
 */
#include "wallet_relay_methods.h"

#include <cstdio>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// CustomerWalletColumn maps these two document types to the gift and advance columns of Customer;
// any other type maps to VirtualWalletID.
constexpr int kGiftWalletDocumentType = 92;
constexpr int kAdvanceWalletDocumentType = 93;

// Executed at registration; IF NOT EXISTS lets that repeat on an existing database. SimWalletRelay
// keeps each operation's kind and amount for cancelling, and SimWalletIdCard's autoincrement ID
// numbers the cards.
const char* const kRelayTables[] = {
    "CREATE TABLE IF NOT EXISTS SimWalletRelay (UUID VARCHAR(36) PRIMARY KEY, Kind VARCHAR(20) NOT NULL, "
    "VirtualWalletID INTEGER, Amount NUMERIC, Reference VARCHAR(100), ExpirationDate NUMERIC, CancelledAt DATETIME)",
    "CREATE TABLE IF NOT EXISTS SimWalletIdCard (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER, "
    "IssuedAt DATETIME)",
    // The central wallet movements; a movement names the sale that earned it or the wallet
    // operation a sale's payment carries as its Authorization.
    "CREATE TABLE IF NOT EXISTS VirtualWalletTransaction (UUID VARCHAR(36) PRIMARY KEY, VirtualWalletID INTEGER, "
    "Amount NUMERIC, SaleDocumentUUID VARCHAR(36), VirtualWalletLogUUID VARCHAR(36), CreationDate DATETIME)",
};

// clang-format off
const std::vector<std::string> kMoveWallet = {
    "UPDATE VirtualWallet",
    "SET Used=COALESCE(Used,0)+{1:n6}, Adjustment=COALESCE(Adjustment,0)+{2:n6}, Earned=COALESCE(Earned,0)+{3:n6},",
    // Parenthesised: a negative amount after a minus would start an SQL comment ("--").
    "  Balance=COALESCE(Balance,0)-({1:n6})+({2:n6})+({3:n6})",
    "WHERE ID={0}"};
// clang-format on

//! Changes of one wallet's amounts (a negative amount gives back).
struct TWalletMove {
  // Positive values add to the column: Used=30 lowers Balance by 30, and Used=-30 raises it by 30.
  double Used = 0;
  double Adjustment = 0;
  double Earned = 0;
};

// Every caller runs this before updating, so an unknown ID fails with nothing changed.
void RequireWallet(TDataBaseConnection& cnn, int walletID) {
  if (cnn.ExecuteScalar(FormatSQL("SELECT COUNT(*) FROM VirtualWallet WHERE ID={0}", {walletID})).AsInt64() == 0)
    throw Exception("Virtual wallet " + std::to_string(walletID) + " does not exist");
}

void Move(TDataBaseConnection& cnn, int walletID, const TWalletMove& move) {
  // A wallet with Balance 100 and a move of Used=25 gets Used+25 and Balance 100-(25)+(0)+(0)=75.
  cnn.Execute(FormatSQL(kMoveWallet, {walletID, move.Used, move.Adjustment, move.Earned}));
}

//! A new operation of the wallet, logged and waiting for its confirmation; its UUID. A
//! `movement` other than 0 is also a wallet movement (VirtualWalletTransaction).
std::string NewOperation(TDataBaseConnection& cnn, int storeID, int walletID, const char* kind, double amount,
                         double movement, const std::string& reference, double expirationDate = 0) {
  // This one UUID names the operation in all three tables, and it is what the caller later
  // confirms or cancels.
  const std::string uuid = TUtil::NewUUID();
  cnn.Execute(FormatSQL("INSERT INTO VirtualWalletLog (UUID) VALUES ({0:s})", {uuid}));
  cnn.Execute(
      FormatSQL("INSERT INTO SimWalletOperation (UUID, StoreID, VirtualWalletID, CreatedAt) "
                "VALUES ({0:s}, {1}, {2}, {3:s})",
                {uuid, storeID, walletID, NowText()}));
  cnn.Execute(
      FormatSQL("INSERT INTO SimWalletRelay (UUID, Kind, VirtualWalletID, Amount, Reference, ExpirationDate) "
                "VALUES ({0:s}, {1:s}, {2}, {3:n6}, {4:s}, {5:n6})",
                {uuid, kind, walletID, amount, reference, expirationDate}));
  // Only redemption (as -amount) and adjustment (as its amount) pass a nonzero movement; an
  // adjustment of 0 records no movement.
  if (movement != 0)
    cnn.Execute(
        FormatSQL("INSERT INTO VirtualWalletTransaction (UUID, VirtualWalletID, Amount, VirtualWalletLogUUID, "
                  "CreationDate) VALUES ({0:s}, {1}, {2:n6}, {3:s}, {4:s})",
                  {TUtil::NewUUID(), walletID, movement, uuid, NowText()}));
  return uuid;
}

//! Runs `work` in one transaction of the simulator's database.
template <class Work>
auto InTransaction(TSimContext& c, Work&& work) {
  // Commit is reached only when work returns; the result type is whatever work returns.
  return c.Db.Write([&](TDataBaseConnection& cnn) {
    TTransactionGuard transaction(cnn);
    auto result = work(cnn);
    transaction.Commit();
    return result;
  });
}

// Type 92 gives VirtualWalletGiftID, 93 gives VirtualWalletAdvanceID, and every other type gives
// VirtualWalletID.
const char* CustomerWalletColumn(int documentTypeID) {
  if (documentTypeID == kGiftWalletDocumentType) return "VirtualWalletGiftID";
  if (documentTypeID == kAdvanceWalletDocumentType) return "VirtualWalletAdvanceID";
  return "VirtualWalletID";
}

std::string Assign(TDataBaseConnection& cnn, int storeID, int walletID, const std::string& customerUUID,
                   int documentTypeID) {
  // The wallet is checked first, so an unknown wallet is reported before an unknown customer.
  RequireWallet(cnn, walletID);
  // The column name is formatted into the SQL text, and it comes only from CustomerWalletColumn's
  // three constants.
  const std::int64_t updated = cnn.Execute(FormatSQL("UPDATE Customer SET {0}={1} WHERE UUID={2:s}",
                                                     {CustomerWalletColumn(documentTypeID), walletID, customerUUID}));
  if (updated == 0) throw Exception("Customer \"" + customerUUID + "\" does not exist");
  // An assignment moves no amount: both amount and movement are 0.
  return NewOperation(cnn, storeID, walletID, "Assign", 0, 0, "");
}

std::string Redeem(TDataBaseConnection& cnn, int storeID, int walletID, double amount, const std::string& reference) {
  RequireWallet(cnn, walletID);
  // A null Balance counts as 0.
  const double balance = TUtil::VarToExtended(
      cnn.ExecuteScalar(FormatSQL("SELECT COALESCE(Balance,0) FROM VirtualWallet WHERE ID={0}", {walletID})));
  // The 0.000001 tolerance lets the whole balance be redeemed despite rounding: with Balance 50,
  // an amount of 50.0000005 passes and 50.01 is refused.
  if (amount > balance + 0.000001) throw Exception("Saldo insuficiente en el monedero " + std::to_string(walletID));
  // With Balance 80, redeeming 30 raises Used by 30 and leaves Balance at 50.
  Move(cnn, walletID, {.Used = amount});
  // The relay row keeps the positive amount for CancelOperation, while the movement row records it
  // as negative.
  return NewOperation(cnn, storeID, walletID, "Redemption", amount, -amount, reference);
}

// Applies every row first, then creates one operation with wallet ID 0 for all of them. A null
// packet gives no rows, so only the operation is created.
std::string CancelEarned(TDataBaseConnection& cnn, int storeID, const DataSet& rows) {
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    const int walletID = rows.Row(i)[rows.FieldIndex("VirtualWalletID")].AsInt();
    RequireWallet(cnn, walletID);
    // A row with Earned 10 lowers both Earned and Balance by 10.
    Move(cnn, walletID, {.Earned = -TUtil::VarToExtended(rows.Row(i)[rows.FieldIndex("Earned")])});
  }
  return NewOperation(cnn, storeID, 0, "CancelEarned", 0, 0, "");
}

std::string CancelRedemption(TDataBaseConnection& cnn, int storeID, const DataSet& rows) {
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    const std::string card = rows.Row(i)[rows.FieldIndex("IdCard")].AsString();
    // These rows name the wallet by card, so the card is resolved to a wallet ID first; no match
    // throws.
    const Variant wallet = cnn.ExecuteScalar(FormatSQL("SELECT ID FROM VirtualWallet WHERE IdCard={0:s}", {card}));
    if (wallet.IsEmpty()) throw Exception("Virtual wallet of card \"" + card + "\" does not exist");
    // Used goes down and Balance goes up by the row's Amount.
    Move(cnn, wallet.AsInt(), {.Used = -TUtil::VarToExtended(rows.Row(i)[rows.FieldIndex("Amount")])});
    // The redemption undone here cannot be undone again by cancelling its operation.
    const int operation = rows.FindField("VirtualWalletLogUUID");
    // The column is optional. When it names an operation, that relay row gets CancelledAt, so
    // CancelOperation later reports it as unknown; a row cancelled already keeps its first time.
    if (operation >= 0 && !rows.Row(i)[operation].IsEmpty())
      cnn.Execute(FormatSQL("UPDATE SimWalletRelay SET CancelledAt={0:s} WHERE UUID={1:s} AND CancelledAt IS NULL",
                            {NowText(), rows.Row(i)[operation].AsString()}));
  }
  // Like CancelEarned, one operation with wallet ID 0 covers all rows.
  return NewOperation(cnn, storeID, 0, "CancelRedemption", 0, 0, "");
}

void CancelOperation(TDataBaseConnection& cnn, const std::string& uuid) {
  // Only relay operations not yet cancelled match, so cancelling the same UUID a second time
  // throws "does not exist".
  const DataSet operation = cnn.SelectDataSet(FormatSQL(
      "SELECT Kind, VirtualWalletID, Amount FROM SimWalletRelay WHERE UUID={0:s} AND CancelledAt IS NULL", {uuid}));
  if (operation.RowCount() == 0) throw Exception("Virtual wallet operation \"" + uuid + "\" does not exist");
  const std::string kind = operation.Row(0)[0].AsString();
  const int walletID = operation.Row(0)[1].AsInt();
  const double amount = TUtil::VarToExtended(operation.Row(0)[2]);
  // Only redemptions and adjustments give amounts back: a redemption of 30 lowers Used by 30 and
  // raises Balance by 30, and an adjustment of 20 lowers Adjustment and Balance by 20. Other kinds
  // are only marked cancelled.
  if (kind == "Redemption") Move(cnn, walletID, {.Used = -amount});
  if (kind == "Adjustment") Move(cnn, walletID, {.Adjustment = -amount});
  // Only SimWalletRelay is marked; the operation's confirmation in SimWalletOperation is left as
  // it was.
  cnn.Execute(FormatSQL("UPDATE SimWalletRelay SET CancelledAt={0:s} WHERE UUID={1:s}", {NowText(), uuid}));
}

std::string NewIdCard(TDataBaseConnection& cnn, int storeID) {
  cnn.Execute(FormatSQL("INSERT INTO SimWalletIdCard (StoreID, IssuedAt) VALUES ({0}, {1:s})", {storeID, NowText()}));
  char card[16];
  // Reads MAX(ID) right after the insert in the same transaction and zero-pads it to eight digits,
  // so ID 12 gives "VW00000012".
  std::snprintf(card, sizeof card, "VW%08lld",
                static_cast<long long>(cnn.ExecuteScalar("SELECT MAX(ID) FROM SimWalletIdCard").AsInt64()));
  return card;
}

// A null packet argument becomes an empty DataSet, so the cancel loops run zero times.
DataSet Rows(const Variant& packet) {
  return packet.IsEmpty() ? DataSet() : FromPacket(packet);
}

}  // namespace

void AddWalletRelayMethods(MethodRegistry& r, TSimContext& c) {
  // Table creation runs once at registration, outside any method call.
  c.Db.Write([](TDataBaseConnection& cnn) {
    for (const char* statement : kRelayTables) cnn.Execute(statement);
  });
  r.Add(
      "POS_VirtualWalletAssign",
      {{"RID", P::RID}, {"VirtualWalletID", P::Integer}, {"CustomerUUID", P::String}, {"ADocumentTypeID", P::Integer}},
      [&c](const CallArgs& a) {
        return Variant(InTransaction(
            c, [&](TDataBaseConnection& cnn) { return Assign(cnn, CallerStore(a[0]), a.Int(1), a.Str(2), a.Int(3)); }));
      });
  r.Add("POS_VirtualWalletRedemption",
        {{"RID", P::RID}, {"VirtualWalletID", P::Integer}, {"Amount", P::Double}, {"Reference", P::String}},
        [&c](const CallArgs& a) {
          return Variant(InTransaction(c, [&](TDataBaseConnection& cnn) {
            return Redeem(cnn, CallerStore(a[0]), a.Int(1), a.Dbl(2), a.Str(3));
          }));
        });
  r.Add("POS_VirtualWalletAdjustment",
        {{"RID", P::RID},
         {"VirtualWalletID", P::Integer},
         {"Amount", P::Double},
         {"Reference", P::String},
         {"AExpirationDate", P::Double}},
        [&c](const CallArgs& a) {
          return Variant(InTransaction(c, [&](TDataBaseConnection& cnn) {
            RequireWallet(cnn, a.Int(1));
            // A negative amount lowers both Adjustment and Balance.
            Move(cnn, a.Int(1), {.Adjustment = a.Dbl(2)});
            // The amount is passed both as the relay amount, which CancelOperation reverses, and
            // as the movement.
            return NewOperation(cnn, CallerStore(a[0]), a.Int(1), "Adjustment", a.Dbl(2), a.Dbl(2), a.Str(3), a.Dbl(4));
          }));
        });
  r.Add("POS_VirtualWalletCancelEarned", {{"RID", P::RID}, {"AVirtualWalletCancelEarnedData", P::Packet}},
        [&c](const CallArgs& a) {
          return Variant(InTransaction(
              c, [&](TDataBaseConnection& cnn) { return CancelEarned(cnn, CallerStore(a[0]), Rows(a[1])); }));
        });
  r.Add("POS_VirtualWalletCancelRedemption", {{"RID", P::RID}, {"AVirtualWalletCancelRedemptionData", P::Packet}},
        [&c](const CallArgs& a) {
          return Variant(InTransaction(
              c, [&](TDataBaseConnection& cnn) { return CancelRedemption(cnn, CallerStore(a[0]), Rows(a[1])); }));
        });
  r.Add("POS_VirtualWalletCancelConfirmOperation", {{"RID", P::RID}, {"VirtualWalletUUID", P::String}},
        [&c](const CallArgs& a) {
          // InTransaction keeps work's result in a variable, which cannot be void, so this work
          // returns 0 and the value is discarded.
          InTransaction(c, [&](TDataBaseConnection& cnn) {
            CancelOperation(cnn, a.Str(1));
            return 0;
          });
          // A successful cancellation answers an empty variant.
          return Variant();
        });
  r.Add("POS_GetVirtualWalletIdCard", {{"RID", P::RID}}, [&c](const CallArgs& a) {
    return Variant(InTransaction(c, [&](TDataBaseConnection& cnn) { return NewIdCard(cnn, CallerStore(a[0])); }));
  });
}

}  // namespace zant::sim
