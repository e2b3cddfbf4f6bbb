#pragma once
// The control requests of the foreground service arrive as signals: SIGTERM and SIGINT
// stop it, SIGUSR1 pauses it, SIGUSR2 continues it, SIGHUP asks for the log files to be
// reopened (after a rotation). They are blocked in every thread and
// read synchronously by the main thread, so no work ever runs in a signal handler.

#include <signal.h>

namespace zant {

enum class TServiceControl { Stop, Pause, Continue, ReopenLogs };

class TServiceSignals {
 public:
  //! Blocks the control signals in the calling thread; threads started afterwards inherit
  //! the mask. REQUIRES: no other thread exists yet (it could receive them instead).
  TServiceSignals();
  //! Restores the previous mask.
  ~TServiceSignals();
  TServiceSignals(const TServiceSignals&) = delete;
  TServiceSignals& operator=(const TServiceSignals&) = delete;

  //! Waits for the next control signal. Throws EInOutError when waiting fails.
  TServiceControl Wait();

 private:
  sigset_t controls_;
  sigset_t previous_;
};

}  // namespace zant
