// Receiving a transfer order: the order's checks, the entry document and its lines, the
// duplicate-serial and local-data checks, stock, the order closed, and the differences
// between what was ordered and what arrived (inventory_documents_differences.cpp).

#include "pos/inventory_documents_reception.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "common/util.h"
#include "pos/inventory_documents.h"
#include "pos/inventory_documents_records.h"
#include "pos/inventory_movement.h"

namespace zant {

using namespace inventory_documents;

namespace {

constexpr int kOrderNotFoundCode = 1045;
constexpr int kOrderAlreadyClosedCode = 1043;
constexpr int kOrderCancelledCode = 1080;
constexpr int kLineNotInTransferCode = 1047;
constexpr int kDuplicateSerialsCode = -100;

constexpr const char* kOrderLockedMessage =
    "El documento que intenta procesar esta bloqueado por un proceso previo, favor de esperar 10 minutos para "
    "reintentar su procesamiento";
constexpr const char* kUnsupportedOrderTypeMessage = "Tipo de orden no soportado";
constexpr const char* kDuplicateSerialsMessage =
    "Esta orden tiene uno o más renglones con series duplicadas. Favor de corregir los renglones en color rojo desde "
    "la orden origen y una vez que se acutalice re-intentar la recepción";
constexpr const char* kMissingLocalDataMessage =
    "Falta información local para poder procesar la orden, favor de intenatr mas tarde";
constexpr const char* kReceptionComment = "Se recibe mercancía completa";

// Values: order ID.
constexpr const char* kOrderByIDSQL = "SELECT * FROM InventoryDocumentOrder WHERE ID={0}";
// clang-format off
const std::vector<std::string> kOrderLinesSQL = {
    "SELECT * FROM InventoryDocumentOrderDetail",
    "WHERE InventoryDocumentOrderID={0}",
    "ORDER BY Line",
};
// clang-format on

// Values: stock detail UUID.
constexpr const char* kStockDetailCountSQL = "SELECT COUNT(*) FROM InventoryOnHandDetail WHERE UUID={0:s}";

// Values: order UUID. Serials of the order already taken in by a reception that was not
// voided, counting what the warehouse holds of them, when that comes to more than one unit.
// clang-format off
const std::vector<std::string> kDuplicateSerialsSQL = {
    "SELECT",
    "  IDOD.Serial, MAX(IDOD.ID) AS [InventoryDocumentOrderDetail.ID]",
    "FROM InventoryDocumentOrderDetail IDOD",
    "INNER JOIN InventoryDocument ID ON ID.OriginInventoryDocumentOrderUUID=IDOD.InventoryDocumentOrderUUID",
    "INNER JOIN InventoryDocumentDetail IDD ON IDD.InventoryDocumentUUID=ID.UUID AND IDD.Serial=IDOD.Serial AND "
    "IDD.Quantity>0",
    "INNER JOIN DocumentType DT ON DT.ID=ID.DocumentTypeID",
    "LEFT JOIN InventoryDocument IDVoided ON IDVoided.OriginInventoryDocumentUUID=ID.UUID AND "
    "IDVoided.DocumentTypeID=DT.VoidDocumentTypeID",
    "LEFT JOIN InventoryOnHand IOH ON IOH.WarehouseID=IDD.WarehouseID AND IOH.ItemID=IDD.ItemID AND "
    "COALESCE(IOH.ItemCombinationID,0)=COALESCE(IDD.ItemCombinationID,0) AND IOH.StoreID>0",
    "LEFT JOIN InventoryOnHandDetail IOHD ON IOHD.InventoryOnHandUUID=IOH.UUID AND IOHD.Serial=IDD.Serial",
    "LEFT JOIN InventoryOnHandUnitDetail IOHUD ON IOHUD.InventoryOnHandUUID=IOH.UUID AND "
    "IOHUD.InventoryOnHandDetailUUID=IOHD.UUID",
    "WHERE",
    "  IDOD.InventoryDocumentOrderUUID={0:s} AND",
    "  IDOD.Serial <> '' AND",
    "  IDVoided.ID IS NULL",
    "GROUP BY",
    "  IDOD.Serial",
    "HAVING",
    "  SUM(IDD.Quantity + COALESCE(IOHUD.Quantity,0)) > 1",
};
// clang-format on

// Values: order line ID.
constexpr const char* kFlagDuplicateSerialSQL =
    "UPDATE InventoryDocumentOrderDetail SET IsDuplicateSerial=1 WHERE ID={0}";

// Values: order UUID, the order's target warehouse. Lines with a serial, batch or customs
// declaration whose stock detail has not reached the store yet.
// clang-format off
const std::vector<std::string> kMissingLocalDataSQL = {
    "SELECT 1",
    "FROM InventoryDocumentOrderDetail IDOD",
    "LEFT JOIN InventoryOnHand IOH ON IOH.WarehouseID={1} AND IOH.ItemID=IDOD.ItemID AND "
    "COALESCE(IOH.ItemCombinationID,0)=COALESCE(IDOD.ItemCombinationID,0) AND IOH.StoreID>0",
    "LEFT JOIN InventoryOnHandDetail IOHD ON IOHD.InventoryOnHandUUID=IOH.UUID AND "
    "COALESCE(IOHD.Serial,'')=COALESCE(IDOD.Serial,'') AND COALESCE(IOHD.Batch,'')=COALESCE(IDOD.Batch,'') AND "
    "COALESCE(IOHD.CustomsInfo,'')=COALESCE(IDOD.CustomsInfo,'')",
    "WHERE",
    "  IDOD.InventoryDocumentOrderUUID={0:s} AND",
    "  (IDOD.Serial <> '' OR IDOD.Batch <> '' OR IDOD.CustomsInfo <> '') AND",
    "  IOHD.UUID IS NULL",
};
// clang-format on

// Values: document UUID. The lines with the item attributes the stock movement needs,
// item by item.
// clang-format off
const std::vector<std::string> kReceptionLinesToApplySQL = {
    "SELECT",
    "  IDD.*,",
    "  IT.Code                 AS [ItemType.Code],",
    "  I.NoInventory           AS [Item.NoInventory],",
    "  I.SerialInfoOptional    AS [Item.SerialInfoOptional],",
    "  I.UseSerial             AS [Item.UseSerial],",
    "  I.UseBatch              AS [Item.UseBatch],",
    "  I.UseCustomsDeclaration AS [Item.UseCustomsDeclaration]",
    "FROM InventoryDocumentDetail IDD",
    "LEFT JOIN Item I ON I.ID=IDD.ItemID",
    "LEFT JOIN ItemType IT ON IT.ID=I.ItemTypeID",
    "WHERE InventoryDocumentUUID={0:s}",
    "ORDER BY",
    "  IDD.ItemID,",
    "  IDD.ItemCombinationID,",
    "  IDD.CreationDate",
};
// clang-format on

//! The entry document type an order type is received as; raises code 0 for another type.
int ReceptionTypeOf(int orderTypeID) {
  switch (orderTypeID) {
    case kTransferOrderType:
      return kTransferReceptionType;
    case kStoreTransferOrderType:
      return kStoreTransferReceptionType;
    case kDistributionTransferOrderType:
      return kDistributionTransferReceptionType;
    default:
      throw EBusinessRuleException(kUnsupportedOrderTypeMessage);
  }
}

//! -100 with the order lines to flag, so that the flags can be written after the rollback.
class EDuplicateSerials : public EBusinessRuleException {
 public:
  explicit EDuplicateSerials(std::vector<std::int64_t> lineIDs)
      : EBusinessRuleException(EBusinessRuleException::WithMessage(kDuplicateSerialsCode, kDuplicateSerialsMessage)),
        lineIDs_(std::move(lineIDs)) {}
  const std::vector<std::int64_t>& LineIDs() const { return lineIDs_; }

