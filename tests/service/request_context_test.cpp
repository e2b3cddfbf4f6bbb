/*
 * Tests the request context. TRequestInfoCommon reads a one-record RID packet (computer, store,
 * machine, user IDs), checks the store against the served one and can forward it again. The
 * request environment installs a connection list and a service RID, from which connections are
 * found by name and handed out per thread when the driver needs it. TWriteScope runs writers one
 * at a time in a transaction that commits or rolls back, and TReadScope keeps one snapshot; the
 * SQLite tests check these across threads. The MySQL fixture repeats the thread, writer and option
 * checks against a test database.
 */
#include "service/request_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto_services.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "data/statement_time_limit.h"
#include "service/connections.h"
#include "service/globals.h"
#include "service/write_pattern.h"
#include "support/mysql_test_database.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using namespace std::chrono_literals;

// ---- RID ------------------------------------------------------------------------------------

struct RidValues {
  // Default identity the tests compare against; each test overrides only the fields it exercises.
  Variant ComputerID = "PC-01";
  Variant StoreID = 12;
  Variant Machine = "CAJA1";
  Variant UserID = 7;
  Variant UserAuthID = 9;
  Variant Register = "REG-1";
};

// Values are set on the appended record and Post stores it, so the packet holds exactly one
// record.
Variant RidPacket(const RidValues& v) {
  DataSet rid = CreateRIDDataSet();
  rid.Append();
  rid.SetValue("ComputerID", v.ComputerID);
  rid.SetValue("StoreID", v.StoreID);
  rid.SetValue("Machine", v.Machine);
  rid.SetValue("UserID", v.UserID);
  rid.SetValue("UserAuthID", v.UserAuthID);
  rid.SetValue("Register", v.Register);
  rid.Post();
  return ToPacket(rid);
}

// A RID packet that lacks one field.
Variant RidWithout(const std::string& missing) {
  // Copies every field definition except the named one, so the packet keeps the rest of the RID
  // layout.
  const DataSet full = CreateRIDDataSet();
  DataSet rid;
  for (const FieldDef& f : full.Fields())
    if (f.Name != missing) rid.AddField(f);
  rid.Append();
  // StoreID is filled only when present, because a null StoreID fails on its own and would hide
  // the missing-field error.
  if (rid.FindField("StoreID") >= 0) rid.SetValue("StoreID", 1);
  rid.Post();
  return ToPacket(rid);
}

TEST(RequestInfoCommonTest, ReadsEveryFieldOfTheRid) {
  TRequestInfoCommon info(RidPacket({}));
  EXPECT_EQ(info.ComputerID(), "PC-01");
  EXPECT_EQ(info.StoreID(), 12);
  EXPECT_EQ(info.Machine(), "CAJA1");
  EXPECT_EQ(info.UserID(), 7);
  EXPECT_EQ(info.UserAuthID(), 9);
}

TEST(RequestInfoCommonTest, NullTextsAndUserIDsReadAsEmptyAndZero) {
  // Positional: ComputerID, StoreID, Machine, UserID, UserAuthID; Register keeps its default.
  TRequestInfoCommon info(RidPacket({Variant::Null(), 3, Variant::Null(), Variant::Null(), Variant::Null()}));
  EXPECT_EQ(info.ComputerID(), "");
  EXPECT_EQ(info.Machine(), "");
  EXPECT_EQ(info.UserID(), 0);
  EXPECT_EQ(info.UserAuthID(), 0);
  EXPECT_EQ(info.StoreID(), 3);
}

TEST(RequestInfoCommonTest, NullStoreIDFailsWithTheConversionError) {
  RidValues v;
  v.StoreID = Variant::Null();
  try {
    TRequestInfoCommon info(RidPacket(v));
    FAIL() << "no exception";
  } catch (const EVariantError& e) {
    // Only the start of the message is checked; the rest names the target type.
    EXPECT_TRUE(std::string(e.what()).starts_with("Could not convert variant of type (Null) into type")) << e.what();
  }
}

TEST(RequestInfoCommonTest, RidWithoutRecordsFailsLikeANullStoreID) {
  // A RID without a record reads StoreID as null, so it fails with the same conversion error.
  EXPECT_THROW(TRequestInfoCommon(ToPacket(CreateRIDDataSet())), EVariantError);
}

