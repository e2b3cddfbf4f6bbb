#include "sync/scheduler.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/date_time.h"
#include "common/logging.h"
#include "service/config_ini.h"
#include "service/globals.h"
#include "service/process_context.h"
#include "service/request_context.h"
#include "sync/stack_text.h"
#include "sync/sync.h"

namespace zant {

namespace {

//! Process-wide scheduler state. Launcher and worker threads hold a shared_ptr to it, so it
//! outlives every thread that may still touch it.
struct TSchedulerState {
  std::mutex optionsMutex;  // guards options
  TSyncSchedulerOptions options;

  std::mutex stepMutex;  // guards stepOwner; never held while a step runs
  std::condition_variable stepFree;
  std::uint64_t stepOwner = 0;  // the generation whose step runs; 0 when none
  std::mutex launcherMutex;     // held by the launcher that is deciding or rescuing
  std::atomic<std::uint64_t> generation{0};
  std::atomic<long> workerThreadID{0};  // OS thread id of the current worker
  std::atomic<std::int64_t> stuckMs{kStuckWorkerMilliseconds};

  std::mutex threadsMutex;  // guards running, timer, wake
  std::condition_variable threadsChanged;
  int running = 0;  // launchers and workers alive
  std::thread timer;
  bool wake = false;

  std::mutex statusMutex;  // guards the fields below
  TDateTime lastCompletedCycle = 0;
  std::chrono::steady_clock::time_point lastCompletedAt;  // or the scheduler's start
  std::uint64_t cycleErrors = 0;
  std::string lastError;

  TSyncSchedulerOptions Options() {
    std::lock_guard lock(optionsMutex);
    return options;
  }
  bool IsCurrent(std::uint64_t worker) const { return generation.load() == worker; }
};

//! One step at a time, but a step of a superseded worker holds nobody up: a rescue abandons
//! it, and its late end releases nothing that the replacement took.
class TStepTurn {
 public:
  //! Waits until no current worker's step runs, then takes the turn for `generation`.
  //! Throws ESyncSuperseded when `generation` is no longer current.
  TStepTurn(TSchedulerState& state, std::uint64_t generation, const std::string& stepName)
      : state_(state), generation_(generation) {
    std::unique_lock lock(state_.stepMutex);
    state_.stepFree.wait(lock, [&] { return state_.stepOwner == 0 || !state_.IsCurrent(state_.stepOwner); });
    if (!state_.IsCurrent(generation_)) throw ESyncSuperseded("Synchronization worker replaced before " + stepName);
    state_.stepOwner = generation_;
  }
  ~TStepTurn() {
    {
      std::lock_guard lock(state_.stepMutex);
      if (state_.stepOwner == generation_) state_.stepOwner = 0;
    }
    state_.stepFree.notify_all();
  }
  TStepTurn(const TStepTurn&) = delete;
  TStepTurn& operator=(const TStepTurn&) = delete;

 private:
  TSchedulerState& state_;
  const std::uint64_t generation_;
};

std::shared_ptr<TSchedulerState> State() {
  static const std::shared_ptr<TSchedulerState> state = std::make_shared<TSchedulerState>();
  return state;
}

long OsThreadID() {
  return static_cast<long>(syscall(SYS_gettid));
}

//! Counts a detached thread from before its start to the end of its body.
class TRunningThread {
 public:
  explicit TRunningThread(std::shared_ptr<TSchedulerState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->threadsMutex);
    ++state_->running;
  }
  ~TRunningThread() {
    std::lock_guard lock(state_->threadsMutex);
    --state_->running;
    state_->threadsChanged.notify_all();
  }
  TRunningThread(const TRunningThread&) = delete;
  TRunningThread& operator=(const TRunningThread&) = delete;

 private:
  std::shared_ptr<TSchedulerState> state_;
};

//! Starts `body` on a detached, counted thread. Throws std::system_error when no thread can
//! be made (the count is undone).
template <class Body>
void StartDetached(Body body) {
  auto counted = std::make_shared<TRunningThread>(State());
  std::thread([counted, body = std::move(body)]() mutable { body(); }).detach();
}

void LogErrorWithStack(const std::exception& e) {
  LogText(e.what(), TLogLevel::llError);
  LogText(CurrentStackText(), TLogLevel::llError);
}

TSyncSchedulerOptions WithDefaults(TSyncSchedulerOptions options) {
  if (!options.CreateCycle)
    options.CreateCycle = [] { return std::make_unique<TSync>(ProcessSyncEnvironment(ProcessCentralLink())); };
  if (!options.IntervalSync)
    options.IntervalSync = [] { return TProcessContext::Current().Config().LocalSettingsIntervalSync(); };
  return options;
}

//! Sleeps up to `pause`; returns early when the scheduler is being stopped.
void PauseTimer(TSchedulerState& state, std::chrono::milliseconds pause) {
  std::unique_lock lock(state.threadsMutex);
  state.threadsChanged.wait_for(lock, pause, [&] { return state.wake; });
}

}  // namespace

