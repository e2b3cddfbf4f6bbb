// CheckUpdates, UpdateVersion, ScheduleRestart and LaunchServiceRestart with a stand-in updater.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/util.h"
#include "support/zip_builder.h"
#include "sync/sync.h"
#include "sync/sync_fixture.h"

namespace zant::test {
namespace {

using namespace std::chrono_literals;

// Columns of the UPD_GetFileList packet: product, the file name to unpack to, its version, and the
// name passed to UPD_GetFile.
const std::vector<FieldDef> kUpdateListFields = {{"Product", FieldKind::String, 50},
                                                 {"File", FieldKind::String, 100},
                                                 {"Version", FieldKind::String, 20},
                                                 {"DownloadFile", FieldKind::String, 100}};

class UpdatesTest : public SyncStepTest {
 protected:
  void SetUp() override {
    SyncStepTest::SetUp();
    PutUpdater("3.0.0.0");
    server.Answer("UPD_GetFile", VariantToJson(Variant(MakeZip({{"payload.bin", "NEW-BUILD"}}))));
  }
  // Serves four products: the service (with the given version and file name), its map, POS, and
  // Link Service. The tests below never see Link Service downloaded.
  void ServeList(const std::string& serviceVersion, const std::string& serviceFile = "zant-local-service.new") {
    server.Answer("UPD_GetFileList",
                  PacketJson(kUpdateListFields, {{"Local Service", serviceFile, serviceVersion, "svc.zip"},
                                                 {"Local Service Map", "zant-local-service.map", "1", "svcmap.zip"},
                                                 {"POS", "pos.bin", "2.0.0.0", "pos.zip"},
                                                 {"Link Service", "link.bin", "1", "link.zip"}}));
  }
  // The second parameter of each recorded UPD_GetFile call is the download name, so this lists
  // downloads in request order.
  std::vector<std::string> Downloads() const {
    std::vector<std::string> names;
    for (const auto& call : Calls("UPD_GetFile")) names.emplace_back(call.params[1].as_string());
    return names;
  }
  // The single argument the updater is expected to receive. It names the service, the target and
  // updated file names, and this process's PID, because the test process stands in for the running
  // service.
  std::string ReplaceParameters() const {
    return "1|Type=1;ServiceName=ZantStore;TargetFileName=zant-local-service;FileNameUpdated=zant-local-service.new;"
           "PID=" +
           std::to_string(getpid());
  }
};

TEST_F(UpdatesTest, NewFilesAreUnpackedIntoTheUpdaterFolderAndTheUpdaterReplacesTheService) {
  ServeList("9.9.9.9");
  Sync().CheckUpdates();

  // Three downloads, in list order; Link Service is not among them.
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"svc.zip", "svcmap.zip", "pos.zip"}));
  // The zip's single entry is written under the list's file name, whatever the entry is called
  // inside the zip.
  EXPECT_EQ(ReadFile(UpdaterFolder() / "zant-local-service.new"), "NEW-BUILD");
  EXPECT_TRUE(std::filesystem::exists(UpdaterFolder() / "zant-local-service.zip"));  // extension replaced
  EXPECT_EQ(ReadFile(UpdaterFolder() / "zant-local-service.map"), "NEW-BUILD");
  // Unlike the ".new" name above, which lost its ending, the ".map" name keeps it.
  EXPECT_TRUE(std::filesystem::exists(UpdaterFolder() / "zant-local-service.map.zip"));  // ".zip" appended
  EXPECT_EQ(ReadFile(UpdaterFolder() / "pos.bin"), "NEW-BUILD");
  // Link Service was not downloaded, so nothing is unpacked for it.
  EXPECT_FALSE(std::filesystem::exists(UpdaterFolder() / "link.bin"));
  // The updater and the service's companion file went next to the service, then the
  // updater was started with the replace parameters as its one argument.
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / kUpdaterFileName));
  EXPECT_EQ(ReadFile(folder.Path() / "zant-local-service.map"), "NEW-BUILD");
  // So far one launch, with ReplaceParameters as its only argument.
  EXPECT_EQ(UpdaterCalls(1), std::vector<std::string>{ReplaceParameters()});

  // Before the updater has replaced the service, the next cycle downloads nothing (the
  // versions in the "Updater" folder are current) and starts the updater again.
  Sync().CheckUpdates();
  // Still three downloads in total: on the second cycle every file in the Updater folder already
  // has the listed version.
  EXPECT_EQ(Downloads().size(), 3u);
  EXPECT_EQ(UpdaterCalls(2), (std::vector<std::string>{ReplaceParameters(), ReplaceParameters()}));
  // A single 2000 ms pause, taken only on the second cycle, when an updater copy already stood
  // next to the service.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{2000ms});  // the existing updater was replaced
}

