#pragma once
// Shared pieces of the benchmarks that run programs of this build as processes: a scratch
// folder, starting a program with its output in files, and zant-local-service on a
// temporary program folder with a SQLite store.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>  // mkdtemp
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zant::bench {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

//! The folder of this program; the other programs of the build are beside it.
inline std::filesystem::path BinDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path();
}

//! A temporary folder "<prefix>-XXXXXX", removed with its contents at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

//! This process's environment as "NAME=value" entries.
inline std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  return entries;
}

//! Starts the program `args[0]` with `args` and the environment `env`; standard output and
//! error go to the given files (created or truncated). Throws std::runtime_error when it
//! cannot be started.
inline pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& out,
                   const std::filesystem::path& err) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

//! Waits for a child to end; its exit status, -1 when it did not exit normally.
inline int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

//! SIGTERM to a running child (pid > 0), then waits for it to end.
inline void Terminate(pid_t pid) {
  if (pid <= 0) return;  // never signal "any process"
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

//! zant-local-service (beside this program) on a temporary program folder whose settings
//! use a SQLite store file in that folder; the service listens on a free loopback port.
class LocalServiceProcess {
 public:
  //! The program folder is "<name>-XXXXXX"; the settings name the service `name`.
  explicit LocalServiceProcess(std::string name) : name_(std::move(name)), home_(name_) {}
  ~LocalServiceProcess() { Stop(); }
  LocalServiceProcess(const LocalServiceProcess&) = delete;
  LocalServiceProcess& operator=(const LocalServiceProcess&) = delete;

  const std::filesystem::path& Home() const { return home_.Path(); }
  std::filesystem::path Database() const { return Home() / "store.db"; }
  std::uint16_t Port() const { return port_; }

  //! Writes the settings file; `localSettings` are the "Key=Value" lines of "[Local Settings]".
  void WriteSettings(const std::string& localSettings) const {
    std::ofstream(Home() / "Kelm.Zant.ERP.Local.Service.ini")
        << "[Config Service]\nPort=0\nName=" << name_ << "\n"
        << "[Local Settings]\n"
        << localSettings << "[Connections]\nDefault=Store\nStore=214\n"
        << "[Store]\nDriver=SQLite\nDatabase=[blank]" << Database().string() << "\n";
  }

  //! Runs --init-db; throws std::runtime_error with the service's errors when it fails.
  void InitDatabase() const {
    if (WaitExit(SpawnService({"--init-db"})) != 0)
      throw std::runtime_error("--init-db failed: " + ReadFile(Home() / "err"));
  }

  //! Starts the service and waits until it logs the port it listens on; throws
  //! std::runtime_error when it does not.
  void Start() {
    const int started = CountListening();
    pid_ = SpawnService({});
    port_ = WaitForPort(started + 1);
  }
  //! SIGTERM and wait, when it runs.
  void Stop() {
    Terminate(pid_);
    pid_ = -1;
  }

  //! The text of the log files whose names end with `suffix` (".DEBUG.log", ...).
  std::string LogText(const std::string& suffix) const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Home() / "Log", ec))
      if (entry.path().string().ends_with(suffix)) text += ReadFile(entry.path());
    return text;
  }

 private:
  pid_t SpawnService(const std::vector<std::string>& args) const {
    std::vector<std::string> argText{(BinDir() / "zant-local-service").string(), "--home", Home().string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<std::string> env{"ZANT_LISTEN_ADDRESS=127.0.0.1"};
    for (std::string& e : CurrentEnvironment())
      if (!e.starts_with("ZANT_")) env.push_back(std::move(e));
    return Spawn(std::move(argText), std::move(env), "/dev/null", Home() / "err");
  }

  static const std::regex& Listening() {
    static const std::regex listening("Listening on port (\\d+)");
    return listening;
  }

  int CountListening() const {
    const std::string log = LogText(".NORMAL.log");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), Listening()), std::sregex_iterator()));
  }

  //! The port of the `count`th "Listening on port" line, once it is logged.
  std::uint16_t WaitForPort(int count) const {
    for (int i = 0; i < 500; ++i) {
      const std::string log = LogText(".NORMAL.log");
      const std::vector<std::smatch> found(std::sregex_iterator(log.begin(), log.end(), Listening()),
                                           std::sregex_iterator());
      if (static_cast<int>(found.size()) >= count) return static_cast<std::uint16_t>(std::stoi(found.back()[1]));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the service did not start: " + ReadFile(Home() / "err"));
  }

  std::string name_;
  ScratchFolder home_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zant::bench
