// Surplus and shortage of a transfer reception.

#include <cmath>
#include <string>

#include "common/dataset_util.h"
#include "common/util.h"
#include "pos/inventory_documents_reception.h"
#include "pos/inventory_documents_records.h"
#include "pos/inventory_movement.h"

namespace zant::inventory_documents {

namespace {

// The global option read once by the constructor; only its value 2 (kReturnToSourceMode) sends the
// difference orders back to the received order's store and warehouse instead of leaving them at
// the request's store.
constexpr int kDifferenceModeOption = 20506;
// The global option that names the surplus document's concept; when it reads 0,
// WriteSurplusDocument falls back to the concept of the document type.
constexpr int kSurplusConceptOption = 20509;
constexpr int kReturnToSourceMode = 2;
//! The surplus document waits for the ERP's own handling.
constexpr int kSurplusDocumentErpStatus = 8;

// Values: order UUID.
constexpr const char* kOrderIDSQL = "SELECT ID FROM InventoryDocumentOrder WHERE UUID={0:s}";

//! Columns of an order that name a customer or a vendor; difference orders have neither.
const char* const kPartyColumns[] = {"CustomerID", "CustomerUUID", "VendorID", "VendorUUID"};

// Rounds to six decimals through RoundDecimals.
double Rounded(double value) {
  return RoundDecimals(6, value);
}

//! What arrived minus what was ordered, to 6 decimals (so that binary noise is no difference).
double Difference(const DataSet& row, const char* counted, const char* ordered) {
  // Both columns are rounded before subtracting and the result again, so near-equal values give
  // exactly 0. Example: 10.0000001 and 10 both round to 10, so the difference is 0 and no line is
  // written. The result is the first column minus the second.
  return Rounded(Rounded(NumberOf(row, counted)) - Rounded(NumberOf(row, ordered)));
}

}  // namespace

// The mode is fixed here, so every line, order and surplus document of one reception follows the
// same mode even if the option changes meanwhile.
TReceptionDifferences::TReceptionDifferences(const TRequestInfo& request, TPOSInventoryMovement& movement,
                                             const DataSet& order, const DataSet& document)
    : request_(request),
      connection_(request.Connection()),
      movement_(movement),
      order_(order),
      document_(document),
      returnToSource_(IntOption(request.GetGlobalOption(kDifferenceModeOption)) == kReturnToSourceMode) {}

// Walks rows and received in step: row n uses received[n], so received needs one entry per row in
// the same order. Orders and the surplus document are written only after every line.
void TReceptionDifferences::Write(DataSet& rows, DataSet& orderLines, const std::vector<TReceivedLine>& received) {
  std::size_t index = 0;
  for (rows.First(); !rows.Eof(); rows.Next(), ++index) {
    // Only the sign of this quantity difference chooses the case. Example: QuantityRequired 12,
    // Quantity 10 gives +2, a surplus line of 2; 8 and 10 give -2, a shortage line of 2; 0 writes
    // nothing, whatever the item-unit columns hold.
    const double difference = Difference(rows, "QuantityRequired", "Quantity");
    const double quantity = std::fabs(difference);
    const double quantityItemUnit = std::fabs(Difference(rows, "QuantityItemUnitRequired", "QuantityItemUnit"));
    // Positions orderLines on this row's order line, so the copies below take that line's columns.
    orderLines.GotoRow(received[index].OrderLineRow);
    if (difference > 0)
      WriteSurplusLine(rows, orderLines, received[index].Line, quantity, quantityItemUnit);
    else if (difference < 0)
      WriteShortageLine(rows, orderLines, quantity, quantityItemUnit);
  }
  // A UUID stays empty until the first line of its kind, so each difference order exists only when
  // at least one line needed it. The surplus order is inserted before the surplus document, which
  // reads the order's ID back by UUID.
  if (!surplus_.UUID.empty()) WriteOrder(surplus_, kSurplusOrderType);
  if (!shortage_.UUID.empty()) WriteOrder(shortage_, kShortageOrderType);
  // surplusDocument_ gets its UUID together with surplus_, so the surplus document is written
  // exactly when the surplus order is.
  if (!surplusDocument_.UUID.empty()) WriteSurplusDocument();
}

// Copies the order line into the difference order by UUID only; the order row itself is inserted
// later by WriteOrder, so the ID stays null. The order's Quantity adds each line's Quantity and
// its Amount adds each line's Price.
DataSet TReceptionDifferences::WriteOrderLine(TDifferenceOrder& order, const DataSet& row, const DataSet& orderLine,
                                              const DataSet* receptionLine, double quantity, double quantityItemUnit) {
  DataSet line = CopyRecord(connection_, kInventoryDocumentOrderDetailTable, orderLine, request_.UserID());
  line.SetValue("InventoryDocumentOrderID", Variant::Null());
  line.SetValue("InventoryDocumentOrderUUID", order.UUID);
  line.SetValue("StoreID", request_.StoreID());
  // In return mode the line targets the received order's store, otherwise the request's own store.
  line.SetValue("TargetStoreID", returnToSource_ ? order_.Value("StoreID") : Variant(request_.StoreID()));
  line.SetValue("Line", row.Value("Line"));
  // Surplus lines take cost, serial, batch, customs and stock detail from the reception line, what
  // actually arrived; shortage lines pass null here and keep the order line's values.
  if (receptionLine)
    for (const char* column :
         {"Cost", "Serial", "Batch", "CustomsInfo", "InventoryOnHandDetailID", "InventoryOnHandDetailUUID"})
      line.SetValue(column, receptionLine->Value(column));
  line.SetValue("Quantity", quantity);
  line.SetValue("QuantityItemUnit", quantityItemUnit);
  InsertAndQueue(connection_, kInventoryDocumentOrderDetailTable, line);
  order.Quantity += NumberOf(line, "Quantity");
  order.Amount += NumberOf(line, "Price");
  return line;
}

//! The surplus goes to the surplus order and out of stock again with the surplus document.
void TReceptionDifferences::WriteSurplusLine(const DataSet& row, const DataSet& orderLine, const DataSet& receptionLine,
                                             double quantity, double quantityItemUnit) {
  // Both UUIDs are created on the first surplus line, so all surplus lines of one reception share
  // one order and one document.
  if (surplus_.UUID.empty()) {
    surplus_.UUID = TUtil::NewUUID();
    surplusDocument_.UUID = TUtil::NewUUID();
  }
  const DataSet surplusLine = WriteOrderLine(surplus_, row, orderLine, &receptionLine, quantity, quantityItemUnit);
  DataSet line = CopyRecord(connection_, kInventoryDocumentDetailTable, surplusLine, request_.UserID());
  line.SetValue("InventoryDocumentID", Variant::Null());
  line.SetValue("InventoryDocumentUUID", surplusDocument_.UUID);
  line.SetValue("WarehouseID", document_.Value("WarehouseID"));
  // Negated, so applying it takes the surplus out of the reception's warehouse again. Example: a
  // surplus of 2 gives a line of -2.
  line.SetValue("Quantity", -quantity);
  line.SetValue("QuantityItemUnit", -quantityItemUnit);
  InsertAndQueue(connection_, kInventoryDocumentDetailTable, line);
  surplusDocument_.Quantity += NumberOf(line, "Quantity");
  surplusDocument_.Amount += NumberOf(line, "Price");
  // Applied at once, in the caller's transaction, before the surplus document row is inserted at
  // the end of Write.
  movement_.ApplyInventoryMovement(line, false);
}

//! What did not arrive is only recorded.
void TReceptionDifferences::WriteShortageLine(const DataSet& row, const DataSet& orderLine, double quantity,
                                              double quantityItemUnit) {
  // Shortage lines are only recorded; no stock moves for them.
  if (shortage_.UUID.empty()) shortage_.UUID = TUtil::NewUUID();
  WriteOrderLine(shortage_, row, orderLine, nullptr, quantity, quantityItemUnit);
}

void TReceptionDifferences::WriteOrder(const TDifferenceOrder& order, int typeID) {
  DataSet row = NewRecord(connection_, kInventoryDocumentOrderTable, request_.UserID());
  row.SetValue("UUID", order.UUID);
  row.SetValue("OriginInventoryDocumentOrderID", Variant::Null());
  row.SetValue("OriginInventoryDocumentOrderUUID", Variant::Null());
  row.SetValue("OriginInventoryDocumentID", document_.Value("ID"));
  row.SetValue("OriginInventoryDocumentUUID", document_.Value("UUID"));
  // Party columns are cleared only where the table has them.
  for (const char* column : kPartyColumns)
    if (row.FindField(column) >= 0) row.SetValue(column, Variant::Null());
  row.SetValue("StoreID", request_.StoreID());
  row.SetValue("TargetStoreID", request_.StoreID());
  row.SetValue("Workstation", request_.Machine());
  for (const char* column : {"WorkstationLicenseID", "CurrencyID"}) row.SetValue(column, document_.Value(column));
  row.SetValue("WarehouseID", document_.Value("WarehouseID"));
  row.SetValue("TargetWarehouseID", document_.Value("WarehouseID"));
  row.SetValue("Quantity", order.Quantity);
  row.SetValue("Amount", order.Amount);
  row.SetValue("RequiredDate", Variant::Null());
  row.SetValue("ExpirationDate", Variant::Null());
  row.SetValue("DocumentStatusID", kNewDifferenceOrder);
  row.SetValue("DocumentConceptID", 0);
  row.SetValue("ErpSendStatusID", kErpToBeSent);
  row.SetValue("ErpSendDate", Variant::Null());
  row.SetValue("ErpDocumentID", Variant::Null());
  row.SetValue("DocumentTypeID", typeID);
  // Return mode replaces the type, the target warehouse and store, and the status, turning the
  // difference order into a store transfer order to be supplied by the received order's store.
  if (returnToSource_) {
    row.SetValue("DocumentTypeID", kStoreTransferOrderType);
    row.SetValue("TargetWarehouseID", order_.Value("WarehouseID"));
    row.SetValue("TargetStoreID", order_.Value("StoreID"));
    row.SetValue("DocumentStatusID", kOrderToSupply);
  }
  // The folio is drawn after the type is final, so in return mode both difference orders draw
  // folios of kStoreTransferOrderType.
  row.SetValue("Folio", connection_.GetFolio(request_.StoreID(), request_.Machine(), IntOf(row, "DocumentTypeID")));
  InsertAndQueue(connection_, kInventoryDocumentOrderTable, row);
}

void TReceptionDifferences::WriteSurplusDocument() {
  const int typeID = returnToSource_ ? kTransferSentType : kSurplusDocumentType;
  DataSet row = NewRecord(connection_, kInventoryDocumentTable, request_.UserID());
  row.SetValue("UUID", surplusDocument_.UUID);
  // Reads the ID of the surplus order, which Write inserts just before this document.
  row.SetValue("OriginInventoryDocumentOrderID", connection_.ExecuteScalar(kOrderIDSQL, {surplus_.UUID}));
  row.SetValue("OriginInventoryDocumentOrderUUID", surplus_.UUID);
  row.SetValue("OriginInventoryDocumentID", Variant::Null());
  row.SetValue("OriginInventoryDocumentUUID", Variant::Null());
  for (const char* column : {"StoreID", "Workstation", "WorkstationLicenseID", "WarehouseID", "CurrencyID"})
    row.SetValue(column, document_.Value(column));
  row.SetValue("Quantity", surplusDocument_.Quantity);
  row.SetValue("Amount", surplusDocument_.Amount);
  row.SetValue("DocumentTypeID", typeID);
  // A non-zero concept option overrides the concept of the document type; the status then follows
  // from the chosen concept.
  int conceptID = IntOption(request_.GetGlobalOption(kSurplusConceptOption));
  if (conceptID == 0) conceptID = connection_.GetDocumentConceptID(typeID);
  row.SetValue("DocumentConceptID", conceptID);
  row.SetValue("ErpSendStatusID", kSurplusDocumentErpStatus);
  row.SetValue("ErpSendDate", Variant::Null());
  row.SetValue("ErpDocumentID", Variant::Null());
  row.SetValue("Folio", connection_.GetFolio(request_.StoreID(), request_.Machine(), typeID));
  row.SetValue("DocumentStatusID", connection_.GetDocumentStatusID(conceptID, 1));
  InsertAndQueue(connection_, kInventoryDocumentTable, row);
}

}  // namespace zant::inventory_documents
