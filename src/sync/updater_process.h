#pragma once
// Start of the updater program: a separate executable that stops, replaces and restarts the
// service. It is started directly (no shell) with the parameter text as its only argument,
// in a process group of its own, with no descriptor of the service except the standard
// three; the service never waits for it (a detached thread reaps it when it ends).

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zant {

//! Starts `program` with `parameters` as its one argument and returns its process id.
//! Throws EInOutError with the system's reason when it cannot be started.
pid_t StartUpdaterProcess(const std::filesystem::path& program, const std::string& parameters);

}  // namespace zant
