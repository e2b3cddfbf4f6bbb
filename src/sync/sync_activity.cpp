/*
 * Keeps one process-wide progress record: a replaceable clock behind a mutex, and the last mark
 * stored as the clock's raw tick count in an atomic, so readers need no lock for it. Marks and
 * ages both go through the clock in use at that moment, so a mark taken on one clock and measured
 * on another gives a meaningless age.
 */
#include "sync/sync_activity.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "common/date_time.h"
#include "service/globals.h"

namespace zant {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct TActivity {
  std::mutex clockMutex;  // guards clock
  TSyncClock clock = &SteadyClock::now;
  std::atomic<SteadyClock::rep> lastMark{0};  // clock ticks since its epoch

  SteadyClock::time_point Read() {
    std::lock_guard lock(clockMutex);
    return clock();
  }
};

TActivity& Activity() {
  static TActivity activity;
  return activity;
}

}  // namespace

void SetSyncActivityClock(TSyncClock clock) {
  TActivity& activity = Activity();
  std::lock_guard lock(activity.clockMutex);
  activity.clock = clock ? std::move(clock) : TSyncClock(&SteadyClock::now);
}

SteadyClock::time_point SyncClockNow() {
  return Activity().Read();
}

void MarkSyncActivity() {
  TActivity& activity = Activity();
  activity.lastMark = activity.Read().time_since_epoch().count();
  Globals().SetLastSyncActivity(Now());
}

std::int64_t ElapsedMilliseconds(SteadyClock::time_point from, SteadyClock::time_point to) {
  // Clamping to 0 keeps the age from going negative when the mark is newer than the reading, for
  // example after the clock was replaced.
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::int64_t SyncActivityAgeMilliseconds() {
  TActivity& activity = Activity();
  const SteadyClock::time_point mark{SteadyClock::duration(activity.lastMark.load())};
  return ElapsedMilliseconds(mark, activity.Read());
}

}  // namespace zant
