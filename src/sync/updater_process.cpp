/*
 * Starts the updater executable with posix_spawn, without a shell, in a new process group, with
 * descriptors from 3 upwards closed in the child. TSpawnSettings owns the spawn attributes and
 * file actions for one call and destroys them when it goes out of scope. After a successful start,
 * a detached thread waits for the child so it does not linger as a zombie.
 */
#include "sync/updater_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/exception.h"

extern char** environ;

namespace zant {

namespace {

class TSpawnSettings {
 public:
  TSpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    // The updater restarts the service: it must not keep the service's sockets or files.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
    // Process group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attributes_, 0);
  }
  ~TSpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  TSpawnSettings(const TSpawnSettings&) = delete;
  TSpawnSettings& operator=(const TSpawnSettings&) = delete;

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

pid_t StartUpdaterProcess(const std::filesystem::path& program, const std::string& parameters) {
  std::string path = program.string();
  std::string argument = parameters;
  // argv needs mutable char pointers, so local copies of the path and parameters are used; the
  // list ends with nullptr as exec requires.
  std::vector<char*> argv = {path.data(), argument.data(), nullptr};
  TSpawnSettings settings;
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(error).
  const int error = posix_spawn(&pid, path.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ);
  if (error != 0) throw EInOutError("Cannot start \"" + path + "\": " + std::strerror(error));
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

}  // namespace zant
