#pragma once
// TPOSSales: saving a sale or a return (and the sale part of credit notes, layaway and quote
// payments and on-account advances) in one transaction: validation, returned-line marks,
// folio, every row written and queued for upload, stock, line effects, store credits,
// loyalty folio ticket, electronic tax document, wallet confirmations.
//
// A save is idempotent by the document's UUID: sending the same document again (a
// workstation that lost the answer) stores nothing more and succeeds; a different document
// under a stored UUID is refused.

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
  //! already did is not undone (except the returned-line marks when the tax document fails).
  //! A header packet with no row stores nothing. Throws business-rule errors for broken rules.
  void SaveSaleDocument(const Variant& ASaleDocumentData, const Variant& AsaleDocumentDetailData,
                        const Variant& AsaleDocumentDetailOfferData, const Variant& ASaleDocumentPaymentData,
                        const Variant& AStoreCreditUsedData, bool AStoreCreditUsedRemoteValidate,
                        const std::string& AJsonData);

  //! Stores a credit note (one StoreCredit row; folio "NC<store>-<n>[B]" when it has none)
  //! with its sale document. Write pattern.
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
};

}  // namespace zant
