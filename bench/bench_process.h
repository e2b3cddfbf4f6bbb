#pragma once
// Shared pieces of the benchmarks that run programs of this build as processes: where the
// programs are, stopping a child, and zant-local-service on a temporary program folder with
// a SQLite store (or another database its settings name). Scratch folders, starting programs and polling are the tests'
// helpers.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_text.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::bench {

//! The folder of this program; the other programs of the build are beside it.
inline std::filesystem::path BinDir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path();
}

//! The CPU seconds (user and system) a running process has used so far, from
//! /proc/<pid>/stat; 0 when they cannot be read.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name = stat.rfind(')');  // the program's name may hold blanks
  if (name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name + 1));
  std::string skipped;
  for (int i = 3; i < 14; ++i) fields >> skipped;  // state .. cmajflt
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

//! SIGTERM to a running child (pid > 0), then waits for it to end.
inline void Terminate(pid_t pid) {
  if (pid <= 0) return;  // never signal "any process"
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

//! zant-local-service (beside this program) on a temporary program folder whose settings
//! use a SQLite store file in that folder, or the connection they are given; the service
//! listens on a free loopback port.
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
  //! The running service's process id; -1 when it does not run.
  pid_t Pid() const { return pid_; }

  //! Writes the settings file; `localSettings` are the "Key=Value" lines of "[Local Settings]",
  //! `storeSection` the lines of the store's connection section (empty: the SQLite file
  //! Database()).
  void WriteSettings(const std::string& localSettings, const std::string& storeSection = "") const {
    std::ofstream(Home() / "Kelm.Zant.ERP.Local.Service.ini")
        << "[Config Service]\nPort=0\nName=" << name_ << "\n"
        << "[Local Settings]\n"
        << localSettings << "[Connections]\nDefault=Store\nStore=214\n[Store]\n"
        << (storeSection.empty() ? "Driver=SQLite\nDatabase=[blank]" + Database().string() + "\n" : storeSection);
  }

  //! Runs --init-db; throws std::runtime_error with the service's errors when it fails.
  void InitDatabase() const {
    if (test::WaitExit(SpawnService({"--init-db"}), std::chrono::minutes(10)) != 0)
      throw std::runtime_error("--init-db failed: " + test::ReadFile(Home() / "err"));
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
      if (entry.path().string().ends_with(suffix)) text += test::ReadFile(entry.path());
    return text;
  }

 private:
  //! The service with `args`, without this process's ZANT_ variables and with its listening
  //! address set to loopback.
  pid_t SpawnService(const std::vector<std::string>& args) const {
    std::vector<std::string> argText{"--home", Home().string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::map<std::string, std::string> env{{"ZANT_LISTEN_ADDRESS", "127.0.0.1"}};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("ZANT_")) env.emplace(std::string(entry.substr(0, entry.find('='))), "");
    }
    return test::Spawn((BinDir() / "zant-local-service").string(), argText, env, "/dev/null", Home() / "err");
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
    std::uint16_t port = 0;
    const bool logged = test::WaitUntil(
        [&] {
          const std::string log = LogText(".NORMAL.log");
          const std::vector<std::smatch> found(std::sregex_iterator(log.begin(), log.end(), Listening()),
                                               std::sregex_iterator());
          if (static_cast<int>(found.size()) < count) return false;
          port = static_cast<std::uint16_t>(std::stoi(found.back()[1]));
          return true;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (!logged) throw std::runtime_error("the service did not start: " + test::ReadFile(Home() / "err"));
    return port;
  }

  std::string name_;
  test::TempFolder home_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zant::bench
