#pragma once
// TPOSSales: saving a sale or a return (and the sale part of credit notes, layaway and quote
// payments and on-account advances) in one transaction: validation, returned-line marks,
// folio, every row written and queued for upload, stock, line effects, store credits,
// loyalty folio ticket, electronic tax document, wallet confirmations.
//
// A save is idempotent by the document's UUID: sending the same document again (a
// workstation that lost the answer) stores nothing more and succeeds; a different document
// under a stored UUID is refused.
//
// What the central server did during a failed save is not undone, except the returned-line
// marks, which are taken back whatever step failed after them; a tax document issued by a
// save that failed afterwards is cancelled at the gateway.

#include <functional>
#include <optional>
#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSSales : public TPOS {
 public:
  using TPOS::TPOS;

  //! Stores the sale document of the packets (header, lines, offers, payments, store credits
  //! used) and its effects. Write pattern: all or nothing locally; what the central server
  //! already did is not undone (except the returned-line marks). A header packet with no row
  //! stores nothing. A header whose UUID is stored already stores nothing and succeeds when
  //! the stored sale has the same total and lines, else throws Exception naming the UUID.
  //! Throws business-rule errors for broken rules.
  void SaveSaleDocument(const Variant& ASaleDocumentData, const Variant& AsaleDocumentDetailData,
                        const Variant& AsaleDocumentDetailOfferData, const Variant& ASaleDocumentPaymentData,
                        const Variant& AStoreCreditUsedData, bool AStoreCreditUsedRemoteValidate,
                        const std::string& AJsonData);

  //! Stores a credit note (one StoreCredit row; folio "NC<store>-<n>[B]" when it has none)
  //! with its sale document. Write pattern. A credit note whose UUID is stored already is
  //! answered as SaveSaleDocument answers a stored sale (its Issued amount and its sale
  //! compared). Throws Exception when the credit note packet has no row.
  void SaveCreditNote(const Variant& creditNoteData, const Variant& SaleDocumentData,
                      const Variant& SaleDocumentDetailData, const Variant& SaleDocumentDetailDataOffer,
                      const Variant& SaleDocumentPaymentData);

  //! Refuses (business-rule error, code 0) a document whose CreationDate is earlier than the
  //! opening of its register (RegisterUUID of the current record); an unknown register passes.
  void ValidateSaveDate(const DataSet& ACdsDocumentData);

  //! The worker of the saves: the same arguments as SaveSaleDocument.
  //! REQUIRES: the caller holds the write pattern with a transaction; never commits.
  void InternalSaveSaleDocument(const Variant& ASaleDocumentData, const Variant& AsaleDocumentDetailData,
                                const Variant& AsaleDocumentDetailOfferData, const Variant& ASaleDocumentPaymentData,
                                const Variant& AStoreCreditUsedData, bool AStoreCreditUsedRemoteValidate,
                                const std::string& AJsonData);

  //! The kiosk invoice folio of a new document: the store's number followed by the next
  //! folio of type 46, padded with random digits to 18 characters.
  //! `perWorkstation`: global option 20004 as the caller read it (read here when absent).
  //! REQUIRES: the caller's write transaction (the counter change is part of it).
  std::string NewInvoiceKioskFolio(std::optional<bool> perWorkstation = std::nullopt);

  //! Validates the store credits used (rows of StoreCreditUsed) on the central server
  //! (POS_SaveCreditUsed) and refreshes the local copy of each credit from it (not queued).
  //! Also used by the on-account advance payments. REQUIRES: the caller's write transaction;
  //! what the central server recorded is not undone by a rollback.
  void SaveStoreCreditUsedRemote(const DataSet& AStoreCreditUsed);

 private:
  //! The datasets of one save and what its steps collect (sales.cpp).
  struct TSaleDocument;

  static TSaleDocument LoadSaleDocument(const Variant& header, const Variant& lines, const Variant& offers,
                                        const Variant& payments, const Variant& storeCreditsUsed, bool remoteValidate);
  //! The worker on loaded packets: every step in its order.
  void SaveSale(TSaleDocument& sale, const std::string& AJsonData);

  // ---- the steps of the save, in their order (sales.cpp) ------------------------------------
  //! The passenger and the bonus sale the JSON text may carry; the bonus sale's UUID or "".
  std::string ProcessSaleJsonData(const std::string& AJsonData);
  void ValidateHeader(const TSaleDocument& sale);
  void MarkReturnedLines(TSaleDocument& sale);
  void AssignFolios(TSaleDocument& sale);
  void InsertHeaderAndLines(TSaleDocument& sale);
  void ReadBackLines(TSaleDocument& sale);
  void MoveStock(TSaleDocument& sale);
  void RefuseSerialsSoldBefore(const TSaleDocument& sale);
  void SaveOffers(TSaleDocument& sale);
  void SavePayments(TSaleDocument& sale);
  void SaveStoreCreditsUsed(TSaleDocument& sale);
  void SaveLoyaltyFolioTicket(TSaleDocument& sale);
  void GenerateSaleDTE(const TSaleDocument& sale);
  void ConfirmWalletOperations(const TSaleDocument& sale);
  //! Tells the central server the returned quantities again, negated; a failure is logged.
  void UndoReturnedLineMarks(TSaleDocument& sale) noexcept;

  // ---- repeated saves (sales_retry.cpp) -----------------------------------------------------
  //! False when no sale has the header's UUID; true when the stored sale has the packets'
  //! total and lines; throws Exception naming `documentUUID` when it differs.
  bool SaleAlreadyStored(const DataSet& header, const DataSet& lines, const std::string& documentUUID);
  //! The same for a credit note: its StoreCredit row, Issued amount and sale.
  bool CreditNoteAlreadyStored(const DataSet& creditNote, const DataSet& header, const DataSet& lines);

  //! Runs `save` (a whole write pattern); when it throws, the tax documents it issued are
  //! cancelled at the gateway before the error goes on.
  void CancellingIssuedTaxDocumentsOnFailure(const std::function<void()>& save);
  void CancelIssuedTaxDocuments() noexcept;
};

}  // namespace zant
