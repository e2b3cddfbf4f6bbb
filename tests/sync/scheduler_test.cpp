#include "sync/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "data/store_db_fixture.h"
#include "service/globals.h"

namespace zant {
namespace {

using namespace std::chrono_literals;
using zant::test::TLogCapture;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr double kDaysPerHour = 1.0 / 24;

SteadyTime AfterMs(SteadyTime base, double ms) {
  return base +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// ---- decisions ------------------------------------------------------------------------------------

TEST(SchedulerDecisionTest, ElapsedIsWholeNonNegativeMilliseconds) {
  const SteadyTime base{5h};
  struct Case {
    double ms;
    std::int64_t expected;
  } cases[] = {{0, 0},    {1, 1}, {999.9, 999}, {1200000, 1200000}, {1200001, 1200001}, {86400000.0 * 3, 259200000},
               {-5000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(ElapsedMilliseconds(base, AfterMs(base, c.ms)), c.expected);
  }
}

TEST(SchedulerDecisionTest, StartsOnlyWhenIdleAndRescuesOnlyPastTheThreshold) {
  constexpr std::int64_t interval = 60000;
  struct Case {
    bool inCycle;
    std::int64_t elapsed;
    TLaunchDecision expected;
  } cases[] = {
      {false, 60000, TLaunchDecision::None},  // the interval must have passed, not just been reached
      {false, 60001, TLaunchDecision::StartWorker},
      {false, 5000000, TLaunchDecision::StartWorker},
      {true, 60001, TLaunchDecision::None},
      {true, kStuckWorkerMilliseconds, TLaunchDecision::None},  // exactly 20 minutes: not stuck yet
      {true, kStuckWorkerMilliseconds + 1, TLaunchDecision::RescueWorker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inCycle) + " " + std::to_string(c.elapsed));
    EXPECT_EQ(DecideLaunch(c.inCycle, c.elapsed, interval, kStuckWorkerMilliseconds), c.expected);
  }
  // 20 minutes and 1 ms measured between two clock readings is a rescue; exactly 20 minutes is not.
  const SteadyTime last{7h};
  EXPECT_EQ(DecideLaunch(true, ElapsedMilliseconds(last, AfterMs(last, 1200000)), interval, kStuckWorkerMilliseconds),
            TLaunchDecision::None);
  EXPECT_EQ(DecideLaunch(true, ElapsedMilliseconds(last, AfterMs(last, 1200001)), interval, kStuckWorkerMilliseconds),
            TLaunchDecision::RescueWorker);
}

TEST(SchedulerDecisionTest, OnlyTheThirdRescueInARowRestartsTheService) {
  EXPECT_FALSE(RescueRestartsService(0));
  EXPECT_FALSE(RescueRestartsService(1));
  EXPECT_TRUE(RescueRestartsService(2));
  EXPECT_TRUE(RescueRestartsService(5));
}

// ---- workers and watchdog ---------------------------------------------------------------------------

//! What the cycles of a test did. Every cycle has the steps "A", "B", "C"; `onStep` may block
//! or throw.
struct CycleLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ran;  // "<cycle>:<step>" in the order the steps ended
  int cyclesCreated = 0;
  int cyclesCompleted = 0;
  int restarts = 0;
  std::atomic<int> inStep{0};
  std::atomic<bool> overlapped{false};
  std::function<void(int cycle, const std::string& step)> onStep;

  template <class Predicate>
  bool WaitFor(Predicate done, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

class ScriptedCycle final : public ISyncCycle {
 public:
  ScriptedCycle(std::shared_ptr<CycleLog> log, int number) : log_(std::move(log)), number_(number) {}

  std::vector<TSyncStep> Steps() override {
    std::vector<TSyncStep> steps;
    for (const std::string name : {"A", "B", "C"}) steps.push_back({name, [this, name] { Run(name); }});
    return steps;
  }
  void LaunchServiceRestart() override {
    std::lock_guard lock(log_->mutex);
    ++log_->restarts;
  }

 private:
  void Run(const std::string& name) {
    if (++log_->inStep > 1) log_->overlapped = true;
    struct Leave {
      CycleLog& log;
      ~Leave() { --log.inStep; }
    } leave{*log_};
    if (log_->onStep) log_->onStep(number_, name);
    std::lock_guard lock(log_->mutex);
    log_->ran.push_back(std::to_string(number_) + ":" + name);
    if (name == "C") ++log_->cyclesCompleted;
    log_->changed.notify_all();
  }

  std::shared_ptr<CycleLog> log_;
  int number_;
};

//! A monotonic clock that moves only when the test moves it.
struct ManualClock {
  std::atomic<std::int64_t> ms{3600000};
  SteadyTime Read() const { return SteadyTime(std::chrono::milliseconds(ms.load())); }
  void Advance(std::int64_t by) { ms += by; }
};

//! Holds a step until the test opens it.
class StepGate {
 public:
  //! Called from the step: records that it arrived and waits for Open.
  void Hold() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

template <class Predicate>
bool WaitUntil(Predicate done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    ConfigureSyncScheduler(Options(5000));
  }
  TSyncSchedulerOptions Options(int intervalMs) const {
    TSyncSchedulerOptions options;
    options.CreateCycle = [log = cycles] {
      int number;
      {
        std::lock_guard lock(log->mutex);
        number = ++log->cyclesCreated;
      }
      log->changed.notify_all();
      return std::make_unique<ScriptedCycle>(log, number);
    };
    options.IntervalSync = [intervalMs] { return intervalMs; };
    options.Clock = [clock = clock] { return clock->Read(); };
    options.FirstDelay = 0ms;
    options.StepPause = 0ms;
    return options;
  }
  void TearDown() override {
    EXPECT_TRUE(StopSyncScheduler(10s)) << "a launcher or worker did not end";
    SetStuckWorkerThreshold(0);
    SetSyncActivityClock({});
    ResetGlobals();
  }
  static void ResetGlobals() {
    Globals().SetServiceTerminated(false);
    Globals().SetInThreadSync(false);
    Globals().SetThreadSyncRestartCount(0);
    Globals().SetLastSyncActivity(0);
  }

  //! A tick as the timer makes it, run on the test thread.
  static void Tick() { TThreadLaunchSync().Execute(); }
  //! Makes the heartbeat look `ms` old on the scheduler's clock.
  void AgeHeartbeat(std::int64_t ms) const {
    MarkSyncActivity();
    clock->Advance(ms);
  }
  //! Waits until the current cycle has ended (InThreadSync cleared by the current worker).
  static bool WaitIdle() {
    for (int i = 0; i < 1000; ++i) {
      if (!Globals().InThreadSync()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  int ErrorLines(const std::string& text) const {
    int n = 0;
    for (const std::string& line : log.Lines(TLogLevel::llError))
      if (line == text) ++n;
    return n;
  }
  int NormalLines(const std::string& prefix) const {
    return static_cast<int>(log.Lines(TLogLevel::llNormal, prefix).size());
  }

  //! Makes cycle 1 hang in step A until `gate` opens; starts it and waits until it hangs.
  void StartHangingCycle(StepGate& gate) {
    cycles->onStep = [&gate](int cycle, const std::string& step) {
      if (cycle == 1 && step == "A") gate.Hold();
    };
    AgeHeartbeat(6000);
    Tick();
    ASSERT_TRUE(gate.WaitEntered());
    ASSERT_TRUE(Globals().InThreadSync());
  }

  TLogCapture log;
  std::shared_ptr<CycleLog> cycles = std::make_shared<CycleLog>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SchedulerTest, ATickStartsACycleOnlyWhenIdleAndAnIntervalHasPassed) {
  AgeHeartbeat(4000);
  Tick();
  EXPECT_EQ(cycles->cyclesCreated, 0);

  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(cycles->ran, (std::vector<std::string>{"1:A", "1:B", "1:C"}));
  // The cycle's end is a fresh heartbeat: the next tick waits for a whole interval again.
  EXPECT_LT(SyncActivityAgeMilliseconds(), 5000);
  Tick();
  EXPECT_EQ(cycles->cyclesCreated, 1);
  EXPECT_GT(SyncStatus().LastCompletedCycle, 0);
}

TEST_F(SchedulerTest, AFailingStepEndsTheCycleAndKeepsTheRestartCount) {
  Globals().SetThreadSyncRestartCount(2);
  cycles->onStep = [](int, const std::string& step) {
    if (step == "B") throw Exception("Central unreachable");
  };
  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->ran.size() == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(cycles->ran, (std::vector<std::string>{"1:A"}));  // B raised, C never ran
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 2);
  EXPECT_EQ(ErrorLines("Central unreachable"), 1);
  EXPECT_EQ(ErrorLines("Service Terminated"), 0);
  EXPECT_EQ(SyncStatus().LastError, "Central unreachable");
}

TEST_F(SchedulerTest, RejectedCredentialsLogServiceTerminatedAndLaterCyclesTryAgain) {
  std::atomic<bool> reject{true};
  cycles->onStep = [&](int, const std::string& step) {
    if (step == "A" && reject) throw Exception(std::string("Open failed: ") + kRejectedCredentialsText);
  };
  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCreated == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ErrorLines(std::string("Open failed: ") + kRejectedCredentialsText), 1);
  EXPECT_EQ(ErrorLines("Service Terminated"), 1);

  reject = false;
  Globals().SetThreadSyncRestartCount(1);
  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);  // a complete cycle clears the count
  EXPECT_EQ(SyncStatus().LastError, "");
}

TEST_F(SchedulerTest, StuckWorkerRescuesCountUpAndTheThirdAlsoRestartsTheService) {
  // Every worker hangs in its first step until the test lets them all go.
  StepGate gate;
  std::atomic<int> held{0};
  cycles->onStep = [&](int, const std::string& step) {
    if (step != "A") return;
    ++held;
    gate.Hold();
  };
  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(gate.WaitEntered());

  // A heartbeat just under 20 minutes old is left alone.
  AgeHeartbeat(kStuckWorkerMilliseconds - 50);
  Tick();
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);

  const int expectedRestarts[] = {0, 0, 1};
  for (int rescue = 1; rescue <= 3; ++rescue) {
    SCOPED_TRACE(rescue);
    AgeHeartbeat(kStuckWorkerMilliseconds + 1000);
    Tick();
    EXPECT_EQ(Globals().ThreadSyncRestartCount(), rescue);
    // The replacement did not wait for the hung step: it hangs in its own.
    ASSERT_TRUE(WaitUntil([&] { return held.load() == rescue + 1; }));
    std::lock_guard lock(cycles->mutex);
    EXPECT_EQ(cycles->restarts, expectedRestarts[rescue - 1]);
  }
  EXPECT_EQ(NormalLines("Terminate"), 3);
  EXPECT_EQ(NormalLines("Creando hilo de sincronización"), 3);
  EXPECT_EQ(NormalLines("Hilo de sincronización reiniciado"), 3);
  EXPECT_EQ(NormalLines("milliseconds: "), 3);
  EXPECT_EQ(NormalLines("Time last instruction: "), 3);

  gate.Open();
  // Only the last replacement runs a whole cycle; the workers it superseded stop after the
  // step they were in.
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1 && cycles->ran.size() == 6; }));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(StopSyncScheduler(10s));
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);
  std::lock_guard lock(cycles->mutex);
  std::vector<std::string> ran = cycles->ran;
  std::sort(ran.begin(), ran.end());
  // (cycle 4 was made for the third rescue's service restart)
  EXPECT_EQ(ran, (std::vector<std::string>{"1:A", "2:A", "3:A", "5:A", "5:B", "5:C"}));
}