 private:
  std::vector<std::int64_t> lineIDs_;
};

//! The steps of one reception, on the request's connection and identity.
class TReception {
 public:
  TReception(TPOS& request, TPOSInventoryMovement& movement)
      : request_(request), connection_(request.Connection()), movement_(movement) {}

  void Run(DataSet& rows) {
    DataSet order = ReceivableOrder(rows.Eof() ? 0 : IntOf(rows, "InventoryDocumentOrderID"));
    DataSet orderLines = connection_.SelectDataSet(kOrderLinesSQL, {IntOf(order, "ID")});
    const DataSet document = WriteDocument(order, rows);
    std::vector<TReceivedLine> received;
    for (rows.First(); !rows.Eof(); rows.Next()) received.push_back(ReceiveLine(rows, orderLines, order, document));
    CheckDuplicateSerials(TextOf(order, "UUID"));
    CheckLocalStockDetails(order);
    ApplyLines(TextOf(document, "UUID"));
    Close(order);
    TReceptionDifferences(request_, movement_, order, document).Write(rows, orderLines, received);
  }

 private:
  //! The order, unless it is missing, locked, closed or cancelled.
  DataSet ReceivableOrder(int orderID) {
    DataSet order = connection_.SelectDataSet(kOrderByIDSQL, {orderID});
    order.First();
    if (orderID <= 0 || order.Eof()) throw EBusinessRuleException(kOrderNotFoundCode, {orderID});
    if (IntOf(order, "RecordStatusID") == kOrderLockedRecord) throw EBusinessRuleException(kOrderLockedMessage);
    const int statusID = IntOf(order, "DocumentStatusID");
    if (statusID == kOrderClosed) throw EBusinessRuleException(kOrderAlreadyClosedCode);
    if (statusID == kOrderCancelled) throw EBusinessRuleException(kOrderCancelledCode);
    return order;
  }

