#pragma once
// zant-central-sim as a child process on a free loopback port, with its standard output
// and error kept in files of a temporary folder; stopped with SIGTERM when the object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {

class CentralSimProcess {
 public:
  //! Starts the simulator with `--db <folder>/central.db --port 0` and `arguments`, and
  //! waits for its "listening on PORT" line. Throws when it does not come.
  explicit CentralSimProcess(const std::vector<std::string>& arguments) : arguments_(arguments) { Launch(0); }
  ~CentralSimProcess() { Stop(); }
  CentralSimProcess(const CentralSimProcess&) = delete;
  CentralSimProcess& operator=(const CentralSimProcess&) = delete;

  int Port() const { return port_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }
  bool Running() const { return pid_ > 0; }
  //! Everything the process wrote so far, standard output then standard error (of the
  //! latest start).
  std::string Output() const { return ReadFile(OutPath()) + ReadFile(ErrPath()); }

  //! SIGTERM and wait; the exit status (-1 when it was already stopped).
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  //! Starts a stopped simulator again on its database, its port and its arguments. Throws
  //! like the constructor.
  void Restart() {
    if (pid_ > 0) throw std::runtime_error("zant-central-sim is running");
    Launch(port_);
  }

 private:
  void Launch(int port) {
    std::vector<std::string> args{"--port", std::to_string(port), "--db", (folder_.Path() / "central.db").string(),
                                  "--verbose"};
    args.insert(args.end(), arguments_.begin(), arguments_.end());
    pid_ = Spawn(std::string(ZANT_BIN_DIR) + "/zant-central-sim", args, {}, OutPath(), ErrPath());
    WaitForPort();
  }

  std::filesystem::path OutPath() const { return folder_.Path() / "stdout.txt"; }
  std::filesystem::path ErrPath() const { return folder_.Path() / "stderr.txt"; }

  //! Reads the port from the "listening on PORT" line. Throws when the process ends first
  //! or the line does not come within a minute.
  void WaitForPort() { port_ = WaitForListeningPort(pid_, OutPath(), ErrPath(), "zant-central-sim"); }

  TempFolder folder_;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zant::test
