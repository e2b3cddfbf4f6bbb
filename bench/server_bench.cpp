// server-bench: round trips of a small remote method call over keep-alive HTTP, through
// the full server (transport, JSON-RPC, parameter decoding, packet codec) and through a
// minimal Beast server that answers a fixed body, with 1, 8 and 32 concurrent clients.
//
//   server-bench [SECONDS-PER-RUN]   (default 2)

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/method_registry.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kFixedAnswer = R"({"jsonrpc":"2.0","id":1,"result":57})";

//! The baseline: thread per connection, keep-alive, a fixed answer to every request.
class EchoServer {
 public:
  EchoServer() : acceptor_(ctx_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~EchoServer() {
    stopping_ = true;
    tcp::socket wake(ctx_);
    beast::error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
    accept_thread_.join();
    for (auto& t : connections_) t.join();  // clients have closed their connections by now
  }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  void AcceptLoop() {
    for (;;) {
      tcp::socket socket(ctx_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (stopping_) return;
      if (!ec) connections_.emplace_back([s = std::move(socket)]() mutable { Serve(s); });
    }
  }

  static void Serve(tcp::socket& socket) {
    socket.set_option(tcp::no_delay(true));
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) return;
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      res.keep_alive(req.keep_alive());
      res.body() = kFixedAnswer;
      res.prepare_payload();
      http::write(socket, res, ec);
      if (ec) return;
    }
  }

  asio::io_context ctx_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::list<std::thread> connections_;  // touched by the accept thread, then by the destructor
};

std::string CallBody() {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", 12, "CAJA01", 7, zant::Variant::Null(), "R01"}, zant::UpdateStatus::Inserted);
  return R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[)" + zant::EncodePacket(rid) + "]}";
}

struct Figures {
  double CallsPerSecond = 0;
  double P50Micros = 0;
  double P99Micros = 0;
  std::uint64_t Failures = 0;
};

//! `clients` keep-alive connections calling as fast as they can for `run` (after a warm-up).
Figures Measure(std::uint16_t port, int clients, std::chrono::milliseconds run) {
  const std::string body = CallBody();
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<std::uint64_t> failures{0};
  std::vector<std::thread> threads;
  const auto warm_until = Clock::now() + std::chrono::milliseconds(300);
  const auto until = warm_until + run;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      asio::io_context ctx;
      tcp::socket socket(ctx);
      socket.connect({asio::ip::make_address("127.0.0.1"), port});
      socket.set_option(tcp::no_delay(true));
      http::request<http::string_body> req{http::verb::post, "/rpc", 11};
      req.set(http::field::host, "127.0.0.1");
      req.set(http::field::content_type, "application/json");
      req.body() = body;
      req.prepare_payload();
      beast::flat_buffer buffer;
      std::vector<double> mine;
      for (auto now = Clock::now(); now < until; now = Clock::now()) {
        http::response<http::string_body> res;
        beast::error_code ec;
        http::write(socket, req, ec);
        if (!ec) http::read(socket, buffer, res, ec);
        if (ec || res.result() != http::status::ok || res.body().find("\"result\":57") == std::string::npos) {
          ++failures;
          if (ec) return;
          continue;
        }
        if (now >= warm_until) mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - now).count());
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();

  Figures f;
  f.Failures = failures;
  if (latencies.empty()) return f;
  std::sort(latencies.begin(), latencies.end());
  f.CallsPerSecond = static_cast<double>(latencies.size()) / std::chrono::duration<double>(run).count();
  f.P50Micros = latencies[latencies.size() / 2];
  f.P99Micros = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 2.0)));

  zant::MethodRegistry registry;
  registry.Add("GL_GetStoreID", {{"RID", zant::ParamType::RID}},
               [](const zant::CallArgs&) { return zant::Variant(57); });
  zant::Dispatcher dispatcher(registry);
  zant::HttpServerOptions options;
  options.Address = "127.0.0.1";
  zant::HttpServer server(dispatcher, options);
  server.Start();
  EchoServer echo;

  std::printf("keep-alive round trips of GL_GetStoreID(RID) -> 57, %.1f s per run, %u hardware threads\n",
              std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency());
  std::printf("%-8s | %-34s | %-34s | %s\n", "", "zant server", "fixed-answer Beast server", "ratio");
  std::printf("%-8s | %12s %10s %10s | %12s %10s %10s | %8s %8s\n", "clients", "calls/s", "p50 us", "p99 us", "calls/s",
              "p50 us", "p99 us", "calls/s", "p50");
  for (const int clients : {1, 8, 32}) {
    const Figures ours = Measure(server.Port(), clients, run);
    const Figures base = Measure(echo.Port(), clients, run);
    std::printf("%-8d | %12.0f %10.1f %10.1f | %12.0f %10.1f %10.1f | %8.2f %8.2f\n", clients, ours.CallsPerSecond,
                ours.P50Micros, ours.P99Micros, base.CallsPerSecond, base.P50Micros, base.P99Micros,
                ours.CallsPerSecond / base.CallsPerSecond, ours.P50Micros / base.P50Micros);
    if (ours.Failures + base.Failures > 0)
      std::printf("  failed calls: zant %llu, baseline %llu\n", static_cast<unsigned long long>(ours.Failures),
                  static_cast<unsigned long long>(base.Failures));
  }
  server.Stop();
  return 0;
}