TEST(RequestInfoCommonTest, MissingFieldIsNamedInTheError) {
  for (const std::string field : {"ComputerID", "StoreID", "Machine", "UserID", "UserAuthID"}) {
    // Names the field in any failure report of this iteration.
    SCOPED_TRACE(field);
    try {
      TRequestInfoCommon info(RidWithout(field));
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Field '" + field + "' not found");
    }
  }
  // Register is not read: a RID without it is accepted.
  EXPECT_EQ(TRequestInfoCommon(RidWithout("Register")).StoreID(), 1);
  // A null variant is a packet without fields.
  EXPECT_THROW(TRequestInfoCommon(Variant::Null()), Exception);
}

// Without a served store any store is accepted; with store 12 served, only a request for 12
// passes, and stores 2, -1 and 0 are refused, as is any request when store 0 is served.
TEST(RequestInfoCommonTest, ARidForAnotherStoreThanTheServedOneIsRefused) {
  struct Case {
    std::optional<int> served;
    int store;
    bool accepted;
  };
  const Case cases[] = {
      {std::nullopt, 2, true}, {12, 12, true}, {12, 2, false}, {12, -1, false}, {12, 0, false}, {0, 12, false},
  };
  for (const Case& c : cases) {
    // -99 only labels the case without a served store in the trace.
    SCOPED_TRACE(std::to_string(c.served.value_or(-99)) + " / " + std::to_string(c.store));
    // The served store is process-wide, so each case replaces the previous one.
    SetServedStore(c.served);
    RidValues v;
    v.StoreID = c.store;
    try {
      EXPECT_EQ(TRequestInfoCommon(RidPacket(v)).StoreID(), c.store);
      EXPECT_TRUE(c.accepted);
    } catch (const Exception& e) {
      EXPECT_FALSE(c.accepted);
      // For served 12 and store 2 the text is "The request is for store 2; this service serves
      // store 12".
      EXPECT_EQ(std::string(e.what()), "The request is for store " + std::to_string(c.store) +
                                           "; this service serves store " + std::to_string(c.served.value_or(0)));
    }
  }
  ClearRequestEnvironment();  // forgets the served store too
  EXPECT_EQ(TRequestInfoCommon(RidPacket({})).StoreID(), 12);
}

TEST(RequestInfoCommonTest, GetRIDCarriesTheFiveValuesAndANullRegister) {
  RidValues v;
  // The quote checks that the text travels through forwarding unchanged.
  v.ComputerID = "PC 'quoted'";
  v.UserAuthID = Variant::Null();
  // GetRID builds a new packet from the values that were read, not from the original packet.
  const Variant forwarded = TRequestInfoCommon(RidPacket(v)).GetRID();

  DataSet rid = FromPacket(forwarded);
  EXPECT_EQ(rid.Fields(), CreateRIDDataSet().Fields());
  ASSERT_EQ(rid.RecordCount(), 1u);
  rid.First();
  EXPECT_EQ(rid.Value("ComputerID"), Variant("PC 'quoted'"));
  EXPECT_EQ(rid.Value("StoreID").AsInt(), 12);
  EXPECT_EQ(rid.Value("Machine"), Variant("CAJA1"));
  EXPECT_EQ(rid.Value("UserID").AsInt(), 7);
  // The null UserAuthID was read as 0, so the forwarded RID carries 0, not null.
  EXPECT_EQ(rid.Value("UserAuthID").AsInt(), 0);
  // Register is not read, so the forwarded RID has it null although the source held "REG-1".
  EXPECT_TRUE(rid.Value("Register").IsNull());

  // Read back, it gives the same identity.
  TRequestInfoCommon again(forwarded);
  EXPECT_EQ(again.ComputerID(), "PC 'quoted'");
  EXPECT_EQ(again.StoreID(), 12);
  EXPECT_EQ(again.UserID(), 7);
}

