// Inventory documents across real processes: two store services, each on a database of its
// own (SQLite files, or two fresh MariaDB databases), and the central server simulator that
// carries a transfer from one to the other. Store 1 is the simulator's demo store (warehouse
// 1); store 2 (warehouse 3, workstations CAJA21 and CAJA22) gets its catalogue from the
// simulator too. Everything reaches the stores by their own synchronization.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "common/util.h"
#include "e2e/store_and_central.h"
#include "support/mysql_test_database.h"
#include "support/wait_until.h"

namespace zant::test {
namespace {

// Runs a stock transfer from store 1 to store 2 through the central server simulator. It then
// covers a reception with differences, an adjustment with serials and batches and its void, and
// two workstations receiving the same transfer at once. Each store's database is checked only
// through that store's own RPC methods. TTwoStores first seeds the simulator's rows and
// publications, then starts store 1 through StoreAndCentral and store 2 as a second process, and
// waits until both packet lists are empty. The fixture keeps one TTwoStores per parameter in a
// static map, so tests of the same kind share stores that earlier tests already changed; tests
// therefore read stock at their start instead of assuming fixed values.
constexpr int kStore1 = 1;
constexpr int kStore2 = 2;
constexpr int kWarehouse1 = 1;
constexpr int kWarehouse2 = 3;
// These are the IDs of the two items inserted in kCentralRows, 901 with UseSerial=1 and 902 with
// UseBatch=1; the adjustment test's stock query lists them by number.
constexpr int kSerialItem = 901;
constexpr int kBatchItem = 902;
// The same token is registered with the simulator in PrepareCentral and put into store 2's
// settings.
constexpr const char* kStore2Token = "e2e-store2-token-91c3";

// The central server's rows for the scenario, beyond the demo data set: the inventory
// document types with a default concept each, the order statuses, store 2 with its
// warehouse, workstations and stock of items 1 and 2 (5 each), and for store 1 a serial item
// (serial S-1 in stock) and a batch item (4 units of batch L-1).
// clang-format off
const std::vector<std::string> kCentralRows = {
    "INSERT INTO DocumentStatus (ID, UUID, Name) VALUES (5, 'E2E-DS5', 'Con diferencias'), "
    "(6, 'E2E-DS6', 'Cerrada'), (9, 'E2E-DS9', 'Nueva')",
    "INSERT INTO Store (ID, UUID, Number, Name, MainWarehouseID, UseStoreItem, PriceListID) VALUES "
    "(2, 'E2E-S2', '0002', 'Tienda Dos', 3, 0, 1)",
    "INSERT INTO Warehouse (ID, UUID, StoreID, Name) VALUES (3, 'E2E-W3', 2, 'Piso tienda dos')",
    "INSERT INTO WorkstationLicense (UUID, MainWarehouseID, StoreID, Workstation) VALUES "
    "('E2E-WL21', 3, 2, 'CAJA21'), ('E2E-WL22', 3, 2, 'CAJA22')",
    "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, QuantityOnHand, "
    "QuantityReserved, AverageCost, LastCost) VALUES (90001, 'E2E-IOH-2-1', 2, 3, 1, 0, 5, 0, 10, 10), "
    "(90002, 'E2E-IOH-2-2', 2, 3, 2, 0, 5, 0, 10, 10)",
    "INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, SaleUnitID, NoInventory, UseSerial, UseBatch, "
    "UseCustomsDeclaration, SerialInfoOptional, UseCombination, ToSale, ItemStatusID, Price) VALUES "
    "(901, 'E2E-I901', 'SER001', 'Telefono', 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 100), "
    "(902, 'E2E-I902', 'LOT001', 'Medicina', 1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 20)",
    "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, QuantityOnHand, "
    "QuantityReserved, AverageCost, LastCost) VALUES (90011, 'E2E-IOH-901', 1, 1, 901, 0, 1, 0, 80, 80), "
    "(90012, 'E2E-IOH-902', 1, 1, 902, 0, 4, 0, 9, 9)",
    "INSERT INTO InventoryOnHandDetail (ID, UUID, InventoryOnHandID, InventoryOnHandUUID, StoreID, Serial, Batch, "
    "CustomsInfo, Quantity, QuantityReserved) VALUES (90011, 'E2E-IOHD-S1', 90011, 'E2E-IOH-901', 1, 'S-1', '', '', "
    "1, 0), (90012, 'E2E-IOHD-L1', 90012, 'E2E-IOH-902', 1, '', 'L-1', '', 4, 0)",
    "INSERT INTO InventoryOnHandUnitDetail (UUID, InventoryOnHandUUID, InventoryOnHandDetailUUID, UnitID, Quantity, "
    "QuantityItemUnit, StoreID) VALUES ('E2E-IOHUD-S1', 'E2E-IOH-901', 'E2E-IOHD-S1', 1, 1, 1, 1), "
    "('E2E-IOHUD-L1', 'E2E-IOH-902', 'E2E-IOHD-L1', 1, 4, 4, 1)",
};
// clang-format on

const int kInventoryDocumentTypes[] = {52, 55, 56, 57, 58, 63, 64, 66, 75, 76};

//! What each store gets published, table and filter.
const std::vector<std::pair<std::string, std::string>> kStore1Packets = {
    {"DocumentType", "ID>=50"},
    {"DocumentStatus", "ID>=5"},
    {"DocumentConcept", "ID>=1000"},
    {"Warehouse", "ID=3"},
    {"Item", "ID>900"},
    {"InventoryOnHand", "ID>90010"},
    {"InventoryOnHandDetail", "UUID LIKE 'E2E-%'"},
    {"InventoryOnHandUnitDetail", "UUID LIKE 'E2E-%'"},
};
// Store 2 is given configuration, units, types, statuses, concepts, item types, warehouses and
// stores with an empty filter string. Workstation licences and stock are narrowed to store 2, and
// items to IDs 1 and 2, matching the stock rows 90001 and 90002 inserted for it.
const std::vector<std::pair<std::string, std::string>> kStore2Packets = {
    {"ConfigurationGlobalOption", ""},
    {"Unit", ""},
    {"DocumentType", ""},
    {"DocumentStatus", ""},
    {"DocumentConcept", ""},
    {"ItemType", ""},
    {"Warehouse", ""},
    {"Store", ""},
    {"WorkstationLicense", "StoreID=2"},
    {"Item", "ID IN (1, 2)"},
    {"InventoryOnHand", "StoreID=2"},
};

//! A store service's answer; its business-rule error, when it raised one.
struct TAnswer {
  // Error is set when the call failed; Result holds the payload otherwise.
  RpcAnswer Rpc;
  // Successful answers give nullopt; error text goes to FromTransportText, and callers treat an
  // empty result as "not refused with a business-rule error".
  std::optional<EBusinessRuleException> Refusal() const {
    return Rpc.Error ? EBusinessRuleException::FromTransportText(*Rpc.Error) : std::nullopt;
  }
};

//! One call to a store service, on a fresh connection.
TAnswer Call(const ServiceProcess& store, const std::string& method, const boost::json::array& params) {
  // Each call opens its own client with a 60-second timeout, so the concurrent reception test's
  // two threads never share a connection.
  RpcClient client(store.Port(), std::chrono::seconds(60));
  const std::optional<RpcAnswer> answer = client.Call(method, params);
  // A missing answer (transport failure) throws instead of being returned, so it aborts the test
  // rather than being counted as a refusal.
  if (!answer) throw std::runtime_error(method + ": no answer");
  return {*answer};
}

//! The two stores and the central server of one database kind.
class TTwoStores {
 public:
  // With MariaDB, both databases are created before any process starts; with SQLite the optionals
  // stay empty and both stores get an empty store section. PrepareCentral runs after the simulator
  // exists but before either store starts, so rows and publications are in place before the stores
  // begin synchronizing.
  explicit TTwoStores(bool mariaDB) {
    if (mariaDB) {
      database1_.emplace();
      database2_.emplace();
    }
    StoreAndCentralOptions options;
    options.StoreSection = database1_ ? database1_->IniSectionBody() : std::string();
    pair_ = std::make_unique<StoreAndCentral>(options);
    PrepareCentral();
    pair_->StartStore(true);
    // Store 2 copies store 1's settings and changes only its store ID, access token and database
    // section.
    ServiceSettings settings = pair_->Store().Settings();
    settings.StoreID = kStore2;
    settings.AccessToken = kStore2Token;
    settings.StoreSection = database2_ ? database2_->IniSectionBody() : std::string();
    store2_ = std::make_unique<ServiceProcess>(
        settings, "[Config Service]\nPort=0\nName=ZantE2E2\nDisplayName=Zant E2E 2\nDescription=Zant e2e store 2\n");
    store2_->Start(true);
    // A timeout is recorded rather than thrown; SetUp asserts on it. Because of &&, store 2 is not
    // waited for when store 1 already timed out.
    synced_ = WaitForPackets(kStore1) && WaitForPackets(kStore2);
  }

