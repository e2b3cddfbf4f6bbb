// Sales over the wire under pressure, on SQLite and on MariaDB: eight workstations saving at
// once, and the service killed in the middle of a stream of saves and started again. Every
// sale must be stored once and whole, numbered without gap or repeat, with stock exact to the
// unit and every written row queued for upload.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/sale_scenario.h"
#include "e2e/sale_stream.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::Sale;
using test::SaleStore;
using test::SaleStream;
using test::StoreDriver;
using test::WorkstationLog;
using namespace std::chrono_literals;

//! How long the workstations keep saving in each concurrency run.
constexpr auto kSavingTime = 12s;
constexpr int kWorkstations = 8;

void SkipWithoutServer(StoreDriver driver) {
  if (driver == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
}

struct StreamResult {
  std::vector<Sale> Sent;
  std::set<std::string> Saved;
  std::vector<Sale> Unanswered;
  std::vector<std::string> Refused;

  std::vector<Sale> SavedSales() const {
    std::vector<Sale> saved;
    for (const Sale& sale : Sent)
      if (Saved.contains(sale.UUID)) saved.push_back(sale);
    return saved;
  }
};

StreamResult Merge(const std::vector<WorkstationLog>& logs) {
  StreamResult result;
  for (const WorkstationLog& log : logs) {
    result.Sent.insert(result.Sent.end(), log.Sent.begin(), log.Sent.end());
    result.Saved.insert(log.Saved.begin(), log.Saved.end());
    result.Refused.insert(result.Refused.end(), log.Refused.begin(), log.Refused.end());
    if (log.Unanswered) result.Unanswered.push_back(*log.Unanswered);
  }
  return result;
}

// ---- eight workstations at once ------------------------------------------------------------

//! Parameters: the driver, and whether folios are numbered per workstation (option 20004).
class ConcurrentSalesTest : public ::testing::TestWithParam<std::tuple<StoreDriver, bool>> {};

TEST_P(ConcurrentSalesTest, EverySaleIsStoredOnceWithConsecutiveFoliosExactStockAndEveryRowQueued) {
  const auto [driver, perWorkstation] = GetParam();
  SkipWithoutServer(driver);
  SaleStore store(driver, perWorkstation);
  store.Service().Start(/*initDatabase=*/false);

  SaleStream stream(store.Service().Port(), kWorkstations, kSavingTime);
  const StreamResult result = Merge(stream.Join());
  EXPECT_TRUE(result.Refused.empty()) << result.Refused.size() << " refused, the first: " << result.Refused.front();
  EXPECT_TRUE(result.Unanswered.empty());
  ASSERT_GE(result.Saved.size(), static_cast<std::size_t>(kWorkstations)) << "too few sales to tell anything";
  RecordProperty("sales", static_cast<int>(result.Saved.size()));

  EXPECT_EQ(store.ExpectWholeOrAbsent(result.Sent, result.Saved), result.Saved);
  store.ExpectConsecutiveFolios();
  EXPECT_EQ(store.FolioNumbers().size(), perWorkstation ? static_cast<std::size_t>(kWorkstations) : 1u);
  store.ExpectStockAfter(result.SavedSales());
  store.ExpectOfferUnits(result.SavedSales());
  store.ExpectEveryRowQueued();
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConcurrentSalesTest,
                         ::testing::Combine(::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return test::DriverName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_FolioPerWorkstation" : "_FolioPerStore");
                         });

// ---- the service killed while saving -------------------------------------------------------

class KilledWhileSavingTest : public ::testing::TestWithParam<StoreDriver> {};

//! What a save may change: the change queue, the sale tables, the folio counters, the stock.
struct StoreState {
  std::int64_t Queued = 0;
  std::vector<std::int64_t> SaleRows;
  std::vector<std::string> FolioCounters;
  std::map<int, double> Stock;
  bool operator==(const StoreState&) const = default;
};

StoreState StateOf(SaleStore& store) {
  return {store.Count("SELECT COUNT(*) FROM Sync"), store.TableRows(), store.FolioCounters(), store.Stock()};
}

TEST_P(KilledWhileSavingTest, EverySaleIsWholeOrAbsentAndTheResentOnesAreStoredExactlyOnce) {
  SkipWithoutServer(GetParam());
  SaleStore store(GetParam(), /*folioPerWorkstation=*/false);
  store.Service().Start(/*initDatabase=*/false);

  SaleStream stream(store.Service().Port(), 4, 5min);
  ASSERT_TRUE(test::WaitUntil([&] { return stream.Saved() >= 20; }, 120s, 10ms));
  store.Service().Kill();
  StreamResult result = Merge(stream.Join());
  EXPECT_TRUE(result.Refused.empty()) << result.Refused.size() << " refused, the first: " << result.Refused.front();
  RecordProperty("answered", static_cast<int>(result.Saved.size()));
  RecordProperty("unanswered", static_cast<int>(result.Unanswered.size()));

  store.Service().Start(/*initDatabase=*/false);
  // Before the resend: what was answered is there, the rest whole or absent.
  const std::set<std::string> before = store.ExpectWholeOrAbsent(result.Sent, result.Saved);
  store.ExpectConsecutiveFolios();

  // The workstations send again what got no answer; each is saved (or found saved) once.
  for (const Sale& sale : result.Unanswered) {
    SCOPED_TRACE(sale.UUID + (before.contains(sale.UUID) ? " (stored before its answer was lost)" : ""));
    const test::RpcAnswer answer = store.Save(sale);
    EXPECT_FALSE(answer.Error) << *answer.Error;
    result.Saved.insert(sale.UUID);
  }
  EXPECT_EQ(store.ExpectWholeOrAbsent(result.Sent, result.Saved), result.Saved);
  store.ExpectConsecutiveFolios();
  store.ExpectStockAfter(result.SavedSales());
  store.ExpectOfferUnits(result.SavedSales());
  store.ExpectEveryRowQueued();

  // A save sent once more is answered as saved and changes nothing.
  const StoreState state = StateOf(store);
  const test::RpcAnswer again = store.Save(result.SavedSales().front());
  EXPECT_FALSE(again.Error) << *again.Error;
  EXPECT_EQ(StateOf(store), state);
}

INSTANTIATE_TEST_SUITE_P(Drivers, KilledWhileSavingTest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