TEST(RequestInfoCommonTest, ServiceRidHasTheStoreAndRegisterOnly) {
  // A service RID leaves the texts empty and the user IDs null.
  DataSet rid = FromPacket(CreateServiceRID(31, "REG-9"));
  ASSERT_EQ(rid.RecordCount(), 1u);
  rid.First();
  EXPECT_EQ(rid.Value("ComputerID"), Variant(""));
  EXPECT_EQ(rid.Value("StoreID").AsInt(), 31);
  EXPECT_EQ(rid.Value("Register"), Variant("REG-9"));
  EXPECT_EQ(rid.Value("Machine"), Variant(""));
  EXPECT_TRUE(rid.Value("UserID").IsNull());
  EXPECT_TRUE(rid.Value("UserAuthID").IsNull());
}

// ---- connection affinity ----------------------------------------------------------------------

TEST(ConnectionAffinityTest, PerThreadConnectionsForServerDatabasesOnly) {
  const struct {
    TDriverOption driver;
    bool perThread;
  } cases[] = {{TDriverOption::drUnknow, false},
               {TDriverOption::drInterbase, true},
               {TDriverOption::drMySQL, true},
               {TDriverOption::drMSSQL, true},
               {TDriverOption::drSQLite, true}};
  for (const auto& c : cases) {
    // The driver is process-wide state; it is set back to drUnknow after the loop so later tests
    // start from it.
    Globals().SetDriverCnn(c.driver);
    EXPECT_EQ(UsesThreadConnections(), c.perThread) << static_cast<int>(c.driver);
  }
  Globals().SetDriverCnn(TDriverOption::drUnknow);
}

// A connection list in a temporary program folder, installed as the request environment.
class RequestEnvironmentTest : public ::testing::Test {
 protected:
  // Connections are freed before the environment is cleared, while the list they came from is
  // still installed; the driver is reset last.
  void TearDown() override {
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
  }

  //! Installs a list whose default connection has the given section body; returns its name.
  std::string Install(const std::string& sectionBody) {
    // Shared by every test in the process: successive calls give Store1, Store2 and so on.
    static std::atomic<int> counter{0};
    // Each test gets a connection name of its own: the column cache is kept per name.
    const std::string name = "Store" + std::to_string(++counter);
    // Writes a [Connections] section naming the default connection, followed by that connection's
    // own section.
    test::WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
                    "[Connections]\nDefault=" + name + "\n" + name + "=214\n[" + name + "]\n" + sectionBody);
    // The list lives in the fixture, so it outlives the environment that TearDown clears.
    list = std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
    InstallRequestEnvironment(*list, CreateServiceRID(5, "REG-5"));
    // The driver comes from the default connection (empty name), so UsesThreadConnections answers
    // for the installed database.
    Globals().SetDriverCnn(list->Item("")->GetDriverOption());
    return name;
  }
  std::string InstallSQLite() {
    // The database file lies in the temporary folder and goes away with it.
    return Install("Driver=SQLite\nDatabase=[blank]" + (folder.Path() / "store.db").string() + "\n");
  }

  test::TempFolder folder;
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConnections> list;
};

TEST_F(RequestEnvironmentTest, ConnectionByNameGetsTheExecutionSettings) {
  const std::string name = InstallSQLite();
  // An empty name selects the list's default connection.
  auto connection = CreateConnectionByName("");
  EXPECT_EQ(connection->Name(), name);
  EXPECT_EQ(connection->Driver(), TDriverOption::drSQLite);
  EXPECT_TRUE(connection->NoUseParamsForExecute);
  EXPECT_TRUE(connection->ParseQueryBeforeRun);
  EXPECT_FALSE(connection->Connected());  // nothing is opened before its first use

  try {
    CreateConnectionByName("Central");
    FAIL() << "no exception";
  } catch (const EConfigError& e) {
    // The message lists the known connection names in parentheses.
    EXPECT_EQ(std::string(e.what()), "Connection Central NOT found IN (" + name + ")");
  }
}

TEST_F(RequestEnvironmentTest, WithoutAnEnvironmentNoConnectionIsFound) {
  // Nothing was installed, so the lookup has no list to search and no service RID exists.
  EXPECT_THROW(CreateConnectionByName(""), EConfigError);
  EXPECT_TRUE(GetServiceRID().IsNull());
}

