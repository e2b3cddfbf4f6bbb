// Close-outs at the same moment over the wire, on SQLite and on MariaDB: two workstations
// closing their registers together, and a close-out racing a sale on the same register. The
// outcome must be one of the orders the rules allow: every close-out whole with its own
// withdrawals, folios without gap or repeat, a register's count of sales that agrees with
// the order in which the sale and the close-out were stored, and no activity cancelled on a
// register already closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cash_store.h"

namespace zant {
namespace {

using test::CashRow;
using test::CashStore;
using test::StoreDriver;

// Each race runs this many rounds, each on fresh registers, giving both orders of arrival a chance
// to occur.
constexpr int kRounds = 4;

//! Runs the calls on threads of their own, all released at the same moment.
std::vector<test::RpcAnswer> AtOnce(const std::vector<std::function<test::RpcAnswer()>>& calls) {
  // One slot per call, sized before the threads start, so each thread writes only its own element.
  std::vector<test::RpcAnswer> answers(calls.size());
  // Each thread arrives and waits, so no call starts until every thread has been created and
  // reached the latch.
  std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = calls[i]();
    });
  // All threads are joined before returning, because they write into `answers` and read `calls` by
  // reference.
  for (std::thread& thread : threads) thread.join();
  return answers;
}

//! The folios of `sql`'s first column as their numbers, sorted.
std::vector<std::int64_t> FolioNumbers(CashStore& store, const std::string& sql) {
  // Folios are reduced to their numbers and sorted, so comparing them with OneTo checks for gaps
  // and repeats whatever order they were stored in.
  std::vector<std::int64_t> numbers;
  for (const std::string& folio : store.Column(sql)) numbers.push_back(test::FolioNumber(folio));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Returns 1..n, or an empty vector for n = 0.
std::vector<std::int64_t> OneTo(std::size_t n) {
  std::vector<std::int64_t> numbers(n);
  for (std::size_t i = 0; i < n; ++i) numbers[i] = static_cast<std::int64_t>(i) + 1;
  return numbers;
}

class CashRaceTest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    // The MariaDB run is skipped when no test server is reachable.
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
  }
};

