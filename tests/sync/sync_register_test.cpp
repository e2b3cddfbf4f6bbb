// RegisterStore, CheckLastFolio, CleanUpHistory and CheckErpSendStatusIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/format_sql.h"
#include "support/free_port.h"
#include "sync/sync.h"
#include "sync/sync_fixture.h"

namespace zant::test {
namespace {

// Tests the RegisterStore, CheckLastFolio, CleanUpHistory and CheckErpSendStatusIDs steps against
// the fixture's fake central server and SQLite store database. Each test sets canned answers or
// failures on the server, runs a step through Sync() or RunStep, then inspects the server calls,
// local rows, log lines, Globals markers and the code recorded by EndProcess. Case loops reset
// markers, log and state between cases, because a set marker makes a later call skip the step.
// kStoreFields is the shape of the central store row that RegisterStore reads back.
const std::vector<FieldDef> kStoreFields = {{"ID", FieldKind::Integer}, {"Register", FieldKind::String, 36}};

// Reads Register from the first row of the service RID, which SetServiceRegister reinstalls with
// the new value.
std::string RidRegister() {
  DataSet rid = FromPacket(GetServiceRID());
  rid.First();
  return rid.Value("Register").AsString();
}

// RunStep finds steps by name in this list, and AFailureEndsTheStepUnlockedAndUnmarked relies on
// CheckLastFolio being at index 4.
TEST_F(SyncStepTest, TheNineStepsRunInTheirFixedOrder) {
  TSync sync = Sync();
  std::vector<std::string> names;
  for (const TSyncStep& step : sync.Steps()) names.push_back(step.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"ScheduleRestart", "RegisterStore", "CheckLocalSchema", "CheckUpdates",
                                             "CheckLastFolio", "CleanUpHistory", "UpdateVersion", "Synchronize",
                                             "CheckErpSendStatusIDs"}));
}

// ---- RegisterStore --------------------------------------------------------------------------------

TEST_F(SyncStepTest, FirstStartRegistersTheStoreWithANewRegistrationValue) {
  server.Answer("POS_RegisterStore", nullptr);
  Sync().RegisterStore();

  const auto calls = Calls("POS_RegisterStore");
  ASSERT_EQ(calls.size(), 1u);
  // With no stored register, the call carries only the store ID and the new value.
  ASSERT_EQ(calls[0].params.size(), 2u);  // no RID
  EXPECT_EQ(calls[0].params[0].as_int64(), kSyncStoreID);
  const std::string registerID(calls[0].params[1].as_string());
  // 36 characters, the width of the Register column in kStoreFields.
  EXPECT_EQ(registerID.size(), 36u);
  EXPECT_EQ(config->LocalSettingsRegister(), registerID);
  // A fresh TConfigIni reads the file, so this proves the value was written to disk and not only
  // held in memory.
  EXPECT_EQ(TConfigIni(folder.Path(), crypto).LocalSettingsRegister(), registerID);  // in the file at once
  EXPECT_EQ(RidRegister(), registerID);
  EXPECT_TRUE(Globals().RegisterStoreChecked());
  // A new registration does not look up the central store row; that lookup happens only when a
  // register is already stored.
  EXPECT_TRUE(Calls("GL_OpenQuery").empty());

  // RegisterStoreChecked is now set, so this call makes no central request.
  Sync().RegisterStore();  // once per process
  EXPECT_EQ(Calls("POS_RegisterStore").size(), 1u);
  EXPECT_FALSE(endedWith);
}

