#pragma once
// The files of the program's "Updater" folder that workstations fetch to update themselves
// (GL_GetExeFileUpdated, GL_GetFileVersionUpdated).
//
// Anyone on the store's network can call these methods, so only regular files inside the
// folder are served: a name is a plain file name, and the file's resolved path (symbolic
// links followed) must lie inside the folder's resolved path. A link to a file elsewhere is
// treated as a missing file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

//! The path of `fileName` in the program's "Updater" folder; empty when the name is not
//! a plain file name (empty, ".", "..", or holding a "/" or a NUL).
std::string UpdaterFilePath(std::string_view fileName);

//! The resolved path of the file served as `fileName`; nullopt when there is none: a name
//! that is not plain, a missing file or folder, something other than a regular file, or a
//! file that resolves to a place outside the folder.
std::optional<std::filesystem::path> ServedUpdaterFile(std::string_view fileName);

//! The bytes of the served file as a byte array; null when there is none. Throws EInOutError
//! when the file cannot be read.
Variant GetExeFileUpdated(const std::string& fileName);

//! The version of the served file: the file version of a Windows executable, else the first
//! line (trimmed) of the served file "<fileName>.version"; "" when neither gives one.
std::string GetFileVersionUpdated(const std::string& fileName);

}  // namespace zant
