#pragma once
// Programs the integration tests start on a free loopback port: zant-ws-sim, driven through
// its /control path, and the gSOAP peer.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "integrations/http_post.h"
#include "support/file_text.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {

//! A child program that prints "listening on PORT" when it is ready; stopped with SIGTERM
//! when the object goes. Output goes to files of a temporary folder.
class ListeningProcess {
 public:
  //! Starts the program and waits for its port. Throws when it does not come.
  ListeningProcess(const std::string& program, const std::vector<std::string>& args) {
    pid_ = Spawn(program, args, {}, OutPath(), ErrPath());
    bool ended = false;
    const bool reported = WaitUntil(
        [&] {
          const std::string out = ReadFile(OutPath());
          if (const auto at = out.find("listening on ");
              at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port_ = std::stoi(out.substr(at + 13));
            return true;
          }
          ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
          return ended;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10));
    if (!reported || ended) throw std::runtime_error(program + " did not start: " + ReadFile(ErrPath()));
  }
  ~ListeningProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::filesystem::path OutPath() const { return folder_.Path() / "stdout.txt"; }
  std::filesystem::path ErrPath() const { return folder_.Path() / "stderr.txt"; }

  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

//! zant-ws-sim (tools/zant_ws_sim/ws_sim.h).
class WsSimProcess : public ListeningProcess {
 public:
  WsSimProcess() : ListeningProcess(std::string(ZANT_BIN_DIR) + "/zant-ws-sim", {"--port", "0"}) {}

  std::string LoyaltyURL() const { return Url("/puntosnet"); }
  std::string PrepaidURL() const { return Url("/emida"); }
  std::string OnAccountURL() const { return Url("/onaccount"); }
  //! Sends control commands (one per line); throws when the simulator refuses them.
  void Control(const std::string& commands) const {
    const THttpPostAnswer answer = Post("/control", commands);
    if (answer.Status != 200) throw std::runtime_error("zant-ws-sim control: " + answer.Body);
  }
  //! The last request body of an operation ("" when none arrived).
  std::string Last(const std::string& operation) const {
    const THttpPostAnswer answer = Post("/control/last?op=" + operation, "");
    return answer.Status == 200 ? answer.Body : "";
  }
  int Count(const std::string& operation) const { return std::stoi(Post("/control/count?op=" + operation, "").Body); }
  std::string Tickets() const { return Post("/control/tickets", "").Body; }
  std::string State() const { return Post("/control/state", "").Body; }

 private:
  THttpPostAnswer Post(const std::string& path, const std::string& body) const {
    THttpPostRequest request;
    request.URL = Url(path);
    request.Body = body;
    request.ConnectTimeoutMs = 5000;
    request.ReceiveTimeoutMs = 10000;
    return HttpPost(request);
  }
};

}  // namespace zant::test