// Two conflicts, a different register in central or a store already registered, end the process
// with kRegistrationConflictExitCode. Other failures only log and leave the marker unset so a
// later cycle retries.
TEST_F(SyncStepTest, RegistrationOutcomes) {
  struct Case {
    std::string name;
    std::string localRegister;
    std::function<void(FakeCentralServer&)> central;
    std::vector<std::string> errors;  // the error lines, in order
    bool ends;
    bool checked;
  };
  const std::vector<Case> cases = {
      {"matching value",
       "REG-LOCAL",
       [](FakeCentralServer& s) {
         s.Answer("GL_OpenQuery", PacketJson(kStoreFields, {{7, "REG-LOCAL"}}));
       },
       {},
       false,
       true},
      {"value of another installation",
       "REG-LOCAL",
       [](FakeCentralServer& s) {
         s.Answer("GL_OpenQuery", PacketJson(kStoreFields, {{7, "REG-OTHER"}}));
       },
       {"Error in RegisterStore", "El registro de la tienda no coincide con central", "Service Terminated"},
       true,
       false},
      {"store already registered",
       "",
       [](FakeCentralServer& s) {
         // The next case fails the same method with another message and exception class, and that
         // case only logs.
         s.Fail("POS_RegisterStore", "La tienda 7 ya se encuentra registrada.", "Exception");
       },
       {"Error in RegisterStore", "La tienda 7 ya se encuentra registrada.", "Service Terminated"},
       true,
       false},
      {"other central failure",
       "",
       [](FakeCentralServer& s) { s.Fail("POS_RegisterStore", "Deadlock victim", "EDatabaseError"); },
       {"Error in RegisterStore", "Deadlock victim"},
       false,
       false},
      {"no central store row",
       "REG-LOCAL",
       [](FakeCentralServer& s) { s.Answer("GL_OpenQuery", PacketJson(kStoreFields, {})); },
       {"Error in RegisterStore", "The central server has no store with ID 7"},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, the marker set by the matching case would make every later case skip the
    // step.
    ResetSyncMarkers();
    log.Clear();
    endedWith.reset();
    // An empty value selects first registration; a stored one selects comparison with the central
    // row.
    config->SetLocalSettingsRegister(c.localRegister);
    c.central(server);
    Sync().RegisterStore();
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(endedWith.has_value(), c.ends);
    if (c.ends) EXPECT_EQ(*endedWith, kRegistrationConflictExitCode);
    EXPECT_EQ(Globals().RegisterStoreChecked(), c.checked);
  }
}

TEST_F(SyncStepTest, AnUnreachableCentralServerLeavesAnExistingRegistrationPending) {
  config->SetLocalSettingsRegister("REG-LOCAL");
  // A closed port, so connecting fails before any registration check.
  config->SetRemoteConnectionPort(FreeLoopbackPort());
  Sync().RegisterStore();
  EXPECT_FALSE(Globals().RegisterStoreChecked());
  EXPECT_FALSE(endedWith);
  // An unreachable server is not reported as a RegisterStore error.
  for (const std::string& line : Errors()) EXPECT_NE(line, "Error in RegisterStore");
}

// ---- CheckLastFolio -------------------------------------------------------------------------------

class LastFolioTest : public SyncStepTest {
 protected:
  // Local counter F-7 stands at A/121, and the latest local sale is A000120 on CAJA2. The central
  // server reports a SQLite driver.
  void SetUp() override {
    SyncStepTest::SetUp();
    InstallBaseline();
    Exec(
        "INSERT INTO [Folio] ([ID], [UUID], [StoreID], [DocumentTypeID], [Prefix], [Number]) "
        "VALUES (1, 'F-7', 7, 1, 'A', 121)");
    AddSale("SD-1", "A000119", "2024-05-01 10:00:00", "CAJA1");
    AddSale("SD-2", "A000120", "2024-05-02 10:00:00", "CAJA2");
    // The driver answer selects the row-limit syntax of the central query.
    server.Answer("GL_GetDriverConnection", static_cast<int>(TDriverOption::drSQLite));
  }
  static void AddSale(const std::string& uuid, const std::string& folio, const std::string& created,
                      const std::string& workstation) {
    // The values list holds `created` at index 2 and `workstation` at index 3, so {3:s} fills
    // Workstation and {2:s} fills CreationDate.
    Cnn().Execute(
        "INSERT INTO [SaleDocument] ([UUID], [Folio], [DocumentTypeID], [StoreID], [Workstation], [CreationDate]) "
        "VALUES ({0:s}, {1:s}, 1, 7, {3:s}, {2:s})",
        {uuid, folio, created, workstation});
  }
  void CentralLastFolio(const std::string& folio) {
    server.Answer("GL_OpenQuery", PacketJson({{"Folio", FieldKind::String, 30}}, {{folio}}));
  }
  // Counts the queue rows for F-7, which shows whether a raised counter was queued for upload.
  static std::string FolioSyncRows() {
    return Scalar("SELECT COUNT(*) FROM Sync WHERE TableName='FOLIO' AND UUID='F-7'");
  }
};

// Central A000135 is ahead of local A000120, so Number becomes 136 and one row is queued. Central
// A000110 is behind, so 121 stays. Equal folios log no comparison.
TEST_F(LastFolioTest, TheCounterMovesPastTheCentralLastFolioOnly) {
  struct Case {
    std::string central;
    std::string number;
    std::string syncRows;
    bool compared;
  } cases[] = {
      {"A000135", "136", "1", true},   // behind the central server: raised and queued
      {"A000110", "121", "0", true},   // ahead: left alone
      {"A000120", "121", "0", false},  // equal: nothing to compare
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.central);
    ResetSyncMarkers();
    log.Clear();
    // Restores the counter and empties the queue, so each case starts from 121 with nothing
    // queued.
    Exec("UPDATE [Folio] SET [Number]=121");
    Exec("DELETE FROM [Sync]");
    CentralLastFolio(c.central);
    RunStep("CheckLastFolio");
    EXPECT_EQ(Scalar("SELECT Number FROM Folio WHERE UUID='F-7'"), c.number);
    EXPECT_EQ(FolioSyncRows(), c.syncRows);
    EXPECT_EQ(LoggedNormal("Local Folio: 000120"), c.compared);
    // Logged folios drop the prefix letter, hence substr(1) on "A000135".
    EXPECT_EQ(LoggedNormal("Remote Folio: " + c.central.substr(1)), c.compared);
    EXPECT_TRUE(Globals().LastFolioCheked());
    EXPECT_TRUE(LoggedNormal("TSync.CheckLastFolio [End]"));
  }
}

