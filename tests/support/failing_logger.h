#pragma once
// A process logger for tests whose every write fails, as a log file on a full or read-only
// disk does.

#include <string>

#include "common/exception.h"
#include "common/logging.h"

namespace zant::test {

//! Installed as the process logger while it lives (restoring the previous one after); every
//! Log throws EInOutError with kFailure.
class TFailingLogger final : public ILogger {
 public:
  static constexpr const char* kFailure = "Cannot write the log file (test)";

  TFailingLogger() : previous_(ProcessLogger()) { SetProcessLogger(this); }
  ~TFailingLogger() override { SetProcessLogger(previous_); }
  TFailingLogger(const TFailingLogger&) = delete;
  TFailingLogger& operator=(const TFailingLogger&) = delete;

  void Log(const std::string&, TLogLevel) override { Fail(); }
  void Log(const TParams&, TLogLevel) override { Fail(); }
  void Log(const DataSet&, TLogLevel) override { Fail(); }

 private:
  [[noreturn]] static void Fail() { throw EInOutError(kFailure); }
  ILogger* const previous_;
};

}  // namespace zant::test
