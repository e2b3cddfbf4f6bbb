#pragma once
// Shared pieces of the HTTP benchmarks: a minimal Beast server that answers a fixed body
// (the baseline), load generators (keep-alive clients measuring round trips, or workers
// making calls of their own), and the figures of a run.

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zant::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

//! The baseline: thread per connection, keep-alive, a fixed answer to every request.
class EchoServer {
 public:
  explicit EchoServer(std::string answer)
      : answer_(std::move(answer)), acceptor_(ctx_, {asio::ip::make_address("127.0.0.1"), 0}) {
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
      if (!ec) connections_.emplace_back([this, s = std::move(socket)]() mutable { Serve(s); });
    }
  }

  void Serve(tcp::socket& socket) const {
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
      res.body() = answer_;
      res.prepare_payload();
      http::write(socket, res, ec);
      if (ec) return;
    }
  }

  const std::string answer_;
  asio::io_context ctx_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::list<std::thread> connections_;  // touched by the accept thread, then by the destructor
};

struct Figures {
  double CallsPerSecond = 0;
  double P50Micros = 0;
  double P99Micros = 0;
  std::uint64_t Failures = 0;
};

//! The figures of the round trips measured (in microseconds) during `run`.
inline Figures Summarize(std::vector<double> latencies, std::uint64_t failures, std::chrono::milliseconds run) {
  Figures f;
  f.Failures = failures;
  if (latencies.empty()) return f;
  std::sort(latencies.begin(), latencies.end());
  f.CallsPerSecond = static_cast<double>(latencies.size()) / std::chrono::duration<double>(run).count();
  f.P50Micros = latencies[latencies.size() / 2];
  f.P99Micros = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return f;
}

//! One call of a load worker: true when it got the answer it expected.
using WorkerCall = std::function<bool()>;

//! `threads` workers, each made by `makeWorker(thread)` on its own thread (so that it may hold
//! a connection of its own), calling as fast as they can for `run` after `warmUp`; the
//! figures of the calls that started after the warm-up.
inline Figures RunWorkers(int threads, std::chrono::milliseconds warmUp, std::chrono::milliseconds run,
                          const std::function<WorkerCall(int)>& makeWorker) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<std::uint64_t> failures{0};
  const auto warmUntil = Clock::now() + warmUp;
  const auto until = warmUntil + run;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const WorkerCall call = makeWorker(t);
      std::vector<double> mine;
      for (auto start = Clock::now(); start < until; start = Clock::now()) {
        const bool ok = call();
        if (!ok) ++failures;
        if (ok && start >= warmUntil)
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  for (auto& w : workers) w.join();
  return Summarize(std::move(latencies), failures, run);
}

//! `clients` keep-alive connections posting `body` to /rpc as fast as they can for `run`
//! (after a warm-up); an answer without `expected` counts as a failure.
inline Figures Measure(std::uint16_t port, int clients, std::chrono::milliseconds run, const std::string& body,
                       const std::string& expected) {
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
        if (ec || res.result() != http::status::ok || res.body().find(expected) == std::string::npos) {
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
  return Summarize(std::move(latencies), failures, run);
}

//! One table row: ours next to the baseline, with the ratios.
inline void PrintHeader(const char* ours, const char* baseline) {
  std::printf("%-8s | %-34s | %-34s | %s\n", "", ours, baseline, "ratio");
  std::printf("%-8s | %12s %10s %10s | %12s %10s %10s | %8s %8s\n", "clients", "calls/s", "p50 us", "p99 us", "calls/s",
              "p50 us", "p99 us", "calls/s", "p50");
}

inline void PrintRow(int clients, const Figures& ours, const Figures& base) {
  std::printf("%-8d | %12.0f %10.1f %10.1f | %12.0f %10.1f %10.1f | %8.2f %8.2f\n", clients, ours.CallsPerSecond,
              ours.P50Micros, ours.P99Micros, base.CallsPerSecond, base.P50Micros, base.P99Micros,
              ours.CallsPerSecond / base.CallsPerSecond, ours.P50Micros / base.P50Micros);
  if (ours.Failures + base.Failures > 0)
    std::printf("  failed calls: zant %llu, baseline %llu\n", static_cast<unsigned long long>(ours.Failures),
                static_cast<unsigned long long>(base.Failures));
}

}  // namespace zant::bench
