// Virtual wallets: relays of the central server's wallet operations (one session each,
// the caller's identity as RID) and the wallet queries.

#include "central/server_methods_client.h"
#include "common/format_sql.h"
#include "pos/on_account.h"

namespace zant {

namespace {

// WalletColumn maps these two document type IDs to their own Customer columns; any other type
// writes VirtualWalletID.
constexpr int kGiftWalletDocumentType = 92;
constexpr int kAdvanceWalletDocumentType = 93;

// clang-format off
const std::vector<std::string> kCustomerSQL = {
    "SELECT * FROM Customer WHERE UUID={0:s}",
};
// Values: the column, the wallet ID, the customer's UUID.
const std::vector<std::string> kAssignWalletSQL = {
    "UPDATE Customer SET {0}={1} WHERE UUID={2:s}",
};
// PrepareFilterStatement's result is appended after "WHERE 1=1", so the query stays well formed
// when the prepared filter is empty.
const std::vector<std::string> kVirtualWalletsSQL = {
    "SELECT VirtualWallet.* FROM VirtualWallet WHERE 1=1 {0:nfq}",
};
// Read locally or on the central server, as ARemoteData chooses.
const std::vector<std::string> kVirtualWalletByIDcardSQL = {
    "SELECT VirtualWallet.*",
    "FROM VirtualWallet ",
    "WHERE VirtualWallet.IDCard={0:s}",
};
// AmountRequiredToNextLevel is Range2 minus Earned: Range2 1000 and Earned 750 give 250. Because
// of the LEFT JOIN, a wallet with no matching level is still returned, with a null Name and a null
// amount.
const std::vector<std::string> kVirtualWalletResumeSQL = {
    "SELECT",
    "  VirtualWallet.*,",
    "  VirtualWalletLevel.Name,",
    "  VirtualWalletLevel.Range2 - VirtualWallet.Earned AS [AmountRequiredToNextLevel]",
    "FROM VirtualWallet",
    "LEFT JOIN VirtualWalletLevel ON VirtualWalletLevel.ID=VirtualWallet.VirtualWalletLevelID",
    "WHERE VirtualWallet.ID={0}",
};
// Only the central server is read for transactions (SelectRemote).
const std::vector<std::string> kVirtualWalletTransactionsSQL = {
    "SELECT VirtualWalletTransaction.* FROM VirtualWalletTransaction WHERE 1=1 {0:nfq}",
};
// A transaction names the sale that earned it (SaleDocumentUUID) or the wallet operation
// (VirtualWalletLogUUID) that a sale's payment carries as its Authorization.
const std::vector<std::string> kVirtualWalletTransactionsExSQL = {
    "SELECT",
    "  VirtualWalletTransaction.*,",
    "  CASE WHEN SD.Folio IS NOT NULL THEN SD.Folio ELSE SD2.Folio END AS [SaleDocument.Folio],",
    "  CASE WHEN S.Number IS NOT NULL THEN S.Number ELSE S2.Number END AS [Store.Number]",
    "FROM VirtualWalletTransaction",
    "LEFT JOIN SaleDocument SD ON SD.UUID=VirtualWalletTransaction.SaleDocumentUUID",
    "LEFT JOIN Store S ON S.ID=SD.StoreID",
    "LEFT JOIN SaleDocumentPayment SDP ON SDP.[Authorization]=VirtualWalletTransaction.VirtualWalletLogUUID",
    "LEFT JOIN SaleDocument SD2 ON SD2.UUID=SDP.SaleDocumentUUID",
    "LEFT JOIN Store S2 ON S2.ID=SD2.StoreID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

//! The customer column that holds a wallet of this document type.
const char* WalletColumn(int documentTypeID) {
  // For example, type 92 yields VirtualWalletGiftID, and the UPDATE then sets that column.
  if (documentTypeID == kGiftWalletDocumentType) return "VirtualWalletGiftID";
  if (documentTypeID == kAdvanceWalletDocumentType) return "VirtualWalletAdvanceID";
  return "VirtualWalletID";
}

}  // namespace

// ---- relays --------------------------------------------------------------------------------

std::string TPOSOnAccount::VirtualWalletAssign(int AVirtualWalletID, const std::string& ACustomerUUID,
                                               int ADocumentTypeID) {
  // The customer row is read under the read pattern before any central call, so the packet sent
  // holds the store's current copy.
  const Variant customer =
      ReadLocked([&](TDataBaseConnection& connection) { return connection.Select(kCustomerSQL, {ACustomerUUID}); });
  const std::string result = CallCentral([&](TZantServerMethodsClient& server) {
    // Within the same session, the customer packet goes first so that the central server has this
    // customer's row when the assignment is made.
    server.POS_SendPacket(GetRID(), "Customer", customer);
    return server.POS_VirtualWalletAssign(GetRID(), AVirtualWalletID, ACustomerUUID, ADocumentTypeID);
  });
  // The central server sends the customer back with its next packet; the local copy is not
  // queued for upload.
  WriteInTransaction([&] {
    // This runs only after CallCentral has returned. The column name from WalletColumn fills the
    // {0} placeholder, and the wallet ID and customer UUID fill the rest.
    Connection().Execute(kAssignWalletSQL, {WalletColumn(ADocumentTypeID), AVirtualWalletID, ACustomerUUID});
  });
  // The central server's answer is returned to the caller unchanged.
  return result;
}

std::string TPOSOnAccount::VirtualWalletRedemptionRequest(int AVirtualWalletID, double AAmount,
                                                          const std::string& AReference) {
  // The relay runs in one central session under the caller's RID; the amount and reference pass
  // through as given.
  return CallCentral([&](TZantServerMethodsClient& server) {
    return server.POS_VirtualWalletRedemption(GetRID(), AVirtualWalletID, AAmount, AReference);
  });
}

std::string TPOSOnAccount::VirtualWalletAdjustmentRequest(int AVirtualWalletID, double AAmount,
                                                          const std::string& AReference, double AExpirationDate) {
  // AExpirationDate is forwarded as the double it arrives as; nothing here converts or checks it.
  return CallCentral([&](TZantServerMethodsClient& server) {
    return server.POS_VirtualWalletAdjustment(GetRID(), AVirtualWalletID, AAmount, AReference, AExpirationDate);
  });
}

std::string TPOSOnAccount::VirtualWalletCancelEarnedRequest(const Variant& AVirtualWalletCancelEarnedData) {
  // The central answer is returned, although the method table discards it.
  return CallCentral([&](TZantServerMethodsClient& server) {
    return server.POS_VirtualWalletCancelEarned(GetRID(), AVirtualWalletCancelEarnedData);
  });
}

void TPOSOnAccount::VirtualWalletConfirmOperation(const std::string& AUUID) {
  // No result is read; only a failure of the central call reaches the caller.
  CallCentral([&](TZantServerMethodsClient& server) { server.POS_VirtualWalletConfirmOperation(GetRID(), AUUID); });
}

void TPOSOnAccount::VirtualWalletCancelConfirmOperation(const std::string& AVirtualWalletUUID) {
  CallCentral([&](TZantServerMethodsClient& server) {
    server.POS_VirtualWalletCancelConfirmOperation(GetRID(), AVirtualWalletUUID);
  });
}

std::string TPOSOnAccount::GetVirtualWalletIdCard() {
  // Only the caller's RID is sent; the card ID comes from the central server.
  return CallCentral([&](TZantServerMethodsClient& server) { return server.POS_GetVirtualWalletIdCard(GetRID()); });
}

// ---- queries -------------------------------------------------------------------------------

Variant TPOSOnAccount::GetVirtualWallets(const std::string& AFilterStatement, bool ARemoteData) {
  // The filter is prepared before formatting, and ARemoteData selects the local or the central
  // database.
  return SelectLocalOrRemote(kVirtualWalletsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSOnAccount::GetVirtualWalletByIDcard(const std::string& AIDCard, bool ARemoteData) {
  return SelectLocalOrRemote(kVirtualWalletByIDcardSQL, {AIDCard}, ARemoteData);
}

Variant TPOSOnAccount::GetVirtualWalletResume(int AVirtualWalletID) {
  // The resume always comes from the central server.
  return SelectRemote(kVirtualWalletResumeSQL, {AVirtualWalletID});
}

Variant TPOSOnAccount::GetVirtualWalletTransactions(const std::string& filterStatement) {
  return SelectRemote(kVirtualWalletTransactionsSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSOnAccount::GetVirtualWalletTransactionsEx(const std::string& filterStatement) {
  // Each transaction takes the folio and store number of the sale named by SaleDocumentUUID. When
  // that is null, they come from the sale whose payment Authorization equals its
  // VirtualWalletLogUUID.
  return SelectRemote(kVirtualWalletTransactionsExSQL, {PrepareFilterStatement(filterStatement)});
}

}  // namespace zant