TEST_F(RequestEnvironmentTest, ServiceRidIsTheInstalledOne) {
  InstallSQLite();
  DataSet rid = FromPacket(GetServiceRID());
  rid.First();
  EXPECT_EQ(rid.Value("StoreID").AsInt(), 5);
  EXPECT_EQ(rid.Value("Register"), Variant("REG-5"));
}

// Writers of several threads, each on its thread's connection: no two write scopes overlap
// and every row arrives.
void ExpectWritersSerialised() {
  // The table is made on the calling thread's connection before any writer starts.
  GetRequestConnection().Execute("CREATE TABLE [W] ([ID] INTEGER)");
  // Counts writers between entering a write scope and leaving its body; a second one inside at
  // once means two scopes overlapped.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  const auto writer = [&](int base) {
    // Each writer opens a connection for its thread and frees it before the thread ends.
    CreateThreadConnection();
    for (int i = 0; i < 5; ++i) {
      TWriteScope write(GetRequestConnection());
      if (++inside > 1) overlapped = true;
      write.Connection().Execute("INSERT INTO [W] VALUES ({0})", VariantArray{base + i});
      // The pause widens the window in which an overlap would be seen.
      std::this_thread::sleep_for(5ms);
      --inside;
      write.Commit();
    }
    FreeThreadConnection();
  };
  {
    // The jthreads join when the block ends, so the checks below see all 3 × 5 = 15 rows.
    std::vector<std::jthread> threads;
    // Bases 0, 100 and 200 keep the inserted IDs of the three writers apart.
    for (int t = 0; t < 3; ++t) threads.emplace_back(writer, t * 100);
  }
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(GetRequestConnection().ExecuteScalar("SELECT COUNT(*) FROM [W]").AsInt64(), 15);
}

TEST_F(RequestEnvironmentTest, SQLiteThreadsGetConnectionsOfTheirOwn) {
  InstallSQLite();
  ASSERT_TRUE(UsesThreadConnections());
  std::vector<TDataBaseConnection*> seen(4);
  // Keeps all four threads alive together, so no freed connection's address can be reused by
  // another thread and make two slots equal.
  std::latch allAlive(4);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen)
      threads.emplace_back([&slot, &allAlive] {
        slot = &GetRequestConnection();
        EXPECT_EQ(&GetRequestConnection(), slot);  // one object for the whole thread
        EXPECT_FALSE(slot->CanLock);
        EXPECT_TRUE(slot->ParseQueryBeforeRun);
        EXPECT_EQ(slot->ExecuteScalar("SELECT 1").AsInt(), 1);
        allAlive.arrive_and_wait();
      });
  }
  // Four distinct addresses mean four distinct connection objects.
  EXPECT_EQ(std::set<TDataBaseConnection*>(seen.begin(), seen.end()).size(), 4u);
}

TEST_F(RequestEnvironmentTest, SQLiteReadDoesNotWaitForAWriterAndSeesOnlyItsCommits) {
  InstallSQLite();
  GetRequestConnection().Execute("CREATE TABLE [T] ([ID] INTEGER)");
  const auto count = [](TDataBaseConnection& cnn) { return cnn.ExecuteScalar("SELECT COUNT(*) FROM [T]").AsInt64(); };

  // "written" tells the main thread the insert is done; "commit" tells the writer it may commit.
  std::promise<void> written, commit;
  std::int64_t seenInsideWrite = -1;
  std::jthread writer([&] {
    TDataBaseConnection& cnn = GetRequestConnection();
    TWriteScope write(cnn);
    cnn.Execute("INSERT INTO [T] VALUES (1)");
    seenInsideWrite = count(cnn);  // a read inside the write sees the write
    written.set_value();
    commit.get_future().wait();
    write.Commit();
  });
  written.get_future().wait();
  auto during = std::async(std::launch::async, [&] {
    TDataBaseConnection& cnn = GetRequestConnection();
    TReadScope read(cnn);
    return count(cnn);
  });
  // The bound turns a read blocked by the writer into a failure instead of a hang.
  const bool answered = during.wait_for(10s) == std::future_status::ready;
  // Released before the assertion, so a failed assertion cannot leave the writer waiting while its
  // jthread is joined.
  commit.set_value();
  ASSERT_TRUE(answered) << "a read waited for the writer";
  EXPECT_EQ(during.get(), 0);  // not committed yet
  // Joining ensures the commit is finished before the last count.
  writer.join();
  EXPECT_EQ(seenInsideWrite, 1);
  TDataBaseConnection& cnn = GetRequestConnection();
  TReadScope read(cnn);
  EXPECT_EQ(count(cnn), 1);
}

