// service-bench: round trips of GL_GetStoreID through the real zant-local-service process
// (its own program folder, an initialised SQLite store, every published method registered)
// next to a minimal Beast server answering the same text, with 1, 8 and 32 keep-alive
// clients.
//
//   service-bench [SECONDS-PER-RUN]   (default 2; the service is found beside this program)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_http.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kStoreID = 42;
constexpr const char* kCall = R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[]})";
constexpr const char* kAnswer = R"({"jsonrpc":"2.0","id":1,"result":42})";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

//! The running service: a temporary program folder, removed with the process.
class ServiceUnderTest {
 public:
  explicit ServiceUnderTest(const fs::path& program) : program_(program) {
    std::string pattern = (fs::temp_directory_path() / "zant-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    std::ofstream(home_ / "Kelm.Zant.ERP.Local.Service.ini")
        << "[Config Service]\nPort=0\nName=zant-bench\n"
        << "[Local Settings]\nStoreID=" << kStoreID << "\nIntervalSync=600000\n"
        << "[Connections]\nDefault=Store\nStore=214\n"
        << "[Store]\nDriver=SQLite\nDatabase=[blank]" << (home_ / "store.db").string() << "\n";
    if (Wait(Spawn({"--init-db"})) != 0) throw std::runtime_error("--init-db failed: " + ReadFile(home_ / "err"));
    pid_ = Spawn({});
    port_ = WaitForPort();
  }
  ~ServiceUnderTest() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait(pid_);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  ServiceUnderTest(const ServiceUnderTest&) = delete;
  ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  pid_t Spawn(const std::vector<std::string>& args) const {
    std::vector<std::string> argText{program_.string(), "--home", home_.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText{"ZANT_LISTEN_ADDRESS=127.0.0.1"};
    for (char** e = environ; *e; ++e)
      if (!std::string(*e).starts_with("ZANT_")) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (home_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program_.string());
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  //! The port the service logged once it listens.
  std::uint16_t WaitForPort() const {
    const std::regex listening("Listening on port (\\d+)");
    for (int i = 0; i < 500; ++i) {
      for (const auto& entry : fs::directory_iterator(home_ / "Log"))
        if (entry.path().string().ends_with(".NORMAL.log")) {
          const std::string log = ReadFile(entry.path());
          std::smatch match;
          if (std::regex_search(log, match, listening)) return static_cast<std::uint16_t>(std::stoi(match[1]));
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the service did not start: " + ReadFile(home_ / "err"));
  }

  fs::path program_;
  fs::path home_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

//! zant-local-service in this program's folder.
fs::path ServiceProgram() {
  return fs::canonical("/proc/self/exe").parent_path() / "zant-local-service";
}

}  // namespace

int main(int argc, char** argv) try {
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 2.0)));
  ServiceUnderTest service(ServiceProgram());
  zant::bench::EchoServer echo(kAnswer);

  std::printf(
      "keep-alive round trips of GL_GetStoreID() -> %d through the service process, %.1f s per run, "
      "%u hardware threads\n",
      kStoreID, std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency());
  zant::bench::PrintHeader("zant-local-service", "fixed-answer Beast server");
  const std::string expected = "\"result\":" + std::to_string(kStoreID);
  for (const int clients : {1, 8, 32}) {
    const auto ours = zant::bench::Measure(service.Port(), clients, run, kCall, expected);
    const auto base = zant::bench::Measure(echo.Port(), clients, run, kCall, expected);
    zant::bench::PrintRow(clients, ours, base);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "service-bench: %s\n", e.what());
  return 1;
}
