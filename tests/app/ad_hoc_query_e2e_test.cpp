// Ad-hoc queries against the service process: a heavy one is stopped at the configured time
// limit or when its client leaves, and holds up no other workstation meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "app/service_process.h"

namespace zant {
namespace {

using namespace std::chrono_literals;
using test::RidJson;
using test::RpcClient;
using test::ServiceProcess;
using Clock = std::chrono::steady_clock;

// Endless: only a stop ends it.
const std::string kEndlessQuery =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

// Builds a service whose local settings carry QueryTimeLimit in milliseconds; the config section
// asks for Port=0, and tests read the actual port from Port().
ServiceProcess WithQueryTimeLimit(int ms) {
  test::ServiceSettings settings;
  settings.ExtraLocalSettings = "QueryTimeLimit=" + std::to_string(ms) + "\n";
  return ServiceProcess(settings,
                        "[Config Service]\nPort=0\nName=ZantE2E\nDisplayName=Zant E2E\nDescription=Zant e2e\n");
}

TEST(AdHocQueryE2ETest, AHeavyQueryStopsAtTheLimitAndHoldsUpNoOtherWorkstation) {
  ServiceProcess service = WithQueryTimeLimit(2000);
  ASSERT_NO_FATAL_FAILURE(service.Start());
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);

  // Set when the heavy call returns, so the main thread can tell whether the other calls were
  // timed while it was still running.
  std::atomic<bool> heavyDone{false};
  auto heavy = std::async(std::launch::async, [&] {
    RpcClient client(service.Port());
    const auto started = Clock::now();
    auto answer = client.Call("GL_OpenQuery", {rid, kEndlessQuery, false});
    heavyDone = true;
    return std::make_pair(answer, Clock::now() - started);
  });
  // The 300 ms lead lets the heavy query reach the service before the other client's calls are
  // timed.
  std::this_thread::sleep_for(300ms);  // the heavy query is running
  RpcClient other(service.Port());
  const auto started = Clock::now();
  const auto read = other.Call("GL_OpenQuery", {rid, "select count(*) from Folio", false});
  const auto write = other.Call("POS_GetFolio", {rid, 1, false});
  const auto othersTook = Clock::now() - started;
  EXPECT_FALSE(heavyDone) << "the heavy query ended before the others could be measured";
  ASSERT_TRUE(read && write);
  EXPECT_FALSE(read->Error) << *read->Error;
  EXPECT_EQ(write->Result, "1");
  // Both calls must finish within 1 s while the heavy query runs for up to 2 s, so serving them
  // only after the heavy one would fail here.
  EXPECT_LT(othersTook, 1s);

  const auto [answer, took] = heavy.get();
  ASSERT_TRUE(answer && answer->Error);
  EXPECT_EQ(*answer->Error, "The query was stopped: it ran longer than the time limit of 2000 ms");
  // The 10 s bound leaves room beyond the 2000 ms limit yet still catches a query that was never
  // stopped.
  EXPECT_LT(took, 10s);
}

TEST(AdHocQueryE2ETest, AQueryWhoseClientLeftIsStopped) {
  ServiceProcess service = WithQueryTimeLimit(0);  // no time limit: only the departure ends it
  ASSERT_NO_FATAL_FAILURE(service.Start());
  {
    // The raw client closes when this block ends, 300 ms after sending, without reading an answer;
    // that departure is what must stop the query.
    test::RawHttpClient leaving(service.Port());
    boost::json::object request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "GL_OpenQuery"}};
    request["params"] = boost::json::array{RidJson(ServiceProcess::kStoreID), kEndlessQuery, false};
    leaving.Send(test::RawHttpClient::Request("POST", "/rpc", boost::json::serialize(request)));
    std::this_thread::sleep_for(300ms);
  }
  const std::regex stopped("The query was stopped: its client disconnected");
  // Polls every 50 ms for up to 10 s for the stop message among ERROR entries, printing them on
  // failure.
  EXPECT_TRUE(test::WaitUntil([&] { return service.CountLogged(stopped, "ERROR") > 0; }, 10s, 50ms))
      << service.Log("ERROR");
  // The service serves on.
  RpcClient client(service.Port());
  // A call on a new connection shows that stopping the query did not take the service down.
  EXPECT_EQ(client.Call("GL_GetStoreID", {})->Result, ServiceProcess::kStoreID);
}

}  // namespace
}  // namespace zant