  //! The entry document of the order in the workstation's main warehouse.
  DataSet WriteDocument(const DataSet& order, const DataSet& rows) {
    const int typeID = ReceptionTypeOf(IntOf(order, "DocumentTypeID"));
    DataSet document = NewRecord(connection_, kInventoryDocumentTable, request_.UserID());
    document.SetValue("OriginInventoryDocumentOrderID", order.Value("ID"));
    document.SetValue("OriginInventoryDocumentOrderUUID", order.Value("UUID"));
    document.SetValue("OriginInventoryDocumentID", Variant::Null());
    document.SetValue("OriginInventoryDocumentUUID", Variant::Null());
    document.SetValue("StoreID", request_.StoreID());
    document.SetValue("Workstation", request_.Machine());
    document.SetValue("WorkstationLicenseID", rows.Eof() ? Variant::Null() : rows.Value("WorkStationLicenseID"));
    document.SetValue("WarehouseID", MainWarehouseID());
    for (const char* column : {"CurrencyID", "Quantity", "Amount"}) document.SetValue(column, order.Value(column));
    document.SetValue("Observation", "");
    document.SetValue("Reference", "");
    document.SetValue("ErpSendStatusID", kErpToBeSent);
    document.SetValue("ErpSendDate", Variant::Null());
    document.SetValue("ErpDocumentID", Variant::Null());
    document.SetValue("Comment", kReceptionComment);
    document.SetValue("DocumentTypeID", typeID);
    document.SetValue("Folio", connection_.GetFolio(request_.StoreID(), request_.Machine(), typeID));
    const int conceptID = connection_.GetDocumentConceptID(typeID);
    document.SetValue("DocumentConceptID", conceptID);
    document.SetValue("DocumentStatusID", connection_.GetDocumentStatusID(conceptID, 1));
    InsertAndQueue(connection_, kInventoryDocumentTable, document);
    return document;
  }

  //! The workstation's main warehouse. A workstation without one (no license row) cannot
  //! receive: the goods would go to no warehouse.
  int MainWarehouseID() {
    const int warehouseID = request_.GetMainWarehouseID();
    if (warehouseID == 0)
      throw Exception("The workstation \"" + request_.Machine() + "\" of store " + std::to_string(request_.StoreID()) +
                      " has no main warehouse to receive into");
    return warehouseID;
  }

  //! Points `orderLines` at the line the row receives; 1047 when the order has none.
  void FindOrderLine(const DataSet& row, DataSet& orderLines, const DataSet& order) {
    const std::int64_t lineID = TUtil::VarToInt64(row.Value("InventoryDocumentOrderDetailID"));
    for (orderLines.First(); !orderLines.Eof(); orderLines.Next())
      if (TUtil::VarToInt64(orderLines.Value("ID")) == lineID) return;
    throw EBusinessRuleException(kLineNotInTransferCode, {row.Value("Line"), order.Value("ID")});
  }

  //! The stock details that came with the row, stored without the warehouse row ID they
  //! carried (the sending store's); the line is received into the last of them.
  void StoreArrivedStockDetails(const DataSet& row, DataSet& orderLine) {
    if (row.FindField("IOHD") < 0) return;
    DataSet details = row.Nested("IOHD");
    for (details.First(); !details.Eof(); details.Next()) {
      if (details.FindField("InventoryOnHandID") >= 0) details.SetValue("InventoryOnHandID", Variant::Null());
      details.Post();
      if (connection_.ExecuteScalar(kStockDetailCountSQL, {TextOf(details, "UUID")}).AsInt64() > 0)
        connection_.Update(kInventoryOnHandDetailTable, details);
      else
        connection_.Insert(kInventoryOnHandDetailTable, details);
      connection_.AddToSync(kInventoryOnHandDetailTable, TextOf(details, "UUID"));
      orderLine.SetValue("InventoryOnHandDetailUUID", details.Value("UUID"));
      orderLine.Post();
    }
  }

