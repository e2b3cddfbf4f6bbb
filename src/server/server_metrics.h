#pragma once
// The counters the HTTP server keeps for GET /metrics, and their Prometheus text form.
// Thread-safe and lock-free: every connection thread records into one instance on every
// call, so a lock here would make the threads queue behind each other.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace zant {

class ServerMetrics {
 public:
  //! One HTTP answer; `rpc_seconds` >= 0 for a JSON-RPC call (its handling time),
  //! `rpc_error` when that call was answered with an error.
  void RecordResponse(unsigned status, double rpc_seconds = -1, bool rpc_error = false);
  void ConnectionOpened();
  void ConnectionClosed();
  void ConnectionRefused();  //!< turned away at the connection limit
  //! Closed while waiting, to make room near the limit.
  void ConnectionClosedEarly(std::uint64_t count = 1);

  std::int64_t ActiveConnections() const { return active_connections_.load(); }
  std::uint64_t RefusedCount() const { return refused_.load(); }
  std::uint64_t ClosedEarlyCount() const { return closed_early_.load(); }

  std::uint64_t RequestCount(unsigned status) const;

  //! The Prometheus exposition text of all counters.
  std::string Render() const;

  //! Upper bounds (seconds) of the call latency histogram's buckets.
  static constexpr std::array<double, 14> kLatencyBuckets{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                          0.025,  0.05,    0.1,    0.25,  0.5,    1,     5};

 private:
  std::atomic<std::int64_t> active_connections_{0};
  std::atomic<std::uint64_t> connections_total_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> closed_early_{0};

  //! Counts by status code; codes outside 100-599 are not counted.
  static constexpr unsigned kMinStatus = 100;
  static constexpr unsigned kMaxStatus = 599;
  std::array<std::atomic<std::uint64_t>, kMaxStatus - kMinStatus + 1> responses_{};
  std::atomic<std::uint64_t> rpc_errors_{0};
  std::array<std::atomic<std::uint64_t>, kLatencyBuckets.size()> latency_buckets_{};  // not cumulative
  std::atomic<std::uint64_t> latency_count_{0};
  std::atomic<std::uint64_t> latency_sum_nanos_{0};
};

}  // namespace zant
