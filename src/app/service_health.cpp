/*
 * Turns a snapshot of the service's own state into one health verdict. AssessHealth runs three
 * checks in a fixed order (settings, database, cycle), and each check appends its findings to one
 * TFindings. Verdict then keeps the worst state and orders the reasons worst first, keeping the
 * check order among equal states. No findings give Ok with no reasons.
 */
#include "app/service_health.h"

#include <algorithm>

namespace zant {

namespace {

std::string Seconds(std::int64_t ms) {
  // Whole seconds, truncated: 2999 ms gives "2 s".
  return std::to_string(ms / 1000) + " s";
}

class TFindings {
 public:
  void Add(THealthState state, std::string reason) { findings_.push_back({state, std::move(reason)}); }
  // This consumes the findings, since the reasons are moved out. Failing sorts before Degraded
  // because of the enum's declared order.
  THealthVerdict Verdict() && {
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    THealthVerdict verdict;
    for (auto& [state, reason] : findings_) {
      verdict.State = std::max(verdict.State, state);
      verdict.Reasons.push_back(std::move(reason));
    }
    return verdict;
  }

 private:
  std::vector<std::pair<THealthState, std::string>> findings_;
};

void AssessSettings(const THealthInputs& in, TFindings& findings) {
  for (const std::string& missing : in.MissingSettings)
    findings.Add(THealthState::Failing, "not configured: " + missing);
}

void AssessDatabase(const THealthInputs& in, TFindings& findings) {
  if (in.DatabaseReachable) return;
  findings.Add(THealthState::Failing,
               "the database does not answer" + (in.DatabaseError.empty() ? "" : ": " + in.DatabaseError));
}

void AssessCycle(const THealthInputs& in, TFindings& findings) {
  // An ended synchronization is reported alone, and no cycle checks follow it.
  if (in.SyncEnded) {
    findings.Add(THealthState::Degraded,
                 "synchronization ended with the pause; it runs again after the service is restarted");
    return;
  }
  if (in.InCycle) {
    if (in.HeartbeatAgeMs > in.StuckMs)
      findings.Add(THealthState::Failing, "the running cycle shows no progress for " + Seconds(in.HeartbeatAgeMs));
    return;  // a cycle making progress may take longer than an interval
  }
  if (!in.LastError.empty()) findings.Add(THealthState::Degraded, "the last cycle failed: " + in.LastError);
  // With IntervalMs 60000, an age of 200000 ms is past 3 intervals (180000) and gives Degraded. An
  // age of 700000 ms is past 10 intervals (600000) and gives Failing. Only one of the two findings
  // is ever added.
  if (in.SinceCompletedMs > kFailingIntervals * in.IntervalMs)
    findings.Add(THealthState::Failing, "no cycle completed for " + Seconds(in.SinceCompletedMs));
  else if (in.SinceCompletedMs > kDegradedIntervals * in.IntervalMs)
    findings.Add(THealthState::Degraded, "no cycle completed for " + Seconds(in.SinceCompletedMs));
}

}  // namespace

const char* HealthStateName(THealthState state) {
  switch (state) {
    case THealthState::Ok:
      return "ok";
    case THealthState::Degraded:
      return "degraded";
    case THealthState::Failing:
      return "failing";
  }
  // A value outside the three named states reads as failing.
  return "failing";
}

THealthVerdict AssessHealth(const THealthInputs& inputs) {
  TFindings findings;
  AssessSettings(inputs, findings);
  AssessDatabase(inputs, findings);
  AssessCycle(inputs, findings);
  return std::move(findings).Verdict();
}

}  // namespace zant
