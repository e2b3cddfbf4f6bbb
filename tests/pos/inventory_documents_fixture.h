#pragma once
// Rows and helpers of the inventory document tests. Store 83 (workstations INV1 and INV2,
// main warehouse 831, second warehouse 832) is the requester; store 84 (warehouse 841) sends
// it transfers. Items 8301 (plain, 10 on hand in 831), 8302 (serials: S-1 in 831) and 8303
// (batches: L-1 with 4 in 831); item 8301 has 20 in 841. Document types 51 to 76 with one
// default concept each (type 58's concept makes documents "Surtida", type 52's makes orders
// "Por surtir"), statuses 1, 2, 3, 5, 6 and 9 with names. Everything is removed again after
// each test, with what the operations wrote for these stores and their change queue rows.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "pos/inventory_documents.h"
#include "pos/pos_fixture.h"

namespace zant::test {

inline constexpr int kInvStore = 83;
inline constexpr int kInvSourceStore = 84;
inline constexpr int kInvWarehouse = 831;
inline constexpr int kInvOtherWarehouse = 832;
inline constexpr int kInvSourceWarehouse = 841;
inline constexpr int kPlainItem = 8301;
inline constexpr int kSerialItem = 8302;
inline constexpr int kBatchItem = 8303;
inline constexpr int kPieceUnit = 5;
inline constexpr const char* kInvWorkstation = "INV1";

//! The document types the tests use (their names are "Tipo <n>").
inline const std::vector<int>& InventoryDocumentTypes() {
  static const std::vector<int> types = {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                         63, 64, 65, 66, 69, 71, 72, 73, 74, 75, 76};
  return types;
}

inline std::vector<std::string> InventoryFixtureRows() {
  // clang-format off
  std::vector<std::string> rows = {
      "INSERT INTO [Store] ([ID], [UUID], [Number], [MainWarehouseID], [Name]) VALUES "
      "(83, 'INV-S83', '0083', 831, 'Tienda Recibe'), (84, 'INV-S84', '0084', 841, 'Tienda Envia')",
      "INSERT INTO [WorkstationLicense] ([UUID], [MainWarehouseID], [StoreID], [Workstation]) VALUES "
      "('INV-WL1', 831, 83, 'INV1'), ('INV-WL2', 831, 83, 'INV2')",
      "INSERT INTO [Warehouse] ([ID], [UUID], [StoreID], [Name]) VALUES (831, 'INV-W831', 83, 'Piso'), "
      "(832, 'INV-W832', 83, 'Bodega'), (841, 'INV-W841', 84, 'Origen')",
      "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (8301, 'INV-IT', 'AR')",
      "INSERT INTO [Item] ([ID], [UUID], [Code], [Description], [ItemTypeID], [UnitID], [NoInventory], [UseSerial], "
      "[UseBatch], [UseCustomsDeclaration], [SerialInfoOptional]) VALUES "
      "(8301, 'INV-I-8301', 'INV-PLAIN', 'Simple', 8301, 5, 0, 0, 0, 0, 0), "
      "(8302, 'INV-I-8302', 'INV-SERIAL', 'Con serie', 8301, 5, 0, 1, 0, 0, 0), "
      "(8303, 'INV-I-8303', 'INV-BATCH', 'Con lote', 8301, 5, 0, 0, 1, 0, 0)",
      "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [ItemCombinationID], "
      "[QuantityOnHand], [QuantityReserved], [AverageCost], [LastCost]) VALUES "
      "(8301, 'INV-IOH-8301', 83, 831, 8301, NULL, 10, 0, 5, 5), "
      "(8302, 'INV-IOH-8302', 83, 831, 8302, NULL, 1, 0, 50, 50), "
      "(8303, 'INV-IOH-8303', 83, 831, 8303, NULL, 4, 0, 7, 7), "
      "(8304, 'INV-IOH-8304', 83, 832, 8301, NULL, 0, 0, 0, 0), "
      "(8311, 'INV-IOH-8311', 84, 841, 8301, NULL, 20, 0, 5, 5)",
      "INSERT INTO [InventoryOnHandDetail] ([ID], [UUID], [InventoryOnHandID], [InventoryOnHandUUID], [StoreID], "
      "[Serial], [Batch], [CustomsInfo], [Quantity], [QuantityReserved]) VALUES "
      "(8302, 'INV-IOHD-S1', 8302, 'INV-IOH-8302', 83, 'S-1', '', '', 1, 0), "
      "(8303, 'INV-IOHD-L1', 8303, 'INV-IOH-8303', 83, '', 'L-1', '', 4, 0)",
      "INSERT INTO [InventoryOnHandUnitDetail] ([UUID], [InventoryOnHandUUID], [InventoryOnHandDetailUUID], [UnitID], "
      "[Quantity], [QuantityItemUnit], [StoreID]) VALUES "
      "('INV-IOHUD-8301', 'INV-IOH-8301', NULL, 5, 10, 10, 83), "
      "('INV-IOHUD-S1', 'INV-IOH-8302', 'INV-IOHD-S1', 5, 1, 1, 83), "
      "('INV-IOHUD-L1', 'INV-IOH-8303', 'INV-IOHD-L1', 5, 4, 4, 83)",
      "INSERT INTO [DocumentStatus] ([ID], [UUID], [Name]) VALUES (1, 'INV-DS1', 'Surtida'), "
      "(2, 'INV-DS2', 'Cancelada'), (3, 'INV-DS3', 'Por surtir'), (5, 'INV-DS5', 'Con diferencias'), "
      "(6, 'INV-DS6', 'Cerrada'), (9, 'INV-DS9', 'Nueva')",
  };
  // clang-format on
  for (const int type : InventoryDocumentTypes()) {
    const std::string id = std::to_string(type);
    const std::string status = type == 58 ? "1" : type == 52 ? "3" : "NULL";
    rows.push_back("INSERT INTO [DocumentType] ([ID], [UUID], [Name]) VALUES (" + id + ", 'INV-DT" + id + "', 'Tipo " +
                   id + "')");
    rows.push_back(
        "INSERT INTO [DocumentConcept] ([ID], [UUID], [DocumentTypeID], [Default], [TargetDocumentStatusID]) VALUES "
        "(83" +
        id + ", 'INV-DC" + id + "', " + id + ", 1, " + status + ")");
  }
  return rows;
}

//! Removes the fixture's rows, what the operations wrote for stores 83 and 84, and their
//! change queue rows. Children before parents; queue rows before the rows they name.
inline std::vector<std::string> InventoryCleanupStatements() {
  const std::string documents = "SELECT [UUID] FROM [InventoryDocument] WHERE [StoreID] IN (83, 84)";
  const std::string orders = "SELECT [UUID] FROM [InventoryDocumentOrder] WHERE [StoreID] IN (83, 84)";
  const std::string lines =
      "SELECT [UUID] FROM [InventoryDocumentDetail] WHERE [InventoryDocumentUUID] IN (" + documents + ")";
  const std::string orderLines =
      "SELECT [UUID] FROM [InventoryDocumentOrderDetail] WHERE "
      "[InventoryDocumentOrderUUID] IN (" +
      orders + ")";
  const std::string details = "SELECT [UUID] FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'INV-%'";
  const std::string units =
      "SELECT [UUID] FROM [InventoryOnHandUnitDetail] WHERE [StoreID] IN (83, 84) OR [UUID] LIKE 'INV-%'";
  const std::string folios = "SELECT [UUID] FROM [Folio] WHERE [StoreID] IN (83, 84)";
  std::vector<std::string> statements;
  for (const std::string& uuids : {lines, orderLines, documents, orders, details, units, folios})
    statements.push_back("DELETE FROM [Sync] WHERE [UUID] IN (" + uuids + ")");
  // clang-format off
  const std::vector<std::string> rows = {
      "DELETE FROM [InventoryDocumentDetail] WHERE [InventoryDocumentUUID] IN (" + documents + ")",
      "DELETE FROM [InventoryDocumentOrderDetail] WHERE [InventoryDocumentOrderUUID] IN (" + orders + ")",
      "DELETE FROM [InventoryDocument] WHERE [StoreID] IN (83, 84)",
      "DELETE FROM [InventoryDocumentOrder] WHERE [StoreID] IN (83, 84)",
      "DELETE FROM [InventoryOnHandUnitDetail] WHERE [StoreID] IN (83, 84) OR [UUID] LIKE 'INV-%'",
      "DELETE FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [InventoryOnHand] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [Folio] WHERE [StoreID] IN (83, 84)",
      "DELETE FROM [StoreItem] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [Item] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [ItemType] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [Warehouse] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [WorkstationLicense] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [Store] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [DocumentStatus] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [DocumentConcept] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [DocumentType] WHERE [UUID] LIKE 'INV-%'",
      "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'INV-%'",
  };
  // clang-format on
  statements.insert(statements.end(), rows.begin(), rows.end());
  return statements;
}

//! Column values of one row of a packet.
using TRow = std::map<std::string, Variant>;

class InventoryDocumentsTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    for (const std::string& statement : InventoryFixtureRows()) Cnn().Execute(statement);
  }

  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : InventoryCleanupStatements()) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  //! The subject for a workstation of store 83 (user 7).
  static TPOSInventoryDocuments Documents(const std::string& machine = kInvWorkstation) {
    return TPOSInventoryDocuments(Rid(kInvStore, machine, 7), NoCentral());
  }

  //! A packet of rows of `table`: each row has the table's columns with the new-record
  //! defaults, then the values given.
  static Variant Packet(const std::string& table, const std::vector<TRow>& rows) {
    DataSet packet = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const TRow& values : rows) {
      packet.Append();
      InitDataSetValues(packet);
      for (const auto& [column, value] : values) packet.SetValue(column, value);
      packet.Post();
    }
    return ToPacket(packet);
  }

  //! A document line of `document` in warehouse 831 (unit 5, cost 5).
  static TRow Line(const std::string& document, int line, int itemID, const std::string& itemCode, double quantity,
                   TRow more = {}) {
    TRow row = {{"UUID", document + "-L" + std::to_string(line)},
                {"InventoryDocumentUUID", document},
                {"Line", line},
                {"ItemID", itemID},
                {"ItemCode", itemCode},
                {"UnitID", kPieceUnit},
                {"WarehouseID", kInvWarehouse},
                {"Quantity", quantity},
                {"QuantityItemUnit", quantity},
                {"Cost", 5.0},
                {"Price", 10.0}};
    for (auto& [column, value] : more) row[column] = std::move(value);
    return row;
  }

  //! A document of store 83, warehouse 831.
  static TRow Document(const std::string& uuid, int typeID, TRow more = {}) {
    TRow row = {{"UUID", uuid},
                {"DocumentTypeID", typeID},
                {"StoreID", kInvStore},
                {"WarehouseID", kInvWarehouse},
                {"Workstation", kInvWorkstation},
                {"Quantity", 1.0},
                {"Amount", 10.0},
                {"ErpSendStatusID", 1}};
    for (auto& [column, value] : more) row[column] = std::move(value);
    return row;
  }

  //! Saves one document with its lines (and stock details) from workstation INV1.
  static void SaveDocument(const TRow& document, const std::vector<TRow>& lines,
                           const std::vector<TRow>& stockDetails = {}) {
    Documents().SaveInventoryDocument(Packet("InventoryDocument", {document}), Packet("InventoryDocumentDetail", lines),
                                      Variant(), Variant(), Packet("InventoryOnHandDetail", stockDetails));
  }

  static void SetGlobalOption(int id, const std::string& value) {
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
        "({0:s}, {1}, {2:s})",
        {"INV-CGO-" + std::to_string(id), id, value});
  }

  //! One cell of the row of `table` with that UUID, as text ("" for null or no row).
  static std::string Cell(const std::string& table, const std::string& uuid, const std::string& column) {
    return CellText(Cnn().ExecuteScalar("SELECT [" + column + "] FROM [" + table + "] WHERE [UUID]={0:s}", {uuid}));
  }
  //! A column of the rows a query returns, as texts.
  static std::vector<std::string> Texts(const std::string& sql, const VariantArray& values = {}) {
    DataSet rows = Cnn().SelectDataSet(sql, values);
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string text;
      for (int i = 0; i < rows.FieldCount(); ++i) text += (i ? "|" : "") + CellText(rows.Value(i));
      texts.push_back(text);
    }
    return texts;
  }
  static std::int64_t Count(const std::string& sql, const VariantArray& values = {}) {
    return Cnn().ExecuteScalar(sql, values).AsInt64();
  }

  //! "<on hand>" of the warehouse row, "<quantity>" of stock details and unit rows.
  static std::string OnHand(const std::string& uuid) { return Cell("InventoryOnHand", uuid, "QuantityOnHand"); }
  static std::string DetailQuantity(const std::string& uuid) { return Cell("InventoryOnHandDetail", uuid, "Quantity"); }
  static std::string UnitQuantity(const std::string& uuid) {
    return Cell("InventoryOnHandUnitDetail", uuid, "Quantity") + "/" +
           Cell("InventoryOnHandUnitDetail", uuid, "QuantityItemUnit");
  }

  //! Whether the change queue holds a row for this UUID.
  static bool Queued(const std::string& uuid) {
    return Count("SELECT COUNT(*) FROM [Sync] WHERE [UUID]={0:s}", {uuid}) > 0;
  }

  //! Everything an operation could write: row counts of the document, order, stock, folio
  //! and change queue tables, the stock quantities of the fixture, and the orders' statuses
  //! and flags.
  static std::vector<std::string> Everything() {
    std::vector<std::string> state;
    for (const char* table :
         {"InventoryDocument", "InventoryDocumentDetail", "InventoryDocumentOrder", "InventoryDocumentOrderDetail",
          "InventoryOnHandDetail", "InventoryOnHandUnitDetail", "Folio", "Sync"})
      state.push_back(table + std::string("=") +
                      std::to_string(Count(std::string("SELECT COUNT(*) FROM [") + table + "]")));
    for (const std::string& row : Texts("SELECT [UUID], [QuantityOnHand], [QuantityReserved], [AverageCost], "
                                        "[LastCost] FROM [InventoryOnHand] WHERE [UUID] LIKE 'INV-%' ORDER BY [UUID]"))
      state.push_back(row);
    for (const std::string& row :
         Texts("SELECT [UUID], [Quantity] FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'INV-%' ORDER BY [UUID]"))
      state.push_back(row);
    for (const std::string& row : Texts("SELECT [UUID], [Quantity], [QuantityItemUnit] FROM "
                                        "[InventoryOnHandUnitDetail] ORDER BY [UUID]"))
      state.push_back(row);
    for (const std::string& row : Texts("SELECT [UUID], [DocumentStatusID], [RecordStatusID], [LastUpdateUserID] "
                                        "FROM [InventoryDocumentOrder] ORDER BY [UUID]"))
      state.push_back(row);
    for (const std::string& row :
         Texts("SELECT [UUID], [IsDuplicateSerial] FROM [InventoryDocumentOrderDetail] ORDER BY [UUID]"))
      state.push_back(row);
    return state;
  }
};

}  // namespace zant::test
