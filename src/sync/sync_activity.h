#pragma once
// The heartbeat of the synchronization cycle. Every sign of a worker's progress (a step
// ended, a schema table updated, a central call of the packet exchange, a file downloaded)
// marks it, and the scheduler's watchdog measures its age on a monotonic clock: a change of
// the wall clock (daylight saving, a time synchronization) neither rescues a working worker
// nor hides a stuck one. The wall-clock moment of the last mark is kept in
// Globals().LastSyncActivity for display only.
//
// Process-wide; every function is thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>

namespace zant {

//! A monotonic clock: a later reading is never earlier than a former one.
using TSyncClock = std::function<std::chrono::steady_clock::time_point()>;

//! Makes `clock` the heartbeat's clock; an empty one restores std::chrono::steady_clock.
//! The scheduler sets it from its options (ConfigureSyncScheduler).
void SetSyncActivityClock(TSyncClock clock);

//! The heartbeat clock's reading now.
std::chrono::steady_clock::time_point SyncClockNow();

//! Marks progress now: the clock's reading for the watchdog and Now() in
//! Globals().LastSyncActivity.
void MarkSyncActivity();

//! Whole milliseconds from `from` to `to`; 0 when `to` is not later.
std::int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

//! Whole milliseconds on the clock since the last mark (since the clock's epoch before the
//! first mark).
std::int64_t SyncActivityAgeMilliseconds();

}  // namespace zant
