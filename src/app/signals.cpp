/*
 * Blocks the five control signals on construction and restores the saved mask on destruction. Wait
 * takes the signals synchronously, one at a time.
 */
#include "app/signals.h"

#include <pthread.h>

#include <cerrno>
#include <string>

#include "common/exception.h"
#include "common/io_error.h"

namespace zant {

TServiceSignals::TServiceSignals() {
  sigemptyset(&controls_);
  for (const int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&controls_, signal);
  const int rc = pthread_sigmask(SIG_BLOCK, &controls_, &previous_);
  // pthread_sigmask returns its error number instead of setting errno.
  if (rc != 0) ThrowIoError("Cannot block the control signals", rc);
}

TServiceSignals::~TServiceSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TServiceControl TServiceSignals::Wait() {
  for (;;) {
    const int signal = sigwaitinfo(&controls_, nullptr);
    if (signal == SIGUSR1) return TServiceControl::Pause;
    if (signal == SIGUSR2) return TServiceControl::Continue;
    if (signal == SIGHUP) return TServiceControl::ReopenLogs;
    if (signal == SIGTERM || signal == SIGINT) return TServiceControl::Stop;
    // A wait interrupted by another signal (EINTR) is retried, and any other failure throws.
    if (errno != EINTR) ThrowIoError("Waiting for a control signal failed", errno);
  }
}

}  // namespace zant
