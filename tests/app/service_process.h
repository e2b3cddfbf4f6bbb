#pragma once
// zant-local-service as a child process for end-to-end tests: a temporary program folder
// with a settings file and an initialised store (an SQLite file of the folder unless the
// settings name another connection), the service started on a free loopback port,
// JSON-RPC calls over keep-alive connections, control signals, and the log.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "server/raw_http_client.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant::test {

inline std::string ServiceProgram() {
  return std::string(ZANT_BIN_DIR) + "/zant-local-service";
}

struct CommandResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

//! The RID packet of a workstation of store `storeID`.
inline boost::json::value RidJson(int storeID, const std::string& machine = "CAJA01") {
  DataSet rid = CreateRIDDataSet();
  rid.AppendRow({"PC-01", storeID, machine, 7, Variant::Null(), "R01"}, UpdateStatus::Inserted);
  return boost::json::parse(EncodePacket(rid));
}

//! The "result" or "error" of a JSON-RPC answer.
struct RpcAnswer {
  int HttpStatus = 0;
  boost::json::value Result;
  std::optional<std::string> Error;  //!< the error message
  std::string ErrorClass;
};

//! A keep-alive JSON-RPC client; a call without an answer within `timeout` gives nullopt.
class RpcClient {
 public:
  //! `timeout` bounds each answer (a call that waits on purpose may need longer).
  explicit RpcClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : http_(port, timeout) {}

  std::optional<RpcAnswer> Call(const std::string& method, const boost::json::array& params) {
    boost::json::object request{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    const auto reply = http_.Exchange("POST", "/rpc", boost::json::serialize(request));
    if (!reply) return std::nullopt;
    RpcAnswer answer;
    answer.HttpStatus = reply->Status;
    const boost::json::object body = boost::json::parse(reply->Body).as_object();
    if (const auto* error = body.if_contains("error")) {
      answer.Error = std::string(error->at("message").as_string());
      if (const auto* data = error->as_object().if_contains("data"))
        answer.ErrorClass = std::string(data->at("class").as_string());
    } else {
      answer.Result = body.at("result");
    }
    return answer;
  }

  RawHttpClient& Http() { return http_; }

 private:
  RawHttpClient http_;
  int id_ = 0;
};

//! The rows of a packet result as JSON arrays.
inline boost::json::array Rows(const boost::json::value& packet) {
  return packet.at("rows").as_array();
}

//! What the settings file says besides "[Config Service]". The defaults point the central
//! link at a closed port, so no synchronization cycle reaches anything.
struct ServiceSettings {
  int StoreID = 42;
  std::string Register = "R01";
  int IntervalSync = 600000;  //!< ms; the service never stores less than 5000
  std::string RemoteHost = "127.0.0.1";
  int RemotePort = 1;
  std::string AccessToken;  //!< in clear; the service enciphers it on its first start
  int ConnectTimeout = 500;
  int CommunicationTimeout = 500;
  std::string ExtraLocalSettings;  //!< more "Key=Value" lines of "[Local Settings]"
  //! The lines of the store's connection section; empty: the SQLite file Database().
  std::string StoreSection;
};

class ServiceProcess {
 public:
  static constexpr int kStoreID = 42;

  //! The settings file: `configService` is the "[Config Service]" section (empty: none).
  explicit ServiceProcess(std::string configService =
                              "[Config Service]\nPort=0\nName=ZantE2E\n"
                              "DisplayName=Zant E2E\nDescription=Zant store service e2e\n")
      : config_service_(std::move(configService)) {
    WriteSettings();
  }
  ServiceProcess(ServiceSettings settings, std::string configService)
      : config_service_(std::move(configService)), settings_(std::move(settings)) {
    WriteSettings();
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  const std::filesystem::path& Home() const { return home_.Path(); }
  std::filesystem::path Database() const { return Home() / "store.db"; }

  const ServiceSettings& Settings() const { return settings_; }
  //! Replaces the settings and rewrites the settings file (takes effect at the next start).
  void Configure(ServiceSettings settings) {
    settings_ = std::move(settings);
    WriteSettings();
  }

  void WriteSettings() const {
    const ServiceSettings& s = settings_;
    std::string remote = "[Remote Connection]\nHostName=" + s.RemoteHost + "\nPort=" + std::to_string(s.RemotePort) +
                         "\nConnectTimeout=" + std::to_string(s.ConnectTimeout) +
                         "\nCommunicationTimeout=" + std::to_string(s.CommunicationTimeout) + "\n";
    if (!s.AccessToken.empty()) remote += "AccessToken=[blank]" + s.AccessToken + "\n";
    WriteFile(Home() / "Kelm.Zant.ERP.Local.Service.ini",
              config_service_ + remote + "[Local Settings]\nStoreID=" + std::to_string(s.StoreID) +
                  "\nRegister=" + s.Register + "\nIntervalSync=" + std::to_string(s.IntervalSync) + "\n" +
                  s.ExtraLocalSettings + "[Connections]\nDefault=Store\nStore=214\n[Store]\n" + StoreSectionBody());
  }
  //! The settings file as the service keeps it (it enciphers secrets and stores the
  //! registration value).
  std::string SettingsText() const { return ReadFile(Home() / "Kelm.Zant.ERP.Local.Service.ini"); }

  //! Runs the program to its end with `args` (and `env`).
  CommandResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
    const pid_t pid = Spawn(ServiceProgram(), args, WithHome(env), Home() / "cmd.out", Home() / "cmd.err");
    CommandResult r;
    r.Status = WaitExit(pid);
    r.Out = ReadFile(Home() / "cmd.out");
    r.Err = ReadFile(Home() / "cmd.err");
    return r;
  }