TEST_F(RequestEnvironmentTest, SQLiteReadScopeSeesOneStateUntilItsThreadWrites) {
  InstallSQLite();
  TDataBaseConnection& cnn = GetRequestConnection();
  cnn.Execute("CREATE TABLE [T] ([ID] INTEGER)");
  const auto count = [&cnn] { return cnn.ExecuteScalar("SELECT COUNT(*) FROM [T]").AsInt64(); };
  // Runs a committed insert on another thread's connection and waits for it; get() rethrows any
  // failure.
  const auto commitElsewhere = [](int id) {
    std::async(std::launch::async, [id] {
      TDataBaseConnection& other = GetRequestConnection();
      TWriteScope write(other);
      other.Execute("INSERT INTO [T] VALUES ({0})", VariantArray{id});
      write.Commit();
    }).get();
  };
  {
    TReadScope read(cnn);
    EXPECT_EQ(count(), 0);
    // The open read still sees no rows after this outside commit.
    commitElsewhere(1);     // a writer does not wait for the open read
    EXPECT_EQ(count(), 0);  // the read still sees the state it started with
    {
      TWriteScope write(cnn);  // its own write ends that state...
      cnn.Execute("INSERT INTO [T] VALUES (2)");
      write.Commit();
    }
    EXPECT_EQ(count(), 2);  // ...so the read sees both commits
  }
  commitElsewhere(3);
  // After the read scope ends, the outside commit becomes visible: 2 earlier rows plus 1 make 3.
  EXPECT_EQ(count(), 3);  // outside a read scope every statement sees the last commit
}

TEST_F(RequestEnvironmentTest, SQLiteLongAdHocReadBlocksNeitherReadsNorWrites) {
  InstallSQLite();
  GetRequestConnection().Execute("CREATE TABLE [T] ([ID] INTEGER)");
  // The limit is process-wide; it is saved here and restored at the end.
  const std::chrono::milliseconds before = AdHocQueryTimeLimit();
  // The 3 s limit is what ends the long read below.
  SetAdHocQueryTimeLimit(3s);
  std::atomic<bool> longReadRunning{true};
  std::promise<void> started;
  std::jthread longRead([&] {
    TDataBaseConnection& cnn = GetRequestConnection();
    TReadScope read(cnn);
    TAdHocQueryScope limited;
    started.set_value();
    // The recursive query never stops on its own.
    EXPECT_THROW(cnn.SelectReadOnly("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                    "SELECT count(*) FROM n"),
                 EDatabaseError);  // endless: only the limit ends it
    longReadRunning = false;
  });
  started.get_future().wait();
  // A write and a read on another thread must both finish within 2 s while the long read runs for
  // up to 3 s.
  auto others = std::async(std::launch::async, [] {
    TDataBaseConnection& cnn = GetRequestConnection();
    {
      TWriteScope write(cnn);
      cnn.Execute("INSERT INTO [T] VALUES (1)");
      write.Commit();
    }
    TReadScope read(cnn);
    return cnn.ExecuteScalar("SELECT COUNT(*) FROM [T]").AsInt64();
  });
  ASSERT_EQ(others.wait_for(2s), std::future_status::ready) << "the long read held others up";
  // The long read is still going, so the other work really ran beside it.
  EXPECT_TRUE(longReadRunning);
  EXPECT_EQ(others.get(), 1);
  longRead.join();
  SetAdHocQueryTimeLimit(before);
}

TEST_F(RequestEnvironmentTest, SQLiteWritersOfAllThreadsAreSerialisedByTheWriteSection) {
  InstallSQLite();
  ExpectWritersSerialised();
}

TEST_F(RequestEnvironmentTest, LeavingAWriteSectionNeverEnteredDoesNothing) {
  InstallSQLite();
  LeaveWriteSection();  // must not unlock a section this thread does not hold
  // The main thread holds the section; the other thread must then wait for it.
  EnterWriteSection();
  auto other = std::async(std::launch::async, [] {
    EnterWriteSection();
    LeaveWriteSection();
  });
  // A timeout after 100 ms shows the section is held, so the earlier Leave broke nothing.
  EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout) << "the section was not held";
  LeaveWriteSection();
  EXPECT_EQ(other.wait_for(10s), std::future_status::ready);
}