  bool Synced() const { return synced_; }
  StoreAndCentral& Pair() { return *pair_; }
  // Any ID other than kStore1 selects store 2.
  ServiceProcess& Store(int storeID) { return storeID == kStore1 ? pair_->Store() : *store2_; }
  Variant Admin(const std::string& method, const VariantArray& params) { return pair_->Admin(method, params); }

  //! Whether the store has applied (and dropped) every packet published for it.
  bool WaitForPackets(int storeID) {
    // Polls every 250 ms for up to 120 s; false means the store still had packets waiting when
    // time ran out.
    return WaitUntil([&] { return FromPacket(Admin("SIM_GetPacketList", {Variant(storeID)})).RowCount() == 0; },
                     std::chrono::seconds(120), std::chrono::milliseconds(250));
  }
  //! Whether the central server has received `uuid` of `table` from the store.
  bool WaitForUpload(int storeID, const std::string& table, const std::string& uuid) {
    return WaitUntil(
        [&] {
          // Uploads are read with column 0 as the table and column 1 as the UUID, scanned in full
          // on every poll.
          const DataSet uploads = FromPacket(Admin("SIM_GetUploads", {Variant(storeID)}));
          for (std::size_t i = 0; i < uploads.RowCount(); ++i)
            if (uploads.Row(i)[0].AsString() == table && uploads.Row(i)[1].AsString() == uuid) return true;
          return false;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(250));
  }

  //! The rows of a query on the store's own database (through its service).
  std::vector<std::string> Query(int storeID, const std::string& sql) {
    // The query runs inside the store's service under the request ID of that store's first
    // workstation, so it sees the store's own database, not the central one.
    const TAnswer answer = Call(Store(storeID), "GL_OpenQuery", {RidJson(storeID, Machine(storeID)), sql, false});
    if (answer.Rpc.Error) throw std::runtime_error(*answer.Rpc.Error + " in: " + sql);
    std::vector<std::string> rows;
    for (const auto& row : Rows(answer.Rpc.Result)) {
      std::string text;
      for (const auto& cell : row.as_array())
        text += (text.empty() ? "" : "|") + (cell.is_string() ? std::string(cell.as_string())
                                             : cell.is_null() ? std::string()
                                                              : FormatGeneralNumber(cell.to_number<double>()));
      rows.push_back(text);
    }
    return rows;
  }
  std::string Value(int storeID, const std::string& sql) {
    const std::vector<std::string> rows = Query(storeID, sql);
    // Only the first row is kept; no rows gives an empty string, which OnHand's std::stod would
    // throw on.
    return rows.empty() ? std::string() : rows[0];
  }

  //! Stock on hand of an item in the store's warehouse.
  double OnHand(int storeID, int itemID) {
    // The warehouse follows the store: 1 for store 1, 3 for store 2.
    return std::stod(Value(storeID, "SELECT QuantityOnHand FROM InventoryOnHand WHERE WarehouseID=" +
                                        std::to_string(storeID == kStore1 ? kWarehouse1 : kWarehouse2) +
                                        " AND ItemID=" + std::to_string(itemID)));
  }

  //! What an inventory operation of the store could write: row counts, stock and folio
  //! sums, order statuses.
  std::string Everything(int storeID) {
    // Gives one row of eleven aggregates joined by '|'. Refused compares this string before and
    // after a call, so any new document or order row, stock or detail quantity change, folio
    // increment or order status change shows up as a difference.
    return Value(storeID,
                 "SELECT (SELECT COUNT(*) FROM InventoryDocument), (SELECT COUNT(*) FROM InventoryDocumentDetail), "
                 "(SELECT COUNT(*) FROM InventoryDocumentOrder), (SELECT COUNT(*) FROM InventoryDocumentOrderDetail), "
                 "(SELECT COUNT(*) FROM InventoryOnHandDetail), (SELECT COUNT(*) FROM InventoryOnHandUnitDetail), "
                 "(SELECT SUM(QuantityOnHand) FROM InventoryOnHand), (SELECT SUM(Quantity) FROM "
                 "InventoryOnHandDetail), (SELECT SUM(Quantity) FROM InventoryOnHandUnitDetail), (SELECT SUM(Number) "
                 "FROM Folio), (SELECT SUM(DocumentStatusID) FROM InventoryDocumentOrder)");
  }

  //! A packet of rows of a table of the store, shaped as its own table (as a workstation
  //! builds it): each row with the new-record defaults, then the values given.
  boost::json::value Packet(int storeID, const std::string& table,
                            const std::vector<std::map<std::string, Variant>>& rows) {
    // The empty packet takes its columns from the store's own schema. InitDataSetValues fills each
    // appended row with new-record defaults before the given values overwrite single columns.
    const TAnswer schema = Call(Store(storeID), "GL_GetTableSchema", {RidJson(storeID, Machine(storeID)), table});
    if (schema.Rpc.Error) throw std::runtime_error(*schema.Rpc.Error);
    DataSet packet = PacketFromJson(schema.Rpc.Result);
    for (const auto& values : rows) {
      packet.Append();
      InitDataSetValues(packet);
      for (const auto& [column, value] : values) packet.SetValue(column, value);
      packet.Post();
    }
    return PacketToJson(packet);
  }

  // Every helper uses the first workstation of each store; only the concurrent reception test
  // names CAJA22 directly.
  static std::string Machine(int storeID) { return storeID == kStore1 ? "CAJA01" : "CAJA21"; }

 private:
  // Store 2 is added to the simulator first. All rows are then inserted, and publishing comes
  // last, so each publication covers the rows inserted above.
  void PrepareCentral() {
    Admin("SIM_AddStore", {Variant(kStore2), Variant(kStore2Token)});
    const auto execute = [&](const std::string& sql) { Admin("SIM_Execute", {Variant(sql)}); };
    for (const std::string& sql : kCentralRows) execute(sql);
    // Each type gets a concept with ID 1000+type marked as default. For example, type 55 gets
    // concept 1055 with UUID 'E2E-DC55', which the ID>=1000 filter in kStore1Packets publishes to
    // store 1.
    for (const int type : kInventoryDocumentTypes) {
      const std::string id = std::to_string(type);
      execute("INSERT INTO DocumentType (ID, UUID, Name, VoidDocumentTypeID) VALUES (" + id + ", 'E2E-DT" + id +
              "', 'Tipo " + id + "', 0)");
      execute("INSERT INTO DocumentConcept (ID, UUID, DocumentTypeID, [Default]) VALUES (" +
              std::to_string(1000 + type) + ", 'E2E-DC" + id + "', " + id + ", 1)");
    }
    for (const auto& [table, filter] : kStore1Packets)
      Admin("SIM_PublishTable", {Variant(kStore1), Variant(table), Variant(filter)});
    for (const auto& [table, filter] : kStore2Packets)
      Admin("SIM_PublishTable", {Variant(kStore2), Variant(table), Variant(filter)});
  }

  // The databases are declared before the processes, so they are destroyed after store 2 and the
  // StoreAndCentral pair have been torn down.
  std::optional<MySqlTestDatabase> database1_, database2_;
  std::unique_ptr<StoreAndCentral> pair_;
  std::unique_ptr<ServiceProcess> store2_;
  bool synced_ = false;
};

//! Parameter: "SQLite" or "MariaDB". The two stores of a kind are started once for the
//! tests of that kind; each test makes documents of its own.
class InventoryTransferE2ETest : public ::testing::TestWithParam<std::string> {
 protected:
  // MariaDB tests are skipped without a server. The first test of a kind builds its stores and
  // later ones reuse them; because the sync assertion runs on every SetUp, a failed first sync
  // fails every test of that kind, each with both stores' error logs.
  void SetUp() override {
    if (GetParam() == "MariaDB" && !MySqlTestServer()) GTEST_SKIP() << kNoMySqlServer;
    auto& stores = scenarios_[GetParam()];
    if (!stores) stores = std::make_unique<TTwoStores>(GetParam() == "MariaDB");
    stores_ = stores.get();
    ASSERT_TRUE(stores_->Synced()) << "the stores did not apply their packets:\n"
                                   << stores_->Store(kStore1).Log("ERROR") << stores_->Store(kStore2).Log("ERROR");
  }
  // Clearing the map destroys both scenarios, and with them their processes and databases, once
  // the suite ends.
  static void TearDownTestSuite() { scenarios_.clear(); }

