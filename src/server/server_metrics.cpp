/*
 * Records server events in relaxed atomic counters and renders them as Prometheus text.
 * RecordResponse counts answers by status, RPC errors and a latency histogram that stores a count
 * per bucket. Render sums those counts into the cumulative "le" series the format expects. Each
 * counter is read separately, so one render can mix values from before and after a concurrent
 * update.
 */
#include "server/server_metrics.h"

#include <algorithm>

#include "common/variant.h"

namespace zant {
namespace {

// The counters are independent, so each increment only needs to be atomic; no ordering between
// counters is needed.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Writes the "# HELP" and "# TYPE" lines that head one metric family.
void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// Writes one "name value" line.
void Sample(std::string& out, const std::string& name, const std::string& value) {
  out += name;
  out += ' ';
  out += value;
  out += '\n';
}

}  // namespace

void ServerMetrics::RecordResponse(unsigned status, double rpc_seconds, bool rpc_error) {
  if (status >= kMinStatus && status <= kMaxStatus) responses_[status - kMinStatus].fetch_add(1, kRelaxed);
  if (rpc_error) rpc_errors_.fetch_add(1, kRelaxed);
  if (rpc_seconds < 0) return;
  // lower_bound picks the first bound not below the time, so a time equal to a bound counts in
  // that bucket. For example, 0.003 s and 0.005 s both land in index 5 (the 0.005 bound).
  const auto bucket = std::lower_bound(kLatencyBuckets.begin(), kLatencyBuckets.end(), rpc_seconds);
  // Times above 5 s fall in no finite bucket; they still count in latency_count_ and so in the
  // +Inf bucket.
  if (bucket != kLatencyBuckets.end()) latency_buckets_[bucket - kLatencyBuckets.begin()].fetch_add(1, kRelaxed);
  latency_count_.fetch_add(1, kRelaxed);
  // Truncated to whole nanoseconds; for example, 0.0012 s adds 1200000.
  latency_sum_nanos_.fetch_add(static_cast<std::uint64_t>(rpc_seconds * 1e9), kRelaxed);
}

void ServerMetrics::ConnectionOpened() {
  ++active_connections_;
  ++connections_total_;
}

void ServerMetrics::ConnectionClosed() {
  --active_connections_;
}

void ServerMetrics::ConnectionRefused() {
  ++refused_;
}

void ServerMetrics::ConnectionClosedEarly(std::uint64_t count) {
  closed_early_ += count;
}

std::uint64_t ServerMetrics::RequestCount(unsigned status) const {
  // Codes outside 100-599 read as 0.
  return status >= kMinStatus && status <= kMaxStatus ? responses_[status - kMinStatus].load() : 0;
}

std::string ServerMetrics::Render() const {
  std::string out;
  Family(out, "zant_http_connections_active", "gauge", "Open client connections.");
  Sample(out, "zant_http_connections_active", std::to_string(active_connections_.load()));
  Family(out, "zant_http_connections_total", "counter", "Client connections accepted.");
  Sample(out, "zant_http_connections_total", std::to_string(connections_total_.load()));
  Family(out, "zant_http_connections_refused_total", "counter", "Client connections refused at the limit.");
  Sample(out, "zant_http_connections_refused_total", std::to_string(refused_.load()));
  Family(out, "zant_http_connections_closed_early_total", "counter",
         "Waiting connections closed to make room near the limit.");
  Sample(out, "zant_http_connections_closed_early_total", std::to_string(closed_early_.load()));

  Family(out, "zant_http_requests_total", "counter", "HTTP requests answered, by status code.");
  // Only codes seen at least once get a sample line.
  for (unsigned status = kMinStatus; status <= kMaxStatus; ++status)
    if (const std::uint64_t count = RequestCount(status))
      Sample(out, "zant_http_requests_total{code=\"" + std::to_string(status) + "\"}", std::to_string(count));
  Family(out, "zant_rpc_errors_total", "counter", "Remote method calls answered with an error.");
  Sample(out, "zant_rpc_errors_total", std::to_string(rpc_errors_.load()));

  Family(out, "zant_rpc_duration_seconds", "histogram", "Time to handle a remote method call.");
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    // Counts are stored per bucket and summed here, so each "le" sample counts every call at or
    // below its bound.
    cumulative += latency_buckets_[i].load();
    Sample(out, "zant_rpc_duration_seconds_bucket{le=\"" + FormatGeneralNumber(kLatencyBuckets[i]) + "\"}",
           std::to_string(cumulative));
  }
  // Read apart from the buckets: a call recorded meanwhile may show in one and not the other.
  const std::uint64_t count = latency_count_.load();
  // The max keeps +Inf no smaller than the last finite bucket, as a histogram requires, and the
  // same value is used for _count so the two agree.
  Sample(out, "zant_rpc_duration_seconds_bucket{le=\"+Inf\"}", std::to_string(std::max(cumulative, count)));
  // Converts back from nanoseconds to seconds.
  Sample(out, "zant_rpc_duration_seconds_sum", FormatGeneralNumber(latency_sum_nanos_.load() / 1e9));
  Sample(out, "zant_rpc_duration_seconds_count", std::to_string(std::max(cumulative, count)));
  return out;
}

}  // namespace zant
