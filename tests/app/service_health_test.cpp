/*
 * Table-driven checks of AssessHealth. Each case starts from Healthy(), changes some inputs, and
 * expects a state and a piece of the first reason. This makes the first reason the worst finding.
 * The thresholds come from one interval of 60000 ms: three intervals without a completed cycle is
 * still Ok, just over that is Degraded, and over ten is Failing.
 */
#include "app/service_health.h"

#include <gtest/gtest.h>

#include <string>

namespace zant {
namespace {

constexpr std::int64_t kInterval = 60000;
// The watchdog limit, 20 intervals. A running cycle whose heartbeat is older than this is failing.
constexpr std::int64_t kStuck = 1200000;

// The last cycle completed one interval ago and all other inputs keep their defaults, which must
// assess as Ok with no reasons.
THealthInputs Healthy() {
  THealthInputs in;
  in.StuckMs = kStuck;
  in.IntervalMs = kInterval;
  in.SinceCompletedMs = kInterval;
  return in;
}

struct HealthCase {
  const char* Name;
  void (*Change)(THealthInputs&);
  THealthState Expected;
  const char* Reason;  //!< a piece of the first reason ("" for none)
};

const HealthCase kCases[] = {
    {"everything fine", [](THealthInputs&) {}, THealthState::Ok, ""},
    {"store number missing", [](THealthInputs& in) { in.MissingSettings = {"[Local Settings] StoreID is 0"}; },
     THealthState::Failing, "StoreID"},
    {"database down",
     [](THealthInputs& in) {
       in.DatabaseReachable = false;
       in.DatabaseError = "disk I/O error";
     },
     THealthState::Failing, "disk I/O error"},
    {"synchronization ended by a pause", [](THealthInputs& in) { in.SyncEnded = true; }, THealthState::Degraded,
     "restarted"},
    {"last cycle failed, still recent", [](THealthInputs& in) { in.LastError = "Connection refused"; },
     THealthState::Degraded, "Connection refused"},
    {"no cycle for three intervals exactly", [](THealthInputs& in) { in.SinceCompletedMs = 3 * kInterval; },
     THealthState::Ok, ""},
    {"no cycle for just over three intervals", [](THealthInputs& in) { in.SinceCompletedMs = 3 * kInterval + 1; },
     THealthState::Degraded, "no cycle completed for 180 s"},
    {"no cycle for over ten intervals", [](THealthInputs& in) { in.SinceCompletedMs = 10 * kInterval + 1; },
     THealthState::Failing, "no cycle completed for 600 s"},
    {"a long cycle making progress",
     [](THealthInputs& in) {
       in.InCycle = true;
       // Twenty intervals since completion would be Failing outside a cycle, but a 1 s old
       // heartbeat during a cycle keeps it Ok.
       in.SinceCompletedMs = 20 * kInterval;
       in.HeartbeatAgeMs = 1000;
     },
     THealthState::Ok, ""},
    {"a cycle without progress past the watchdog",
     [](THealthInputs& in) {
       in.InCycle = true;
       in.HeartbeatAgeMs = kStuck + 1;
     },
     THealthState::Failing, "no progress"},
    {"a failed cycle and a dead database: the worst first",
     [](THealthInputs& in) {
       in.LastError = "timeout";
       // A failed cycle alone is Degraded. With the database down the state is Failing and the
       // database reason comes first.
       in.DatabaseReachable = false;
     },
     THealthState::Failing, "database"},
};

TEST(ServiceHealthTest, TheVerdictIsTheWorstFindingAndNamesIt) {
  for (const HealthCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    THealthInputs in = Healthy();
    c.Change(in);
    const THealthVerdict verdict = AssessHealth(in);
    // Names are compared as strings so a mismatch prints readable states.
    EXPECT_EQ(HealthStateName(verdict.State), std::string(HealthStateName(c.Expected)));
    // An empty Reason means the verdict must carry no reasons at all.
    if (*c.Reason == '\0') {
      EXPECT_TRUE(verdict.Reasons.empty());
    } else {
      ASSERT_FALSE(verdict.Reasons.empty());
      EXPECT_NE(verdict.Reasons.front().find(c.Reason), std::string::npos) << verdict.Reasons.front();
    }
  }
}

}  // namespace
}  // namespace zant
