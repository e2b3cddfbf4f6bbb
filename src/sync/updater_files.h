#pragma once
// File helpers of the update and restart steps.

#include <filesystem>
#include <string>

namespace zant {

//! `folder`/`name` for a file name taken from the central update list. Throws Exception when
//! the name is empty or not a plain file name (a folder part, "." or ".."), so that the list
//! cannot write outside the folder.
std::filesystem::path FileInFolder(const std::filesystem::path& folder, const std::string& name);

//! Copies `source` onto `target`, replacing it, together with the version text beside it
//! ("<file>.version", which carries the version of files without a version resource).
//! Throws EInOutError with the system's reason when a copy fails.
void CopyProgramFile(const std::filesystem::path& source, const std::filesystem::path& target);

//! The version text beside `file`: "<file>.version".
std::filesystem::path VersionTextFile(const std::filesystem::path& file);

}  // namespace zant
