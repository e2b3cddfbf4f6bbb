#pragma once
// The MariaDB test server named by ZANT_TEST_MYSQL ("host=H;port=P;user=U;password=W", as
// scripts/mariadb-test-server prints it) and throwaway databases on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/text.h"
#include "data/connection_settings.h"
#include "data/drivers/mysql_connection.h"

namespace zant::test {

inline constexpr const char* kNoMySqlServer =
    "ZANT_TEST_MYSQL is not set: no MariaDB test server to run against (scripts/test starts one)";

//! The server's settings (no database); nullopt when ZANT_TEST_MYSQL is not set.
inline std::optional<ConnectionSettings> MySqlTestServer() {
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

//! Ten random lower-case letters and digits: a name part no other test process picks.
inline std::string RandomSuffix() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string s;
  for (int i = 0; i < 10; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(rd)];
  return s;
}

//! An empty database "zant_test_<random>" on the test server, created for the object's
//! lifetime and dropped after. The constructor throws when no test server is configured or
//! the database cannot be created.
class MySqlTestDatabase {
 public:
  MySqlTestDatabase() : name_("zant_test_" + RandomSuffix()) {
    const std::optional<ConnectionSettings> server = MySqlTestServer();
    if (!server) throw std::runtime_error(kNoMySqlServer);
    server_ = *server;
    Admin()->Execute("CREATE DATABASE `" + name_ + "`");
  }
  ~MySqlTestDatabase() {
    try {
      Admin()->Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {  // the server may be gone; nothing else to clean
    }
  }
  MySqlTestDatabase(const MySqlTestDatabase&) = delete;
  MySqlTestDatabase& operator=(const MySqlTestDatabase&) = delete;

  const std::string& Name() const { return name_; }

  //! Settings of a connection to this database; the column cache is per connection name.
  ConnectionSettings Settings(const std::string& connectionName) const {
    ConnectionSettings s = server_;
    s.Name = connectionName;
    s.Database = name_;
    return s;
  }

  //! The lines of a connection-list section for the database, values as clear "[blank]"
  //! entries.
  std::string IniSectionBody() const {
    return "Driver=MySQL\nServer=[blank]" + server_.Server + "\nPort=" + std::to_string(server_.Port) +
           "\nDatabase=[blank]" + name_ + "\nUsername=[blank]" + server_.UserName + "\nPassword=[blank]" +
           server_.Password + "\n";
  }

 private:
  std::unique_ptr<TDataBaseConnectionMySQL> Admin() const {
    ConnectionSettings s = server_;
    s.Name = "mysql-test-admin";
    return std::make_unique<TDataBaseConnectionMySQL>(s);
  }

  std::string name_;
  ConnectionSettings server_;
};

}  // namespace zant::test

//! Skips the test when no MariaDB test server is configured.
#define ZANT_REQUIRE_MYSQL()                                                            \
  do {                                                                                  \
    if (!::zant::test::MySqlTestServer()) GTEST_SKIP() << ::zant::test::kNoMySqlServer; \
  } while (0)
