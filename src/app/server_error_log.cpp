/*
 * Collapses repeated server-method errors. Log builds the message and, under the mutex, Record
 * decides whether to write it in full or only count it, collecting any count lines that are due.
 * All lines are written after the lock is released. Entries are keyed by client and a digest of
 * the text. A window ends at a throttled sweep, at the next occurrence after it, when the table is
 * full, or at Flush.
 */
#include "app/server_error_log.h"

#include <algorithm>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "sync/stack_text.h"

namespace zant {

namespace {

// Finished windows of other clients are looked for at most this often.
constexpr std::chrono::seconds kLookInterval{1};
constexpr std::size_t kCountLineTextLimit = 1024;

void LogQuietly(const std::string& text) noexcept {
  try {
    LogText(text, TLogLevel::llError);
  } catch (...) {
  }
}

//! Tells texts apart without keeping them whole (an error can echo a request of megabytes).
std::string Digest(const std::string& text) {
  // For example, "abc" gives "3:" followed by its hash, so two texts share a key only if they have
  // the same length and the same hash.
  return std::to_string(text.size()) + ':' + std::to_string(std::hash<std::string>{}(text));
}

//! `text` cut to at most kCountLineTextLimit bytes at a character boundary, "..." marking a cut.
std::string Shortened(const std::string& text) {
  if (text.size() <= kCountLineTextLimit) return text;
  std::size_t end = kCountLineTextLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

}  // namespace

TServerErrorLog::TServerErrorLog(std::chrono::milliseconds window, Clock clock, std::size_t maxTracked)
    : window_(window), clock_(std::move(clock)), max_tracked_(std::max<std::size_t>(1, maxTracked)) {}

std::string TServerErrorLog::MessageOf(const std::exception& e) {
  if (const auto* rule = dynamic_cast<const EBusinessRuleException*>(&e))
    return FormatSQL("ZANT Code: {0}. Msg: {1}", {rule->Code(), std::string(rule->what())});
  return e.what();
}

void TServerErrorLog::Log(const std::exception& e, const std::string& client) {
  try {
    const std::string text = MessageOf(e);
    std::vector<std::string> due;
    bool full = true;
    {
      std::lock_guard lock(mutex_);
      full = Record(client, text, clock_(), due);
    }
    for (const std::string& line : due) LogText(line, TLogLevel::llError);
    // A repeat inside its window is only counted; neither its message nor its stack is written.
    if (!full) return;
    LogText(text, TLogLevel::llError);
    LogText(CurrentStackText(), TLogLevel::llError);
  } catch (const std::exception& failure) {
    LogQuietly(std::string("DSServer1Error: ") + failure.what());
  }
}

void TServerErrorLog::Flush() {
  std::vector<std::string> due;
  try {
    {
      std::lock_guard lock(mutex_);
      // With `all` set, every pending count is written, open windows included, and the table is
      // emptied.
      TakeFinished(clock_(), true, due);
    }
  } catch (const std::exception& failure) {
    LogQuietly(std::string("DSServer1Error: ") + failure.what());
  }
  for (const std::string& line : due) LogQuietly(line);
}

bool TServerErrorLog::Record(const std::string& client, const std::string& text,
                             std::chrono::steady_clock::time_point now, std::vector<std::string>& due) {
  // Sweeps run at most once per kLookInterval. last_look_ starts at the clock's epoch, so the
  // first error always sweeps.
  if (now - last_look_ >= kLookInterval) {
    TakeFinished(now, false, due);
    last_look_ = now;
  }
  const Key key{client, Digest(text)};
  if (auto found = tracked_.find(key); found != tracked_.end()) {
    // With a one-minute window: an error at 0 s is written in full, and repeats at 10 s and 20 s
    // give Count 2. A repeat at 70 s pushes "Repeated 2 more times", drops the entry and is
    // written in full again.
    if (now - found->second.WindowStart < window_) {
      ++found->second.Count;
      return false;
    }
    if (found->second.Count > 0) due.push_back(CountLine(found->second));
    tracked_.erase(found);
  }
  // A full table writes every pending count and starts afresh, rather than evicting one entry.
  if (tracked_.size() >= max_tracked_) TakeFinished(now, true, due);
  // WindowStart uses the steady clock to measure the window; WrittenAt is wall time, used only in
  // the count line.
  tracked_.emplace(key, Repeats{client, Shortened(text), now, Now(), 0});
  return true;
}

std::string TServerErrorLog::CountLine(const Repeats& r) {
  const std::string client = r.Client.empty() ? std::string("(unknown)") : r.Client;
  return "Repeated " + std::to_string(r.Count) + " more times by client " + client + " since " +
         FormatTimeMs(r.WrittenAt) + ": " + r.Text;
}

void TServerErrorLog::TakeFinished(std::chrono::steady_clock::time_point now, bool all, std::vector<std::string>& due) {
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    const Repeats& r = it->second;
    if (!all && now - r.WindowStart < window_) {
      ++it;
      continue;
    }
    // Entries with no repeats are dropped without a line, since their error was already written in
    // full.
    if (r.Count > 0) due.push_back(CountLine(r));
    it = tracked_.erase(it);
  }
}

}  // namespace zant
