// Inventory documents and orders as the workstation sends them, the status changes of
// orders, and the virtual stock details.

#include "pos/inventory_documents.h"

#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/util.h"
#include "pos/inventory_documents_records.h"
#include "pos/inventory_movement.h"
#include "service/write_pattern.h"

namespace zant {

using namespace inventory_documents;

namespace {

constexpr int kInvalidStatusChangeCode = 1041;
constexpr int kOrderNotFoundCode = 1045;

// Values: warehouse ID.
constexpr const char* kStoreOfWarehouseSQL = "SELECT StoreID FROM Warehouse WHERE ID={0}";
// Values: document status ID.
constexpr const char* kDocumentStatusNameSQL = "SELECT Name FROM DocumentStatus WHERE ID={0}";
// Values: order ID.
constexpr const char* kResetDuplicateSerialFlagsSQL =
    "UPDATE InventoryDocumentOrderDetail SET IsDuplicateSerial=0 WHERE InventoryDocumentOrderID={0}";

// Values: serial, batch, customs declaration of the virtual stock detail.
// clang-format off
const std::vector<std::string> kVirtualStockDetailSQL = {
    "SELECT * FROM InventoryOnHandDetail",
    "WHERE InventoryOnHandID=-1",
    "AND StoreID=0",
    "AND COALESCE(Serial,'')={0:s}",
    "AND COALESCE(Batch,'')={1:s}",
    "AND COALESCE(CustomsInfo,'')={2:s}",
};
// clang-format on

//! What a virtual stock detail takes from the packet when it is stored again.
const char* const kVirtualStockDetailRefreshed[] = {"Serial",          "SerialGroup",    "Batch",
                                                    "CustomsName",     "CustomsNumber",  "CustomsInfo",
                                                    "CustomsInfoDate", "ExpirationDate", "FabricationDate"};

//! The document line a stock detail belongs to: the first with its serial, else the first.
bool FindLineOfSerial(DataSet& lines, const std::string& serial) {
  for (lines.First(); !lines.Eof(); lines.Next())
    if (TextOf(lines, "Serial") == serial) return true;
  lines.First();
  return !lines.Eof();
}

//! The type of the document that `line` belongs to (the first document when none is named).
int DocumentTypeOfLine(DataSet& documents, const DataSet& line) {
  const int uuidField = line.FindField("InventoryDocumentUUID");
  const std::string uuid = uuidField >= 0 ? line.Value(uuidField).AsString() : std::string();
  for (documents.First(); !documents.Eof(); documents.Next())
    if (TextOf(documents, "UUID") == uuid) return IntOf(documents, "DocumentTypeID");
  documents.First();
  return documents.Eof() ? 0 : IntOf(documents, "DocumentTypeID");
}

//! The steps of one save, on the request's connection and identity.
class TInventoryDocumentSave {
 public:
  TInventoryDocumentSave(const TRequestInfo& request, TPOSInventoryMovement& movement)
      : request_(request), connection_(request.Connection()), movement_(movement) {}

  //! New stock details, each with an empty unit row in the unit of its document line.
  void SaveStockDetails(DataSet& details, DataSet& lines) {
    for (details.First(); !details.Eof(); details.Next()) {
      InsertAndQueue(connection_, kInventoryOnHandDetailTable, details);
      DataSet unit = NewRecord(connection_, kInventoryOnHandUnitDetailTable, request_.UserID());
      unit.SetValue("InventoryOnHandID", details.Value("InventoryOnHandID"));
      unit.SetValue("InventoryOnHandUUID", details.Value("InventoryOnHandUUID"));
      unit.SetValue("InventoryOnHandDetailID", details.Value("ID"));
      unit.SetValue("InventoryOnHandDetailUUID", details.Value("UUID"));
      unit.SetValue("StoreID", request_.StoreID());
      if (FindLineOfSerial(lines, TextOf(details, "Serial"))) unit.SetValue("UnitID", lines.Value("UnitID"));
      unit.SetValue("Quantity", 0);
      unit.SetValue("QuantityItemUnit", 0);
      InsertAndQueue(connection_, kInventoryOnHandUnitDetailTable, unit);
    }
  }

  //! Folio, concept and status of each document, then the row.
  void SaveDocuments(DataSet& documents) {
    for (documents.First(); !documents.Eof(); documents.Next()) {
      Number(documents, /*deriveStatus=*/true);
      InsertAndQueue(connection_, kInventoryDocumentTable, documents);
    }
  }

