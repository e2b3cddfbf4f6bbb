#pragma once
// Child processes for tests: starting a program with its standard streams in files, waiting
// for it with a deadline, and what /proc says about a process.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/wait_until.h"

extern char** environ;

namespace zant::test {

//! Starts `program` with `args`; `env` entries replace or add variables of this process's
//! environment (an empty value removes one). Standard output and error go to the given files
//! (created or truncated), standard input comes from `in`. The child starts with no signal
//! blocked and with the stop and control signals (INT, TERM, HUP, QUIT, USR1, USR2) at their
//! default action, whatever this process (or the test runner that started it) ignores or
//! blocks. Throws std::runtime_error when the program cannot be started.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& out,
                   const std::filesystem::path& err, const std::filesystem::path& in = "/dev/null") {
  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (!env.contains(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // An ignored SIGINT is inherited through exec, and a shell cannot trap a signal that was
  // ignored when it started: reset what the tests stop and control children with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, unblocked;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&defaults, signal);
  sigemptyset(&unblocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

//! The wait status of a child (see waitpid); nullopt when it did not end within `timeout`
//! (it is killed and reaped then) or `pid` is not a process id.
inline std::optional<int> WaitStatus(pid_t pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return std::nullopt;  // never wait for, or signal, "any process"
  const auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

//! The exit status of a child; -1 when it did not exit normally or not within `timeout`
//! (it is killed then).
inline int WaitExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const std::optional<int> status = WaitStatus(pid, timeout);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

//! The state letter of a process ('R', 'S', 'Z', ...); nullopt when it does not exist.
inline std::optional<char> ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

//! Whether a process runs (a zombie waiting for its parent does not).
inline bool ProcessAlive(pid_t pid) {
  const auto state = ProcessState(pid);
  return state && *state != 'Z';
}

//! The processes whose parent is `parent`.
inline std::vector<pid_t> ChildProcesses(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After ")": " S PPID ...".
    if (std::atoi(stat.c_str() + close + 4) == parent) children.push_back(std::stoi(name));
  }
  return children;
}

//! Waits for the "listening on PORT" line a simulator prints on its standard output (the
//! file `out`) and returns PORT. Throws std::runtime_error with the text of `err` when the
//! process ends first, or when no port is reported within a minute. `name` names the program.
inline int WaitForListeningPort(pid_t& pid, const std::filesystem::path& out, const std::filesystem::path& err,
                                const std::string& name) {
  int port = 0;
  bool ended = false;
  WaitUntil(
      [&] {
        const std::string text = ReadFile(out);
        if (const auto at = text.find("listening on ");
            at != std::string::npos && text.find('\n', at) != std::string::npos) {
          port = std::stoi(text.substr(at + 13));
          return true;
        }
        ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        return ended;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(20));
  if (ended) {
    pid = -1;
    throw std::runtime_error(name + " ended: " + ReadFile(err));
  }
  if (port == 0) throw std::runtime_error(name + " did not report its port");
  return port;
}

}  // namespace zant::test
