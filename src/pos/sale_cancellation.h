#pragma once
// TPOSSaleCancellation: cancelling a whole sale on the day it was made, at its own store,
// while its register is open. A cancellation undoes what the sale did, locally and on the
// central server: stock back (sold goods in, returned goods out again, without availability
// checks), limited offer units given back, register activities of the sale cancelled, gift
// certificates it issued marked cancelled, the store's copies of the sale's wallets put
// back, and outside: its store credits cancelled, its
// electronic invoice cancelled, returned-line marks taken back, wallet points and
// redemptions undone, on-account credit returned, store credits it used given back.
//
// Every check runs before anything changes, locally or outside; the local steps run before
// the outside calls, so that a local failure leaves no outside effect behind. What an
// outside party already did when a later call fails is not undone (it is logged at error
// level with what is needed to repair it by hand); the local transaction is rolled back.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "integrations/on_account_client.h"
#include "pos/pos.h"

namespace zant {

class TPOSSaleCancellation : public TPOS {
 public:
  //! `onAccountClient` reaches the on-account service (tests pass a fake); null means the
  //! HTTP client.
  explicit TPOSSaleCancellation(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr,
                                TOnAccountClientPtr onAccountClient = nullptr);

  //! Cancels the sale `SaleDocumentUUID` (status 2) and undoes its effects in one write
  //! transaction. Throws EBusinessRuleException: 1005 unknown sale, code 0 (created before
  //! its register opened), 1008/1020 register closed, 1011 already cancelled, 1006 not of
  //! today, 1007 another store's, 1083 made from a layaway, 1023 invoiced centrally (not
  //! asked with `WorkOffline`), 1022 returned, 1009 holds phone top-ups, 1063 has an
  //! electronic tax document, 1010 a store credit it issued was used; 1070-1073 from its
  //! register activities. Central and on-account errors pass through unchanged.
  //! With `WorkOffline` the central server is not asked about invoices nor told about
  //! returned lines; every other outside call still runs.
  void CancelSaleDocument(const std::string& SaleDocumentUUID, bool WorkOffline);

 private:
  //! The rows of the sale and what the cancellation collects from them.
  struct TSale;

  //! REQUIRES: the caller's write transaction; never commits.
  void InternalCancelSaleDocument(TSale& sale, bool WorkOffline);

  // ---- load and checks, in their order -----------------------------------------------------------
  TSale LoadSale(const std::string& uuid);
  void CheckCancellable(TSale& sale, bool WorkOffline);
  //! Asks the central server about each store credit the sale issued: a used one raises 1010.
  void CheckIssuedCreditsUnused(TSale& sale);

  // ---- local steps -------------------------------------------------------------------------------
  void CancelRegisterActivities(const TSale& sale);
  void CancelIssuedStoreCredits(TSale& sale);
  void MarkSaleCancelled(TSale& sale);
  void GiveBackOfferUnits(TSale& sale);
  //! Stock back; also the returned-lines and wallet-points lists for the central server.
  void ReturnLinesToStock(TSale& sale);
  //! The wallet payments back on the store's wallet copies, and their list for the central
  //! server.
  void GiveBackWalletRedemptions(TSale& sale);
  //! The return authorisations of the on-account payments (none with option 21747 "1").
  void CollectOnAccountReturns(TSale& sale);
  void StampPayments(TSale& sale);
  void NegateStoreCreditsUsed(TSale& sale);

  // ---- outside calls, after the local steps -----------------------------------------------------
  void TellOutside(TSale& sale, bool WorkOffline);
  void ReturnOnAccountPayments(TSale& sale);
  //! One session for the central calls of this cancellation, opened at its first use (the
  //! CFDi cancel and the store credit restitution run on sessions of their own subjects).
  TZantServerMethodsClient& Central();
  //! Logs at error level what the outside parties did for a cancellation that failed.
  void LogOutsideEffectsLeft(const std::string& uuid, const std::exception& error) const noexcept;

  TOnAccountClientPtr FOnAccountClient;
  std::optional<TCentralSession> FSession;
  //! The outside calls that succeeded during this cancellation, with their keys.
  std::vector<std::string> FOutsideEffects;
};

}  // namespace zant
