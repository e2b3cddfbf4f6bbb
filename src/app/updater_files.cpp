/*
 * Maps a workstation's file name to a file in the Updater folder. UpdaterFilePath rejects names
 * that are not plain, and ServedUpdaterFile resolves both the folder and the file and requires the
 * file to lie inside. The byte and version readers both build on ServedUpdaterFile.
 */
#include "app/updater_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/pe_version.h"
#include "common/text.h"
#include "common/util.h"
#include "service/program_folder.h"

namespace zant {

namespace fs = std::filesystem;

namespace {

fs::path UpdaterFolder() {
  return fs::path(ProgramFolder()) / "Updater";
}

//! Whether `path` lies below `folder` (both resolved).
bool IsInside(const fs::path& path, const fs::path& folder) {
  const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // Compares path components, not characters. With the folder /a/Updater, /a/Updater/x.exe is
  // inside, while /a/Updater itself and /a/UpdaterX/x.exe are not.
  return inFolder == folder.end() && inPath != path.end();
}

std::string VersionText(const FileVersion& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
  return buf;
}

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // Empty when the file cannot be opened or has no line.
  return in && std::getline(in, line) ? Trim(line) : std::string();
}

}  // namespace

std::string UpdaterFilePath(std::string_view fileName) {
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos ||
      fileName.find('\0') != std::string_view::npos)
    return {};
  return (UpdaterFolder() / std::string(fileName)).string();
}

std::optional<fs::path> ServedUpdaterFile(std::string_view fileName) {
  const std::string path = UpdaterFilePath(fileName);
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // A missing folder makes the resolution fail, and this counts as no file.
  const fs::path folder = fs::canonical(UpdaterFolder(), ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec || !IsInside(resolved, folder) || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  return resolved;
}

Variant GetExeFileUpdated(const std::string& fileName) {
  const auto file = ServedUpdaterFile(fileName);
  return file ? Variant(TUtil::GetBytesFromFile(file->string())) : Variant::Null();
}

std::string GetFileVersionUpdated(const std::string& fileName) {
  const auto file = ServedUpdaterFile(fileName);
  if (!file) return {};
  if (const auto version = ReadPeFileVersion(file->string())) return VersionText(*version);
  // The side file passes the same checks, so it must itself be a regular file inside the folder.
  const auto side = ServedUpdaterFile(fileName + ".version");
  return side ? FirstLine(*side) : std::string();
}

}  // namespace zant
