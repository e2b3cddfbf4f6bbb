// The connection-core suite against the MariaDB test server.
#include <atomic>
#include <memory>
#include <string>

#include "data/db_suite.h"
#include "data/drivers/mysql_connection.h"
#include "support/mysql_test_database.h"

namespace zant::test {
namespace {

//! One database for the whole run (the suite recreates its tables per test), dropped at exit.
class SuiteDatabase : public ::testing::Environment {
 public:
  static MySqlTestDatabase& Get() {
    if (!database_) database_ = std::make_unique<MySqlTestDatabase>();
    return *database_;
  }
  void TearDown() override { database_.reset(); }

 private:
  static inline std::unique_ptr<MySqlTestDatabase> database_;
};

[[maybe_unused]] ::testing::Environment* const kSuiteDatabase = ::testing::AddGlobalTestEnvironment(new SuiteDatabase);

std::unique_ptr<TDataBaseConnection> NewMySQLConnection() {
  static std::atomic<int> counter{0};
  return std::make_unique<TDataBaseConnectionMySQL>(
      SuiteDatabase::Get().Settings("mysql-suite-" + std::to_string(++counter)));
}

std::string NoServer() {
  return MySqlTestServer() ? std::string() : std::string(kNoMySqlServer);
}

INSTANTIATE_TEST_SUITE_P(MariaDB, DbSuite,
                         ::testing::Values(DbTarget{"MariaDB", NewMySQLConnection, "DATETIME(3)", NoServer}),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace zant::test