// The empty workstation makes ''='' true, so the query matches every workstation. MSSQL gets TOP 1
// where SQLite gets LIMIT 1.
TEST_F(LastFolioTest, CentralQueryUsesTheCentralRowLimitSyntax) {
  struct Case {
    TDriverOption driver;
    std::string expected;
  } cases[] = {
      {TDriverOption::drSQLite,
       "SELECT  Folio FROM SaleDocument\r\nWHERE DocumentTypeID=1 AND StoreID=7 AND (Workstation='' OR ''='')\r\n"
       "ORDER BY CreationDate DESC LIMIT 1\r\n"},
      {TDriverOption::drMSSQL,
       "SELECT TOP 1 Folio FROM SaleDocument\r\nWHERE DocumentTypeID=1 AND StoreID=7 AND (Workstation='' OR ''='')\r\n"
       "ORDER BY CreationDate DESC \r\n"},
  };
  for (const Case& c : cases) {
    ResetSyncMarkers();
    server.Answer("GL_GetDriverConnection", static_cast<int>(c.driver));
    CentralLastFolio("A000120");
    // The server keeps calls across cases, so exactly one new call is counted after the earlier
    // ones.
    const std::size_t before = Calls("GL_OpenQuery").size();
    RunStep("CheckLastFolio");
    const auto calls = Calls("GL_OpenQuery");
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(std::string(calls.back().params[0].as_string()), c.expected);
  }
}

TEST_F(LastFolioTest, FoliosPerWorkstationCompareEachWorkstation) {
  // Option 20004 set to '1' makes the step query the central server once per local workstation.
  Exec(
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) "
      "VALUES ('CGO-20004', 20004, '1')");
  CentralLastFolio("A000001");
  RunStep("CheckLastFolio");
  std::vector<std::string> workstations;
  for (const auto& call : Calls("GL_OpenQuery")) {
    const std::string sql(call.params[0].as_string());
    // 13 is the length of "(Workstation=", and 7 characters take a quoted name such as 'CAJA1'.
    workstations.push_back(sql.substr(sql.find("(Workstation=") + 13, 7));
  }
  // Sorted, because the test does not fix the order of the queries.
  std::sort(workstations.begin(), workstations.end());
  EXPECT_EQ(workstations, (std::vector<std::string>{"'CAJA1'", "'CAJA2'"}));
}

TEST_F(LastFolioTest, PendingFolioChangesMarkTheCheckDoneWithoutComparing) {
  // A pending Folio change in the queue makes the step mark itself done. It sends no central
  // query, and 121 stays although central is at 500.
  Cnn().AddToSync("Folio", "F-7");
  CentralLastFolio("A000500");
  RunStep("CheckLastFolio");
  EXPECT_TRUE(Globals().LastFolioCheked());
  EXPECT_TRUE(Calls("GL_OpenQuery").empty());
  EXPECT_EQ(Scalar("SELECT Number FROM Folio WHERE UUID='F-7'"), "121");
}

TEST_F(LastFolioTest, AFailureEndsTheStepUnlockedAndUnmarked) {
  server.Fail("GL_GetDriverConnection", "central is busy", "Exception");
  TSync sync = Sync();
  // Run directly rather than through RunStep, so the exception reaches EXPECT_THROW.
  const TSyncStep step = sync.Steps()[4];
  ASSERT_EQ(step.Name, "CheckLastFolio");
  EXPECT_THROW(step.Run(), std::exception);
  EXPECT_FALSE(Globals().LastFolioCheked());
  // The connection must not be left locked after the exception.
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(LoggedNormal("TSync.CheckLastFolio [End]"));
  EXPECT_EQ(Errors().back(), "Error in CheckLastFolio");
}

// ---- CleanUpHistory -------------------------------------------------------------------------------

TEST_F(SyncStepTest, CleanUpHistoryDeletesLogsOlderThanFiveDaysOnce) {
  Sync().CleanUpHistory();
  ASSERT_TRUE(deletedBefore);
  // TDateTime counts days, so the cutoff is five days back, allowed to be off by at most one
  // minute (1/1440 day).
  EXPECT_NEAR(*deletedBefore, Now() - 5, 1.0 / 1440);
  EXPECT_TRUE(Globals().HistoryCleaned());
  deletedBefore.reset();
  Sync().CleanUpHistory();
  EXPECT_FALSE(deletedBefore);
}