TEST_F(UpdatesTest, TheRunningVersionStartsNoUpdater) {
  // The list reports the version the service is running. The files still download, but no
  // replacement is started.
  ServeList(TUtil::GetVersion());
  Sync().CheckUpdates();
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"svc.zip", "svcmap.zip", "pos.zip"}));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / kUpdaterFileName));
  EXPECT_FALSE(std::filesystem::exists(UpdaterRecord()));
}

TEST_F(UpdatesTest, AFileNameOutsideTheUpdaterFolderIsRefused) {
  // The service's file name climbs out of the updater folder with "..". The step throws before any
  // download is requested.
  ServeList("9.9.9.9", "../zant-local-service");
  EXPECT_THROW(Sync().CheckUpdates(), Exception);
  EXPECT_EQ(Errors().back(), "Error in CheckUpdates");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "zant-local-service"));
  EXPECT_TRUE(Downloads().empty());
}

// ---- UpdateVersion --------------------------------------------------------------------------------

TEST_F(SyncStepTest, TheVersionAndAddressesAreReportedOnce) {
  // A null answer is enough; only the recorded parameters are checked.
  server.Answer("POS_SendStoreCurrentVersion", nullptr);
  Sync().UpdateVersion();
  const auto calls = Calls("POS_SendStoreCurrentVersion");
  ASSERT_EQ(calls.size(), 1u);
  // Three parameters: the RID, the running version, and the addresses joined with "|", each
  // followed by "|".
  ASSERT_EQ(calls[0].params.size(), 3u);
  EXPECT_TRUE(calls[0].params[0].is_object());  // the service's RID
  EXPECT_EQ(calls[0].params[1].as_string(), TUtil::GetVersion());
  EXPECT_EQ(calls[0].params[2].as_string(), "10.0.0.5|192.168.1.20|");
  EXPECT_TRUE(Globals().UpdateVersionChecked());
  Sync().UpdateVersion();
  // UpdateVersionChecked stops the second call from reaching the central.
  EXPECT_EQ(Calls("POS_SendStoreCurrentVersion").size(), 1u);
}

TEST_F(SyncStepTest, AFailedVersionReportIsLoggedAndRetried) {
  server.Fail("POS_SendStoreCurrentVersion", "version table locked", "Exception");
  // The failure is logged as two lines and not thrown. The flag stays false, so the next cycle
  // reports again.
  EXPECT_NO_THROW(Sync().UpdateVersion());
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Error in Update Local Version Store", "version table locked"}));
  EXPECT_FALSE(Globals().UpdateVersionChecked());
}

// ---- ScheduleRestart ------------------------------------------------------------------------------

