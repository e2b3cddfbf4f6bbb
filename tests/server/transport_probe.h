#pragma once
// The transport probe (zant-transport-probe) as a child process started with the usual soft
// limit of 1024 open files, plus what a probe needs on the client side: more descriptors
// than that for itself, and many idle connections. Shared by tests and benchmarks.

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/raw_http_client.h"
#include "support/file_text.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {

//! The soft limit of open files most systems start processes with.
inline constexpr rlim_t kUsualOpenFileLimit = 1024;

//! Raises this process's soft limit of open files to at least `needed` (within the hard
//! limit); false when the hard limit is lower.
inline bool EnsureOpenFiles(rlim_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) return false;
  if (limit.rlim_cur >= needed) return true;
  limit.rlim_cur = needed;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class TransportProbe {
 public:
  //! Starts the probe with a soft limit of kUsualOpenFileLimit open files and waits until it
  //! listens. Throws std::runtime_error when it does not start.
  explicit TransportProbe(const std::string& program) {
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    rlimit usual = mine;
    usual.rlim_cur = std::min(kUsualOpenFileLimit, mine.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &usual);  // inherited by the child
    pid_ = Spawn(program, {}, {}, folder_.Path() / "out.txt", folder_.Path() / "err.txt");
    ::setrlimit(RLIMIT_NOFILE, &mine);
    std::string out;
    if (!WaitUntil([&] { return (out = ReadFile(folder_.Path() / "out.txt")).find('\n') != std::string::npos; }))
      throw std::runtime_error("the transport probe did not start: " + ReadFile(folder_.Path() / "err.txt"));
    port_ = static_cast<std::uint16_t>(std::stoi(out.substr(out.find("on ") + 3)));
  }
  ~TransportProbe() {
    ::kill(pid_, SIGTERM);
    WaitExit(pid_, std::chrono::seconds(30));
  }
  TransportProbe(const TransportProbe&) = delete;
  TransportProbe& operator=(const TransportProbe&) = delete;

  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  TempFolder folder_;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

//! `count` connections that connect and then send nothing.
inline std::vector<std::unique_ptr<RawHttpClient>> IdleConnections(std::uint16_t port, int count) {
  std::vector<std::unique_ptr<RawHttpClient>> idle;
  idle.reserve(count);
  for (int i = 0; i < count; ++i) idle.push_back(std::make_unique<RawHttpClient>(port));
  return idle;
}

//! A workstation's first call on a fresh connection: GL_GetStoreID, then GET /health on the
//! same connection. True when both were answered (within the client's timeout).
inline bool WorkstationGetsAnswers(std::uint16_t port, std::chrono::milliseconds timeout) {
  RawHttpClient client(port, timeout);
  const auto call = client.Exchange("POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[]})");
  if (!call || call->Status != 200 || call->Body.find("\"result\":57") == std::string::npos) return false;
  const auto health = client.Exchange("GET", "/health");
  return health && health->Status == 200;
}

}  // namespace zant::test