  //! Each line is checked, stored and applied before the next one is looked at.
  void SaveLines(DataSet& lines, DataSet& documents) {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      CheckEntryCost(lines, DocumentTypeOfLine(documents, lines));
      InsertAndQueue(connection_, kInventoryDocumentDetailTable, lines);
      movement_.ApplyInventoryMovement(lines, false);
    }
  }

  //! The first order of the packet, between the stores of its two warehouses, and its lines.
  void SaveOrder(DataSet& orders, DataSet& orderLines, bool keepStatus) {
    orders.First();
    if (orders.Eof()) return;
    const Variant storeID = StoreOfWarehouse(orders.Value("WarehouseID"));
    const Variant targetStoreID = StoreOfWarehouse(orders.Value("TargetWarehouseID"));
    orders.SetValue("StoreID", storeID);
    orders.SetValue("TargetStoreID", targetStoreID);
    Number(orders, !keepStatus);
    InsertAndQueue(connection_, kInventoryDocumentOrderTable, orders);
    for (orderLines.First(); !orderLines.Eof(); orderLines.Next()) {
      orderLines.SetValue("StoreID", storeID);
      orderLines.SetValue("TargetStoreID", targetStoreID);
      InsertAndQueue(connection_, kInventoryDocumentOrderDetailTable, orderLines);
      movement_.ApplyInventoryMovement(orderLines, false);
    }
  }

 private:
  //! The folio of the row's type; the type's concept when it has none; the concept's
  //! status (the row's own when the concept names none) when `deriveStatus`.
  void Number(DataSet& row, bool deriveStatus) {
    const int typeID = IntOf(row, "DocumentTypeID");
    row.SetValue("Folio", connection_.GetFolio(request_.StoreID(), request_.Machine(), typeID));
    if (IntOf(row, "DocumentConceptID") == 0)
      row.SetValue("DocumentConceptID", connection_.GetDocumentConceptID(typeID));
    if (deriveStatus)
      row.SetValue("DocumentStatusID",
                   connection_.GetDocumentStatusID(IntOf(row, "DocumentConceptID"), IntOf(row, "DocumentStatusID")));
  }

  Variant StoreOfWarehouse(const Variant& warehouseID) {
    return connection_.ExecuteScalar(kStoreOfWarehouseSQL, {TUtil::VarToInt(warehouseID)});
  }

  const TRequestInfo& request_;
  TDataBaseConnection& connection_;
  TPOSInventoryMovement& movement_;
};

}  // namespace

// ---- saving ------------------------------------------------------------------------------------

void TPOSInventoryDocuments::SaveInventoryDocument(const Variant& AInventoryDocumentData,
                                                   const Variant& AInventoryDocumentDetailData,
                                                   const Variant& AInventoryDocumentOrderData,
                                                   const Variant& AInventoryDocumentOrderDetailData,
                                                   const Variant& AInventoryOnHandDetailData) {
  WriteInTransaction([&] {
    InternalSaveInventoryDocument(AInventoryDocumentData, AInventoryDocumentDetailData, AInventoryDocumentOrderData,
                                  AInventoryDocumentOrderDetailData, AInventoryOnHandDetailData, false);
  });
}

void TPOSInventoryDocuments::InternalSaveInventoryDocument(const Variant& AInventoryDocumentData,
                                                           const Variant& AInventoryDocumentDetailData,
                                                           const Variant& AInventoryDocumentOrderData,
                                                           const Variant& AInventoryDocumentOrderDetailData,
                                                           const Variant& AInventoryOnHandDetailData,
                                                           bool AKeepStatus) {
  DataSet documents = RowsOf(AInventoryDocumentData);
  DataSet lines = RowsOf(AInventoryDocumentDetailData);
  DataSet orders = RowsOf(AInventoryDocumentOrderData);
  DataSet orderLines = RowsOf(AInventoryDocumentOrderDetailData);
  DataSet stockDetails = RowsOf(AInventoryOnHandDetailData);

  TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
  TInventoryDocumentSave save(*this, movement);
  save.SaveStockDetails(stockDetails, lines);
  save.SaveDocuments(documents);
  save.SaveLines(lines, documents);
  save.SaveOrder(orders, orderLines, AKeepStatus);
}

// ---- order statuses ------------------------------------------------------------------------------

void TPOSInventoryDocuments::ValidateInventoryDocumentOrderStatus(int ACurrentDocumentStatusID,
                                                                  int ANewDocumentStatusID) {
  bool allowed = true;
  switch (ANewDocumentStatusID) {
    case 1:
      allowed = ACurrentDocumentStatusID == 3 || ACurrentDocumentStatusID == 9;
      break;
    case 2:
    case 3:
      allowed = ACurrentDocumentStatusID == 9;
      break;
  }
  if (allowed) return;
  const auto name = [&](int statusID) {
    return Variant(Connection().ExecuteScalar(kDocumentStatusNameSQL, {statusID}).AsString());
  };
  throw EBusinessRuleException(kInvalidStatusChangeCode, {name(ACurrentDocumentStatusID), name(ANewDocumentStatusID)});
}

