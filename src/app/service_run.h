#pragma once
// The foreground service: the process start, the service's creation and start, then the
// control signals until a stop, then destruction and the process end, each step logged.

#include "app/admin_commands.h"

namespace zant {

//! Runs the service until SIGTERM or SIGINT (SIGUSR1 pauses, SIGUSR2 continues). Returns
//! the exit status: 0 after a clean stop, 1 when the start failed (the error is logged
//! and written to standard error). REQUIRES: called by the main thread before any other
//! thread exists.
int RunServiceCommand(const TCommandLine& commandLine);

}  // namespace zant
