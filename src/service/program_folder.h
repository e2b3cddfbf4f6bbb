#pragma once
// The program's folder: where the configuration file, the "Log" folder, the "Updater"
// folder and the deployment key live. Set once at start-up, read from any thread.

#include <string>
#include <string_view>

namespace zant {

//! Decides the program's folder from the command line and the environment: the value
//! after "--home" (or of "--home=DIR"), else the environment variable ZANT_HOME, else the
//! folder of the running executable (/proc/self/exe). Stores it and returns it.
//! Throws EInOutError when none of these gives a folder.
std::string InitProgramFolder(int argc, const char* const* argv);

//! Replaces the program's folder (start-up code and tests). A trailing "/" is dropped.
void SetProgramFolder(std::string_view folder);

//! The program's folder without a trailing "/"; empty until one was set. Thread-safe.
std::string ProgramFolder();

//! `ProgramFolder()` + "/" + `name`.
std::string ProgramFile(std::string_view name);

}  // namespace zant