  TTwoStores& Stores() { return *stores_; }

  //! A call that must succeed.
  boost::json::value Ok(int storeID, const std::string& method, boost::json::array params) {
    // EXPECT rather than ASSERT lets the test go on; on error the returned Result is whatever the
    // failed answer carried.
    const TAnswer answer = Call(Stores().Store(storeID), method, params);
    EXPECT_FALSE(answer.Rpc.Error) << method << ": " << answer.Rpc.Error.value_or("");
    return answer.Rpc.Result;
  }
  //! The code of the business-rule error a call must raise; the store writes nothing.
  int Refused(int storeID, const std::string& method, boost::json::array params) {
    // The snapshot is taken right before the call and compared right after, so only this call's
    // writes can change it.
    const std::string before = Stores().Everything(storeID);
    const TAnswer answer = Call(Stores().Store(storeID), method, params);
    EXPECT_EQ(Stores().Everything(storeID), before) << method << " wrote something";
    const std::optional<EBusinessRuleException> refusal = answer.Refusal();
    if (!refusal) {
      // 0 is returned so the caller's EXPECT_EQ against a real code fails as well.
      ADD_FAILURE() << method << " was not refused with a business-rule error: " << answer.Rpc.Error.value_or("ok");
      return 0;
    }
    return refusal->Code();
  }

