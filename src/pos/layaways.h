#pragma once
// TPOSLayaways: layaways, quotes and the store credit they carry.
//
// A layaway (LayawayDocument with its lines) reserves stock for a customer who pays over
// time; its own StoreCredit (LayawayDocumentUUID = the layaway) collects the payments
// (StoreCreditPayment) and the other credits applied to it (StoreCreditUsed). Goods taken
// turn into a sale and leave the reservation; a payment that closes the layaway (status 1)
// releases what is still reserved and comes with the final sale; a cancelled layaway
// (status 2) releases its reservation and leaves its credit, less a penalty, as an ordinary
// store credit. A quote is a LayawayDocument without stock or credit until a quote payment
// turns it into a sale.
//
// Every save runs in one write transaction (write section, connection monitor): every row
// written is queued for upload, and any failure leaves nothing written. What the central
// server did meanwhile (store credits charged, another store's layaway paid) stays done.
// Tax documents issued by a save that then fails are cancelled again at the gateway (the
// thread's confirmed list, which the saves clear when they start and when they end).
//
// Payments and goods taken are recorded once: a payment (here or to another store) or goods
// taken whose new rows are all stored already (a workstation that lost the answer and sends
// it again) stores and sends nothing more and succeeds; one with only some of them stored is
// refused. The other saves insert their document first, so a repeated one fails on its key
// before anything else happens. A closed or cancelled layaway or quote takes no more
// payments, goods taken or cancellation.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSSales;
class TPOSInventoryMovement;

class TPOSLayaways : public TPOS {
 public:
  //! Reads the RID and takes the thread's connection (TPOS); `centralLink` as TPOS takes it.
  explicit TPOSLayaways(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr);
  ~TPOSLayaways() override;

  // ==== layaways (layaways.cpp) =============================================================

  //! Stores a new layaway: the header and its store credit with folios of their document
  //! types, the lines reserving their Quantity (refused with the no-stock error -101 unless
  //! a line has SkipNegatives or option 20101 allows it), the payments, the credits used
  //! (charged on the central server first) and the tax documents the payments ask for
  //! (Paperless.TD). Throws Exception when the header packet has no row.
  void SaveLayawayDocument(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData,
                           const Variant& AStoreCreditData, const Variant& AStoreCreditPaymentData,
                           const Variant& AStoreCreditUsedData);

  //! A payment to a layaway of this store, with the sale of the goods taken when it closes
  //! the layaway (header DocumentStatusID 1: the reservation left is released). The sale is
  //! saved as the sale save's worker stores it, with AStoreCreditUsed2Data as its credits.
  void SaveLayawayPartialPayment(const Variant& ALayawayDocumentData, const Variant& AStoreCreditData,
                                 const Variant& AStoreCreditPaymentData, const Variant& AStoreCreditUsedData,
                                 const Variant& ASaleDocumentData, const Variant& ASaleDocumentDetailData,
                                 const Variant& ASaleDocumentDetailOfferData, const Variant& AStoreCreditUsed2Data);

  //! A payment to a layaway of another store: refused (business-rule error, code 0) when the
  //! e-POS interface is on (option 23201 "1"); else sent to the central server
  //! (POS_LayawayPartialPaymentOtherStore, no local lock held meanwhile) and the payments
  //! and credits used are kept locally as copies (not queued).
  void SaveLayawayPartialPaymentRemote(const Variant& ALayawayDocumentData, const Variant& AStoreCreditData,
                                       const Variant& AStoreCreditPaymentData, const Variant& AStoreCreditUsedData);

  //! Goods taken from a layaway that stays open: each line releases its CurrentShipping and
  //! is stored as sent; header and store credit stored as sent; credits used as in
  //! SaveLayawayDocument; the sale of the goods (when the packet has a row) is checked
  //! (register opening, 1002, 1004, 1026), numbered and stored, its lines taking the goods
  //! out of stock.
  void SaveLayawayPartialRetreat(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData,
                                 const Variant& AStoreCreditData, const Variant& AStoreCreditUsedData,
                                 const Variant& ASaleDocumentData, const Variant& ASaleDocumentDetailData);

  //! Cancels a layaway for register ARegisterUUID: every line releases what it still
  //! reserves; its store credit becomes an ordinary one (type 2) less the penalty (the
  //! amount given, between 0 and the balance; 0 with the e-POS interface on), expiring
  //! after option 21005 days when set; with the e-POS interface on, a balance left gets its
  //! tax document (TD 7). Throws business-rule errors (code 0) for an unknown, closed or
  //! cancelled layaway.
  void CancelLayawayDocument(const std::string& ALayawayDocumentUUID, const std::string& ARegisterUUID,
                             double APenaltyAmount);

