#pragma once
// The synchronization scheduler: three kinds of thread share the work.
//
//   TThreadTimer       one for the service's life: every LocalSettingsIntervalSync ms it
//                      starts a launcher, until ServiceTerminated.
//   TThreadLaunchSync  one per tick: starts a worker when no cycle runs and one interval
//                      has passed since the last heartbeat (sync_activity.h), or rescues
//                      a worker whose heartbeat is older than 20 minutes. Both ages are
//                      measured on the monotonic clock of the options, never on the wall
//                      clock.
//   TThreadSync        one per cycle: runs the steps of a cycle (a TSync) in order through
//                      RunSyncStep.
//
// Two workers never run steps at the same time. Every worker gets a new generation number
// when it starts; the rescue makes the stuck worker's number stale ("asks it to
// terminate"), and a stale worker stops before its next step (ESyncSuperseded), leaves
// InThreadSync and the heartbeat to the current worker and never counts a complete cycle.
// Steps of the current worker run one at a time. A rescue abandons the step the stuck worker
// is in (a central call that never answers, say): the replacement starts its steps at once
// instead of waiting for it, and when the abandoned step returns at last, its worker stops
// there. After two more rescues without a complete cycle, the service restart of the third
// rescue takes over.
//
// Launchers and workers are detached threads; each holds the scheduler's state alive and
// is counted, so StopSyncScheduler can wait for them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/exception.h"
#include "common/protocol_texts.h"
#include "common/variant.h"
#include "sync/sync_activity.h"
#include "sync/sync_cycle.h"

namespace zant {

//! A worker whose heartbeat is older than this (ms) is rescued.
inline constexpr std::int64_t kStuckWorkerMilliseconds = 1200000;

//! Raised by RunSyncStep in a worker that a rescue replaced; ends that worker quietly.
ZANT_EXCEPTION_CLASS(ESyncSuperseded);

using TSyncCycleFactory = std::function<std::unique_ptr<ISyncCycle>()>;

struct TSyncSchedulerOptions {
  //! The cycle of each worker and of the watchdog's restart. Default: a TSync over the
  //! running process and its configured central server.
  TSyncCycleFactory CreateCycle;
  //! The monotonic clock of the heartbeat's age (SetSyncActivityClock). Default:
  //! std::chrono::steady_clock.
  TSyncClock Clock;
  //! The interval in ms. Default: LocalSettingsIntervalSync of the running process.
  std::function<int()> IntervalSync;
  std::chrono::milliseconds FirstDelay{3000};  //!< before the timer's first tick
  std::chrono::milliseconds StepPause{100};    //!< after every step
};

// ---- decisions (pure) -------------------------------------------------------------------------

enum class TLaunchDecision { None, StartWorker, RescueWorker };

//! StartWorker when no cycle runs and `elapsedMs` > `intervalMs`; RescueWorker when a cycle
//! runs and `elapsedMs` > `stuckMs`; otherwise None.
TLaunchDecision DecideLaunch(bool inThreadSync, std::int64_t elapsedMs, std::int64_t intervalMs, std::int64_t stuckMs);

//! Whether a rescue also restarts the service: two rescues already followed each other
//! without a complete cycle.
inline bool RescueRestartsService(int threadSyncRestartCount) {
  return threadSyncRestartCount > 1;
}

// ---- threads ------------------------------------------------------------------------------------

class TThreadTimer {
 public:
  //! Waits FirstDelay, marks the cycle idle with a fresh heartbeat, then starts a launcher
  //! per interval until ServiceTerminated (noticed at the latest after the current pause).
  void Execute();
};

class TThreadLaunchSync {
 public:
  //! Starts a detached launcher thread.
  static void Start();
  //! One tick: the decision above and its action. A tick while another launcher is still
  //! busy (a rescue) does nothing. Errors are logged with the launcher's call stack; never
  //! throws.
  void Execute();

 private:
  void StartWorker();
  void RescueWorker(std::int64_t elapsedMs);
};

class TThreadSync {
 public:
  explicit TThreadSync(std::uint64_t generation) : generation_(generation) {}
  //! Makes a new current worker (a new generation, which supersedes any running worker) and
  //! starts it on a detached thread.
  static void Start();
  //! One cycle: per-thread connection, InThreadSync and heartbeat, the steps in order,
  //! the restart count cleared after a complete cycle; a step error is logged (with
  //! "Service Terminated" for rejected credentials) and ends the cycle. Never throws.
  void Execute();

 private:
  void Begin();
  void RunSteps();
  void Finish();

  const std::uint64_t generation_;
};

//! Runs one step of the worker of `generation`: waits while a step of the current worker
//! runs (an abandoned step of a superseded one holds nobody up), throws ESyncSuperseded when
//! that worker is no longer current, else runs the step and (still current) refreshes the
//! heartbeat; then pauses StepPause. Throws what the step throws.
void RunSyncStep(std::uint64_t generation, const TSyncStep& step);

// ---- control ------------------------------------------------------------------------------------

//! Sets the options that launchers and workers use, and the heartbeat's clock
//! (StartSyncScheduler calls it; tests that drive the threads by hand call it alone).
void ConfigureSyncScheduler(TSyncSchedulerOptions options);

//! Configures and starts the timer thread (the service's creation calls it). Throws
//! Exception when the timer is already running.
void StartSyncScheduler(TSyncSchedulerOptions options = {});

//! Sets ServiceTerminated, wakes and joins the timer, then waits up to `waitForWorkers` for
//! running launchers and workers to end. Returns whether they all ended. A running worker
//! finishes its cycle.
bool StopSyncScheduler(std::chrono::milliseconds waitForWorkers = std::chrono::seconds(30));

//! Replaces the 20-minute rescue threshold (tests only). A value <= 0 restores it.
void SetStuckWorkerThreshold(std::int64_t milliseconds);

//! The cycle state for the service's health report. Ages are measured on the scheduler's
//! monotonic clock.
struct TSyncStatus {
  bool InCycle = false;
  bool Ended = false;                //!< ServiceTerminated: no cycle starts again in this process
  TDateTime LastActivity = 0;        //!< wall-clock time of the last heartbeat, for display
  TDateTime LastCompletedCycle = 0;  //!< 0 before the first complete cycle
  int RestartCount = 0;
  std::uint64_t CycleErrors = 0;  //!< cycles ended by an error since the scheduler started
  std::string LastError;          //!< the message that ended the last failed cycle; "" after a complete one
  std::int64_t HeartbeatAgeMs = 0;
  //! Since the last complete cycle, or since the scheduler started before the first one.
  std::int64_t SinceCompletedMs = 0;
  std::int64_t StuckMs = kStuckWorkerMilliseconds;  //!< the rescue threshold in force
};
TSyncStatus SyncStatus();

}  // namespace zant
