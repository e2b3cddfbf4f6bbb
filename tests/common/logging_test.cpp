// The process log entry points: a failing sink reaches the caller on an ordinary path and never
// replaces an exception that is already travelling.

#include "common/logging.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/exception.h"
#include "common/params.h"
#include "support/failing_logger.h"

namespace zant {
namespace {

// Pairs a label for SCOPED_TRACE with a call into one log entry point, so each test runs the same
// check on LogText, LogParams and LogDataSet.
struct LogCall {
  std::string Name;
  std::function<void()> Run;
};

std::vector<LogCall> LogCalls() {
  return {
      {"LogText", [] { LogText("line", TLogLevel::llError); }},
      {"LogParams", [] { LogParams(TParams{}, TLogLevel::llError); }},
      {"LogDataSet", [] { LogDataSet(DataSet{}, TLogLevel::llError); }},
  };
}

// Logs from a destructor, as a rollback guard does while an exception unwinds the stack.
struct LogsWhenDestroyed {
  std::function<void()> Run;
  ~LogsWhenDestroyed() { Run(); }
};

TEST(ProcessLog, SinkFailureReachesTheCallerOnAnOrdinaryPath) {
  test::TFailingLogger sink;
  for (const LogCall& call : LogCalls()) {
    SCOPED_TRACE(call.Name);
    // With the failing sink in scope and no exception being handled, each entry point raises
    // EInOutError to its caller.
    EXPECT_THROW(call.Run(), EInOutError);
  }
}

TEST(ProcessLog, SinkFailureInsideACatchBlockLeavesTheOriginalErrorTravelling) {
  test::TFailingLogger sink;
  for (const LogCall& call : LogCalls()) {
    SCOPED_TRACE(call.Name);
    ::testing::internal::CaptureStderr();
    try {
      try {
        throw std::runtime_error("no such column: Nope");
      } catch (const std::exception&) {
        // Called while an exception is being handled: the sink failure must not replace it. It is
        // written to stderr instead, which the check for kFailure confirms, and the rethrow still
        // carries the original message.
        call.Run();
        throw;
      }
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "no such column: Nope");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(test::TFailingLogger::kFailure), std::string::npos) << err;
  }
}

TEST(ProcessLog, SinkFailureInADestructorDuringUnwindingIsNotRaised) {
  test::TFailingLogger sink;
  for (const LogCall& call : LogCalls()) {
    SCOPED_TRACE(call.Name);
    ::testing::internal::CaptureStderr();
    try {
      // The guard logs as the throw unwinds; the test passes only if the original error reaches
      // the catch. stderr is captured just to keep the output quiet.
      LogsWhenDestroyed guard{call.Run};
      throw std::runtime_error("disk I/O error");
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "disk I/O error");
    }
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(ProcessLog, AfterTheCatchBlockEndsTheSinkFailureIsRaisedAgain) {
  test::TFailingLogger sink;
  try {
    throw std::runtime_error("handled");
  } catch (const std::exception&) {
    ::testing::internal::CaptureStderr();
    // Suppression holds only while a catch block is active: here LogText does not throw, while the
    // same call after the block ends raises EInOutError again.
    EXPECT_NO_THROW(LogText("inside"));
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_THROW(LogText("after"), EInOutError);
}

}  // namespace
}  // namespace zant
