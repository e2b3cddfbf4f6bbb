#pragma once
// TPOSOnAccount: buying on account and virtual wallets.
//
// On account: the credit line lives in an outside service reached over HTTP with JSON
// (integrations/on_account_client.h); the store asks it to authorise sales and returns,
// lists a customer's open documents, the balance of one invoice and the payment activity,
// and keeps the advance payments a customer makes until they reach the central server. The
// amounts the service does not know yet (documents and payments not yet sent on from the
// store or the central server) are taken into account here. The database lock is held only
// around local reads; no HTTP exchange runs under it.
//
// The service's answers become business-rule errors with code 0 and the message
// "<result code> - <description>" (on_account_answer.h); an answer that is not the JSON
// expected raises Exception and changes nothing.
//
// Virtual wallets: the balances live on the central server; the operations here are relays
// of its methods (with the caller's RID) and queries of its tables. Central errors pass
// through unchanged.

#include <string>

#include "integrations/on_account_client.h"
#include "pos/pos.h"

namespace zant {

class TPOSOnAccount : public TPOS {
 public:
  //! `onAccountClient` reaches the on-account service (tests pass a fake); null means the
  //! HTTP client.
  explicit TPOSOnAccount(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr,
                         TOnAccountClientPtr onAccountClient = nullptr);

  // ==== on account (on_account.cpp) =======================================================

  //! Asks the service to authorise the operation of the one-row authorisation record (a
  //! sale, or a return when AIsReturn) for its Amount plus what the service does not know
  //! yet: for a sale, the central server's unsent invoices less its unsent payments; always,
  //! the payments still queued in this store. Returns the service's ExternalID ("" when it
  //! sends none). Result code "2" raises code 2 when the answer's OverdraftAmount is within
  //! global option 21756. ANeedLock false: the caller already holds the connection lock.
  std::string OnAccountAuthorizationRequest(const Variant& AOnAccountAuthorizationData, bool AIsReturn, bool ANeedLock);
  //! The customer's open documents (authorisation record layout), each Balance reduced by
  //! the advance payments that paid it and have not reached the service yet.
  Variant OnAccountDocuments(const std::string& ACustomerUUID);
  //! The balance of the invoice (a CFDi document of the central server) on the account,
  //! less the advance payments not yet known to the service.
  double OnAccountGetBalance(const std::string& AAccountNumber, const std::string& ACFDiDocumentUUID);
  //! The payment activity of the customer's credit line: the service's JSON array, as text.
  //! An answer that is an object (an HTTP error's body, say) is read by the result rules
  //! and, when they pass it, gives "[]".
  std::string OnAccountGetPaymentActivity(const std::string& AAccountNumber);

  // ==== advance payments (on_account_payment.cpp) =========================================

  //! Stores an advance payment against on-account documents (one packet row per tender)
  //! with its sale document, in one write transaction; every row is queued for upload.
  //! Store credits used are validated on the central server, which a local failure does not
  //! undo.
  void SaveOnAccountAdvancedPayment(const Variant& AOnAccountAdvancedPaymentData, const Variant& ASaleDocumentData,
                                    const Variant& ASaleDocumentDetailData, const Variant& ASaleDocumentPaymentData);

  // ==== virtual wallets (on_account_wallets.cpp) ==========================================

  //! Sends the customer's row to the central server, assigns the wallet there, then stores
  //! the wallet ID in the customer's VirtualWalletID (VirtualWalletGiftID for document type
  //! 92, VirtualWalletAdvanceID for 93) without queueing it. Returns the central answer.
  std::string VirtualWalletAssign(int AVirtualWalletID, const std::string& ACustomerUUID, int ADocumentTypeID);
  std::string VirtualWalletRedemptionRequest(int AVirtualWalletID, double AAmount, const std::string& AReference);
  std::string VirtualWalletAdjustmentRequest(int AVirtualWalletID, double AAmount, const std::string& AReference,
                                             double AExpirationDate);
  std::string VirtualWalletCancelEarnedRequest(const Variant& AVirtualWalletCancelEarnedData);
  void VirtualWalletConfirmOperation(const std::string& AUUID);
  void VirtualWalletCancelConfirmOperation(const std::string& AVirtualWalletUUID);
  //! A new wallet card number from the central server.
  std::string GetVirtualWalletIdCard();

  //! Wallets matching the filter, local or central (remote-data switch).
  Variant GetVirtualWallets(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetVirtualWalletByIDcard(const std::string& AIDCard, bool ARemoteData);
  //! Always on the central server: one wallet with its level's name and what it still needs
  //! to earn to reach the next level.
  Variant GetVirtualWalletResume(int AVirtualWalletID);
  //! Always on the central server.
  Variant GetVirtualWalletTransactions(const std::string& filterStatement);
  //! The transactions with the folio and store number of the sale that earned them or, when
  //! none did, of the sale paid with the transaction's wallet operation. Central server.
  Variant GetVirtualWalletTransactionsEx(const std::string& filterStatement);

 private:
  //! The request to the service at option 21742 + `path`, with the user's headers and the
  //! time-outs and retries of options 21743 to 21745. With `lock`, reads under the
  //! connection lock (false: the caller holds it).
  TOnAccountRequest NewOnAccountClient(const std::string& path, bool lock);
  //! Sends the request and logs the answer as "<logName>[response]: <body>".
  TOnAccountAnswer Send(const TOnAccountRequest& request, const std::string& logName);
  // The amounts the service does not know yet (on_account_pending.cpp).
  //! The central server's unsent on-account invoices of the account less its unsent
  //! advance payments (configured time-outs).
  double CentralPendingTotal(const std::string& AAccountNumber);
  //! Minus the advance payments of the account still queued for upload here. Read pattern.
  double LocalPendingTotal(const std::string& AAccountNumber);
  //! The tenders (Reference, Amount) of the customer's advance payments not yet sent on,
  //! on the central server (calls bounded by `centralTimeoutMs`) and queued here.
  DataSet PendingPaymentRows(const std::string& ACustomerUUID, int centralTimeoutMs);

  //! The worker of SaveOnAccountAdvancedPayment. REQUIRES: the caller's write transaction.
  void InternalSaveOnAccountAdvancedPayment(const Variant& AOnAccountAdvancedPaymentData);

  TOnAccountClientPtr FOnAccountClient;
};

}  // namespace zant