  // This is the request ID of the store's first workstation, as a JSON value for call parameters.
  boost::json::value Rid(int storeID) { return RidJson(storeID, TTwoStores::Machine(storeID)); }

  //! Store 1 sends 3 units of item 1 and 2 of item 2 to store 2 (a transfer document and
  //! its order); the central server carries the order to store 2. Returns the order's and
  //! the document's UUIDs.
  std::pair<std::string, std::string> SendTransfer() {
    // Fresh UUIDs on each call let several tests send transfers into the same shared stores.
    const std::string order = TUtil::NewUUID(), document = TUtil::NewUUID();
    // The owner column differs between document lines and order lines, so its name is passed in.
    // Item 1 gets code A00001 and any other item A00002.
    const auto line = [&](const std::string& owner, const char* key, int n, int item, double quantity) {
      return std::map<std::string, Variant>{{"UUID", TUtil::NewUUID()},
                                            {key, owner},
                                            {"Line", n},
                                            {"ItemID", item},
                                            {"ItemCode", item == 1 ? "A00001" : "A00002"},
                                            {"UnitID", 1},
                                            {"WarehouseID", kWarehouse1},
                                            {"Quantity", quantity},
                                            {"QuantityItemUnit", quantity},
                                            {"Cost", 10.0},
                                            {"Price", 30.0}};
    };
    // Packets go in a fixed order: request ID, document, its lines, order, order lines, and a last
    // slot left null here (the adjustment test uses it for on-hand details). The document's
    // quantities are negative (-3 and -2, total -5) as stock leaving store 1. The order's are
    // positive, with amount 150 = 5 units × price 30, and the document points to the order through
    // OriginInventoryDocumentOrderUUID.
    Ok(kStore1, "POS_SaveInventoryDocument",
       {Rid(kStore1),
        Stores().Packet(kStore1, "InventoryDocument",
                        {{{"UUID", document},
                          {"DocumentTypeID", 55},
                          {"StoreID", kStore1},
                          {"TargetStoreID", kStore2},
                          {"WarehouseID", kWarehouse1},
                          {"TargetWarehouseID", kWarehouse2},
                          {"Workstation", "CAJA01"},
                          {"Quantity", -5.0},
                          {"OriginInventoryDocumentOrderUUID", order}}}),
        Stores().Packet(
            kStore1, "InventoryDocumentDetail",
            {line(document, "InventoryDocumentUUID", 1, 1, -3), line(document, "InventoryDocumentUUID", 2, 2, -2)}),
        Stores().Packet(kStore1, "InventoryDocumentOrder",
                        {{{"UUID", order},
                          {"DocumentTypeID", 52},
                          {"WarehouseID", kWarehouse1},
                          {"TargetWarehouseID", kWarehouse2},
                          {"Workstation", "CAJA01"},
                          {"CurrencyID", 1},
                          {"Quantity", 5.0},
                          {"Amount", 150.0}}}),
        Stores().Packet(
            kStore1, "InventoryDocumentOrderDetail",
            {line(order, "InventoryDocumentOrderUUID", 1, 1, 3), line(order, "InventoryDocumentOrderUUID", 2, 2, 2)}),
        nullptr});
    EXPECT_TRUE(Stores().WaitForUpload(kStore1, "InventoryDocumentOrder", order)) << "store 1 did not send the order";
    for (const char* table : {"InventoryDocumentOrderDetail", "InventoryDocument"}) {
      const std::string uuid = table == std::string("InventoryDocument")
                                   ? document
                                   : Stores().Value(kStore1,
                                                    "SELECT UUID FROM InventoryDocumentOrderDetail WHERE "
                                                    "InventoryDocumentOrderUUID='" +
                                                        order + "' AND Line=2");
      EXPECT_TRUE(Stores().WaitForUpload(kStore1, table, uuid)) << table;
    }
    // The order is forwarded only after the uploads above, and the wait that follows makes sure
    // store 2 has applied it before the caller reads it there.
    Stores().Admin("SIM_ForwardTransfer", {Variant(order)});
    EXPECT_TRUE(Stores().WaitForPackets(kStore2)) << "store 2 did not take the order";
    return {order, document};
  }

