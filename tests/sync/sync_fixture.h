#pragma once
// A program folder with settings that point at a fake central server, a SQLite store
// database installed as the process's request environment, and a TSync whose process
// facilities (ending the process, deleting logs, the service RID, pauses) are recorded. The
// TSync reaches the central server through `central`: by default a link to the fake server
// over the network, which a test may replace.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "central/central_link.h"
#include "central/fake_central_server.h"
#include "common/crypto_services.h"
#include "common/dataset.h"
#include "common/packet_codec.h"
#include "data/baseline_install.h"
#include "data/store_db_fixture.h"
#include "service/config_ini.h"
#include "service/connections.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "support/temp_folder.h"
#include "sync/sync.h"

namespace zant::test {

inline constexpr const char* kSyncToken = "tok-sync-51b2";
inline constexpr int kSyncStoreID = 7;

inline void ResetSyncMarkers() {
  Globals().SetSchemaChecked(false);
  Globals().SetHistoryCleaned(false);
  Globals().SetRegisterStoreChecked(false);
  Globals().SetUpdateVersionChecked(false);
  Globals().SetLastFolioCheked(false);
}

//! A dataset packet as the fake server answers it.
inline boost::json::value PacketJson(std::vector<FieldDef> fields, const std::vector<std::vector<Variant>>& rows) {
  DataSet ds(std::move(fields));
  for (const auto& row : rows) ds.AppendRow(row);
  return PacketToJson(ds);
}

class SyncStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSyncMarkers();
    server.AcceptCredentials(std::to_string(kSyncStoreID), kSyncToken);
    server.AcceptCredentials("TestConnection", kSyncToken);
    config = std::make_unique<TConfigIni>(folder.Path(), crypto);
    config->SetRemoteConnectionCommunicationProtocol("tcp/ip");
    config->SetRemoteConnectionHostName("127.0.0.1");
    config->SetRemoteConnectionPort(server.Port());
    config->SetRemoteConnectionAccessToken(kSyncToken);
    config->SetLocalSettingsStoreID(kSyncStoreID);
    config->SetConfigServiceName("ZantStore");
    central = RemoteCentralLink(*config);

    static std::atomic<int> counter{0};
    const std::string name = "SyncStore" + std::to_string(++counter);  // the column cache is per name
    WriteFile(folder.Path() / "connections.ini", "[Connections]\nDefault=" + name + "\n" + name + "=214\n[" + name +
                                                     "]\nDriver=SQLite\nDatabase=[blank]" +
                                                     (folder.Path() / "store.db").string() + "\n");
    list = std::make_unique<TConnections>(folder.Path(), "connections.ini", crypto);
    InstallRequestEnvironment(*list, CreateServiceRID(kSyncStoreID, ""));
    Globals().SetDriverCnn(TDriverOption::drSQLite);
  }

  void TearDown() override {
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
    ResetSyncMarkers();
  }

  static TDataBaseConnection& Cnn() { return GetRequestConnection(); }
  static void InstallBaseline() {
    TConnectionLock lock(Cnn());
    InstallBaselineSchema(Cnn());
  }
  static void Exec(const std::string& sql) { Cnn().Execute(sql); }
  static std::string Scalar(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsString(); }

  TSyncEnvironment Environment() {
    TSyncEnvironment env;
    env.Config = config.get();
    env.Central = central;
    env.ProgramFolder = folder.Path();
    env.LocalAddresses = "10.0.0.5|192.168.1.20|";
    env.ServiceExecutableName = "zant-local-service";
    env.EndProcess = [this](int code) { endedWith = code; };
    env.DeleteLogs = [this](TDateTime before) {
      deletedBefore = before;
      if (deleteFails) throw EInOutError("Log folder not readable");
    };
    env.SetServiceRegister = [this](const std::string& registerID) {
      InstallRequestEnvironment(*list, CreateServiceRID(kSyncStoreID, registerID));
    };
    env.Sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    return env;
  }
  TSync Sync() { return TSync(Environment()); }

  //! Runs a step by name (CheckLastFolio is not public).
  void RunStep(const std::string& name) {
    TSync sync = Sync();
    for (const TSyncStep& step : sync.Steps())
      if (step.Name == name) return step.Run();
    FAIL() << "no step " << name;
  }

  std::vector<FakeCentralServer::Request> Calls(const std::string& method) const { return server.Requests(method); }
  std::vector<std::string> Errors() const { return log.Lines(TLogLevel::llError); }
  bool LoggedNormal(const std::string& text) const {
    for (const std::string& line : log.Lines(TLogLevel::llNormal))
      if (line == text) return true;
    return false;
  }

  // ---- the updater stand-in ----------------------------------------------------------------
  std::filesystem::path UpdaterFolder() const { return folder.Path() / kUpdaterFolderName; }
  std::filesystem::path UpdaterRecord() const { return folder.Path() / "updater-calls.txt"; }
  //! A script in the "Updater" folder that appends its argument count and first argument to
  //! the record file; `version` goes into its version text.
  void PutUpdater(const std::string& version) const {
    std::filesystem::create_directories(UpdaterFolder());
    const std::filesystem::path script = UpdaterFolder() / kUpdaterFileName;
    WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + UpdaterRecord().string() + "'\n");
    chmod(script.c_str(), 0755);
    WriteFile(VersionFile(script), version + "\n");
  }
  static std::filesystem::path VersionFile(const std::filesystem::path& file) {
    return std::filesystem::path(file.string() + ".version");
  }
  //! The lines the stand-in recorded, once `count` of them are there (or after 10 s).
  std::vector<std::string> UpdaterCalls(std::size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
      lines.clear();
      std::istringstream in(ReadFile(UpdaterRecord()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  zant::test::TLogCapture log;
  FakeCentralServer server;
  TempFolder folder;
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConfigIni> config;
  TCentralLinkPtr central;
  std::unique_ptr<TConnections> list;

  std::optional<int> endedWith;
  std::optional<TDateTime> deletedBefore;
  bool deleteFails = false;
  std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace zant::test
