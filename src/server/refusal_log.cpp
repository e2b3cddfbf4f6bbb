/*
 * Counts refused connections and writes one warning per period. The first refusal ever is logged
 * at once; later ones accumulate until a Note or Flush comes a full period after the last line.
 */
#include "server/refusal_log.h"

#include <string>

#include "common/logging.h"

namespace zant {

void RefusalLog::Note(Clock::time_point now, std::size_t limit) {
  ++pending_;
  limit_ = limit;
  Flush(now);
}

void RefusalLog::Flush(Clock::time_point now) {
  if (pending_ == 0) return;
  // Example with a one-minute period: after a line at 0 s, refusals at 10 s and 20 s wait, and a
  // Flush at 60 s writes "refused 2".
  if (logged_once_ && now - last_line_ < period_) return;
  Write(now);
}

void RefusalLog::Write(Clock::time_point now) {
  LogText("HTTP server: connection limit of " + std::to_string(limit_) + " reached; refused " +
              std::to_string(pending_) + " connection(s)" + (logged_once_ ? " in the last minute" : ""),
          TLogLevel::llWarning);
  pending_ = 0;
  logged_once_ = true;
  last_line_ = now;
}

}  // namespace zant