  //! The reception packet of the order at store 2: line 1 arrived with `arrived1` units,
  //! line 2 with `arrived2`.
  boost::json::value ReceptionPacket(const std::string& order, double arrived1, double arrived2) {
    const std::vector<std::string> lines =
        Stores().Query(kStore2,
                       "SELECT IDOD.InventoryDocumentOrderID, IDOD.ID, IDOD.Line, IDOD.Quantity FROM "
                       "InventoryDocumentOrderDetail IDOD WHERE IDOD.InventoryDocumentOrderUUID='" +
                           order + "' ORDER BY IDOD.Line");
    EXPECT_EQ(lines.size(), 2u);
    const auto field = [](const char* name, FieldKind kind) { return FieldDef{name, kind, 100}; };
    // Every field is declared with size 100, including the numeric ones.
    DataSet packet({field("InventoryDocumentOrderID", FieldKind::Integer),
                    field("WorkStationLicenseID", FieldKind::Integer),
                    field("InventoryDocumentOrderDetailID", FieldKind::Integer), field("Line", FieldKind::Integer),
                    field("Quantity", FieldKind::Float), field("QuantityRequired", FieldKind::Float),
                    field("QuantityItemUnit", FieldKind::Float), field("QuantityItemUnitRequired", FieldKind::Float),
                    field("Serial", FieldKind::String), field("Batch", FieldKind::String),
                    field("CustomsInfo", FieldKind::String), field("AuthorizationUserID", FieldKind::Integer)});
    const double arrived[] = {arrived1, arrived2};
    // At most two rows are built; with fewer lines the size check above fails, but the packet
    // still holds the lines found.
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
      const std::vector<std::string> cells = Split(lines[i], '|');
      const double ordered = std::stod(cells[3]);
      // Each row holds the order ID, licence ID 1, the line's detail ID, the line number, and the
      // ordered quantity in Quantity and QuantityItemUnit with the arrived count in both Required
      // fields. Serial, batch and customs are empty and the authorization user is 0. For example,
      // ReceptionPacket(order, 4, 1) on lines of 3 and 2 gives (…,3,4,3,4,…) and (…,2,1,2,1,…),
      // each marked Inserted.
      packet.AppendRow({std::stoi(cells[0]), 1, std::stoi(cells[1]), std::stoi(cells[2]), ordered, arrived[i], ordered,
                        arrived[i], "", "", "", 0},
                       UpdateStatus::Inserted);
    }
    return PacketToJson(packet);
  }

