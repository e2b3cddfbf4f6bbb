/*
 * Drives the HTTP server end to end over loopback with RawHttpClient and checks its replies,
 * status codes and hook calls. The fixture fills one MethodRegistry in its constructor and wraps
 * it in a Dispatcher. StartServer then builds an HttpServer whose OnConnect and OnDisconnect hooks
 * append the calling thread's id to vectors guarded by mutex_. Tests compare those ids and their
 * counts to learn how many connections got a thread and which thread ran each hook and call. Hooks
 * run on server threads, so the test thread reads the vectors only through Count or while holding
 * mutex_.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "server/raw_http_client.h"
#include "support/wait_until.h"

namespace zant {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::HttpReply;
using test::RawHttpClient;
using test::WaitUntil;

// `params` is pasted in raw, so it must already be JSON text; with method "Add", params "[1,2]"
// and id 1 the result is {"jsonrpc":"2.0","id":1,"method":"Add","params":[1,2]}.
std::string CallBody(std::string_view method, std::string_view params, int id = 1) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

// Gives the current thread's id as text, so a handler can send it back in a JSON result and tests
// can compare it with the ids the hooks record.
std::string ThreadName() {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}

class HttpServerTest : public ::testing::Test {
 protected:
  // Registers every method before any server exists. Sleep reads on_sleep_ through `this` each
  // time it is called, so a hook set before StartServer is seen by the first call. Fail always
  // throws a business-rule exception with code 5.
  HttpServerTest() {
    registry_.Add("Add", {{"a", ParamType::Integer}, {"b", ParamType::Integer}},
                  [](const CallArgs& a) { return Variant(a.Int(0) + a.Int(1)); });
    registry_.Add("ThreadName", {}, [](const CallArgs&) { return Variant(ThreadName()); });
    registry_.Add("Sleep", {{"ms", ParamType::Integer}}, [this](const CallArgs& a) {
      if (on_sleep_) on_sleep_();
      std::this_thread::sleep_for(std::chrono::milliseconds(a.Int(0)));
      return Variant(a.Int(0));
    });
    registry_.Add("Fail", {}, [](const CallArgs&) -> Variant { throw EBusinessRuleException::WithMessage(5, "No"); });
  }

  // The address is forced to loopback whatever the caller passed. The configure callback runs
  // after the recording hooks are installed, so it can replace them, as the failing-hook test
  // does. The assertion requires Start to have bound a real port.
  void StartServer(HttpServerOptions options = {}, const std::function<void(HttpServer&)>& configure = {}) {
    options.Address = "127.0.0.1";
    server_ = std::make_unique<HttpServer>(dispatcher_, options);
    server_->OnConnect = [this] { Record(connect_threads_); };
    server_->OnDisconnect = [this] { Record(disconnect_threads_); };
    if (configure) configure(*server_);
    server_->Start();
    ASSERT_NE(server_->Port(), 0);
  }

  // Both helpers lock mutex_, because hooks push from server threads while the test thread counts.
  void Record(std::vector<std::string>& threads) {
    const std::lock_guard lock(mutex_);
    threads.push_back(ThreadName());
  }
  std::size_t Count(const std::vector<std::string>& threads) {
    const std::lock_guard lock(mutex_);
    return threads.size();
  }

  //! Calls Add(a, b) on `client` and tells whether the right sum came back.
  static bool AddWorks(RawHttpClient& client, int a, int b) {
    // The call's id is set to `a`, so a reply meant for another call fails the id check;
    // contains("result") rejects an error reply before the sum is compared.
    const auto reply =
        client.Exchange("POST", "/rpc", CallBody("Add", "[" + std::to_string(a) + "," + std::to_string(b) + "]", a));
    if (!reply || reply->Status != 200) return false;
    const json::value r = json::parse(reply->Body);
    return r.at("id") == a && r.as_object().contains("result") && r.at("result") == a + b;
  }

  // Each call opens a new TCP connection, which is closed when the returned client is destroyed.
  std::unique_ptr<RawHttpClient> Connect() { return std::make_unique<RawHttpClient>(server_->Port()); }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  std::mutex mutex_;
  std::vector<std::string> connect_threads_;
  std::vector<std::string> disconnect_threads_;
  // Declared after the registry, dispatcher, mutex and vectors, so it is destroyed before the
  // objects its hooks and calls use.
  std::unique_ptr<HttpServer> server_;
  std::function<void()> on_sleep_;  //!< set before the server starts; run as a Sleep call begins
};

// One connection carries twenty calls, a failing call and a further call. The business error still
// comes back as HTTP 200, with the exception class in error.data. A single connect hook shows that
// the connection was kept alive.
TEST_F(HttpServerTest, CallsShareOneKeptAliveConnection) {
  StartServer();
  auto client = Connect();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(AddWorks(*client, i, 100));
  const auto error = client->Exchange("POST", "/rpc", CallBody("Fail", "[]"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 200);
  EXPECT_EQ(json::parse(error->Body).at("error").at("data").at("class"), "EBusinessRuleException");
  EXPECT_EQ(error->Headers.at("content-type"), "application/json");
  EXPECT_TRUE(AddWorks(*client, 1, 2));
  EXPECT_EQ(Count(connect_threads_), 1u);
}

// Each of 32 threads makes 100 calls on its own connection. Ids c*1000+i never collide because i
// stays below 1000, so any reply delivered to the wrong client fails its id check.
TEST_F(HttpServerTest, ManyKeptAliveClientsCallingAtOnceAllGetTheirOwnAnswers) {
  StartServer();
  constexpr int kClients = 32;
  constexpr int kCalls = 100;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      RawHttpClient client(server_->Port());
      for (int i = 0; i < kCalls; ++i)
        if (AddWorks(client, c * 1000 + i, c)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, kClients * kCalls);
  EXPECT_EQ(Count(connect_threads_), static_cast<std::size_t>(kClients));
  // Disconnect hooks run on server threads after the clients close, so the count is polled.
  EXPECT_TRUE(WaitUntil([&] { return Count(disconnect_threads_) == kClients; }));
}

// Three calls on one connection must report the same handler thread, and a second connection must
// report a different one. The connect hook and a disconnect hook must also run on that first
// call's thread, and not on the test thread.
TEST_F(HttpServerTest, HooksAndCallsRunOnTheConnectionsOwnThread) {
  StartServer();
  std::string call_thread;
  {
    auto client = Connect();
    for (int i = 0; i < 3; ++i) {
      const auto reply = client->Exchange("POST", "/rpc", CallBody("ThreadName", "[]"));
      ASSERT_TRUE(reply);
      const std::string name(json::parse(reply->Body).at("result").as_string());
      if (i > 0) {
        EXPECT_EQ(name, call_thread);
      }
      call_thread = name;
    }
    auto other = Connect();
    const auto reply = other->Exchange("POST", "/rpc", CallBody("ThreadName", "[]"));
    ASSERT_TRUE(reply);
    EXPECT_NE(std::string(json::parse(reply->Body).at("result").as_string()), call_thread);
  }
  ASSERT_TRUE(WaitUntil([&] { return Count(disconnect_threads_) == 2; }));
  const std::lock_guard lock(mutex_);
  EXPECT_EQ(connect_threads_.size(), 2u);
  // The first recorded connect belongs to the first client, because the second client connected
  // only after the first had already made its calls.
  EXPECT_EQ(connect_threads_[0], call_thread);
  EXPECT_NE(std::find(disconnect_threads_.begin(), disconnect_threads_.end(), call_thread), disconnect_threads_.end());
  EXPECT_NE(connect_threads_[0], ThreadName());
}

// Each kind of broken client is tried while one good client stays connected, and the good client
// and a fresh one must still be answered afterwards.
TEST_F(HttpServerTest, MisbehavingClientsDoNotDisturbTheOthers) {
  StartServer();
  auto good = Connect();
  ASSERT_TRUE(AddWorks(*good, 1, 1));

  {  // gone in the middle of a call
    auto quitter = Connect();
    // The client is destroyed right after sending, while the 200 ms Sleep is still running.
    ASSERT_TRUE(quitter->Send(RawHttpClient::Request("POST", "/rpc", CallBody("Sleep", "[200]"))));
  }
  {  // garbage instead of HTTP: 400, then closed
    auto garbage = Connect();
    ASSERT_TRUE(garbage->Send("HELLO THERE\r\n\r\n"));
    const auto reply = garbage->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 400);
    EXPECT_TRUE(garbage->WaitClosed());
  }
  // a body shorter than announced, the client then waiting
  auto truncated = Connect();
  const std::string call = RawHttpClient::Request("POST", "/rpc", CallBody("Add", "[1,2]"));
  // Dropping the last 5 bytes leaves Content-Length unchanged, so the server keeps waiting for
  // body bytes that never come.
  ASSERT_TRUE(truncated->Send(call.substr(0, call.size() - 5)));
  {  // a body shorter than announced, the client then leaving
    auto cut = Connect();
    ASSERT_TRUE(cut->Send(call.substr(0, call.size() - 5)));
  }
  {  // 100 MB: refused with 413 after the headers, then closed cleanly
    auto huge = Connect();
    const std::size_t size = 100u * 1024 * 1024;
    ASSERT_TRUE(huge->Send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(size) + "\r\n\r\n"));
    const std::string chunk(1024 * 1024, ' ');
    // The loop stops early when Send fails because the server has already refused and closed; the
    // 413 reply is still expected to be readable.
    for (std::size_t sent = 0; sent < size && huge->Send(chunk); sent += chunk.size()) {
    }
    const auto reply = huge->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 413);
    EXPECT_EQ(json::parse(reply->Body).at("error").at("message"), "Request body too large");
    EXPECT_TRUE(huge->WaitClosed());
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(AddWorks(*good, i, 10));
  EXPECT_TRUE(AddWorks(*Connect(), 3, 4));
  // Exactly one 413 (the huge body) and one 400 (the garbage) are expected; the truncated bodies
  // produced no reply.
  EXPECT_EQ(server_->Metrics().RequestCount(413), 1u);
  EXPECT_EQ(server_->Metrics().RequestCount(400), 1u);
  // Everyone but the good client and the waiting one has been let go.
  EXPECT_TRUE(WaitUntil([&] { return Count(disconnect_threads_) + 2 == Count(connect_threads_); }));
}

// With a limit of 1000, `big` passes it by padding params with 1000 spaces, which is valid JSON
// whitespace, while `small` stays well under it.
TEST_F(HttpServerTest, BodyLimitAndExpectContinue) {
  HttpServerOptions options;
  options.BodyLimit = 1000;
  StartServer(options);
  const std::string small = CallBody("Add", "[2,3]");
  const std::string big = CallBody("Add", "[2,3]" + std::string(1000, ' '));

  auto client = Connect();
  const auto refused = client->Exchange("POST", "/rpc", big);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Status, 413);
  EXPECT_TRUE(client->WaitClosed());

  // A chunked body grows past the limit only while it is read.
  client = Connect();
  ASSERT_TRUE(client->Send("POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // 1f4 is hex for 500, so three chunks bring the body to 1500 bytes, past the limit of 1000 while
  // it is still being read.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->Send("1f4\r\n" + std::string(500, ' ') + "\r\n"));
  const auto chunked = client->Read();
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->Status, 413);

  // A client that waits for "100 Continue" gets it, then its answer.
  client = Connect();
  // Only the head is sent first; the server must answer with an interim 100 before the body is
  // sent, and Read takes that reply as having no body.
  const std::string head =
      "POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(small.size()) +
      "\r\n\r\n";
  ASSERT_TRUE(client->Send(head));
  const auto go_on = client->Read();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->Status, 100);
  ASSERT_TRUE(client->Send(small));
  const auto answer = client->Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(answer->Body).at("result"), 5);
}

// With a 1 s idle timeout, `idle` goes quiet after one call, `silent` never sends, and `active`
// calls every 250 ms, so only `active` stays open. The 5 s bound proves the closes came from the
// server's timeout, not from the client's 10 s receive timeout.
TEST_F(HttpServerTest, AnIdleConnectionIsClosedAnActiveOneIsNot) {
  HttpServerOptions options;
  options.IdleTimeout = 1s;
  StartServer(options);
  auto idle = Connect();
  ASSERT_TRUE(AddWorks(*idle, 0, 0));
  auto silent = Connect();  // never sends a byte
  auto active = Connect();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) {  // 2 s of calls 250 ms apart
    ASSERT_TRUE(AddWorks(*active, i, i));
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_TRUE(silent->WaitClosed());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(AddWorks(*active, 1, 1));
  // After its last call `active` is idle too, so the server closes it within the timeout.
  EXPECT_TRUE(active->WaitClosed());  // idle from now on
  // The silent one never got a thread, so no hooks ran for it.
  EXPECT_TRUE(WaitUntil([&] { return Count(disconnect_threads_) == 2; }));
  // Only `idle` and `active` count, because they are the only connections that got a thread.
  EXPECT_EQ(Count(connect_threads_), 2u);
}

// The promise is fulfilled as the Sleep handler begins, so Stop is called while a call is in
// progress. on_sleep_ is set before StartServer, as the fixture requires.
TEST_F(HttpServerTest, StopClosesEverythingAndStartServesAgainOnTheSamePort) {
  std::promise<void> sleeping;
  on_sleep_ = [&] { sleeping.set_value(); };
  StartServer();
  const std::uint16_t port = server_->Port();
  auto idle = Connect();
  ASSERT_TRUE(AddWorks(*idle, 1, 2));
  auto busy = Connect();
  ASSERT_TRUE(busy->Send(RawHttpClient::Request("POST", "/rpc", CallBody("Sleep", "[300]"))));
  ASSERT_EQ(sleeping.get_future().wait_for(10s), std::future_status::ready) << "the call did not start";

  server_->Stop();
  EXPECT_FALSE(server_->Running());
  EXPECT_EQ(server_->Port(), 0);
  // Checked without waiting: by the time Stop returns, both disconnect hooks have run.
  EXPECT_EQ(Count(disconnect_threads_), 2u);
  EXPECT_TRUE(idle->WaitClosed());
  const auto answered = busy->Read();  // the call in progress was finished and answered
  ASSERT_TRUE(answered);
  EXPECT_EQ(json::parse(answered->Body).at("result"), 300);
  EXPECT_TRUE(busy->WaitClosed());
  // Nothing listens on the old port any more, so the client's connect fails and its constructor
  // throws.
  EXPECT_THROW(RawHttpClient{port}, std::runtime_error);

  // Port() reads 0 after Stop, so the old port number saved before is put back into the options.
  HttpServerOptions options = server_->Options();
  options.Port = port;
  server_->SetOptions(options);
  server_->Start();
  EXPECT_EQ(server_->Port(), port);
  EXPECT_TRUE(AddWorks(*Connect(), 5, 6));
  server_->Stop();
  server_->Start();  // port 0 again would be fine too; the same one must be reusable at once
  EXPECT_TRUE(AddWorks(*Connect(), 7, 8));
}

// configure replaces the recording OnConnect with one that throws on the first connection only;
// later connections are recorded as usual.
TEST_F(HttpServerTest, AFailingConnectHookDropsOnlyThatConnection) {
  std::atomic<int> attempts{0};
  StartServer({}, [&](HttpServer& server) {
    server.OnConnect = [&] {
      if (attempts++ == 0) throw EDatabaseError("no database");
      Record(connect_threads_);
    };
  });
  auto refused = Connect();
  ASSERT_TRUE(refused->Send(RawHttpClient::Request("POST", "/rpc", CallBody("Add", "[1,1]"))));
  // The connection whose hook threw is closed, and its call gets no reply.
  EXPECT_TRUE(refused->WaitClosed());
  auto client = Connect();
  EXPECT_TRUE(AddWorks(*client, 2, 3));
  // A notification is run but not answered: 204, and the connection stays usable.
  const auto note = client->Exchange("POST", "/rpc", R"({"jsonrpc":"2.0","method":"Add","params":[1,1]})");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->Status, 204);
  EXPECT_TRUE(note->Body.empty());
  EXPECT_TRUE(AddWorks(*client, 4, 5));
  client.reset();
  // Resetting the client closes the only connection that passed its connect hook.
  EXPECT_TRUE(WaitUntil([&] { return Count(disconnect_threads_) == 1; }));
  EXPECT_EQ(Count(connect_threads_), 1u);  // the failed connect has no disconnect
}

// A second server asks for the port that the first one already holds; Start must throw and leave
// it not running.
TEST_F(HttpServerTest, AnAddressInUseIsReported) {
  StartServer();
  HttpServerOptions options;
  options.Address = "127.0.0.1";
  options.Port = server_->Port();
  HttpServer second(dispatcher_, options);
  EXPECT_THROW(second.Start(), Exception);
  EXPECT_FALSE(second.Running());
}

// The providers supply the /health body and extra text appended to /metrics.
TEST_F(HttpServerTest, HealthMetricsAndOtherPaths) {
  StartServer({}, [](HttpServer& server) {
    server.HealthProvider = [] { return std::string(R"({"status":"ok","storeId":7})"); };
    server.MetricsProvider = [] { return std::string("zant_sync_restarts_total 3\n"); };
  });
  auto client = Connect();
  ASSERT_TRUE(AddWorks(*client, 1, 1));
  ASSERT_TRUE(client->Exchange("POST", "/rpc", CallBody("Fail", "[]")));

  const auto health = client->Exchange("GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->Status, 200);
  EXPECT_EQ(health->Body, R"({"status":"ok","storeId":7})");
  EXPECT_EQ(health->Headers.at("content-type"), "application/json");

  const auto metrics = client->Exchange("GET", "/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->Status, 200);
  // At the time of the /metrics request there have been three 200 replies (Add, Fail and /health),
  // one RPC error and two timed RPC calls (Add and Fail); the /metrics request itself is not yet
  // counted.
  for (const char* line : {"zant_http_requests_total{code=\"200\"} 3\n", "zant_rpc_errors_total 1\n",
                           "zant_http_connections_active 1\n", "zant_rpc_duration_seconds_count 2\n",
                           "zant_rpc_duration_seconds_bucket{le=\"+Inf\"} 2\n", "zant_sync_restarts_total 3\n"})
    EXPECT_NE(metrics->Body.find(line), std::string::npos) << line << "in\n" << metrics->Body;

  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  // Routing ignores the query string, so /health?verbose=1 is answered as /health. An unknown path
  // gives 404 and a known path with the wrong method gives 405.
  for (const Case& c : {Case{"GET", "/nothing", 404}, Case{"GET", "/rpc", 405}, Case{"POST", "/health", 405},
                        Case{"GET", "/health?verbose=1", 200}}) {
    const auto reply = client->Exchange(c.method, c.target);
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->Status, c.status) << c.method << " " << c.target;
  }
  EXPECT_TRUE(AddWorks(*client, 2, 2)) << "the connection stays usable";
}

}  // namespace
}  // namespace zant
