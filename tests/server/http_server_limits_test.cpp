// The transport's bounds: what a connection costs, the connection limit, and what happens to
// connections that only wait when the server is near that limit.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/raw_http_client.h"
#include "server/refusal_log.h"
#include "server/transport_probe.h"
#include "support/capturing_logger.h"
#include "support/wait_until.h"

namespace zant {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::RawHttpClient;
using test::WaitUntil;

// Counts entries in /proc/self/fd. Any descriptor the listing itself uses is counted in every call
// alike, so differences between two calls cancel it out.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class HttpServerLimitsTest : public ::testing::Test {
 protected:
  // Add sums two 32-bit arguments. Hold marks itself as running in holding_ and then blocks until
  // Release (or the destructor) fulfils the promise, which keeps its connection busy.
  HttpServerLimitsTest() {
    registry_.Add("Add", {{"a", ParamType::Integer}, {"b", ParamType::Integer}},
                  [](const CallArgs& a) { return Variant(a.Int(0) + a.Int(1)); });
    registry_.Add("Hold", {}, [this](const CallArgs&) {
      holding_.fetch_add(1);
      release_.wait();
      return Variant(1);
    });
  }
  // Unblocks any Hold still waiting before the server is stopped. released_ prevents a second
  // set_value, which would throw.
  ~HttpServerLimitsTest() override {
    if (!released_) release_promise_.set_value();
    if (server_) server_->Stop();
  }

  // Forces loopback, whatever the test's options say.
  void StartServer(HttpServerOptions options) {
    options.Address = "127.0.0.1";
    server_ = std::make_unique<HttpServer>(dispatcher_, options);
    server_->Start();
  }
  std::unique_ptr<RawHttpClient> Connect(std::chrono::milliseconds timeout = 10s) {
    return std::make_unique<RawHttpClient>(server_->Port(), timeout);
  }
  static bool AddWorks(RawHttpClient& client) {
    const auto reply = client.Exchange("POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"Add","params":[2,3]})");
    return reply && reply->Status == 200 && json::parse(reply->Body).at("result") == 5;
  }
  static bool HealthWorks(RawHttpClient& client) {
    const auto reply = client.Exchange("GET", "/health");
    return reply && reply->Status == 200;
  }
  // Polls until the server reports n active connections, since its counts change on its own
  // threads.
  bool ActiveIs(std::int64_t n) {
    return WaitUntil([&] { return server_->Metrics().ActiveConnections() == n; });
  }
  void Release() {
    released_ = true;
    release_promise_.set_value();
  }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  std::unique_ptr<HttpServer> server_;
  std::atomic<int> holding_{0};
  std::promise<void> release_promise_;
  // A shared_future lets any number of concurrent Hold calls wait on the one promise.
  std::shared_future<void> release_{release_promise_.get_future().share()};
  bool released_ = false;
};

// Forty served and forty silent connections must cost exactly 160 descriptors, a client socket and
// a server socket each. All of them must be given back once the clients close.
TEST_F(HttpServerLimitsTest, AConnectionCostsOneDescriptor) {
  StartServer({});
  constexpr int kConnections = 40;
  const std::size_t before = OpenDescriptors();
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(Connect());
    ASSERT_TRUE(AddWorks(*clients.back()));
  }
  ASSERT_TRUE(ActiveIs(kConnections));
  for (int i = 0; i < kConnections; ++i) clients.push_back(Connect());  // never send anything
  // The client's socket and the server's: nothing else per connection, served or not.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() - before == 2u * clients.size(); }))
      << OpenDescriptors() - before << " descriptors for " << clients.size() << " connections";
  EXPECT_TRUE(AddWorks(*clients.front()));
  clients.clear();
  ASSERT_TRUE(ActiveIs(0));
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; })) << "descriptors left behind";
}

// With MaxConnections of 2, a third connection closes the served connection idle longest, first.
// Among silent connections, silent1 goes when silent3 arrives. The workstation then displaces
// second, and silent2 follows. That makes four early closes and no refusals.
TEST_F(HttpServerLimitsTest, AtTheLimitANewcomerTakesThePlaceOfTheLongestWaiting) {
  HttpServerOptions options;
  options.MaxConnections = 2;
  StartServer(options);
  // Served connections waiting for their next call: the one waiting longest goes.
  auto first = Connect(3s);
  ASSERT_TRUE(AddWorks(*first));
  auto second = Connect();
  ASSERT_TRUE(AddWorks(*second));
  auto third = Connect();
  EXPECT_TRUE(AddWorks(*third));
  EXPECT_TRUE(HealthWorks(*third));
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_TRUE(AddWorks(*second));

  // Connections that never send anything: the oldest goes, and a workstation still gets in.
  auto silent1 = Connect(3s);
  auto silent2 = Connect(3s);
  auto silent3 = Connect(3s);
  EXPECT_TRUE(silent1->WaitClosed());
  auto workstation = Connect();
  EXPECT_TRUE(AddWorks(*workstation));  // served in place of `second`, the longest waiting
  EXPECT_TRUE(silent2->WaitClosed());
  EXPECT_EQ(server_->Metrics().ClosedEarlyCount(), 4u);
  EXPECT_EQ(server_->Metrics().RefusedCount(), 0u);
}