  //! Initialises the store database (unless `initDatabase` is false: a first start on a
  //! missing or earlier database), starts the service and waits until it listens. Also
  //! starts it again after it ended.
  void Start(bool initDatabase = true) {
    if (initDatabase) {
      const CommandResult init = Run({"--init-db"});
      ASSERT_EQ(init.Status, 0) << init.Err;
    }
    const std::regex listening("Listening on port (\\d+)");
    const int started = CountLogged(listening);
    pid_ = Spawn(ServiceProgram(), {}, WithHome({{"ZANT_LISTEN_ADDRESS", "127.0.0.1"}}), Home() / "service.out",
                 Home() / "service.err");
    port_ = WaitForLogged(listening, started + 1);
    ASSERT_NE(port_, 0) << "the service did not start: " << ReadFile(Home() / "service.err") << NormalLog();
  }

  //! SIGKILL and wait: the process ends with no chance to tidy up.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  //! Waits for the process to end by itself; its exit status, -1 when it did not exit
  //! normally or not within `timeout` (it is killed then).
  int WaitForExit(std::chrono::milliseconds timeout) {
    const int status = WaitExit(pid_, timeout);
    pid_ = -1;
    return status;
  }
  //! Whether the process is still running.
  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  //! Sends SIGTERM and returns the exit status.
  int Stop() {
    Signal(SIGTERM);
    const int status = WaitExit(pid_);
    pid_ = -1;
    return status;
  }

  //! The text of every log file of the level ("NORMAL", "ERROR", ...).
  std::string Log(const std::string& level) const {
    std::string text;
    if (!std::filesystem::exists(Home() / "Log")) return text;
    for (const auto& entry : std::filesystem::directory_iterator(Home() / "Log"))
      if (entry.path().filename().string().ends_with("." + level + ".log")) text += ReadFile(entry.path());
    return text;
  }
  std::string NormalLog() const { return Log("NORMAL"); }

  //! Waits until the NORMAL log has `count` lines matching `pattern` (its first group read
  //! as a number, or 1 without a group); 0 after the timeout.
  std::uint16_t WaitForLogged(const std::regex& pattern, int count = 1) const {
    std::uint16_t value = 0;
    WaitUntil(
        [&] {
          const std::string log = NormalLog();
          std::vector<std::smatch> found;
          for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) found.push_back(*it);
          if (static_cast<int>(found.size()) < count) return false;
          value = found.back().size() > 1 ? static_cast<std::uint16_t>(std::stoi(found.back()[1])) : 1;
          return true;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    return value;
  }
  //! How many lines of the level's log match `pattern` now.
  int CountLogged(const std::regex& pattern, const std::string& level = "NORMAL") const {
    const std::string log = Log(level);
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), pattern), std::sregex_iterator()));
  }

 private:
  //! The lines of the store's connection section as the settings file has them.
  std::string StoreSectionBody() const {
    return settings_.StoreSection.empty() ? "Driver=SQLite\nDatabase=[blank]" + Database().string() + "\n"
                                          : settings_.StoreSection;
  }

  std::map<std::string, std::string> WithHome(std::map<std::string, std::string> env) const {
    env["ZANT_HOME"] = Home().string();
    return env;
  }

  TempFolder home_;
  std::string config_service_;
  ServiceSettings settings_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zant::test
