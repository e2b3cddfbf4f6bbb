#pragma once
// The one place that logs the errors of server methods.
//
// Every failure is logged at llError: a business-rule error as "ZANT Code: <code>. Msg:
// <transport text>" (single quotes doubled), any other as its message, then the calling
// thread's stack. A client that repeats a failing call in a loop would fill the disk (a few
// KiB per call, thousands of calls a second), so repeats are collapsed: within one window
// after an error of a client was written in full, further errors with the same text from the
// same client are only counted. The count is written as one line, "Repeated <N> more times
// by client <client> since <hh:nn:ss.zzz>: <text>" (a text longer than 1 KiB cut there and
// ended with "..."; the full entry holds all of it), once the window is over (at the next
// such error, or when the errors are next looked over) and at Flush. The next occurrence
// after the window is written in full again.
//
// Thread-safe: one mutex guards the counts; lines are written outside it.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/variant.h"

namespace zant {

class TServerErrorLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  //! `window`: how long repeats are only counted. `clock`: the time source. `maxTracked`:
  //! how many (client, text) pairs are counted at most; when a new one would pass it, every
  //! pending count is written and counting starts afresh.
  explicit TServerErrorLog(std::chrono::milliseconds window = std::chrono::minutes(1),
                           Clock clock = &std::chrono::steady_clock::now, std::size_t maxTracked = 1024);
  TServerErrorLog(const TServerErrorLog&) = delete;
  TServerErrorLog& operator=(const TServerErrorLog&) = delete;

  //! Logs the failure `e` of a call from `client` (its address; empty when unknown) as
  //! described above. Never throws.
  void Log(const std::exception& e, const std::string& client);
  //! Writes every pending count. Never throws.
  void Flush();

  //! The text logged for `e`.
  static std::string MessageOf(const std::exception& e);

 private:
  using Key = std::pair<std::string, std::string>;  // client, digest of the text
  struct Repeats {
    std::string Client;
    std::string Text;  // as the count line shows it
    std::chrono::steady_clock::time_point WindowStart;
    TDateTime WrittenAt = 0;  // when the full entry was written (local time, for the count line)
    long Count = 0;
  };

  //! Records one occurrence; true when it must be written in full. Adds the count lines
  //! that are due to `due`. REQUIRES: mutex_ held.
  bool Record(const std::string& client, const std::string& text, std::chrono::steady_clock::time_point now,
              std::vector<std::string>& due);
  static std::string CountLine(const Repeats& r);
  //! Moves the counts of windows that are over (all with `all`) to `due`. REQUIRES: mutex_ held.
  void TakeFinished(std::chrono::steady_clock::time_point now, bool all, std::vector<std::string>& due);

  // Constant after construction:
  const std::chrono::milliseconds window_;
  const Clock clock_;
  const std::size_t max_tracked_;

  std::mutex mutex_;  // guards the members below
  std::map<Key, Repeats> tracked_;
  std::chrono::steady_clock::time_point last_look_{};
};

}  // namespace zant