// ---- decisions ----------------------------------------------------------------------------------

TLaunchDecision DecideLaunch(bool inThreadSync, std::int64_t elapsedMs, std::int64_t intervalMs, std::int64_t stuckMs) {
  if (!inThreadSync && elapsedMs > intervalMs) return TLaunchDecision::StartWorker;
  if (inThreadSync && elapsedMs > stuckMs) return TLaunchDecision::RescueWorker;
  return TLaunchDecision::None;
}

// ---- timer --------------------------------------------------------------------------------------

void TThreadTimer::Execute() {
  TSchedulerState& state = *State();
  PauseTimer(state, state.Options().FirstDelay);
  Globals().SetInThreadSync(false);
  MarkSyncActivity();
  while (!Globals().ServiceTerminated()) {
    try {
      TThreadLaunchSync::Start();
    } catch (const std::exception& e) {
      LogErrorWithStack(e);
    }
    PauseTimer(state, std::chrono::milliseconds(state.Options().IntervalSync()));
  }
}

// ---- launcher and watchdog ----------------------------------------------------------------------

void TThreadLaunchSync::Start() {
  StartDetached([] { TThreadLaunchSync().Execute(); });
}

void TThreadLaunchSync::Execute() {
  try {
    std::shared_ptr<TSchedulerState> state = State();
    std::unique_lock busy(state->launcherMutex, std::try_to_lock);
    if (!busy.owns_lock()) return;
    const std::int64_t elapsed = SyncActivityAgeMilliseconds();
    switch (DecideLaunch(Globals().InThreadSync(), elapsed, state->Options().IntervalSync(), state->stuckMs.load())) {
      case TLaunchDecision::StartWorker:
        StartWorker();
        break;
      case TLaunchDecision::RescueWorker:
        RescueWorker(elapsed);
        break;
      case TLaunchDecision::None:
        break;
    }
  } catch (const std::exception& e) {
    try {
      LogErrorWithStack(e);
    } catch (...) {
    }
  }
}

void TThreadLaunchSync::StartWorker() {
  TThreadSync::Start();
}

void TThreadLaunchSync::RescueWorker(std::int64_t elapsedMs) {
  TSchedulerState& state = *State();
  if (RescueRestartsService(Globals().ThreadSyncRestartCount())) state.Options().CreateCycle()->LaunchServiceRestart();
  try {
    LogText("Time: " + FormatTimeMs(Now()));
    LogText("Time last instruction: " + FormatTimeMs(Globals().LastSyncActivity()));
    LogText("milliseconds: " + std::to_string(elapsedMs));
    LogText("Terminate");
    LogText(OtherThreadStackText(state.workerThreadID.load()));
    {
      // The stuck worker stops before its next step; its step in progress is abandoned.
      std::lock_guard lock(state.stepMutex);
      ++state.generation;
    }
    state.stepFree.notify_all();
  } catch (const std::exception& e) {
    LogErrorWithStack(e);
  }
  // Counted before the start: a replacement that completes its cycle at once clears it.
  Globals().SetThreadSyncRestartCount(Globals().ThreadSyncRestartCount() + 1);
  LogText("Creando hilo de sincronización");
  StartWorker();
  LogText("Hilo de sincronización reiniciado");
}

// ---- worker -------------------------------------------------------------------------------------

void TThreadSync::Start() {
  const std::uint64_t generation = ++State()->generation;
  StartDetached([generation] { TThreadSync(generation).Execute(); });
}

void RunSyncStep(std::uint64_t generation, const TSyncStep& step) {
  std::shared_ptr<TSchedulerState> state = State();
  {
    TStepTurn turn(*state, generation, step.Name);
    step.Run();
    if (state->IsCurrent(generation)) MarkSyncActivity();
  }
  std::this_thread::sleep_for(state->Options().StepPause);
}

