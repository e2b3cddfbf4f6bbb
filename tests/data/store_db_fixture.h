#pragma once
// A value-parameterised fixture over the store databases: every test gets a fresh, empty
// database (an SQLite file, or a throwaway database on the MariaDB test server named by
// ZANT_TEST_MYSQL; without it the MariaDB cases are skipped) and a connection to it.
//
//   class MyTest : public StoreDbTest {};
//   TEST_P(MyTest, ...) { cnn->Execute(...); }
//   INSTANTIATE_STORE_DB_TEST(MyTest);

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/logging.h"
#include "data/database_connection.h"
#include "data/drivers/mysql_connection.h"
#include "data/drivers/sqlite_connection.h"
#include "support/capturing_logger.h"
#include "support/mysql_test_database.h"
#include "support/temp_folder.h"

namespace zant::test {

//! A fresh database for one test; dropped (or deleted) when the object goes away.
class TStoreTestDatabase {
 public:
  virtual ~TStoreTestDatabase() = default;
  //! A new, closed connection with a connection name no other connection used (the column
  //! cache is per name) and ParseQueryBeforeRun set, as the service creates them.
  std::unique_ptr<TDataBaseConnection> Connect() {
    static std::atomic<int> counter{0};
    auto cnn = MakeConnection("store-db-" + std::to_string(++counter));
    cnn->ParseQueryBeforeRun = true;
    return cnn;
  }
  //! Server databases: one connection per thread and a process-wide write section; SQLite:
  //! one shared connection serialised by its Lock.
  virtual bool PerThreadConnections() const = 0;

 protected:
  virtual std::unique_ptr<TDataBaseConnection> MakeConnection(const std::string& name) = 0;
};

class TSQLiteTestDatabase final : public TStoreTestDatabase {
 public:
  bool PerThreadConnections() const override { return false; }

 protected:
  std::unique_ptr<TDataBaseConnection> MakeConnection(const std::string& name) override {
    ConnectionSettings s;
    s.Name = name;
    s.Driver = "SQLite";
    s.Database = folder_.File("store.db");
    return std::make_unique<TDataBaseConnectionSQLite>(s);
  }

 private:
  TempFolder folder_{"zant-store-db"};
};

class TMariaDBTestDatabase final : public TStoreTestDatabase {
 public:
  bool PerThreadConnections() const override { return true; }

 protected:
  std::unique_ptr<TDataBaseConnection> MakeConnection(const std::string& name) override {
    return std::make_unique<TDataBaseConnectionMySQL>(database_.Settings(name));
  }

 private:
  MySqlTestDatabase database_;
};

struct StoreDbTarget {
  std::string Name;
  std::function<std::unique_ptr<TStoreTestDatabase>()> Create;
  //! Non-empty: why the target is not available (its tests are skipped).
  std::function<std::string()> SkipReason;
};

inline void PrintTo(const StoreDbTarget& target, std::ostream* os) {
  *os << target.Name;
}

inline std::vector<StoreDbTarget> StoreDbTargets() {
  return {
      {"SQLite", [] { return std::unique_ptr<TStoreTestDatabase>(std::make_unique<TSQLiteTestDatabase>()); },
       [] { return std::string(); }},
      {"MariaDB", [] { return std::unique_ptr<TStoreTestDatabase>(std::make_unique<TMariaDBTestDatabase>()); },
       [] { return MySqlTestServer() ? std::string() : std::string(kNoMySqlServer); }},
  };
}

class StoreDbTest : public ::testing::TestWithParam<StoreDbTarget> {
 protected:
  void SetUp() override {
    if (const std::string why = GetParam().SkipReason(); !why.empty()) GTEST_SKIP() << why;
    db = GetParam().Create();
    cnn = db->Connect();
  }

  TLogCapture log;
  std::unique_ptr<TStoreTestDatabase> db;  // declared before cnn: outlives it
  std::unique_ptr<TDataBaseConnection> cnn;
};

#define INSTANTIATE_STORE_DB_TEST(Fixture)                                                   \
  INSTANTIATE_TEST_SUITE_P(Db, Fixture, ::testing::ValuesIn(::zant::test::StoreDbTargets()), \
                           [](const auto& info) { return info.param.Name; })

}  // namespace zant::test
