#pragma once
// The database a store service of a scenario runs on: the SQLite file of its program folder,
// or a fresh database on the MariaDB test server (ZANT_TEST_MYSQL) dropped when the object
// goes. The test reaches the same database through a connection of its own, made by the
// project's driver, so that fixture rows and checks are written once for both ([Bracketed]
// names become the driver's quotes).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service_process.h"
#include "data/database_connection.h"
#include "data/drivers/driver_factory.h"
#include "data/transaction_guard.h"
#include "support/mysql_test_database.h"

namespace zant::test {

enum class StoreDriver { SQLite, MariaDB };

inline std::string DriverName(StoreDriver driver) {
  return driver == StoreDriver::SQLite ? "SQLite" : "MariaDB";
}

class StoreBackend {
 public:
  //! MariaDB: creates the database; throws when no test server is configured.
  explicit StoreBackend(StoreDriver driver) : driver_(driver) {
    if (driver_ == StoreDriver::MariaDB) database_.emplace();
  }

  StoreDriver Driver() const { return driver_; }

  //! The lines of the service's store connection section; empty for SQLite (the service's
  //! own file, ServiceSettings::StoreSection).
  std::string StoreSection() const { return database_ ? database_->IniSectionBody() : std::string(); }

  //! A new connection of the test to the database of `service`.
  std::unique_ptr<TDataBaseConnection> Connect(const ServiceProcess& service) const {
    ConnectionSettings settings;
    if (database_) {
      settings = database_->Settings("e2e-store-" + database_->Name());
    } else {
      settings.Name = "e2e-store-" + service.Home().filename().string();
      settings.Driver = "SQLite";
      settings.Database = service.Database().string();
    }
    std::unique_ptr<TDataBaseConnection> connection = CreateDataBaseConnection(settings);
    connection->Open();
    return connection;
  }

 private:
  StoreDriver driver_;
  std::optional<MySqlTestDatabase> database_;
};

//! Runs each statement on `connection`, in order, in one transaction.
inline void ExecuteAll(TDataBaseConnection& connection, const std::vector<std::string>& statements) {
  TTransactionGuard transaction(connection);
  for (const std::string& sql : statements) connection.Execute(sql);
  transaction.Commit();
}

}  // namespace zant::test
