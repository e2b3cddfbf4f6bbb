// Quotes: saved with their folio and default concept, and turned into a sale once.

#include <string>

#include "common/exception.h"
#include "pos/layaways.h"
#include "pos/layaways_rows.h"
#include "pos/sales.h"

namespace zant {

using namespace layaway_rows;

// A header packet with no row throws before any transaction starts. An empty lines packet is
// allowed and stores a quote with its header only.
void TPOSLayaways::SaveQuoteDocument(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData) {
  DataSet quote = FromPacket(ALayawayDocumentData);
  if (quote.IsEmpty()) throw Exception("SaveQuoteDocument: the quote packet has no row");
  DataSet lines = FromPacket(ALayawayDocumentDetailData);
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    quote.First();
    // Both the folio and the default concept are looked up from the document type of the row
    // First() selects.
    const int documentType = TUtil::VarToInt(quote.Value("DocumentTypeID"));
    SetColumn(quote, "Folio", connection.GetFolio(StoreID(), Machine(), documentType));
    SetColumn(quote, "DocumentConceptID", connection.GetDocumentConceptID(documentType), FieldKind::Integer);
    InsertAndQueue(connection, kLayawayTable, quote);
    // A quote holds no stock.
    EachRow(lines, [&](DataSet& line) { InsertAndQueue(connection, kLayawayLineTable, line); });
  });
}

void TPOSLayaways::SaveQuotePayment(const Variant& ALayawayDocumentData, const Variant& /*AStoreCreditData*/,
                                    const Variant& /*AStoreCreditPaymentData*/, const Variant& /*AStoreCreditUsedData*/,
                                    const Variant& ASaleDocumentData, const Variant& ASaleDocumentDetailData,
                                    const Variant& ASaleDocumentDetailOfferData, const Variant& AStoreCreditUsed2Data) {
  DataSet quote = FromPacket(ALayawayDocumentData);
  // The wrapper clears the thread's confirmed list around the transaction. When the transaction
  // throws, it cancels the tax documents the sale save confirmed.
  CancellingDTEsOnFailure([&] {
    WriteInTransaction([&] {
      // With an empty quote packet, the check and the update are skipped, but the sale below is
      // still saved.
      if (!quote.IsEmpty()) {
        // One quote, one sale: a second payment would sell the quoted goods again.
        RefuseClosedDocument(Text(quote, "UUID"), kQuoteKind);
        // This is an update, not an insert: the quote row already exists from SaveQuoteDocument.
        // It runs only after the closed-document check has passed.
        UpdateAndQueue(Connection(), kLayawayTable, quote);
      }
      // The sale's credits come from AStoreCreditUsed2Data, and Null fills the fourth packet
      // argument.
      Sales().InternalSaveSaleDocument(ASaleDocumentData, ASaleDocumentDetailData, ASaleDocumentDetailOfferData,
                                       Variant::Null(), AStoreCreditUsed2Data, false, std::string());
    });
  });
}

}  // namespace zant
