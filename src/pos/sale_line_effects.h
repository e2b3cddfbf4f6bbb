#pragma once
// TPOSSaleLineEffects: what some sale lines do besides selling goods — gift certificates
// issue a store credit, wallet cards create a wallet on the central server, the cashless
// top-up item finalises a prepaid credit, dispatch items get dispatch orders, lines taken
// from an operation on hold close it, limited offers consume units, wallet payments consume
// balance, bonus store credits create their own credit.
//
// REQUIRES for every member: the caller (the sale save, its update and cancellation, the
// layaway and on-account operations) holds the write pattern with a transaction on
// Connection(). Nothing here commits, rolls back or locks. Rows written are queued for upload
// (AddToSync) except the local copies of wallets. A line, offer, payment or store-credit-used
// argument is a dataset positioned on the row to use. Database and central-server errors
// propagate unchanged; a central call is made while the caller's lock is held. Item type
// codes, tender type codes and global options are read once per object (one object serves
// one save).

#include <map>
#include <string>

#include "common/dataset.h"
#include "pos/global_option_cache.h"
#include "pos/pos.h"

namespace zant {

class TPOSSaleLineEffects : public TPOS {
 public:
  using TPOS::TPOS;

  //! Reads the item type codes of the items of every row of `ALines` in one statement, for
  //! the line effects that follow: an optional hint for a document of several lines;
  //! without it each item's code is read when a line first needs it.
  void ReadItemTypeCodes(const DataSet& ALines);

  //! A line of item type "GC" issues one StoreCredit (type 33, folio "CR<store>-<n>") for
  //! its OriginalPrice, whatever its quantity. Other lines: nothing.
  void IssueGiftCertificateCredit(const DataSet& ALine, const std::string& ACustomerUUID);
  //! A line of item type "VW", "VWG" or "VWA" creates a wallet on the central server
  //! (POS_SaveVirtualWallet) and stores its local copy with the central ID. Returns the
  //! operation UUID to confirm after the save; "" for other lines.
  std::string IssueVirtualWallet(const DataSet& ALine);
  //! Adds the line's VirtualWalletEarned to the local wallet's Earned and Balance; a wallet
  //! ID of 0, nothing earned or an unknown wallet do nothing.
  void AddVirtualWalletEarned(int AVirtualWalletID, const DataSet& ALine);
  //! When the line's ItemCode is the cashless top-up item (global option 23101), tells the
  //! central server (POS_FinalizeStoreCreditCashless).
  void FinalizeCashlessTopUp(const DataSet& ALine);
  //! SaleDispatch and SaleDispatchDetail rows for the sale's dispatch lines (type "D" or
  //! ToDispatchCombination; kit components excluded), one detail per whole unit, at most
  //! store option 901 units per dispatch (a value that is not a whole number >= 1: no
  //! limit). Folios: the sale's, then folio-2, folio-3... No dispatch line: nothing.
  void CreateSaleDispatches(const std::string& ASaleDocumentUUID, const std::string& AFolio);
  //! Closes (status 6) every operation on hold that a line of the sale came from.
  void CloseOperationsOnHold(const std::string& ASaleDocumentUUID);
  //! Counts (or, for a return, gives back, never below 0) the offer row's QuantityApplied on
  //! the offer's per-customer or per-store counter, restarting it when a new period of the
  //! offer has begun. Offers without a unit limit, or unknown, do nothing. The per-customer
  //! counter finds the customer through the stored SaleDocumentDetailOffer row.
  void UpdateOfferLimitedUnits(const DataSet& AOffer, bool AIsReturn);
  //! A payment with tender code "VW" takes its Amount from the local wallet named by its
  //! Reference (balance not checked); other payments, an empty Reference or an unknown
  //! wallet do nothing.
  void ApplyVirtualWalletPayment(const DataSet& APayment);
  //! The bonus StoreCredit (type 84, status 6, folio "NC<store>-<n>B") of a store credit used
  //! row, tied to the bonus sale.
  void CreateBonusStoreCredit(const DataSet& AStoreCreditUsed, const std::string& ABonusSaleUUID,
                              const std::string& ACustomerUUID);

 private:
  //! ItemType.Code of the line's item ("" when none).
  const std::string& ItemTypeCode(const DataSet& ALine);
  //! TenderType.Code of a tender type ("" when none).
  const std::string& TenderTypeCode(int ATenderTypeID);
  //! The next folio of a document type (prefix left out), the series per workstation as
  //! global option 20004 says.
  std::string NextFolio(int ADocumentTypeID);

  std::map<int, std::string> FItemTypeCodes;
  std::map<int, std::string> FTenderTypeCodes;
  TGlobalOptionCache FOptions;
};

}  // namespace zant
