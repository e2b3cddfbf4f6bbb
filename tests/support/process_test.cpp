// Children started by the tests end on the signals the tests send them, even when the test
// runner that started this process ignores or blocks those signals.

#include "support/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {
namespace {

using namespace std::chrono_literals;

//! Ignores and blocks `signals` in this thread until the object goes, as a runner started
//! from `trap "" INT` or a signal-handling thread would leave them.
class SignalsIgnoredAndBlocked {
 public:
  explicit SignalsIgnoredAndBlocked(std::vector<int> signals) : signals_(std::move(signals)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : signals_) {
      struct sigaction old {};
      ::sigaction(signal, &ignore, &old);
      old_.push_back(old);
      sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask_);
  }
  ~SignalsIgnoredAndBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &old_[i], nullptr);
  }
  SignalsIgnoredAndBlocked(const SignalsIgnoredAndBlocked&) = delete;
  SignalsIgnoredAndBlocked& operator=(const SignalsIgnoredAndBlocked&) = delete;

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> old_;
  sigset_t oldMask_;
};

TEST(SpawnTest, ChildEndsOnStopSignalsTheParentIgnoresAndBlocks) {
  // A plain program takes the default action; a shell script runs its trap (a shell cannot
  // trap a signal that was ignored when it started).
  const std::string trapping = "trap 'exit 7' INT TERM; echo ready; while :; do sleep 0.05; done";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int signal;
    bool trapped;
  };
  const std::vector<Case> cases{{"/bin/sleep", {"60"}, SIGINT, false},
                                {"/bin/sleep", {"60"}, SIGTERM, false},
                                {"/bin/bash", {"-c", trapping}, SIGINT, true},
                                {"/bin/bash", {"-c", trapping}, SIGTERM, true}};
  const SignalsIgnoredAndBlocked runner({SIGINT, SIGTERM});
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " / " + strsignal(c.signal));
    const pid_t pid = Spawn(c.program, c.args, {}, folder.Path() / "out", folder.Path() / "err");
    if (c.trapped) {
      ASSERT_TRUE(WaitUntil([&] { return ReadFile(folder.Path() / "out") == "ready\n"; }))
          << ReadFile(folder.Path() / "err");
    }
    ::kill(pid, c.signal);
    const std::optional<int> status = WaitStatus(pid, 30s);
    ASSERT_TRUE(status) << "the child did not end";
    if (c.trapped) {
      ASSERT_TRUE(WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), 7);
    } else {
      ASSERT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), c.signal);
    }
  }
}

}  // namespace
}  // namespace zant::test