TEST_F(RequestEnvironmentTest, WriteScopeCommitsOrRollsBack) {
  InstallSQLite();
  TDataBaseConnection& cnn = GetRequestConnection();
  cnn.Execute("CREATE TABLE [T] ([ID] INTEGER)");
  {
    TWriteScope write(cnn);
    EXPECT_TRUE(cnn.InTransaction());
    cnn.Execute("INSERT INTO [T] VALUES (1)");
    write.Commit();
  }
  // After the commit no lock or transaction is left on the connection.
  EXPECT_FALSE(cnn.IsLocked());
  EXPECT_FALSE(cnn.InTransaction());
  try {
    TWriteScope write(cnn);
    cnn.Execute("INSERT INTO [T] VALUES (2)");
    // Leaving the scope without Commit rolls the insert back, so the sum stays 1.
    throw std::runtime_error("validation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cnn.InTransaction());
  EXPECT_EQ(cnn.ExecuteScalar("SELECT SUM([ID]) FROM [T]").AsInt64(), 1);
}

// ---- option lookups ---------------------------------------------------------------------------

void CreateOptionTables(TDataBaseConnection& cnn) {
  // Dropping first lets the tables be rebuilt where they already exist, so every run starts from
  // the same rows.
  for (const char* table :
       {"ConfigurationGlobalOption", "ConfigurationStoreOption", "ConfigurationWorkstationOption", "Store"})
    cnn.Execute(std::string("DROP TABLE IF EXISTS [") + table + "]");
  cnn.Execute(
      "CREATE TABLE [ConfigurationGlobalOption] ([ConfigurationOptionDefinitionID] INTEGER, [Val] VARCHAR(50))");
  cnn.Execute(
      "CREATE TABLE [ConfigurationStoreOption] ([ConfigurationOptionDefinitionID] INTEGER, "
      "[StoreID] INTEGER, [Val] VARCHAR(50))");
  cnn.Execute(
      "CREATE TABLE [ConfigurationWorkstationOption] ([ConfigurationOptionDefinitionID] INTEGER, "
      "[StoreID] INTEGER, [Workstation] VARCHAR(30), [Val] VARCHAR(50))");
  cnn.Execute("CREATE TABLE [Store] ([ID] INTEGER, [Number] VARCHAR(25))");
  cnn.Execute("INSERT INTO [ConfigurationGlobalOption] VALUES (1, 'global-1'), (2, NULL)");
  // Option 1 differs between stores 12 and 13; option 2 is null for store 12.
  cnn.Execute("INSERT INTO [ConfigurationStoreOption] VALUES (1, 12, 'store-12'), (1, 13, 'store-13'), (2, 12, NULL)");
  cnn.Execute(
      "INSERT INTO [ConfigurationWorkstationOption] VALUES (1, 12, 'CAJA1', 'ws-caja1'), "
      "(1, 12, 'O''Brien', 'ws-quoted'), (1, 13, 'CAJA1', 'ws-other-store')");
  cnn.Execute("INSERT INTO [Store] VALUES (12, '0012'), (13, '0013')");
}

void ExpectOptionLookups() {
  TDataBaseConnection& cnn = GetRequestConnection();
  CreateOptionTables(cnn);

  TRequestInfo caja(RidPacket({}));  // store 12, workstation CAJA1
  // TRequestInfo works on the calling thread's request connection.
  EXPECT_EQ(&caja.Connection(), &cnn);
  EXPECT_EQ(caja.GetGlobalOption(1), "global-1");
  EXPECT_EQ(caja.GetGlobalOption(2), "");  // null value
  EXPECT_EQ(caja.GetGlobalOption(3), "");  // no row
  EXPECT_EQ(caja.GetStoreOption(1), "store-12");
  EXPECT_EQ(caja.GetStoreOption(2), "");
  EXPECT_EQ(caja.GetWorkstationOption(1), "ws-caja1");
  // Option 4 has no row for any workstation.
  EXPECT_EQ(caja.GetWorkstationOption(4), "");
  EXPECT_EQ(caja.GetStoreNumber(), "0012");

  RidValues quoted;
  quoted.Machine = "O'Brien";
  // A machine name with an apostrophe must still find its row.
  EXPECT_EQ(TRequestInfo(RidPacket(quoted)).GetWorkstationOption(1), "ws-quoted");
  RidValues unknownStore;
  unknownStore.StoreID = 99;
  // Store 99 has no row in [Store], so its number is empty.
  EXPECT_EQ(TRequestInfo(RidPacket(unknownStore)).GetStoreNumber(), "");
}

TEST_F(RequestEnvironmentTest, OptionLookupsOnSQLite) {
  InstallSQLite();
  ExpectOptionLookups();
}

// ---- MySQL: per-thread connections ------------------------------------------------------------

class MySqlEnvironmentTest : public RequestEnvironmentTest {
 protected:
  void SetUp() override {
    ZANT_REQUIRE_MYSQL();
    database = std::make_unique<test::MySqlTestDatabase>();
    // Installs the test database's connection section before each test, so MySQL tests need no
    // Install of their own.
    Install(database->IniSectionBody());
  }
  void TearDown() override {
    // Connections are freed before the test database is dropped.
    RequestEnvironmentTest::TearDown();
    database.reset();
  }

  //! True when the server still has a session of that ID (a closed one may linger briefly).
  static bool SessionAlive(TDataBaseConnection& probe, std::int64_t id) {
    // Polls every 50 ms for up to 5 s for the ID to leave the process list; an ID still listed
    // after that counts as alive.
    return !test::WaitUntil(
        [&] {
          return probe.ExecuteScalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {0}", {id})
                     .AsInt64() == 0;
        },
        5s, 50ms);
  }

  std::unique_ptr<test::MySqlTestDatabase> database;
};

TEST_F(MySqlEnvironmentTest, EachThreadGetsItsOwnConnectionUntilItFreesIt) {
  ASSERT_TRUE(UsesThreadConnections());
  struct Seen {
    TDataBaseConnection* object = nullptr;
    std::int64_t session = 0;
    bool canLock = true;
  };
  Seen first, second;
  std::latch bothConnected(2);
  const auto work = [&bothConnected](Seen& seen) {
    CreateThreadConnection();
    TDataBaseConnection& cnn = GetRequestConnection();
    // CONNECTION_ID names the server session behind this connection.
    seen = {&cnn, cnn.ExecuteScalar("SELECT CONNECTION_ID()").AsInt64(), cnn.CanLock};
    EXPECT_EQ(&GetRequestConnection(), &cnn);  // the same object for the whole thread
    bothConnected.arrive_and_wait();           // both are alive at the same time
    FreeThreadConnection();
  };
  {
    std::jthread a(work, std::ref(first));
    std::jthread b(work, std::ref(second));
  }
  EXPECT_NE(first.object, second.object);
  EXPECT_NE(first.session, second.session);
  // Thread connections report CanLock false.
  EXPECT_FALSE(first.canLock);
  EXPECT_FALSE(second.canLock);

  // Freed with the thread's slot: the server sessions are gone.
  TDataBaseConnection& probe = GetRequestConnection();  // made on demand for this thread
  EXPECT_FALSE(probe.CanLock);
  EXPECT_FALSE(SessionAlive(probe, first.session));
  EXPECT_FALSE(SessionAlive(probe, second.session));

  // A later connection of the same thread is a fresh one.
  const std::int64_t before = probe.ExecuteScalar("SELECT CONNECTION_ID()").AsInt64();
  FreeThreadConnection();
  EXPECT_NE(GetRequestConnection().ExecuteScalar("SELECT CONNECTION_ID()").AsInt64(), before);
}

TEST_F(MySqlEnvironmentTest, WriteSectionSerialisesWritersOfAllThreads) {
  ExpectWritersSerialised();
}

TEST_F(MySqlEnvironmentTest, OptionLookups) {
  ExpectOptionLookups();
}

}  // namespace
}  // namespace zant