  // This map is shared by every test of the suite and keyed by the parameter string.
  static inline std::map<std::string, std::unique_ptr<TTwoStores>> scenarios_;
  TTwoStores* stores_ = nullptr;
};

TEST_P(InventoryTransferE2ETest, ATransferTravelsThroughTheCentralServerAndArrivesWithADifference) {
  const int driver = GetParam() == "MariaDB" ? 2 : 4;  // drMySQL, drSQLite
  // Both stores must report the expected driver, so a store that fell back to another database
  // would fail here instead of testing the wrong kind.
  for (const int store : {kStore1, kStore2})
    ASSERT_EQ(Ok(store, "GL_GetDriverConnection", {Rid(store), false}).to_number<int>(), driver) << "store " << store;
  // Starting stock is read first, because earlier tests of the same kind may already have moved
  // stock in these shared stores.
  const double sent1 = Stores().OnHand(kStore1, 1), sent2 = Stores().OnHand(kStore1, 2);
  const double kept1 = Stores().OnHand(kStore2, 1), kept2 = Stores().OnHand(kStore2, 2);
  const auto [order, document] = SendTransfer();
  // Store 1's stock drops when the transfer is saved, before store 2 has received anything.
  EXPECT_EQ(Stores().OnHand(kStore1, 1), sent1 - 3);
  EXPECT_EQ(Stores().OnHand(kStore1, 2), sent2 - 2);

  // Store 2 looks for it on the central server (the locking read, recorded there), then
  // counts 4 units of item 1 (one more than sent) and 1 of item 2 (one less).
  const boost::json::value remote = Ok(kStore2, "POS_GetInventoryDocumentOrdersEx",
                                       {Rid(kStore2), "InventoryDocumentOrder.UUID='" + order + "'", true});
  // Exactly one order must match the filter. The last recorded GL_OpenQueryLock call must carry
  // the order UUID in its column 5, showing the lookup went to the central server.
  EXPECT_EQ(Rows(remote).size(), 1u);
  const DataSet calls = FromPacket(Stores().Admin("SIM_GetCalls", {Variant("GL_OpenQueryLock")}));
  ASSERT_GE(calls.RowCount(), 1u);
  EXPECT_THAT(calls.Row(calls.RowCount() - 1)[5].AsString(), ::testing::HasSubstr(order));

  // Items arrive as 4 of item 1 (3 sent) and 1 of item 2 (2 sent).
  Ok(kStore2, "POS_SaveStockTransferReception", {Rid(kStore2), ReceptionPacket(order, 4, 1)});
  EXPECT_EQ(Stores().OnHand(kStore2, 1), kept1 + 3);  // the surplus unit left again with the surplus document
  EXPECT_EQ(Stores().OnHand(kStore2, 2), kept2 + 1);
  EXPECT_EQ(Stores().OnHand(kStore1, 1), sent1 - 3);
  EXPECT_EQ(Stores().OnHand(kStore1, 2), sent2 - 2);
  const std::string reception = Stores().Value(
      kStore2, "SELECT UUID FROM InventoryDocument WHERE DocumentTypeID=56 AND OriginInventoryDocumentOrderUUID='" +
                   order + "'");
  ASSERT_FALSE(reception.empty());
  // Orders created from the reception are read by type. The type-75 row comes first and the
  // type-76 row second, each for one unit, matching the one-unit surplus and the one-unit
  // shortage.
  const std::vector<std::string> differences = Stores().Query(
      kStore2, "SELECT UUID, DocumentTypeID, Quantity FROM InventoryDocumentOrder WHERE OriginInventoryDocumentUUID='" +
                   reception + "' ORDER BY DocumentTypeID");
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_THAT(differences[0], ::testing::EndsWith("|75|1"));
  EXPECT_THAT(differences[1], ::testing::EndsWith("|76|1"));
  // The type-57 document created from the type-75 difference order is taken as the surplus
  // document.
  const std::string surplusDocument = Stores().Value(
      kStore2, "SELECT UUID FROM InventoryDocument WHERE DocumentTypeID=57 AND OriginInventoryDocumentOrderUUID='" +
                   Split(differences[0], '|')[0] + "'");

  // Both stores' documents reach the central server.
  EXPECT_TRUE(Stores().WaitForUpload(kStore1, "InventoryDocument", document));
  // Both of store 2's documents must reach the central server.
  for (const std::string& uuid : {reception, surplusDocument})
    EXPECT_TRUE(Stores().WaitForUpload(kStore2, "InventoryDocument", uuid)) << uuid;
  for (const std::string& row : differences)
    EXPECT_TRUE(Stores().WaitForUpload(kStore2, "InventoryDocumentOrder", Split(row, '|')[0])) << row;
  // Status 6 is the 'Cerrada' row inserted in kCentralRows; the central server must end up with
  // the order in that status.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Stores().Pair().CentralCount("SELECT COUNT(*) FROM InventoryDocumentOrder WHERE UUID='" + order +
                                            "' AND DocumentStatusID=6") == 1;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(250)))
      << "the closed order did not reach the central server";

  // Received once: receiving again, or cancelling the received order, is refused. The
  // closed order goes back to store 1, which may then no longer cancel what it sent.
  EXPECT_EQ(Refused(kStore2, "POS_SaveStockTransferReception", {Rid(kStore2), ReceptionPacket(order, 3, 2)}), 1043);
  EXPECT_EQ(Refused(kStore2, "POS_CancelInventoryDocumentOrderToSupply", {Rid(kStore2), order}), 1041);
  // Republishing only this order lets store 1 take the closed status from the central server
  // before it tries to cancel its transfer.
  Stores().Admin("SIM_PublishTable",
                 {Variant(kStore1), Variant("InventoryDocumentOrder"), Variant("UUID='" + order + "'")});
  ASSERT_TRUE(Stores().WaitForPackets(kStore1));
  EXPECT_EQ(Refused(kStore1, "POS_InventoryDocumentCancelRequest", {Rid(kStore1), document}), 1079);
}

