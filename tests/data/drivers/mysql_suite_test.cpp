// The connection-core suite against the MariaDB test server.
#include <atomic>
#include <memory>
#include <string>

#include "data/db_suite.h"
#include "data/drivers/mysql_connection.h"
#include "data/drivers/mysql_test_database.h"

namespace zant::testing {
namespace {

//! One database for the whole run (the suite recreates its tables per test), dropped at exit.
class SuiteDatabase : public ::testing::Environment {
 public:
  static TThrowawayDatabase& Get() {
    if (!database_) database_ = std::make_unique<TThrowawayDatabase>(*TestMySQLServer());
    return *database_;
  }
  void TearDown() override { database_.reset(); }

 private:
  static inline std::unique_ptr<TThrowawayDatabase> database_;
};

[[maybe_unused]] ::testing::Environment* const kSuiteDatabase = ::testing::AddGlobalTestEnvironment(new SuiteDatabase);

std::unique_ptr<TDataBaseConnection> NewMySQLConnection() {
  static std::atomic<int> counter{0};
  return std::make_unique<TDataBaseConnectionMySQL>(
      SuiteDatabase::Get().Settings("mysql-suite-" + std::to_string(++counter)));
}

std::string NoServer() {
  return TestMySQLServer() ? std::string() : std::string(kNoMySQLServer);
}

INSTANTIATE_TEST_SUITE_P(MariaDB, DbSuite,
                         ::testing::Values(DbTarget{"MariaDB", NewMySQLConnection, "DATETIME(3)", NoServer}),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace zant::testing
