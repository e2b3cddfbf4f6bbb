#pragma once
// TPOSInventoryDocuments: the stock movements that are not sales. An inventory document
// (InventoryDocument + InventoryDocumentDetail) moves stock; an inventory document order
// (InventoryDocumentOrder + InventoryDocumentOrderDetail) asks for goods to move between
// warehouses or stores. This subject saves what the workstation sends, receives a transfer
// order into the store (the entry document, and surplus and shortage orders for what did
// not arrive as ordered), voids a document with its mirror document, moves orders through
// their statuses, keeps the virtual stock details of serials and batches not in stock yet,
// and lists documents and orders (locally or on the central server).
//
// Every row written is queued for upload (AddToSync) except the virtual stock details and
// the duplicate-serial flags. Documents and orders the store creates itself get a new UUID
// and ID 0 (the central server numbers them). Folios are drawn for the request's store and
// workstation by document type. Stock moves one line at a time through
// TPOSInventoryMovement::ApplyInventoryMovement, in the same transaction. Business-rule
// errors leave nothing written; database and central-server errors propagate unchanged.

#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSInventoryMovement;

class TPOSInventoryDocuments : public TPOS {
 public:
  using TPOS::TPOS;

  // ==== documents and orders (inventory_documents.cpp) ====================================

  //! Stores the documents, their lines (each applied to stock), the first order of the order
  //! packet and its lines, and the stock details (each with an empty unit row for the line
  //! of its serial). Write pattern. Throws -105 (Data = Line) for an entry line of cost 0.00,
  //! and the stock errors of the lines.
  void SaveInventoryDocument(const Variant& AInventoryDocumentData, const Variant& AInventoryDocumentDetailData,
                             const Variant& AInventoryDocumentOrderData,
                             const Variant& AInventoryDocumentOrderDetailData,
                             const Variant& AInventoryOnHandDetailData);

  //! Stores a supply of an order as SaveInventoryDocument does (the new order keeps the
  //! status it was sent with) and moves the order it supplies to ANewDocumentStatusID. Write
  //! pattern. Throws 1041 for a refused status change, 1045 when the supplied order is not
  //! held locally.
  void SaveInventoryDocumentOrderSupply(int ANewDocumentStatusID, const Variant& AInventoryDocumentData,
                                        const Variant& AInventoryDocumentDetailData,
                                        const Variant& AInventoryDocumentOrderData,
                                        const Variant& AInventoryDocumentOrderDetailData);

  //! Refuses (1041, with both status names) a change to 1 from anything but 3 or 9, and to 2
  //! or 3 from anything but 9; changes to other statuses pass.
  //! REQUIRES: the caller holds the read or write pattern.
  void ValidateInventoryDocumentOrderStatus(int ACurrentDocumentStatusID, int ANewDocumentStatusID);

  //! Cancels (status 2) the order of that UUID. Write pattern. Throws 1045 when there is
  //! none, 1041 when its status may not change to 2.
  void CancelInventoryDocumentOrderToSupply(const std::string& AInventoryDocumentOrderUUID);

  //! Clears the duplicate-serial flags of the order's lines (not queued for upload).
  void InventoryDocumentOrderResetFlags(int AInventoryDocumentOrderID);

  //! Stores the virtual stock detail (InventoryOnHandID -1, StoreID 0) of the packet's
  //! serial, batch and customs declaration: inserted when there is none, else its serial,
  //! batch, customs and date columns are refreshed. The argument becomes the stored row.
  //! Written under the write lock without a transaction; not queued for upload (the first
  //! document line that names it queues it).
  void SaveVirtualInventoryOnHandDetail(Variant& AInventoryOnHandDetailData);

  // ==== voiding (inventory_documents_cancel.cpp) ===========================================

  //! Voids the document of that UUID with a mirror document of its voiding type (negated
  //! quantities, applied to stock) and puts its origin order back (status 3, or 2 for a
  //! transfer sent). Write pattern. Throws 1077 (no such document), 1078 (already voided),
  //! 1080 (order cancelled), 1079/1081 (transfer order closed), Exception for a type that
  //! cannot be voided, and what the voiding itself raises (after logging it).
  void InventoryDocumentCancelRequest(const std::string& AInventoryDocumentUUID);

  // ==== transfer reception (inventory_documents_reception.cpp) ============================

  //! Receives the order of the packet (one row per received line) into the workstation's
  //! main warehouse: the entry document, its lines applied to stock, the order closed, and
  //! surplus and shortage orders (with a surplus document taking the surplus out again) for
  //! lines that did not arrive as ordered. Write pattern; concurrent receptions of one order
  //! receive it once. Throws 1045, 1043, 1080, 1047, -105, -100 (duplicate serials: the
  //! lines are flagged, and the flags stay), code 0 for a locked order, an unsupported order
  //! type or missing local stock details, and Exception when the workstation has no main
  //! warehouse.
  void SaveStockTransferReception(const Variant& AStockTransferReceptionData);

  // ==== queries (inventory_documents_queries.cpp) ==========================================
  // All columns of the table with the workstation's filter; on the central server when
  // ARemoteData (orders through its locking query); the text is kept in FSQL.

  Variant GetInventoryDocuments(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryDocumentDetails(const std::string& AFilterStatement, bool ARemoteData);
  //! With the line unit's [Unit.Decimals].
  Variant GetInventoryDocumentDetailsEx(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryDocumentOrders(const std::string& AFilterStatement, bool ARemoteData);
  //! With the source store's [SourceStore.Number] and [SourceStore.Name], [DocumentStatus.Name]
  //! and [DocumentType.Name].
  Variant GetInventoryDocumentOrdersEx(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryDocumentOrderDetails(const std::string& AFilterStatement, bool ARemoteData);
  //! With the item's flags ([Item.UseSerial], ...), units, the request's store item status
  //! and QuantityReceived: what receptions of the order (not voided) took in for the line.
  Variant GetInventoryDocumentOrderDetailsEx(const std::string& AFilterStatement, bool ARemoteData);

 protected:
  //! The worker of the saves: the five packets of SaveInventoryDocument; AKeepStatus leaves
  //! the order's status as sent. REQUIRES: the caller holds the write pattern with a
  //! transaction; never commits.
  void InternalSaveInventoryDocument(const Variant& AInventoryDocumentData, const Variant& AInventoryDocumentDetailData,
                                     const Variant& AInventoryDocumentOrderData,
                                     const Variant& AInventoryDocumentOrderDetailData,
                                     const Variant& AInventoryOnHandDetailData, bool AKeepStatus);

  //! Writes the voiding document of type AVoidDocumentTypeID for the document and applies it
  //! to stock, in a transaction of its own (or the caller's). A failure is rolled back,
  //! logged ("InternalCancelInventoryDocument: ...") and raised again.
  //! REQUIRES: the caller holds the write lock.
  void InternalCancelInventoryDocument(const std::string& AInventoryDocumentUUID, int AVoidDocumentTypeID);

  //! The worker of the reception. REQUIRES: the caller holds the write pattern with a
  //! transaction; never commits.
  void InternalSaveStockTransferReception(const Variant& AStockTransferReceptionData);
};

}  // namespace zant
