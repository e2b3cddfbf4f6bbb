/*
 * Resolves the program folder, where "--home" wins over ZANT_HOME, which wins over the
 * executable's folder, and keeps it in a mutex-guarded string that ProgramFolder reads and
 * ProgramFile joins names onto.
 */
#include "service/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/exception.h"

namespace zant {

namespace {

std::mutex g_folder_mutex;
std::string g_folder;  // guarded by g_folder_mutex

std::optional<std::string> HomeArgument(int argc, const char* const* argv) {
  constexpr std::string_view kOption = "--home";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Accepts "--home <dir>" and "--home=<dir>", taking the first; a final "--home" with no value
    // is ignored, and "--homex" matches neither form.
    if (arg == kOption && i + 1 < argc) return std::string(argv[i + 1]);
    if (arg.starts_with(kOption) && arg.size() > kOption.size() && arg[kOption.size()] == '=')
      return std::string(arg.substr(kOption.size() + 1));
  }
  return std::nullopt;
}

std::optional<std::string> HomeEnvironment() {
  const char* home = std::getenv("ZANT_HOME");
  // An empty ZANT_HOME counts as unset.
  if (home && *home) return std::string(home);
  return std::nullopt;
}

std::string ExecutableFolder() {
  std::error_code ec;
  // On Linux, /proc/self/exe links to the running executable.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw EInOutError("Cannot find the program's folder: " + ec.message());
  return exe.parent_path().string();
}

}  // namespace

std::string InitProgramFolder(int argc, const char* const* argv) {
  std::string folder;
  if (auto arg = HomeArgument(argc, argv))
    folder = *arg;
  else if (auto env = HomeEnvironment())
    folder = *env;
  else
    folder = ExecutableFolder();
  SetProgramFolder(folder);
  return ProgramFolder();
}

void SetProgramFolder(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::lock_guard lock(g_folder_mutex);
  g_folder = folder;
}

std::string ProgramFolder() {
  std::lock_guard lock(g_folder_mutex);
  return g_folder;
}

std::string ProgramFile(std::string_view name) {
  std::string path = ProgramFolder();
  // The check matters for "/": ProgramFile("a") then gives "/a", not "//a".
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

}  // namespace zant
