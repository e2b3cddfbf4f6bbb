#pragma once
// How the simulators end: SIGINT and SIGTERM are blocked before any thread starts (threads
// inherit the mask), and the main thread takes them with sigwait.

#include <signal.h>

namespace zant::tools {

//! The stop signals, SIGINT and SIGTERM.
inline sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

//! Blocks the stop signals for this thread and every thread it starts afterwards.
inline void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

//! Waits until a stop signal arrives. REQUIRES: BlockStopSignals() before any thread started.
inline void WaitForStopSignal() {
  const sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace zant::tools
