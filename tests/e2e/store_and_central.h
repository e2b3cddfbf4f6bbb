#pragma once
// A store and its central server as two real processes: zant-central-sim (by default with
// the demo data set of store 1) and zant-local-service whose settings point at it with the
// store's token. Administration calls go to the simulator as user "admin"; POS calls go to
// the service; the store's SQLite file can be read and written directly, the way the
// service's own writers do it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/service_process.h"
#include "central/rpc_client.h"
#include "common/dataset.h"
#include "common/variant.h"
#include "support/temp_folder.h"
#include "tools/central_sim_process.h"

namespace zant::test {

//! The store of the simulator's demo data set.
inline constexpr int kDemoStoreID = 1;

//! A direct connection to a store's SQLite file (busy timeout 10 s). Throws
//! std::runtime_error with SQLite's message on any failure.
class StoreDatabase {
 public:
  explicit StoreDatabase(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
  }
  ~StoreDatabase() { sqlite3_close(db_); }
  StoreDatabase(const StoreDatabase&) = delete;
  StoreDatabase& operator=(const StoreDatabase&) = delete;

  void Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql.substr(0, 200));
    }
  }
  //! The first column of every row, as text (NULL as "").
  std::vector<std::string> Column(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    std::vector<std::string> values;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return values;
  }
  std::int64_t Count(const std::string& sql) {
    const std::vector<std::string> values = Column(sql);
    return values.empty() ? 0 : std::stoll(values.front());
  }

 private:
  sqlite3* db_ = nullptr;
};

//! The statement that queues a row for upload, as the service's AddToSync writes it.
inline std::string AddToSyncStatement(const std::string& table, const std::string& uuid) {
  std::string upper = table;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "INSERT INTO Sync (UUID, LastUpdate, TableName, Deleted) VALUES ('" + uuid +
         "', strftime('%Y-%m-%d %H:%M:%S','now','localtime'), '" + upper + "', 'F');";
}

struct StoreAndCentralOptions {
  bool Demo = true;
  int StoreID = kDemoStoreID;
  std::string StoreToken = "e2e-store-token-4c1d9b";
  //! The token the service presents; empty: StoreToken.
  std::string ServiceToken;
  //! The service's registration value; empty: it registers on its first cycle.
  std::string Register;
  int IntervalSync = 5000;
  std::string ExtraLocalSettings;
  //! The lines of the store's connection section; empty: an SQLite file of the service.
  std::string StoreSection;
};

class StoreAndCentral {
 public:
  static constexpr const char* kAdminToken = "e2e-admin-token-7a30e5";

  //! Starts the simulator and writes the service's settings; the service is not started.
  explicit StoreAndCentral(StoreAndCentralOptions options = {})
      : options_(std::move(options)),
        central_(std::make_unique<CentralSimProcess>(CentralArguments())),
        store_(ServiceSettingsFor(options_, central_->Port()),
               "[Config Service]\nPort=0\nName=ZantE2E\nDisplayName=Zant E2E\nDescription=Zant e2e store\n") {}

  CentralSimProcess& Central() { return *central_; }
  ServiceProcess& Store() { return store_; }
  const StoreAndCentralOptions& Options() const { return options_; }

  //! Starts the service; by default on a store database without any table (the schema comes
  //! from the central server).
  void StartStore(bool initDatabase = false) { store_.Start(initDatabase); }
  //! Makes the store's database from the baseline (--init-db) without starting the service,
  //! so that a test can write its rows first. Throws std::runtime_error with the service's
  //! error output when it fails.
  void InitStoreDatabase() {
    const CommandResult init = store_.Run({"--init-db"});
    if (init.Status != 0) throw std::runtime_error("--init-db failed: " + init.Err);
  }