  //! The entry line of one packet row: the order line with what the row counted.
  TReceivedLine ReceiveLine(const DataSet& row, DataSet& orderLines, const DataSet& order, const DataSet& document) {
    FindOrderLine(row, orderLines, order);
    StoreArrivedStockDetails(row, orderLines);
    DataSet line = CopyRecord(connection_, kInventoryDocumentDetailTable, orderLines, request_.UserID());
    line.SetValue("WarehouseID", document.Value("WarehouseID"));
    line.SetValue("InventoryDocumentID", document.Value("ID"));
    line.SetValue("InventoryDocumentUUID", document.Value("UUID"));
    line.SetValue("GroupIdentifier", Variant::Null());
    line.SetValue("Line", row.Value("Line"));
    line.SetValue("Cost", orderLines.Value("Cost"));
    line.SetValue("Quantity", row.Value("QuantityRequired"));
    line.SetValue("QuantityItemUnit", row.Value("QuantityItemUnitRequired"));
    for (const char* column : {"Serial", "Batch", "CustomsInfo", "AuthorizationUserID"})
      line.SetValue(column, row.Value(column));
    line.SetValue("InventoryOnHandDetailID", Variant::Null());
    line.SetValue("InventoryOnHandDetailUUID", orderLines.Value("InventoryOnHandDetailUUID"));
    CheckEntryCost(line, IntOf(document, "DocumentTypeID"));
    InsertAndQueue(connection_, kInventoryDocumentDetailTable, line);
    return {orderLines.CurrentRow(), std::move(line)};
  }

  //! A serial that this reception would take in a second time refuses it; its lines are
  //! named for flagging.
  void CheckDuplicateSerials(const std::string& orderUUID) {
    DataSet duplicates = connection_.SelectDataSet(kDuplicateSerialsSQL, {orderUUID});
    if (duplicates.IsEmpty()) return;
    std::vector<std::int64_t> lineIDs;
    for (duplicates.First(); !duplicates.Eof(); duplicates.Next())
      lineIDs.push_back(TUtil::VarToInt64(duplicates.Value("InventoryDocumentOrderDetail.ID")));
    throw EDuplicateSerials(std::move(lineIDs));
  }

  void CheckLocalStockDetails(const DataSet& order) {
    const DataSet missing =
        connection_.SelectDataSet(kMissingLocalDataSQL, {TextOf(order, "UUID"), IntOf(order, "TargetWarehouseID")});
    if (!missing.IsEmpty()) throw EBusinessRuleException(kMissingLocalDataMessage);
  }

  void ApplyLines(const std::string& documentUUID) {
    DataSet lines = connection_.SelectDataSet(kReceptionLinesToApplySQL, {documentUUID});
    for (lines.First(); !lines.Eof(); lines.Next()) movement_.ApplyInventoryMovement(lines, false);
  }

  void Close(DataSet& order) {
    Stamp(order, request_.UserID());
    order.SetValue("DocumentStatusID", kOrderClosed);
    order.SetValue("RecordStatusID", kOrderClosedByReceptionRecord);
    UpdateAndQueue(connection_, kInventoryDocumentOrderTable, order);
  }

  TPOS& request_;
  TDataBaseConnection& connection_;
  TPOSInventoryMovement& movement_;
};

}  // namespace

void TPOSInventoryDocuments::SaveStockTransferReception(const Variant& AStockTransferReceptionData) {
  try {
    WriteInTransaction([&] { InternalSaveStockTransferReception(AStockTransferReceptionData); });
  } catch (const EDuplicateSerials& e) {
    // The reception is rolled back; the flags stay so that the workstation can show the
    // lines to correct (InventoryDocumentOrderResetFlags clears them).
    WriteInTransaction([&] {
      for (const std::int64_t lineID : e.LineIDs()) Connection().Execute(kFlagDuplicateSerialSQL, VariantArray{lineID});
    });
    throw;
  }
}

void TPOSInventoryDocuments::InternalSaveStockTransferReception(const Variant& AStockTransferReceptionData) {
  DataSet rows = RowsOf(AStockTransferReceptionData);
  TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
  TReception(*this, movement).Run(rows);
}

}  // namespace zant