TEST_P(CashRaceTest, TwoWorkstationsClosingOutTogetherKeepTheirOwnMoneyAndFolios) {
  CashStore store(GetParam());
  struct Closing {
    std::string Register, CloseOut;
  };
  // Closings from all rounds are kept so that every register can be checked after the loop.
  std::vector<Closing> first, second;
  for (int round = 0; round < kRounds; ++round) {
    // CAJA01: 10.10 taken out, 89.90 and 10 dollars counted; CAJA02: 20.20 taken out, 79.80
    // counted. Each register's pesos add up to 100.
    const Closing a{TUtil::NewUUID(), TUtil::NewUUID()}, b{TUtil::NewUUID(), TUtil::NewUUID()};
    // Both registers start with 100 pesos.
    store.Open(a.Register, "CAJA01", 100);
    store.Open(b.Register, "CAJA02", 100, "CAJA02");
    // CAJA01 takes out 10.10. The 89.90 counted below brings its pesos to 100.
    store.Ok("POS_SaveOperationRegisterActivity",
             {store.Packet("RegisterActivity",
                           {CashStore::Activity(a.Register, test::kCashOutType, test::kPesosTender, -10.10, -10.10)}),
              nullptr});
    // CAJA02 takes out 20.20, sent from its own workstation. The 79.80 counted brings its pesos to
    // 100.
    store.Ok("POS_SaveOperationRegisterActivity",
             {store.Packet("RegisterActivity",
                           {CashStore::Activity(b.Register, test::kCashOutType, test::kPesosTender, -20.20, -20.20)}),
              nullptr},
             "CAJA02");
    // CAJA01 counts 89.90 pesos and 10 dollars (175 pesos); the three trailing packets are left
    // null.
    const boost::json::array closeA{
        store.Packet("RegisterCloseOut", {CashStore::CloseOutRow(a.CloseOut, a.Register)}),
        store.Packet("RegisterCloseOutDetail", {CashStore::DetailRow(a.CloseOut, test::kPesosTender, 89.90, 89.90),
                                                CashStore::DetailRow(a.CloseOut, test::kDollarsTender, 175, 10)}),
        nullptr, nullptr, nullptr};
    const boost::json::array closeB{
        store.Packet("RegisterCloseOut", {CashStore::CloseOutRow(b.CloseOut, b.Register)}),
        store.Packet("RegisterCloseOutDetail", {CashStore::DetailRow(b.CloseOut, test::kPesosTender, 79.80, 79.80)}),
        nullptr, nullptr, nullptr};
    // Both close-outs are released at once, each from its own workstation, and both must succeed.
    for (const test::RpcAnswer& answer : AtOnce({[&] { return store.Call("POS_SaveCloseOut", closeA, "CAJA01"); },
                                                 [&] { return store.Call("POS_SaveCloseOut", closeB, "CAJA02"); }}))
      EXPECT_FALSE(answer.Error) << answer.Error.value_or("");
    first.push_back(a);
    second.push_back(b);
  }

  // Two close-outs per round: folios 1..8 with no gap or repeat.
  EXPECT_EQ(FolioNumbers(store, "SELECT Folio FROM RegisterCloseOut"), OneTo(2 * kRounds));
  // Three withdrawals per round (pesos and dollars for CAJA01, pesos for CAJA02): folios 1..12.
  EXPECT_EQ(FolioNumbers(store, "SELECT Folio FROM Withdrawal"), OneTo(3 * kRounds));
  // Maps each tender to the Amount and ActualAmount of that register's withdrawals.
  const auto withdrawn = [&](const std::string& registerUUID) {
    std::map<int, std::pair<double, double>> amounts;  // tender type -> Amount, ActualAmount
    const DataSet rows = store.Db().SelectDataSet(
        "SELECT TenderTypeID, Amount, ActualAmount FROM Withdrawal WHERE RegisterUUID='" + registerUUID + "'");
    for (std::size_t i = 0; i < rows.RowCount(); ++i)
      amounts[rows.Row(i)[0].AsInt()] = {rows.Row(i)[1].AsDouble(), rows.Row(i)[2].AsDouble()};
    return amounts;
  };
  using Amounts = std::map<int, std::pair<double, double>>;
  // Pesos: 10.10 + 89.90 and 20.20 + 79.80 both make 100. Dollars: 175 pesos for 10 dollars on
  // CAJA01 only.
  for (const auto& [closings, expected] :
       {std::pair{first, Amounts{{test::kPesosTender, {100, 100}}, {test::kDollarsTender, {175, 10}}}},
        std::pair{second, Amounts{{test::kPesosTender, {100, 100}}}}}) {
    for (const Closing& closing : closings) {
      SCOPED_TRACE(closing.Register);
      EXPECT_EQ(withdrawn(closing.Register), expected);
      EXPECT_EQ(store.Count("SELECT Closed FROM Register WHERE UUID='" + closing.Register + "'"), 1);
      // One detail per tender counted, so 2 for CAJA01 and 1 for CAJA02.
      EXPECT_EQ(store.Count("SELECT COUNT(*) FROM RegisterCloseOutDetail WHERE RegisterCloseOutUUID='" +
                            closing.CloseOut + "'"),
                static_cast<std::int64_t>(expected.size()));
      // No activity of document type 8 on the register may be left without a withdrawal UUID.
      EXPECT_EQ(store.Count("SELECT COUNT(*) FROM RegisterActivity WHERE RegisterUUID='" + closing.Register +
                            "' AND DocumentTypeID=8 AND COALESCE(WithdrawalUUID, '')=''"),
                0);
    }
  }
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
}

