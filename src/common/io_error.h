#pragma once
// Input/output failures of system calls raised as EInOutError with the system's text of the
// error number. Any thread.

#include <filesystem>
#include <string>

namespace zant {

//! The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int error);

//! Throws EInOutError "<context>: <system text of error>".
[[noreturn]] void ThrowIoError(const std::string& context, int error);

//! Throws EInOutError "<what> \"<path>\": <system text of error>".
[[noreturn]] void ThrowFileError(const std::string& what, const std::filesystem::path& path, int error);

}  // namespace zant
