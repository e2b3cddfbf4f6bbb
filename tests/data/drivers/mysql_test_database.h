#pragma once
// The MariaDB test server named by ZANT_TEST_MYSQL ("host=H;port=P;user=U;password=W",
// as scripts/mariadb-test-server prints it) and throwaway databases on it.

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "common/text.h"
#include "data/connection_settings.h"
#include "data/drivers/mysql_connection.h"

namespace zant::testing {

inline constexpr const char* kNoMySQLServer =
    "ZANT_TEST_MYSQL is not set: no MariaDB test server to run against (scripts/test starts one)";

//! The server's settings (no database); nullopt when ZANT_TEST_MYSQL is not set.
inline std::optional<ConnectionSettings> TestMySQLServer() {
  const char* text = std::getenv("ZANT_TEST_MYSQL");
  if (!text || !*text) return std::nullopt;
  ConnectionSettings s;
  s.Driver = "MySQL";
  for (const std::string& pair : Split(text, ';')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = LowerCase(Trim(pair.substr(0, eq)));
    const std::string value = Trim(pair.substr(eq + 1));
    if (key == "host") s.Server = value;
    if (key == "port") s.Port = static_cast<int>(StrToInt64(value));
    if (key == "user") s.UserName = value;
    if (key == "password") s.Password = value;
  }
  return s;
}

inline std::string RandomSuffix() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string s;
  for (int i = 0; i < 10; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(rd)];
  return s;
}

//! A database "zant_test_<random>" created for the object's lifetime and dropped after.
class TThrowawayDatabase {
 public:
  explicit TThrowawayDatabase(ConnectionSettings server)
      : server_(std::move(server)), name_("zant_test_" + RandomSuffix()) {
    Admin()->Execute("CREATE DATABASE `" + name_ + "`");
  }
  ~TThrowawayDatabase() {
    try {
      Admin()->Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {  // the server may be gone; nothing else to clean
    }
  }
  TThrowawayDatabase(const TThrowawayDatabase&) = delete;
  TThrowawayDatabase& operator=(const TThrowawayDatabase&) = delete;

  const std::string& Name() const { return name_; }

  //! Settings of a connection to this database; the column cache is per connection name.
  ConnectionSettings Settings(const std::string& connectionName) const {
    ConnectionSettings s = server_;
    s.Name = connectionName;
    s.Database = name_;
    return s;
  }

 private:
  std::unique_ptr<TDataBaseConnectionMySQL> Admin() const {
    ConnectionSettings s = server_;
    s.Name = "mysql-test-admin";
    return std::make_unique<TDataBaseConnectionMySQL>(s);
  }

  ConnectionSettings server_;
  std::string name_;
};

}  // namespace zant::testing
