/*
 * Shared setup for the central-link tests. CentralTest accepts two users on its FakeCentralServer,
 * the store number and "TestConnection", each paired with kToken. It then writes a TConfigIni in
 * the fixture's folder that points at that server on loopback, with the same token and store.
 * CapturingLogger is installed as the process logger in SetUp and removed in TearDown, so tests
 * can read the logged lines through Lines() while other threads log.
 */
#pragma once
// A configuration that points at a fake central server, and a logger that keeps every line.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "central/fake_central_server.h"
#include "common/logging.h"
#include "service/config_ini.h"
#include "service/service_fixture.h"

namespace zant::test {

inline constexpr const char* kToken = "tok-5f3a9c1e-secret";
inline constexpr int kStoreID = 7;

class CapturingLogger final : public ILogger {
 public:
  void Log(const std::string& text, TLogLevel) override { Add(text); }
  // Parameter lists and datasets are recorded only as placeholders, not their contents.
  void Log(const TParams&, TLogLevel) override { Add("<params>"); }
  void Log(const DataSet&, TLogLevel) override { Add("<dataset>"); }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can walk it while other threads keep
    // logging.
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class CentralTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    // The logger is installed by address; TearDown clears it before the member is destroyed.
    SetProcessLogger(&logger);
    // The user is the store number as decimal text, the form TRemoteConnection sends.
    server.AcceptCredentials(std::to_string(kStoreID), kToken);
    server.AcceptCredentials("TestConnection", kToken);
    config = std::make_unique<TConfigIni>(folder.Path(), crypto);
    config->SetRemoteConnectionCommunicationProtocol("tcp/ip");
    config->SetRemoteConnectionHostName("127.0.0.1");
    // The server is constructed before SetUp runs, so its bound port is already known here.
    config->SetRemoteConnectionPort(server.Port());
    config->SetRemoteConnectionAccessToken(kToken);
    config->SetLocalSettingsStoreID(kStoreID);
  }
  void TearDown() override { SetProcessLogger(nullptr); }

  CapturingLogger logger;
  FakeCentralServer server;
  std::unique_ptr<TConfigIni> config;
};

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  // Whole milliseconds, truncated toward zero.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zant::test
