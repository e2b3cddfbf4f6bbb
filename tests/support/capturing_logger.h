#pragma once
// A process logger for tests that keeps the text lines logged while it lives.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/logging.h"

namespace zant::test {

//! Keeps the text lines logged while it lives (installed as the process logger); parameter
//! lists and datasets are not kept. Thread-safe.
class TLogCapture final : public ILogger {
 public:
  TLogCapture() { SetProcessLogger(this); }
  ~TLogCapture() override { SetProcessLogger(nullptr); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  void Log(const std::string& text, TLogLevel level) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, text});
  }
  void Log(const TParams&, TLogLevel) override {}
  void Log(const DataSet&, TLogLevel) override {}

  //! The texts logged at `level` that start with `prefix`.
  std::vector<std::string> Lines(TLogLevel level, const std::string& prefix = "") const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level && text.starts_with(prefix)) out.push_back(text);
    return out;
  }
  //! Every line logged, with its level, in order.
  std::vector<std::pair<TLogLevel, std::string>> Entries() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<TLogLevel, std::string>> lines_;
};

}  // namespace zant::test
