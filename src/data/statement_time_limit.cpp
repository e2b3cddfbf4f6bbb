/*
 * Keeps the ad-hoc limit in a process-wide atomic, and each thread's scope depth and deadline in
 * thread-local state, so the query functions only see scopes of the calling thread. Each scope
 * saves both values on entry and restores them on exit.
 */
#include "data/statement_time_limit.h"

#include <algorithm>
#include <atomic>

#include "common/call_cancellation.h"

namespace zant {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_limitMs{30000};

thread_local int t_depth = 0;
thread_local std::optional<Clock::time_point> t_deadline;

}  // namespace

void SetAdHocQueryTimeLimit(std::chrono::milliseconds limit) {
  g_limitMs.store(limit.count());
}

std::chrono::milliseconds AdHocQueryTimeLimit() {
  return std::chrono::milliseconds(g_limitMs.load());
}

TAdHocQueryScope::TAdHocQueryScope(bool active) : previousDepth_(t_depth), previousDeadline_(t_deadline) {
  if (!active) return;
  ++t_depth;
  const std::chrono::milliseconds limit = AdHocQueryTimeLimit();
  // A limit of zero or less still counts the scope in the depth but sets no deadline.
  if (limit.count() <= 0) return;
  const Clock::time_point deadline = Clock::now() + limit;
  // Keeps the earlier deadline: with a 30 s limit, a scope nested 10 s into another still ends 20
  // s later, at the outer deadline.
  t_deadline = t_deadline ? std::min(*t_deadline, deadline) : deadline;
}

TAdHocQueryScope::~TAdHocQueryScope() {
  // Restoring the saved values, rather than decrementing, unwinds nested scopes when they end in
  // reverse order.
  t_depth = previousDepth_;
  t_deadline = previousDeadline_;
}

bool InAdHocQuery() {
  return t_depth > 0;
}

std::optional<std::chrono::milliseconds> StatementTimeRemaining() {
  if (t_depth == 0 || !t_deadline) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t_deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool StatementShouldStop() {
  if (t_depth == 0) return false;
  return CallCancelled() || (t_deadline && Clock::now() >= *t_deadline);
}

std::string StatementStopMessage() {
  if (CallCancelled()) return "The query was stopped: its client disconnected";
  return "The query was stopped: it ran longer than the time limit of " +
         std::to_string(AdHocQueryTimeLimit().count()) + " ms";
}

}  // namespace zant