TEST_P(InventoryTransferE2ETest, AnAdjustmentWithSerialsAndBatchesIsVoidedBackToTheStockItFound) {
  // Left joins keep item 1, which has no detail rows, as one row with empty serial, batch and
  // detail quantities. Rows are ordered by item and then serial, so before the adjustment they are
  // item 1, 901/S-1 and 902/L-1.
  const auto stock = [&] {
    return Stores().Query(
        kStore1,
        "SELECT IOH.ItemID, IOH.QuantityOnHand, COALESCE(IOHD.Serial, ''), COALESCE(IOHD.Batch, ''), IOHD.Quantity, "
        "IOHUD.Quantity FROM InventoryOnHand IOH LEFT JOIN InventoryOnHandDetail IOHD ON "
        "IOHD.InventoryOnHandUUID=IOH.UUID "
        "LEFT JOIN InventoryOnHandUnitDetail IOHUD ON IOHUD.InventoryOnHandDetailUUID=IOHD.UUID "
        "WHERE IOH.WarehouseID=1 AND IOH.ItemID IN (1, 901, 902) ORDER BY IOH.ItemID, IOHD.Serial");
  };
  const std::vector<std::string> before = stock();
  ASSERT_EQ(before.size(), 3u);
  // S-2 is not in stock yet, so a new on-hand detail for it is sent with quantity 0, in the packet
  // slot after the two null order slots.
  const std::string document = TUtil::NewUUID(), serialDetail = TUtil::NewUUID();
  const auto line = [&](int n, int item, const char* code, double quantity, const char* serial, const char* batch) {
    return std::map<std::string, Variant>{{"UUID", TUtil::NewUUID()},
                                          {"InventoryDocumentUUID", document},
                                          {"Line", n},
                                          {"ItemID", item},
                                          {"ItemCode", code},
                                          {"UnitID", 1},
                                          {"WarehouseID", kWarehouse1},
                                          {"Quantity", quantity},
                                          {"QuantityItemUnit", quantity},
                                          {"Cost", 12.0},
                                          {"Serial", serial},
                                          {"Batch", batch}};
  };
  // The adjustment covers 2 of item 1, 1 of serial S-2 and 3 of batch L-1: 6 units with amount 72
  // = 6 × cost 12.
  Ok(kStore1, "POS_SaveInventoryDocument",
     {Rid(kStore1),
      Stores().Packet(kStore1, "InventoryDocument",
                      {{{"UUID", document},
                        {"DocumentTypeID", 58},
                        {"StoreID", kStore1},
                        {"WarehouseID", kWarehouse1},
                        {"Workstation", "CAJA01"},
                        {"Quantity", 6.0},
                        {"Amount", 72.0}}}),
      Stores().Packet(kStore1, "InventoryDocumentDetail",
                      {line(1, 1, "A00001", 2, "", ""), line(2, kSerialItem, "SER001", 1, "S-2", ""),
                       line(3, kBatchItem, "LOT001", 3, "", "L-1")}),
      nullptr, nullptr,
      Stores().Packet(kStore1, "InventoryOnHandDetail",
                      {{{"UUID", serialDetail},
                        {"InventoryOnHandID", 90011},
                        {"InventoryOnHandUUID", "E2E-IOH-901"},
                        {"StoreID", kStore1},
                        {"Serial", "S-2"},
                        {"Quantity", 0.0}}})});
  // A fourth row appears for S-2. Item 901's on hand goes from 1 to 2 on both of its rows, and
  // batch L-1 goes from 4 to 7 in the stock, detail and unit-detail columns.
  const std::vector<std::string> adjusted = stock();
  ASSERT_EQ(adjusted.size(), 4u);
  EXPECT_NE(adjusted, before);
  EXPECT_THAT(adjusted[1], ::testing::StartsWith("901|2|S-1|"));
  EXPECT_EQ(adjusted[2], "901|2|S-2||1|1");
  EXPECT_EQ(adjusted[3], "902|7||L-1|7|7");

  // Voiding must succeed while the stock the adjustment added is still there.
  Ok(kStore1, "POS_InventoryDocumentCancelRequest", {Rid(kStore1), document});
  std::vector<std::string> voided = stock();
  ASSERT_EQ(voided.size(), 4u);
  EXPECT_EQ(voided[2], "901|1|S-2||0|0");  // the new serial stays known, with nothing in stock
  // Once the S-2 row is removed, the other three rows must match the starting stock exactly.
  voided.erase(voided.begin() + 2);
  EXPECT_EQ(voided, before);
  // The void is a new document of type 66 that points back to the adjustment.
  EXPECT_EQ(Stores().Value(kStore1, "SELECT DocumentTypeID FROM InventoryDocument WHERE OriginInventoryDocumentUUID='" +
                                        document + "'"),
            "66");

  // A second void of the same document and a void of an unknown UUID must each be refused, with
  // different codes, and write nothing.
  EXPECT_EQ(Refused(kStore1, "POS_InventoryDocumentCancelRequest", {Rid(kStore1), document}), 1078);
  EXPECT_EQ(Refused(kStore1, "POS_InventoryDocumentCancelRequest", {Rid(kStore1), "NO-SUCH-DOCUMENT"}), 1077);
}

