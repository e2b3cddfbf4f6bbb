#pragma once
// A throwaway database on the MariaDB test server named by ZANT_TEST_MYSQL
// ("host=H;port=P;user=U;password=W"); tests that need one skip without it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "data/connection_settings.h"
#include "data/database_connection.h"
#include "data/drivers/driver_factory.h"

namespace zant::test {

//! The server of ZANT_TEST_MYSQL (Database empty); nullopt when the variable is not set.
inline std::optional<ConnectionSettings> MySqlTestServer() {
  const char* text = std::getenv("ZANT_TEST_MYSQL");
  if (!text || !*text) return std::nullopt;
  std::map<std::string, std::string> values;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ';');)
    if (auto eq = item.find('='); eq != std::string::npos) values[item.substr(0, eq)] = item.substr(eq + 1);
  ConnectionSettings s;
  s.Name = "mysql-admin";
  s.Driver = "MySQL";
  s.Server = values["host"];
  s.Port = std::atoi(values["port"].c_str());
  s.UserName = values["user"];
  s.Password = values["password"];
  return s;
}

//! Creates an empty database of its own on the test server and drops it at the end.
class MySqlTestDatabase {
 public:
  //! REQUIRES: MySqlTestServer() has a value.
  MySqlTestDatabase() : settings_(*MySqlTestServer()) {
    static std::atomic<int> counter{0};
    name_ = "zant_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    Admin()->Execute("CREATE DATABASE " + name_);
    settings_.Database = name_;
  }
  ~MySqlTestDatabase() {
    try {
      Admin()->Execute("DROP DATABASE IF EXISTS " + name_);
    } catch (...) {
      // the server is gone: nothing left to clean
    }
  }
  MySqlTestDatabase(const MySqlTestDatabase&) = delete;
  MySqlTestDatabase& operator=(const MySqlTestDatabase&) = delete;

  const std::string& Name() const { return name_; }
  //! The settings of the database (its connection name is `connectionName`).
  ConnectionSettings Settings(const std::string& connectionName) const {
    ConnectionSettings s = settings_;
    s.Name = connectionName;
    return s;
  }
  //! The lines of a connection-list section for the database, values as clear "[blank]"
  //! entries.
  std::string IniSectionBody() const {
    return "Driver=MySQL\nServer=[blank]" + settings_.Server + "\nPort=" + std::to_string(settings_.Port) +
           "\nDatabase=[blank]" + name_ + "\nUsername=[blank]" + settings_.UserName + "\nPassword=[blank]" +
           settings_.Password + "\n";
  }

 private:
  std::unique_ptr<TDataBaseConnection> Admin() const {
    ConnectionSettings admin = *MySqlTestServer();
    return CreateDataBaseConnection(admin);
  }

  ConnectionSettings settings_;
  std::string name_;
};

}  // namespace zant::test

//! Skips the test when no MariaDB test server is configured.
#define ZANT_REQUIRE_MYSQL()                                                            \
  do {                                                                                  \
    if (!::zant::test::MySqlTestServer()) GTEST_SKIP() << "ZANT_TEST_MYSQL is not set"; \
  } while (0)
