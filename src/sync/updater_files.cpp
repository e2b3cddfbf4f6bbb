#include "sync/updater_files.h"

#include <system_error>

#include "common/exception.h"

namespace zant {

namespace {

void CopyReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    throw EInOutError("Cannot copy \"" + source.string() + "\" to \"" + target.string() + "\": " + error.message());
}

}  // namespace

std::filesystem::path FileInFolder(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path file(name);
  // A name with a folder part differs from its own filename(): "a/b" has filename "b". Backslashes
  // are refused separately because on POSIX they are ordinary characters within one name.
  if (name.empty() || name == "." || name == ".." || file.filename() != file || name.find('\\') != std::string::npos)
    throw Exception("Update file name not allowed: \"" + name + "\"");
  return folder / file;
}

std::filesystem::path VersionTextFile(const std::filesystem::path& file) {
  std::filesystem::path text = file;
  // += appends to the whole name, so "pos.bin" becomes "pos.bin.version" instead of having its
  // extension replaced.
  text += ".version";
  return text;
}

void CopyProgramFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  CopyReplacing(source, target);
  if (std::filesystem::exists(VersionTextFile(source))) {
    CopyReplacing(VersionTextFile(source), VersionTextFile(target));
  } else {
    // With no version text beside the source, the target's old one is removed so it cannot
    // describe the new file; a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove(VersionTextFile(target), ignored);
  }
}

}  // namespace zant
