#pragma once
// A store that takes layaways and quotes, for the layaway scenarios: zant-local-service on
// SQLite or on a fresh MariaDB database, the central server simulator and the Peruvian e-POS
// gateway simulator beside it, with the store's rows (written before the service starts);
// the test's own connection to the same database; empty packets with the columns of the
// store's tables; the POS calls; and the check that every row written waits for upload.
//
// Store 1 sells from warehouse 1 at workstation CAJA01: items 1 "AP001" and 2 "AP002" with
// 10 units each; document types 1 sale, 3 layaway, 4 quote (default concept 4), 5 layaway
// store credit; cash tender 1; Peruvian tax documents through the gateway simulator. The
// rows are written by the test's own connection, which sends names as they are: the one
// reserved word among them is in backquotes, which both SQLite and MariaDB read.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/service_process.h"
#include "common/dataset.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "e2e/epos_sim_process.h"
#include "e2e/store_and_central.h"
#include "e2e/store_backend.h"
#include "support/file_text.h"

namespace zant::test {

inline constexpr int kLayawayStoreID = 1;
inline constexpr const char* kLayawayWorkstation = "CAJA01";
inline constexpr int kLayawaySaleType = 1;
inline constexpr int kLayawayDocumentType = 3;
inline constexpr int kLayawayQuoteType = 4;
inline constexpr int kLayawayCreditType = 5;
inline constexpr int kLayawayCashTender = 1;
inline constexpr const char* kLayawayCustomerUUID = "C1000000-0000-4000-8000-000000000001";
inline constexpr const char* kLayawayRegisterUUID = "D1000000-0000-4000-8000-000000000001";

//! The rows of the store, its gateway listening on `gatewayPort`. Driver-neutral SQL.
inline std::vector<std::string> LayawayStoreRows(int gatewayPort) {
  // clang-format off
  return {
      "INSERT INTO Store (ID, UUID, Number, Name, MainWarehouseID, UseStoreItem) VALUES "
      "(1, 'F1000000-0000-4000-8000-000000000001', '0001', 'Tienda Apartados', 1, 0)",
      "INSERT INTO Warehouse (ID, UUID, StoreID, Name) VALUES (1, 'F2000000-0000-4000-8000-000000000001', 1, 'Piso')",
      "INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (1, 'F3000000-0000-4000-8000-000000000001', 'PZA', 0)",
      "INSERT INTO ItemType (ID, UUID, Code) VALUES (1, 'F4000000-0000-4000-8000-000000000001', 'AR')",
      "INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, NoInventory, ToDispatchCombination, "
      "UseSerial, UseBatch, UseCustomsDeclaration, SerialInfoOptional) VALUES "
      "(1, 'F5000000-0000-4000-8000-000000000001', 'AP001', 'Bicicleta', 1, 1, 0, 0, 0, 0, 0, 0), "
      "(2, 'F5000000-0000-4000-8000-000000000002', 'AP002', 'Patines', 1, 1, 0, 0, 0, 0, 0, 0)",
      "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, QuantityOnHand, "
      "QuantityReserved, AverageCost, LastCost) VALUES "
      "(1, 'F6000000-0000-4000-8000-000000000001', 1, 1, 1, 0, 10, 0, 5, 5), "
      "(2, 'F6000000-0000-4000-8000-000000000002', 1, 1, 2, 0, 10, 0, 5, 5)",
      std::string("INSERT INTO Customer (ID, UUID, Name, TaxCode) VALUES (1, '") + kLayawayCustomerUUID +
          "', 'Cliente Apartados', '12345678')",
      std::string("INSERT INTO Register (ID, UUID, CreationDate, StoreID) VALUES (1, '") + kLayawayRegisterUUID +
          "', '2020-01-01 08:00:00', 1)",
      "INSERT INTO Currency (ID, UUID, Code, Name, ExchangeRate) VALUES "
      "(1, 'F7000000-0000-4000-8000-000000000001', 'PEN', 'Sol', 1)",
      "INSERT INTO TenderType (ID, UUID, Code, Name, ExternalID2) VALUES "
      "(1, 'F8000000-0000-4000-8000-000000000001', 'EF', 'Efectivo', '01')",
      "INSERT INTO DocumentConcept (ID, UUID, DocumentTypeID, `Default`) VALUES "
      "(4, 'F9000000-0000-4000-8000-000000000004', 4, 1)",
      "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
      "('FA000000-0000-4000-8000-000000023206', 23206, '2'), ('FA000000-0000-4000-8000-000000023202', 23202, '7')",
      "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
      "('FB000000-0000-4000-8000-000000000804', 804, 1, '20123456789')",
      "INSERT INTO ConfigurationWorkstationOption (UUID, ConfigurationOptionDefinitionID, StoreID, Workstation, Val) "
      "VALUES ('FC000000-0000-4000-8000-000000012101', 12101, 1, 'CAJA01', '127.0.0.1'), "
      "('FC000000-0000-4000-8000-000000012102', 12102, 1, 'CAJA01', '" + std::to_string(gatewayPort) + "')",
  };
  // clang-format on
}

//! The tables whose rows the layaway operations write and must queue for upload, with the
//! condition (alias X) of the rows the service wrote.
inline const std::map<std::string, std::string>& LayawayQueuedTables() {
  // The service stamps LastUpdate on each folio counter it advances.
  static const std::map<std::string, std::string> tables = {
      {"LayawayDocument", "1=1"},   {"LayawayDocumentDetail", "1=1"},
      {"StoreCredit", "1=1"},       {"StoreCreditPayment", "1=1"},
      {"SaleDocument", "1=1"},      {"SaleDocumentDetail", "1=1"},
      {"PaperlessDocument", "1=1"}, {"Folio", "X.LastUpdate IS NOT NULL"}};
  return tables;
}

//! A packet in its wire form.
inline boost::json::value Json(const DataSet& packet) {
  return boost::json::parse(EncodePacket(packet));
}

class LayawayStore {
 public:
  //! Starts the gateway and the central server simulators, writes the store's rows and
  //! starts the service. No synchronization cycle runs during a test, so the change queue
  //! keeps every row.
  explicit LayawayStore(StoreDriver driver) : backend_(driver), gateway_("pe") {
    StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kLayawayStoreID;
    options.IntervalSync = 600000;
    options.StoreSection = backend_.StoreSection();
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->InitStoreDatabase();
    db_ = backend_.Connect(Service());
    ExecuteAll(*db_, LayawayStoreRows(gateway_.Port()));
    Service().Start(/*initDatabase=*/false);
  }