TEST_P(CashRaceTest, CloseOutRacingASaleCountsTheSaleExactlyWhenTheSaleCameFirst) {
  CashStore store(GetParam());
  // Sales from all rounds are kept for the final wholeness and queue checks.
  std::vector<test::Sale> sales;
  int saleFirst = 0, closeOutFirst = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string registerUUID = TUtil::NewUUID(), closeOut = TUtil::NewUUID();
    // The register opens with 100; the close-out below counts 125 = 100 + 12.5 + 12.5.
    store.Open(registerUUID, "CAJA01", 100);
    // Builds a one-item sale of 12.5 paid in pesos, with fresh UUIDs for the sale, its line and
    // its payment.
    const auto sale = [&](int item) {
      test::Sale s = test::NewStoreSale("CAJA01");
      s.UUID = TUtil::NewUUID();
      s.RegisterUUID = registerUUID;
      s.Lines = {test::ItemLine(item, 1, 12.5)};
      s.Lines[0].UUID = TUtil::NewUUID();
      s.Payments = {{test::kPesosTender, 12.5, "", "", TUtil::NewUUID()}};
      return s;
    };
    sales.push_back(sale(1));
    // The first sale is stored before the race, so the count is at least 1.
    ASSERT_FALSE(store.Sales().Save(sales.back()).Error);
    sales.push_back(sale(2));
    // The reference stays valid for the lambdas below, because no element is added to `sales`
    // until the next round.
    const test::Sale& racing = sales.back();
    const boost::json::array close{
        store.Packet("RegisterCloseOut", {CashStore::CloseOutRow(closeOut, registerUUID)}),
        store.Packet("RegisterCloseOutDetail", {CashStore::DetailRow(closeOut, test::kPesosTender, 125, 125)}), nullptr,
        nullptr, nullptr};
    // The second sale and the close-out are released together; both must succeed whichever is
    // stored first.
    for (const test::RpcAnswer& answer :
         AtOnce({[&] { return store.Sales().Save(racing); }, [&] { return store.Call("POS_SaveCloseOut", close); }}))
      EXPECT_FALSE(answer.Error) << answer.Error.value_or("");

    // The register was closed once, with the count of the sales stored before it; the sale
    // was stored whole either way, on its register.
    EXPECT_EQ(store.Count("SELECT Closed FROM Register WHERE UUID='" + registerUUID + "'"), 1);
    // The register was closed out exactly once.
    EXPECT_EQ(store.Count("SELECT COUNT(*) FROM RegisterCloseOut WHERE RegisterUUID='" + registerUUID + "'"), 1);
    // The racing sale was stored on its register even if the register closed first.
    EXPECT_EQ(store.Count("SELECT COUNT(*) FROM SaleDocument WHERE UUID='" + racing.UUID + "' AND RegisterUUID='" +
                          registerUUID + "'"),
              1);
    // 2 means the racing sale was counted in the close-out; 1 means it was not.
    const std::int64_t counted = store.Count("SELECT SalesCount FROM Register WHERE UUID='" + registerUUID + "'");
    // Each took its folio inside its transaction: the counters' stamps (milliseconds) tell
    // which of the two was stored first.
    const auto folioDrawnAt = [&](int documentType) {
      // Reads the LastUpdate stamp of store 1's folio counter for the given document type.
      return TUtil::VarToDate(store.Db().ExecuteScalar(
          "SELECT LastUpdate FROM Folio WHERE StoreID=1 AND DocumentTypeID=" + std::to_string(documentType)));
    };
    const TDateTime saleAt = folioDrawnAt(1), closeOutAt = folioDrawnAt(test::kCloseOutType);
    // Any other count means a sale was lost or counted twice.
    ASSERT_TRUE(counted == 1 || counted == 2) << counted;
    if (counted == 2) {
      ++saleFirst;
      // Stamps are compared with ≤ and ≥ so that two folios drawn in the same millisecond pass
      // either way.
      EXPECT_LE(saleAt, closeOutAt) << "the sale was counted but stored after the close-out";
    } else {
      ++closeOutFirst;
      EXPECT_GE(saleAt, closeOutAt) << "the sale was stored before the close-out but not counted";
    }
  }
  // Records how often each order occurred in the test's output.
  RecordProperty("sale_first", saleFirst);
  RecordProperty("close_out_first", closeOutFirst);
  std::set<std::string> answered;
  for (const test::Sale& sale : sales) answered.insert(sale.UUID);
  // Every sale was answered, so every one must be present whole.
  EXPECT_EQ(store.Sales().ExpectWholeOrAbsent(sales, answered), answered);
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
  store.Sales().ExpectEveryRowQueued();
}

