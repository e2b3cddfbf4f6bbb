/*
 * Keeps one process-wide record of whether the database was last seen as reachable, together with
 * the message of the latest failure. The flag is atomic so the frequent reached call can return
 * without locking, and the mutex guards the message string.
 */
#include "data/database_reachability.h"

#include <atomic>
#include <mutex>

namespace zant {

namespace {

struct State {
  std::atomic<bool> reachable{true};
  std::mutex mutex;  // guards lastError
  std::string lastError;
};

State& Current() {
  static State state;
  return state;
}

}  // namespace

void RecordDatabaseReached() {
  State& state = Current();
  // Only a change back from unreachable takes the lock and clears the message.
  if (state.reachable.load(std::memory_order_relaxed)) return;  // the common case: no lock
  std::lock_guard lock(state.mutex);
  state.reachable = true;
  state.lastError.clear();
}

void RecordDatabaseUnreachable(const std::string& message) noexcept {
  State& state = Current();
  // If taking the lock or copying the message throws, the error is swallowed, and the flag is
  // still set below, which keeps the noexcept promise.
  try {
    std::lock_guard lock(state.mutex);
    state.lastError = message;
  } catch (...) {
  }
  state.reachable = false;
}

TDatabaseReachability DatabaseReachability() {
  State& state = Current();
  std::lock_guard lock(state.mutex);
  // The message is returned only while unreachable; otherwise it is empty.
  return {state.reachable.load(), state.reachable ? std::string() : state.lastError};
}

}  // namespace zant