  ServiceProcess& Service() { return pair_->Store(); }
  StoreAndCentral& Pair() { return *pair_; }
  TDataBaseConnection& Db() { return *db_; }

  //! An empty packet with the columns of `table` as the store has them, plus `extra`.
  DataSet Packet(const std::string& table, const std::vector<FieldDef>& extra = {}) {
    DataSet rows = db_->SelectDataSet("SELECT * FROM " + table + " WHERE 1=0");
    for (const FieldDef& field : extra) rows.AddField(field);
    return rows;
  }

  //! One POS call of the workstation (its RID first). A call without an answer is a test
  //! failure.
  RpcAnswer Call(const std::string& method, boost::json::array params) {
    params.insert(params.begin(), RidJson(kLayawayStoreID, kLayawayWorkstation));
    RpcClient client(Service().Port(), std::chrono::seconds(120));
    const std::optional<RpcAnswer> answer = client.Call(method, params);
    if (!answer) {
      ADD_FAILURE() << method << ": no answer";
      return RpcAnswer{0, nullptr, "no answer", ""};
    }
    return *answer;
  }

  std::int64_t Count(const std::string& sql) { return db_->ExecuteScalar(sql).AsInt64(); }
  double Number(const std::string& sql) {
    const Variant value = db_->ExecuteScalar(sql);
    return value.IsEmpty() ? 0 : value.AsDouble();
  }
  std::string Text(const std::string& sql) {
    const Variant value = db_->ExecuteScalar(sql);
    return value.IsEmpty() ? std::string() : value.AsString();
  }
  double Reserved(int itemID) {
    return Number("SELECT QuantityReserved FROM InventoryOnHand WHERE WarehouseID=1 AND ItemID=" +
                  std::to_string(itemID));
  }
  double OnHand(int itemID) {
    return Number("SELECT QuantityOnHand FROM InventoryOnHand WHERE WarehouseID=1 AND ItemID=" +
                  std::to_string(itemID));
  }

  //! Per queued table, the rows written without an entry in Sync (none when all wait).
  std::map<std::string, std::int64_t> RowsNotQueued() {
    std::map<std::string, std::int64_t> missing;
    for (const auto& [table, written] : LayawayQueuedTables()) {
      std::string upper = table;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::int64_t n =
          Count("SELECT COUNT(*) FROM " + table + " X WHERE " + written +
                " AND NOT EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='" + upper + "' AND S.UUID=X.UUID)");
      if (n != 0) missing[table] = n;
    }
    return missing;
  }

  //! The requests the gateway received, in order, each as its fields (control requests
  //! left out).
  std::vector<std::vector<std::string>> GatewayRequests() const {
    std::vector<std::vector<std::string>> requests;
    if (!std::filesystem::exists(gateway_.Requests())) return requests;
    for (const std::string& line : Split(ReadFile(gateway_.Requests()), '\n'))
      if (!line.empty() && !line.starts_with("SIM")) requests.push_back(Split(line, '\t'));
    return requests;
  }
  //! Field 0 of each request: 2 generate, 3 confirm, 4 cancel.
  std::vector<std::string> GatewayCodes() const {
    std::vector<std::string> codes;
    for (const auto& request : GatewayRequests()) codes.push_back(request.at(0));
    return codes;
  }

 private:
  StoreBackend backend_;
  EPOSSimProcess gateway_;
  std::unique_ptr<StoreAndCentral> pair_;
  std::unique_ptr<TDataBaseConnection> db_;
};

}  // namespace zant::test
