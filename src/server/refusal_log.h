#pragma once
// Logs refused connections at most once per period, with the number refused since the last
// line, so that a flood of connections cannot flood the log. The first refusal after a quiet
// period is logged at once.
//
// Not thread-safe: the accept thread alone uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zant {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefusalLog(std::chrono::seconds period = std::chrono::minutes(1)) : period_(period) {}

  //! One connection refused at `now` while `limit` connections were served.
  void Note(Clock::time_point now, std::size_t limit);
  //! Writes the pending count when the period since the last line has passed.
  void Flush(Clock::time_point now);

 private:
  void Write(Clock::time_point now);

  const std::chrono::seconds period_;
  std::uint64_t pending_ = 0;
  std::size_t limit_ = 0;
  bool logged_once_ = false;
  Clock::time_point last_line_{};
};

}  // namespace zant