TEST_P(InventoryTransferE2ETest, TwoWorkstationsReceivingTheSameTransferAtOnceReceiveItOnce) {
  const double kept1 = Stores().OnHand(kStore2, 1);
  const auto [order, document] = SendTransfer();
  // Both workstations send the same packet, with arrivals equal to the ordered 3 and 2, so no
  // differences arise.
  const boost::json::value packet = ReceptionPacket(order, 3, 2);
  std::vector<TAnswer> answers(2);
  std::vector<std::thread> workstations;
  // Each thread writes only its own slot of answers, and everything is joined before the answers
  // are read.
  for (int i = 0; i < 2; ++i)
    workstations.emplace_back([&, i] {
      answers[i] = Call(Stores().Store(kStore2), "POS_SaveStockTransferReception",
                        {RidJson(kStore2, i == 0 ? "CAJA21" : "CAJA22"), packet});
    });
  for (std::thread& t : workstations) t.join();

  // An error that is not code 1043 counts as neither received nor refused, so one of the
  // expectations below fails.
  int received = 0, refused = 0;
  for (const TAnswer& answer : answers) {
    if (!answer.Rpc.Error) ++received;
    if (const auto refusal = answer.Refusal(); refusal && refusal->Code() == 1043) ++refused;
  }
  EXPECT_EQ(received, 1);
  EXPECT_EQ(refused, 1);
  // Store 2 must hold exactly one document created from this order.
  EXPECT_EQ(Stores().Value(kStore2, "SELECT COUNT(*) FROM InventoryDocument WHERE OriginInventoryDocumentOrderUUID='" +
                                        order + "'"),
            "1");
  // Item 1 must go up by the 3 units once, not by 6.
  EXPECT_EQ(Stores().OnHand(kStore2, 1), kept1 + 3);
}

// Test names take the parameter string as their suffix, SQLite or MariaDB.
INSTANTIATE_TEST_SUITE_P(Drivers, InventoryTransferE2ETest, ::testing::Values("SQLite", "MariaDB"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zant::test