  //! One call to the simulator as its administrator. Throws EServerMethodError /
  //! ERemoteConnectionError.
  Variant Admin(const std::string& method, const VariantArray& params) const {
    TRpcClient client;
    client.Params() = {{kParamHostName, "127.0.0.1"},
                       {kParamPort, std::to_string(central_->Port())},
                       {kParamCommunicationTimeout, "120000"},
                       {kParamDSAuthenticationUser, "admin"},
                       {kParamDSAuthenticationPassword, kAdminToken}};
    client.Open();
    return client.Call(method, params);
  }
  //! A read-only query on the simulator's database.
  DataSet CentralQuery(const std::string& sql) const { return FromPacket(Admin("GL_OpenQuery", {Variant(sql)})); }
  std::int64_t CentralCount(const std::string& sql) const {
    const DataSet rows = CentralQuery(sql);
    return rows.RowCount() ? rows.Row(0)[0].AsInt64() : 0;
  }

  //! One POS call to the service (a fresh connection each time).
  RpcAnswer Pos(const std::string& method, const boost::json::array& params) {
    RpcClient client(store_.Port());
    auto answer = client.Call(method, params);
    if (!answer) throw std::runtime_error(method + ": no answer from the service");
    return *answer;
  }
  //! A POS call as workstation `machine` of this store (its RID put first); `timeout` bounds
  //! the answer. Throws std::runtime_error when no answer comes.
  RpcAnswer PosAs(const std::string& machine, const std::string& method, boost::json::array params,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    params.insert(params.begin(), RidJson(options_.StoreID, machine));
    RpcClient client(static_cast<std::uint16_t>(store_.Port()), timeout);
    auto answer = client.Call(method, params);
    if (!answer) throw std::runtime_error(method + ": no answer from the service");
    return *answer;
  }
  //! PosAs whose failure is a test failure; its result.
  boost::json::value PosOk(const std::string& machine, const std::string& method, boost::json::array params,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    RpcAnswer answer = PosAs(machine, method, std::move(params), timeout);
    if (answer.Error) ADD_FAILURE() << method << ": " << *answer.Error;
    return answer.Result;
  }
  //! GL_OpenQuery through the service with the store's RID; the rows as JSON arrays.
  //! Throws std::runtime_error with the service's message when the call fails.
  boost::json::array PosQuery(const std::string& sql) {
    const RpcAnswer answer = Pos("GL_OpenQuery", {RidJson(options_.StoreID), sql, false});
    if (answer.Error) throw std::runtime_error(*answer.Error);
    return Rows(answer.Result);
  }

  StoreDatabase OpenStoreDatabase() const { return StoreDatabase(store_.Database()); }

  //! Text of the simulator's log (standard error) since its latest start.
  std::string CentralLog() const { return central_->Output(); }

 private:
  std::vector<std::string> CentralArguments() const {
    const std::filesystem::path secrets = secrets_.Path();
    const std::filesystem::path storeToken = secrets / "store.token", adminToken = secrets / "admin.token";
    WriteFile(storeToken, options_.StoreToken);
    WriteFile(adminToken, kAdminToken);
    ::chmod(storeToken.c_str(), 0600);
    ::chmod(adminToken.c_str(), 0600);
    std::vector<std::string> args{"--store", std::to_string(options_.StoreID) + ":@" + storeToken.string(),
                                  "--admin-token", "@" + adminToken.string()};
    if (options_.Demo) args.push_back("--demo");
    return args;
  }

  static ServiceSettings ServiceSettingsFor(const StoreAndCentralOptions& options, int centralPort) {
    ServiceSettings settings;
    settings.StoreID = options.StoreID;
    settings.Register = options.Register;
    settings.IntervalSync = options.IntervalSync;
    settings.RemotePort = centralPort;
    settings.AccessToken = options.ServiceToken.empty() ? options.StoreToken : options.ServiceToken;
    settings.ConnectTimeout = 2000;
    settings.CommunicationTimeout = 60000;
    settings.ExtraLocalSettings = options.ExtraLocalSettings;
    settings.StoreSection = options.StoreSection;
    return settings;
  }

  StoreAndCentralOptions options_;
  TempFolder secrets_;
  std::unique_ptr<CentralSimProcess> central_;
  ServiceProcess store_;
};

}  // namespace zant::test
