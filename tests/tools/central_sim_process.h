#pragma once
// zant-central-sim as a child process on a free loopback port, with its standard output
// and error kept in files of a temporary folder; stopped with SIGTERM when the object goes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/temp_folder.h"

extern char** environ;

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
  std::string Output() const { return Read(OutPath()) + Read(ErrPath()); }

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
    std::vector<std::string> args{std::string(ZANT_BIN_DIR) + "/zant-central-sim", "--port", std::to_string(port),
                                  "--db", (folder_.Path() / "central.db").string(), "--verbose"};
    args.insert(args.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start zant-central-sim");
    WaitForPort();
  }

  std::filesystem::path OutPath() const { return folder_.Path() / "stdout.txt"; }
  std::filesystem::path ErrPath() const { return folder_.Path() / "stderr.txt"; }

  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void WaitForPort() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = Read(OutPath());
      if (const auto at = out.find("listening on "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = std::stoi(out.substr(at + 13));
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("zant-central-sim ended: " + Read(ErrPath()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("zant-central-sim did not report its port");
  }

  TempFolder folder_;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zant::test