  //! Stores every header and then every line row sent, stamped with now and the user.
  void UpdateLayawayDocument(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData);

  // ==== quotes (layaways_quotes.cpp) ========================================================

  //! Stores a new quote: folio and default concept of its document type; lines reserve
  //! nothing. Throws Exception when the header packet has no row.
  void SaveQuoteDocument(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData);

  //! Turns a quote into a sale: the quote header as sent, then the sale as the sale save's
  //! worker stores it with AStoreCreditUsed2Data as its credits. The store credit, payment
  //! and first credits-used packets are not used. A quote already turned into a sale or
  //! cancelled is refused (business-rule error, code 0).
  void SaveQuotePayment(const Variant& ALayawayDocumentData, const Variant& AStoreCreditData,
                        const Variant& AStoreCreditPaymentData, const Variant& AStoreCreditUsedData,
                        const Variant& ASaleDocumentData, const Variant& ASaleDocumentDetailData,
                        const Variant& ASaleDocumentDetailOfferData, const Variant& AStoreCreditUsed2Data);

  // ==== store credit (layaways_store_credit.cpp) ===========================================

  //! Charges `amount` to the store credit on the central server (POS_SaveCreditUsed, one
  //! StoreCreditUsed row); nothing is stored locally.
  void RedemptionCouponPromotionRequest(const std::string& storeCreditUUID, double amount);

  // ==== queries (layaways_queries.cpp): filter statement, remote-data switch ================

  Variant GetLayawayDocuments(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetLayawayDocumentDetails(const std::string& AFilterStatement, bool ARemoteData);
  //! With the customer, sales person, creating clerk and store number.
  Variant GetLayawayDocumentsEx(const std::string& AFilterStatement, bool ARemoteData);
  //! With the sales person, item, units, fixed category, kit, stock detail and picture.
  Variant GetLayawayDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetStoreCredit(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetStoreCreditPayment(const std::string& AFilterStatement, bool ARemoteData);

 private:
  // All workers REQUIRE the caller's write transaction and never commit.

  void InternalSaveLayawayPartialPayment(DataSet& layaway, DataSet& storeCredit, DataSet& payments, DataSet& used);
  void InternalSaveLayawayPartialRetreat(DataSet& layaway, DataSet& lines, DataSet& storeCredit, DataSet& used,
                                         DataSet& sale, DataSet& saleLines);
  void InternalCancelLayawayDocument(const std::string& ALayawayDocumentUUID, const std::string& ARegisterUUID,
                                     double APenaltyAmount);

  // ---- steps shared by the saves -----------------------------------------------------------
  //! The stored lines of the layaway give back what they still reserve and are closed (ID
  //! -100, stamped with now and the user when `stampLines`, queued).
  void ReleaseReservation(const std::string& layawayUUID, bool stampLines);
  //! Stores the sale of the goods taken from a layaway and takes them out of stock.
  void SaveRetreatSale(DataSet& sale, DataSet& saleLines);
  //! Charges the credits used on the central server, then inserts and queues them.
  void SaveStoreCreditsUsed(DataSet& used);
  //! Asks for the tax document of every payment and credit used with a Paperless.TD.
  void GenerateDTEs(DataSet& payments, DataSet& used);
  //! Refuses (business-rule error, code 0) a stored document of status 1 or 2; `kind` names
  //! it in the message. A document not stored passes.
  void RefuseClosedDocument(const std::string& uuid, const std::string& kind);

  // ---- tax documents of a failed save (layaways_store_credit.cpp) ---------------------------
  //! Runs `save` with the thread's confirmed list cleared before and after; when `save`
  //! throws, the documents it confirmed are cancelled at the gateway and the error goes on.
  void CancellingDTEsOnFailure(const std::function<void()>& save);
  //! CancelDTE for each document of the thread's confirmed list; the first failure stops
  //! and is logged at error level, never raised.
  void DoCancelDTEsConfirmed() noexcept;

  // ---- repeated saves (layaways_retry.cpp) --------------------------------------------------
  //! The rows a save inserts into one table.
  struct TNewRows {
    const char* Table;
    const DataSet* Rows;
  };
  //! False when none of the rows is stored; true when every one is (the save was done);
  //! throws Exception naming the first stored UUID when only some are.
  bool AlreadyStored(std::initializer_list<TNewRows> rows);

  //! The sale save and the stock movements of this operation, made at first use.
  TPOSSales& Sales();
  TPOSInventoryMovement& Movement();

  std::unique_ptr<TPOSSales> FSales;
  std::unique_ptr<TPOSInventoryMovement> FMovement;
};

}  // namespace zant