// Both slots are held by blocked Hold calls, so no connection is idle and newcomers are refused
// with 503 and closed. Three refusals are counted, but only the first is logged at once. The rest
// are left for the once-a-minute summary.
TEST_F(HttpServerLimitsTest, WhenEveryConnectionIsBusyANewcomerIsRefusedAndTheRefusalLoggedOnce) {
  test::TLogCapture log;
  HttpServerOptions options;
  options.MaxConnections = 2;
  StartServer(options);
  const std::string hold = RawHttpClient::Request("POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"Hold"})");
  std::vector<std::unique_ptr<RawHttpClient>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(Connect());
    ASSERT_TRUE(busy.back()->Send(hold));
  }
  ASSERT_TRUE(WaitUntil([&] { return holding_ == 2; }));

  // Each refused connection is opened and closed in turn, so the refusals do not overlap.
  for (int i = 0; i < 3; ++i) {
    auto refused = Connect();
    ASSERT_TRUE(refused->Send(RawHttpClient::Request("POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"Add"})")));
    const auto reply = refused->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 503);
    EXPECT_TRUE(refused->WaitClosed());
  }
  EXPECT_EQ(server_->Metrics().RefusedCount(), 3u);
  const auto lines = log.Lines(TLogLevel::llWarning, "HTTP server: connection limit of 2 reached");
  ASSERT_EQ(lines.size(), 1u) << "a flood of refusals is logged once a minute";
  EXPECT_NE(lines[0].find("refused 1 connection(s)"), std::string::npos) << lines[0];

  Release();
  for (auto& c : busy) {
    const auto reply = c->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 200);
  }
  // Once Hold returns, its connections only wait, so a newcomer can take one of their places.
  EXPECT_TRUE(AddWorks(*Connect())) << "a waiting connection makes room again";
}

TEST_F(HttpServerLimitsTest, NearTheLimitWaitingConnectionsAreClosedSooner) {
  struct Case {
    std::size_t limit;
    bool closed;
  };
  // Three connections against a limit of 4 put the server near its limit, so idle ones are closed
  // after PressureIdleTimeout. Against a limit of 100 they survive well past that time.
  for (const Case c : {Case{4, true}, Case{100, false}}) {
    HttpServerOptions options;
    options.MaxConnections = c.limit;
    options.PressureIdleTimeout = 300ms;
    StartServer(options);
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(Connect(3s));
      ASSERT_TRUE(AddWorks(*clients.back()));
    }
    if (c.closed) {
      for (auto& client : clients) EXPECT_TRUE(client->WaitClosed()) << "limit " << c.limit;
      EXPECT_TRUE(WaitUntil([&] { return server_->Metrics().ClosedEarlyCount() == 3u; }));
    } else {
      std::this_thread::sleep_for(1500ms);  // several housekeeping rounds
      for (auto& client : clients) EXPECT_TRUE(AddWorks(*client)) << "limit " << c.limit;
      EXPECT_EQ(server_->Metrics().ClosedEarlyCount(), 0u);
    }
    // Each round starts a new server through StartServer, so the previous one is stopped here.
    server_->Stop();
  }
}

// The service's situation: a process started with the usual limit of 1024 open files, and
// more idle connections than that. A new workstation must still be answered.
TEST(TransportProcessTest, TwoThousandIdleConnectionsDoNotLockAWorkstationOut) {
  // Raises the open-file limit to 2,200 if it can, and skips the test when the process may not
  // open that many sockets.
  constexpr int kIdle = 2000;
  if (!test::EnsureOpenFiles(kIdle + 200)) GTEST_SKIP() << "this process may not open " << kIdle << " sockets";
  test::TransportProbe probe(ZANT_BIN_DIR "/zant-transport-probe");
  const auto idle = test::IdleConnections(probe.Port(), kIdle);
  EXPECT_TRUE(test::WorkstationGetsAnswers(probe.Port(), 2s));
  EXPECT_TRUE(test::WorkstationGetsAnswers(probe.Port(), 2s)) << "and the next one too";
}

// The first Note logs at once. The four Notes at 10 to 40 seconds are only counted. The Flush at
// 59 seconds is within a minute of the first log and writes nothing, while the one at 61 seconds
// writes the count of 4. The Flush at 200 seconds has no new refusals to report.
TEST(RefusalLogTest, LogsTheFirstRefusalAtOnceAndThenACountAtMostOnceAMinute) {
  test::TLogCapture log;
  RefusalLog refusals;
  const auto t0 = RefusalLog::Clock::now();
  refusals.Note(t0, 512);
  for (int i = 1; i <= 4; ++i) refusals.Note(t0 + std::chrono::seconds(10 * i), 512);
  refusals.Flush(t0 + 59s);
  refusals.Flush(t0 + 61s);
  refusals.Flush(t0 + 200s);  // nothing new to tell
  const auto lines = log.Lines(TLogLevel::llWarning);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "HTTP server: connection limit of 512 reached; refused 1 connection(s)");
  EXPECT_EQ(lines[1], "HTTP server: connection limit of 512 reached; refused 4 connection(s) in the last minute");
}

}  // namespace
}  // namespace zant