TEST_F(SchedulerTest, AHungStepIsAbandonedAndTheReplacementRunsAWholeCycleMeanwhile) {
  StepGate gate;
  StartHangingCycle(gate);  // cycle 1 never leaves step A until the end of the test
  SetStuckWorkerThreshold(1000);
  AgeHeartbeat(1500);
  Tick();
  ASSERT_EQ(Globals().ThreadSyncRestartCount(), 1);

  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);
  EXPECT_EQ(SyncStatus().LastError, "");
  {
    std::lock_guard lock(cycles->mutex);
    EXPECT_EQ(cycles->ran, (std::vector<std::string>{"2:A", "2:B", "2:C"}));
  }

  // The abandoned step returns at last: its worker stops there and leaves the state alone.
  gate.Open();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->ran.size() == 4; }));
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(cycles->mutex);
  EXPECT_EQ(cycles->ran.back(), "1:A");
  EXPECT_EQ(cycles->cyclesCompleted, 1);
  EXPECT_FALSE(Globals().InThreadSync());
}

TEST_F(SchedulerTest, AWallClockJumpNeitherRescuesNorHidesAStuckWorker) {
  StepGate gate;
  StartHangingCycle(gate);

  // The wall clock jumps an hour ahead: the displayed heartbeat looks an hour old, but no
  // time passed on the monotonic clock.
  MarkSyncActivity();
  Globals().SetLastSyncActivity(Now() - kDaysPerHour);
  Tick();
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);

  // The wall clock jumps an hour back: the displayed heartbeat lies ahead of the wall clock,
  // but more than 20 minutes passed on the monotonic clock.
  MarkSyncActivity();
  Globals().SetLastSyncActivity(Now() + kDaysPerHour);
  clock->Advance(kStuckWorkerMilliseconds + 1);
  Tick();
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 1);
  EXPECT_EQ(NormalLines("milliseconds: " + std::to_string(kStuckWorkerMilliseconds + 1)), 1);

  gate.Open();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1; }));
  ASSERT_TRUE(WaitIdle());
}