TEST_F(SyncStepTest, AFailedCleanUpEndsTheCycleOnceAndIsNotRetried) {
  deleteFails = true;
  EXPECT_THROW(Sync().CleanUpHistory(), EInOutError);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Error in CleanUpHistory"});
  // Set even on failure, so the second call below returns without calling DeleteLogs or throwing.
  EXPECT_TRUE(Globals().HistoryCleaned());
  EXPECT_NO_THROW(Sync().CleanUpHistory());
}

// ---- CheckErpSendStatusIDs ------------------------------------------------------------------------

TEST(OnHoldMinutesTest, NonIntegerOptionsFallBackToThirty) {
  // Surrounding spaces are accepted (" 15 " gives 15) and "0" gives 0. Empty text or trailing
  // characters ("12x") fall back to 30.
  const std::pair<std::string, int> cases[] = {{"", 30}, {"abc", 30}, {"12x", 30}, {"10", 10}, {" 15 ", 15}, {"0", 0}};
  for (const auto& [text, minutes] : cases) EXPECT_EQ(OnHoldMinutes(text), minutes) << text;
}

class SendStatusTest : public SyncStepTest {
 protected:
  void SetUp() override {
    SyncStepTest::SetUp();
    InstallBaseline();
    // Status 5 sales last updated 31 and 29 minutes ago, and a status 1 sale updated 60 minutes
    // ago.
    AddSale("SD-31", "B31", 5, 31);
    AddSale("SD-29", "B29", 5, 29);
    AddSale("SD-SENT", "B60", 1, 60);
  }
  // minutesAgo / 1440.0 turns minutes into a fraction of a day; 31 minutes gives about 0.0215.
  static void AddSale(const std::string& uuid, const std::string& folio, int status, int minutesAgo) {
    Cnn().Execute(
        "INSERT INTO [SaleDocument] ([UUID], [Folio], [StoreID], [ErpSendStatusID], [LastUpdate]) "
        "VALUES ({0:s}, {1:s}, 7, {2}, {3:dt})",
        {uuid, folio, status, Variant::FromDateTime(Now() - minutesAgo / 1440.0)});
  }
  static std::string Status(const std::string& uuid) {
    return Scalar("SELECT ErpSendStatusID FROM SaleDocument WHERE UUID='" + uuid + "'");
  }
  // Queued SaleDocument UUIDs in sorted order, each followed by ';', for example "SD-29;SD-31;".
  static std::string Queued() {
    DataSet rows = Cnn().SelectDataSet("SELECT UUID FROM Sync WHERE TableName='SALEDOCUMENT' ORDER BY UUID");
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next()) out += rows.Value(0).AsString() + ";";
    return out;
  }
};

// With the default 30 minutes, only SD-31 goes back to status 1, gets queued and has LastUpdate
// refreshed. SD-29 and the status 1 sale are untouched.
TEST_F(SendStatusTest, DocumentsOnHoldLongerThanThirtyMinutesGoBackToBeSent) {
  Sync().CheckErpSendStatusIDs();
  EXPECT_EQ(Status("SD-31"), "1");
  EXPECT_EQ(Status("SD-29"), "5");
  EXPECT_EQ(Status("SD-SENT"), "1");
  EXPECT_EQ(Queued(), "SD-31;");
  EXPECT_TRUE(LoggedNormal("Se cambio el estaus de la nota: \"B31\". De \"En Espera\" a \"Por Enviar\""));
  const TDateTime updated = Cnn().ExecuteScalar("SELECT LastUpdate FROM SaleDocument WHERE UUID='SD-31'").AsDateTime();
  EXPECT_NEAR(updated, Now(), 1.0 / 1440);
}

TEST_F(SendStatusTest, TheStoreOptionSetsTheWaitingTime) {
  Exec(
      "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) "
      "VALUES ('CSO-8', 507, 8, '1'), ('CSO-7', 507, 7, '20')");
  Sync().CheckErpSendStatusIDs();
  // Store 8's value of 1 minute would also move SD-29, but it is ignored; SD-29 moves here only
  // because store 7's 20 minutes is below 29.
  EXPECT_EQ(Queued(), "SD-29;SD-31;");  // store 7's 20 minutes, not store 8's option
}

// Without InstallBaseline the store database has no tables.
TEST_F(SyncStepTest, SendStatusFailuresAreLoggedAndTheCycleGoesOn) {
  // No tables: the count fails.
  EXPECT_NO_THROW(Sync().CheckErpSendStatusIDs());
  ASSERT_FALSE(Errors().empty());
  // The step's own error line comes second to last, followed by one more error line.
  EXPECT_EQ(Errors()[Errors().size() - 2], "Error in CheckErpSendStatusIDs");
}

}  // namespace
}  // namespace zant::test