namespace {

//! The order of that UUID with its cursor on it; 1045 (with the UUID) when there is none.
DataSet StoredOrder(TDataBaseConnection& connection, const std::string& uuid) {
  DataSet order = RowByUUID(connection, kInventoryDocumentOrderTable, uuid);
  if (order.Eof()) throw EBusinessRuleException(kOrderNotFoundCode, {uuid});
  return order;
}

//! Gives the stored order its new status, stamped by the user, and queues it.
void ChangeOrderStatus(TDataBaseConnection& connection, DataSet& order, int statusID, int userID) {
  Stamp(order, userID);
  order.SetValue("DocumentStatusID", statusID);
  UpdateAndQueue(connection, kInventoryDocumentOrderTable, order);
}

}  // namespace

void TPOSInventoryDocuments::SaveInventoryDocumentOrderSupply(int ANewDocumentStatusID,
                                                              const Variant& AInventoryDocumentData,
                                                              const Variant& AInventoryDocumentDetailData,
                                                              const Variant& AInventoryDocumentOrderData,
                                                              const Variant& AInventoryDocumentOrderDetailData) {
  WriteInTransaction([&] {
    InternalSaveInventoryDocument(AInventoryDocumentData, AInventoryDocumentDetailData, AInventoryDocumentOrderData,
                                  AInventoryDocumentOrderDetailData, Variant(), true);
    // The order supplied is the one the new order (or, without one, the document) comes from.
    const DataSet documents = RowsOf(AInventoryDocumentData);
    const DataSet orders = RowsOf(AInventoryDocumentOrderData);
    std::string originUUID = documents.Eof() ? std::string() : TextOf(documents, "OriginInventoryDocumentOrderUUID");
    int currentStatusID = 0;
    if (!orders.Eof()) {
      originUUID = TextOf(orders, "OriginInventoryDocumentOrderUUID");
      currentStatusID = IntOf(orders, "DocumentStatusID");
    }
    ValidateInventoryDocumentOrderStatus(currentStatusID, ANewDocumentStatusID);
    DataSet origin = StoredOrder(Connection(), originUUID);
    ChangeOrderStatus(Connection(), origin, ANewDocumentStatusID, UserID());
  });
}

void TPOSInventoryDocuments::CancelInventoryDocumentOrderToSupply(const std::string& AInventoryDocumentOrderUUID) {
  WriteInTransaction([&] {
    DataSet order = StoredOrder(Connection(), AInventoryDocumentOrderUUID);
    ValidateInventoryDocumentOrderStatus(IntOf(order, "DocumentStatusID"), kOrderCancelled);
    ChangeOrderStatus(Connection(), order, kOrderCancelled, UserID());
  });
}

void TPOSInventoryDocuments::InventoryDocumentOrderResetFlags(int AInventoryDocumentOrderID) {
  TWriteLock lock(Connection());
  Connection().Execute(kResetDuplicateSerialFlagsSQL, VariantArray{AInventoryDocumentOrderID});
}

// ---- virtual stock details ------------------------------------------------------------------------

void TPOSInventoryDocuments::SaveVirtualInventoryOnHandDetail(Variant& AInventoryOnHandDetailData) {
  TWriteLock lock(Connection());
  TDataBaseConnection& connection = Connection();
  DataSet sent = RowsOf(AInventoryOnHandDetailData);
  if (sent.Eof()) return;
  DataSet stored = connection.SelectDataSet(
      kVirtualStockDetailSQL, {TextOf(sent, "Serial"), TextOf(sent, "Batch"), TextOf(sent, "CustomsInfo")});
  stored.First();
  if (stored.Eof()) {
    connection.Insert(kInventoryOnHandDetailTable, sent);
    stored = sent;
  } else {
    Stamp(stored, UserID());
    for (const char* column : kVirtualStockDetailRefreshed)
      if (sent.FindField(column) >= 0 && stored.FindField(column) >= 0) stored.SetValue(column, sent.Value(column));
    stored.Post();
    connection.Update(kInventoryOnHandDetailTable, stored);
  }
  AInventoryOnHandDetailData = connection.GetByUUID(kInventoryOnHandDetailTable, TextOf(stored, "UUID"));
}

}  // namespace zant
