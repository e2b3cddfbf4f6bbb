#pragma once
// Polling for a condition that another thread or process makes true, with a deadline.

#include <chrono>
#include <functional>
#include <thread>

namespace zant::test {

//! Calls `done` every `poll` until it returns true (true) or `timeout` has passed (false).
//! For state that nothing signals (files, logs, other processes); a condition variable or a
//! latch is the better form where the code under test can signal.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace zant::test