TEST(RestartDueTest, OnceADayAfterTheConfiguredTime) {
  // The configured restart time is 03:00, and the last restart was yesterday at 03:00:05.
  const TDateTime today = EncodeDate(2024, 5, 10);
  const TDateTime three = EncodeTime(3, 0, 0, 0);
  const TDateTime yesterday = today - 1 + EncodeTime(3, 0, 5, 0);
  struct Case {
    std::string name;
    bool on;
    TDateTime last;
    TDateTime now;
    bool due;
  } cases[] = {
      {"02:59", true, yesterday, today + EncodeTime(2, 59, 0, 0), false},
      {"exactly 03:00", true, yesterday, today + three, false},
      {"03:00:01", true, yesterday, today + EncodeTime(3, 0, 1, 0), true},
      {"23:00", true, yesterday, today + EncodeTime(23, 0, 0, 0), true},
      {"already today", true, today + EncodeTime(3, 0, 1, 0), today + EncodeTime(9, 0, 0, 0), false},
      {"switched off", false, yesterday, today + EncodeTime(9, 0, 0, 0), false},
      {"days ago", true, today - 10, today + EncodeTime(3, 30, 0, 0), true},
  };
  // Each case calls RestartDue(switched on, restart time, last restart, now). Exactly 03:00 is not
  // due but 03:00:01 is. A restart already made today at 03:00:01 blocks one at 09:00. A last
  // restart ten days back makes 03:30 due.
  for (const Case& c : cases) EXPECT_EQ(RestartDue(c.on, three, c.last, c.now), c.due) << c.name;
}

TEST_F(SyncStepTest, TheDailyRestartStartsTheUpdaterOnceAndStoresTheTime) {
  PutUpdater("3.0.0.0");
  // A restart time of 0 with the last restart a day ago makes the restart due at any time today.
  config->SetRestartService(true);
  config->SetRestartServiceTime(0);
  config->SetLastRestarted(Now() - 1);
  Sync().ScheduleRestart();

  // This restart argument carries the service name and PID but no file names.
  const std::string restart = "1|Type=4;ServiceName=ZantStore;PID=" + std::to_string(getpid());
  EXPECT_EQ(UpdaterCalls(1), std::vector<std::string>{restart});
  // The updater was copied next to the service together with its version file.
  EXPECT_EQ(ReadFile(VersionFile(folder.Path() / kUpdaterFileName)), "3.0.0.0\n");  // copied with its version
  // Two one-second pauses here. The next test, whose updater copy is already current, records
  // none.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
  EXPECT_TRUE(LoggedNormal("Iniciando reinicio programado..."));
  // LastRestarted is set to the current time, within one minute (1/1440 of a day).
  EXPECT_NEAR(config->LastRestarted(), Now(), 1.0 / 1440);

  log.Clear();
  // LastRestarted is now today and after the configured time, so the restart is not due and
  // nothing is logged.
  Sync().ScheduleRestart();  // later the same day
  EXPECT_FALSE(LoggedNormal("Iniciando reinicio programado..."));
}

TEST_F(SyncStepTest, ARestartWithACurrentUpdaterCopyDoesNotCopyIt) {
  PutUpdater("3.0.0.0");
  // The updater and its version file are copied, so the copy next to the service matches the
  // updater folder's version.
  std::filesystem::copy_file(UpdaterFolder() / kUpdaterFileName, folder.Path() / kUpdaterFileName);
  std::filesystem::copy_file(VersionFile(UpdaterFolder() / kUpdaterFileName),
                             VersionFile(folder.Path() / kUpdaterFileName));
  Sync().LaunchServiceRestart();
  EXPECT_EQ(UpdaterCalls(1).size(), 1u);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(SyncStepTest, AMissingUpdaterIsLoggedAndNeverRaised) {
  // Without PutUpdater, the updater folder holds no updater.
  const TDateTime before = config->LastRestarted();
  EXPECT_NO_THROW(Sync().LaunchServiceRestart());
  EXPECT_TRUE(LoggedNormal("[RestartService] Product \"Kelm.Zant.ERP.Updater.exe\" not found in Folder: \"Updater\""));
  // LastRestarted is untouched when the updater could not be launched.
  EXPECT_EQ(config->LastRestarted(), before);
}

}  // namespace
}  // namespace zant::test