void TThreadSync::Execute() {
  std::shared_ptr<TSchedulerState> state = State();
  if (state->IsCurrent(generation_)) state->workerThreadID = OsThreadID();
  const bool perThread = UsesThreadConnections();
  try {
    if (perThread) CreateThreadConnection();
    Begin();
    RunSteps();
  } catch (const std::exception& e) {
    try {
      LogText(e.what(), TLogLevel::llError);
    } catch (...) {
    }
  }
  Finish();
  if (perThread) FreeThreadConnection();
}

void TThreadSync::Begin() {
  std::shared_ptr<TSchedulerState> state = State();
  // Under the step mutex, like Finish: a worker's start and a stale worker's end never
  // interleave. The mutex is never held during a step, so a hung step does not block this.
  std::lock_guard stepLock(state->stepMutex);
  if (!state->IsCurrent(generation_)) return;
  Globals().SetInThreadSync(true);
  MarkSyncActivity();
}

void TThreadSync::RunSteps() {
  std::shared_ptr<TSchedulerState> state = State();
  try {
    std::unique_ptr<ISyncCycle> cycle = state->Options().CreateCycle();
    for (const TSyncStep& step : cycle->Steps()) RunSyncStep(generation_, step);
    if (!state->IsCurrent(generation_)) return;
    Globals().SetThreadSyncRestartCount(0);
    std::lock_guard lock(state->statusMutex);
    state->lastCompletedCycle = Now();
    state->lastCompletedAt = SyncClockNow();
    state->lastError.clear();
  } catch (const ESyncSuperseded&) {
    // A rescue replaced this worker: the current one owns the cycle state.
  } catch (const std::exception& e) {
    LogText(e.what(), TLogLevel::llError);
    if (std::string(e.what()).find(kRejectedCredentialsText) != std::string::npos)
      LogText("Service Terminated", TLogLevel::llError);
    std::lock_guard lock(state->statusMutex);
    state->lastError = e.what();
    ++state->cycleErrors;
  }
}

void TThreadSync::Finish() {
  std::shared_ptr<TSchedulerState> state = State();
  std::lock_guard stepLock(state->stepMutex);
  if (!state->IsCurrent(generation_)) return;
  MarkSyncActivity();
  Globals().SetInThreadSync(false);
}

// ---- control ------------------------------------------------------------------------------------

void ConfigureSyncScheduler(TSyncSchedulerOptions options) {
  TSchedulerState& state = *State();
  std::lock_guard lock(state.optionsMutex);
  SetSyncActivityClock(options.Clock);
  state.options = WithDefaults(std::move(options));
}

void StartSyncScheduler(TSyncSchedulerOptions options) {
  ConfigureSyncScheduler(std::move(options));
  TSchedulerState& state = *State();
  std::lock_guard lock(state.threadsMutex);
  if (state.timer.joinable()) throw Exception("The synchronization scheduler is already running");
  state.wake = false;
  {
    std::lock_guard status(state.statusMutex);
    state.lastCompletedAt = SyncClockNow();
  }
  state.timer = std::thread([] { TThreadTimer().Execute(); });
}

bool StopSyncScheduler(std::chrono::milliseconds waitForWorkers) {
  Globals().SetServiceTerminated(true);
  TSchedulerState& state = *State();
  std::thread timer;
  {
    std::lock_guard lock(state.threadsMutex);
    state.wake = true;
    timer.swap(state.timer);
  }
  state.threadsChanged.notify_all();
  if (timer.joinable()) timer.join();
  std::unique_lock lock(state.threadsMutex);
  return state.threadsChanged.wait_for(lock, waitForWorkers, [&] { return state.running == 0; });
}

void SetStuckWorkerThreshold(std::int64_t milliseconds) {
  State()->stuckMs = milliseconds > 0 ? milliseconds : kStuckWorkerMilliseconds;
}

TSyncStatus SyncStatus() {
  TSchedulerState& state = *State();
  TSyncStatus status;
  status.InCycle = Globals().InThreadSync();
  status.Ended = Globals().ServiceTerminated();
  status.LastActivity = Globals().LastSyncActivity();
  status.RestartCount = Globals().ThreadSyncRestartCount();
  status.HeartbeatAgeMs = SyncActivityAgeMilliseconds();
  status.StuckMs = state.stuckMs.load();
  std::lock_guard lock(state.statusMutex);
  status.LastCompletedCycle = state.lastCompletedCycle;
  status.SinceCompletedMs = ElapsedMilliseconds(state.lastCompletedAt, SyncClockNow());
  status.CycleErrors = state.cycleErrors;
  status.LastError = state.lastError;
  return status;
}

}  // namespace zant