TEST_F(SchedulerTest, AStaleWorkerNeverClearsTheCycleOfItsReplacement) {
  // Cycle 1 is slow but not dead: it finishes its step after the rescue. Its end must not mark
  // the service idle while the replacement is still in its own (blocked) step.
  StepGate first, second;
  cycles->onStep = [&](int cycle, const std::string& step) {
    if (step != "A" || cycle > 2) return;
    (cycle == 1 ? first : second).Hold();
  };
  AgeHeartbeat(6000);
  Tick();
  ASSERT_TRUE(first.WaitEntered());
  SetStuckWorkerThreshold(1000);  // the lowered threshold stands in for 20 minutes
  AgeHeartbeat(1500);
  Tick();
  ASSERT_EQ(Globals().ThreadSyncRestartCount(), 1);
  first.Open();
  ASSERT_TRUE(second.WaitEntered());
  std::this_thread::sleep_for(200ms);  // time for the stale worker to reach its end
  EXPECT_TRUE(Globals().InThreadSync());
  second.Open();
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Globals().ThreadSyncRestartCount(), 0);
  std::lock_guard lock(cycles->mutex);
  EXPECT_EQ(cycles->ran, (std::vector<std::string>{"1:A", "2:A", "2:B", "2:C"}));
}

TEST_F(SchedulerTest, TimerStartsCyclesOneIntervalAfterTheLastEndedAndStopsOnTermination) {
  std::vector<std::chrono::steady_clock::time_point> starts, ends;
  cycles->onStep = [&](int, const std::string& step) {
    if (step == "A") starts.push_back(std::chrono::steady_clock::now());
    if (step == "C") {
      std::this_thread::sleep_for(20ms);
      ends.push_back(std::chrono::steady_clock::now());
    }
  };
  TSyncSchedulerOptions options = Options(60);
  options.Clock = nullptr;  // the timer's pauses are real time, so the heartbeat's age must be too
  StartSyncScheduler(options);
  EXPECT_THROW(StartSyncScheduler(options), Exception);
  ASSERT_TRUE(cycles->WaitFor([&] { return cycles->cyclesCompleted >= 3; }));
  ASSERT_TRUE(StopSyncScheduler(10s));
  const int created = cycles->cyclesCreated;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(cycles->cyclesCreated, created);  // no cycle after termination
  EXPECT_FALSE(cycles->overlapped);
  // Cycles are sequential, and the next one starts more than one interval after the last ended.
  for (std::size_t i = 1; i < starts.size() && i <= ends.size(); ++i)
    EXPECT_GT(std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - ends[i - 1]).count(), 60);
}

}  // namespace
}  // namespace zant
