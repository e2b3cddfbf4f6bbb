#pragma once
// TPOSSaleDocuments: what happens to a stored sale after its save: a held sale confirmed (its
// goods taken from stock then), a single line returned with its refund, dispatch orders
// followed up, and the sale and dispatch queries.
//
// Every write runs under the write pattern (write section, connection monitor, one
// transaction): committed when it returns, rolled back when it throws. The queries follow
// the filter-statement rule; those with a remote flag run on the central server instead of
// the local database when it is set.

#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSSaleDocuments : public TPOS {
 public:
  using TPOS::TPOS;

  // ---- writes (sale_documents.cpp) ----------------------------------------------------------

  //! Updates and queues every line sent and, when the header packet has a row, the header.
  //! A sale held (status 0) confirmed to 1 has all its lines stamped (ID -200, record status
  //! 1) and moved out of stock with the availability checks; a sale stored with status 1
  //! moves nothing. Write pattern. Throws the -101 stock errors of the movement.
  void UpdateSaleDocument(const Variant& saleDocumentData, const Variant& saleDocumentDetailData);

  //! Returns one sold line (the first row of the packet; its SaleDocumentUUID names the sale,
  //! its UUID the sold line, or its ParentUUID when it has one) in a return document of its
  //! own, refunded over the sale's refundable payments, cash-like tenders first; what the
  //! payments cannot cover is not refunded. The return line points at the sold line
  //! (ParentID, ParentUUID). Write pattern; returns the return document's UUID. Throws
  //! Exception "SaleDocument not found." for an unknown sale, business-rule error 1060 for a
  //! cancelled one, 11005 when the sold line is not a line of that sale, and a business-rule
  //! error (code 0, Data = the sold line's UUID) when the quantity is not positive or exceeds
  //! what the line still has to return (sold less every return of it in a document not
  //! cancelled, or less its QuantityReturn when that is more); nothing is written then.
  std::string ReturnSaleDocumentDetail(const Variant& saleDocumentDetailData);

  //! Updates and queues every dispatch detail sent, then every dispatch; a dispatch sent as
  //! completed (status 3) has the pictures of all its details cleared (updated, queued).
  //! Write pattern.
  void UpdateSaleDispatch(const Variant& ASaleDispatchData, const Variant& ASaleDispatchDetailData);

  //! The worker of UpdateSaleDocument. REQUIRES: the caller's write transaction; never commits.
  void InternalUpdateSaleDocument(const Variant& saleDocumentData, const Variant& saleDocumentDetailData);

  // ---- queries (sale_documents_queries.cpp); dataset packets ---------------------------------

  //! Sale headers, with [Paperless.TD] 0.
  Variant GetSaleDocuments(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetSaleDocumentDetails(const std::string& AFilterStatement, bool ARemoteData);
  //! Payments with their tender type ([TenderType.*]) and payment reference
  //! ([PaymentReference.*]).
  Variant GetSaleDocumentPayments(const std::string& AFilterStatement, bool ARemoteData);
  //! Sale headers with customer, sales person, cashier and store columns.
  Variant GetSaleDocumentsEx(const std::string& AFilterStatement, bool ARemoteData);
  //! Sale lines with sales person, item, unit, category, kit, stock detail and picture columns.
  Variant GetSaleDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData);
  //! Store credits used with their tender type ([TenderType.*]).
  Variant GetStoreCreditUseds(const std::string& AFilterStatement, bool ARemoteData);

  // Local only.
  Variant GetSaleDispatches(const std::string& filterStatement);
  //! Per dispatch: UUID, folio, status, customer name and the quantity of its details.
  Variant GetSaleDispatchesEx(const std::string& filterStatement);
  Variant GetSaleDispatchDetails(const std::string& filterStatement);
  //! Dispatch details with item columns; [Item.Thumbail] is the detail's own picture when it
  //! has one, else the item's.
  Variant GetSaleDispatchDetailsEx(const std::string& filterStatement);
  //! Per user who last updated dispatch details of sales not cancelled: receipts, quantity
  //! and weight.
  Variant GetDispatcherStatistics(const std::string& filterStatement);
  //! Sales with a quantity of rink items still to hand out (lines less their returns).
  Variant GetSaleDocumentsToRinkDispath(const std::string& filterStatement);
  //! Rink times with their sale line and its stock detail (all columns of the three).
  Variant GetRinkTimesWithSaleDocumentDetail(const std::string& filterStatement);

 private:
  //! Refuses the return of `quantity` units of the sold line `soldLine` (current record)
  //! when it is not positive or exceeds what the line has left to return.
  void CheckReturnableQuantity(const DataSet& soldLine, double quantity);
  //! The return document of `line` (the return line's values) from the sold header; inserted
  //! and queued.
  DataSet InsertReturnDocument(const DataSet& sold, const DataSet& line);
  //! The return line; inserted and queued.
  DataSet InsertReturnLine(const DataSet& sent, const DataSet& soldLine, const std::string& returnUUID);
  //! Refunds `amount` over the sale's refundable payments into the return document.
  void Refund(const std::string& saleUUID, const std::string& returnUUID, double amount);
};

}  // namespace zant
