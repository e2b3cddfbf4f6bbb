#pragma once
// zant-epos-sim as a child process on a free loopback port, recording its requests in a
// temporary folder and told how to misbehave through its control request.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/code_page.h"
#include "etax/epos_message.h"
#include "etax/epos_socket.h"
#include "support/file_text.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {

//! zant-epos-sim as a process, recording its requests in its folder.
class EPOSSimProcess {
 public:
  explicit EPOSSimProcess(const std::string& country) {
    pid_ = Spawn(std::string(ZANT_BIN_DIR) + "/zant-epos-sim",
                 {"--port", "0", "--country", country, "--requests", Requests().string()}, {},
                 folder_.Path() / "stdout.txt", folder_.Path() / "stderr.txt");
    const bool ready = WaitUntil(
        [&] {
          const std::string out = ReadFile(folder_.Path() / "stdout.txt");
          const auto at = out.find("listening on ");
          if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
          port_ = std::stoi(out.substr(at + 13));
          return true;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    if (!ready) throw std::runtime_error("zant-epos-sim did not start: " + ReadFile(folder_.Path() / "stderr.txt"));
  }
  ~EPOSSimProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  EPOSSimProcess(const EPOSSimProcess&) = delete;
  EPOSSimProcess& operator=(const EPOSSimProcess&) = delete;

  int Port() const { return port_; }
  std::filesystem::path Requests() const { return folder_.Path() / "requests.txt"; }

  //! Tells the simulator how to answer from now on.
  void Behave(const std::string& mode, int argument = 0) const {
    const std::string answer = ExchangeWithGateway(
        {"127.0.0.1", port_, 2000, 2000}, WrapEPOSRequest({"SIM", "mode", mode, std::to_string(argument)}, CodePage()));
    if (answer !=
        "\x02"
        "0\tOK\x03")
      throw std::runtime_error("zant-epos-sim refused the mode " + mode);
  }

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zant::test
