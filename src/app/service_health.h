#pragma once
// The verdict of GET /health, derived in one place from what the service knows about itself:
//
//   ok        serving, the database answers, cycles complete on time.
//   degraded  serving workstations, but synchronization is behind or ended: the last cycle
//             failed, no cycle completed for more than three intervals, or a pause ended
//             synchronization until the next start.
//   failing   the store cannot work as configured: settings missing, the database does not
//             answer, a cycle shows no progress past the watchdog's limit, or no cycle has
//             completed for more than ten intervals. GET /health answers 503.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zant {

enum class THealthState { Ok, Degraded, Failing };

//! "ok", "degraded", "failing".
const char* HealthStateName(THealthState state);

//! What the verdict is made from; ages in milliseconds.
struct THealthInputs {
  std::vector<std::string> MissingSettings;  //!< what the configuration lacks (empty: configured)
  bool DatabaseReachable = true;
  std::string DatabaseError;  //!< why it is not, when known
  bool SyncEnded = false;     //!< no cycle will start again in this process
  bool InCycle = false;
  std::int64_t HeartbeatAgeMs = 0;  //!< age of the running cycle's last progress
  std::int64_t StuckMs = 0;         //!< the watchdog's limit for that age
  std::string LastError;            //!< what ended the last cycle; empty after a complete one
  //! Age of the last complete cycle, or of the scheduler's start before the first one.
  std::int64_t SinceCompletedMs = 0;
  std::int64_t IntervalMs = 0;
};

struct THealthVerdict {
  THealthState State = THealthState::Ok;
  std::vector<std::string> Reasons;  //!< one sentence per finding, worst first
};

//! The verdict for `inputs`: the worst state any finding calls for, with every finding.
THealthVerdict AssessHealth(const THealthInputs& inputs);

//! A cycle that has not completed for more than this many intervals makes the service degraded...
inline constexpr std::int64_t kDegradedIntervals = 3;
//! ...and for more than this many, failing.
inline constexpr std::int64_t kFailingIntervals = 10;

}  // namespace zant