TEST_P(CashRaceTest, ActivityCancelledWhileItsRegisterClosesOnlyWhenTheCancelCameFirst) {
  CashStore store(GetParam());
  int cancelFirst = 0, closeOutFirst = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string registerUUID = TUtil::NewUUID(), activity = TUtil::NewUUID(), closeOut = TUtil::NewUUID();
    store.Open(registerUUID, "CAJA01", 100);
    // A cash-in of 30 with a known UUID is stored, then raced against the close-out.
    store.Ok("POS_SaveOperationRegisterActivity",
             {store.Packet("RegisterActivity", {CashStore::Activity(registerUUID, test::kCashInType, test::kPesosTender,
                                                                    30, 30, activity)}),
              nullptr});
    // The close-out counts 130 = 100 fund + 30 cash-in.
    const boost::json::array close{
        store.Packet("RegisterCloseOut", {CashStore::CloseOutRow(closeOut, registerUUID)}),
        store.Packet("RegisterCloseOutDetail", {CashStore::DetailRow(closeOut, test::kPesosTender, 130, 130)}), nullptr,
        nullptr, nullptr};
    const std::vector<test::RpcAnswer> answers =
        AtOnce({[&] { return store.Call("POS_CancelRegisterActivity", {activity}); },
                [&] { return store.Call("POS_SaveCloseOut", close); }});
    // The close-out must succeed whatever the cancel does.
    ASSERT_FALSE(answers[1].Error) << *answers[1].Error;

    // Either the cancel was stored before the register closed, or it was refused because
    // the register was closed: never an activity cancelled on a closed register.
    const auto at = [&](const std::string& sql) { return TUtil::VarToDate(store.Db().ExecuteScalar(sql)); };
    // The register's closing time is the reference point for the cancel's timing.
    const TDateTime closedAt = at("SELECT ClosedDate FROM Register WHERE UUID='" + registerUUID + "'");
    const std::int64_t status =
        store.Count("SELECT DocumentStatusID FROM RegisterActivity WHERE UUID='" + activity + "'");
    // The cancel succeeded: the activity must show status 2 and must have been updated no later
    // than the register closed.
    if (!answers[0].Error) {
      ++cancelFirst;
      EXPECT_EQ(status, 2);
      EXPECT_LE(at("SELECT LastUpdate FROM RegisterActivity WHERE UUID='" + activity + "'"), closedAt);
    } else {
      ++closeOutFirst;
      // The refusal must parse from the transport text as a business rule with code 1073, the one
      // for a register that is already closed.
      const auto refusal = EBusinessRuleException::FromTransportText(*answers[0].Error);
      ASSERT_TRUE(refusal) << *answers[0].Error;
      EXPECT_EQ(refusal->Code(), 1073);
      // A refused cancel leaves the activity at status 1.
      EXPECT_EQ(status, 1);
    }
  }
  RecordProperty("cancel_first", cancelFirst);
  RecordProperty("close_out_first", closeOutFirst);
  // Every row written in all rounds must have its synchronization entry.
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
}

// Gives each driver's race test instance a readable name taken from DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, CashRaceTest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
