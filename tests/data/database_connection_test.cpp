/*
 * Runs the shared connection suite against SQLite and checks the parts of the connection core that
 * do not depend on a driver. These parts are driver text parsing, literal rendering of each
 * parameter kind, building parameters from a dataset's current record, initial values for an
 * appended record, the reentrant connection lock, and finding parameter markers in query text.
 * Every connection comes from NewSQLiteConnection. Each one gets its own connection name and its
 * own database file under one folder per process, so the per-name column cache and the tables
 * never collide between tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "data/db_suite.h"
#include "data/drivers/sqlite_connection.h"
#include "support/temp_folder.h"

namespace zant::test {
namespace {

namespace fs = std::filesystem;

//! A folder of this test process, removed at exit.
const fs::path& TestFolder() {
  // A function-local static is built on the first call and destroyed at process exit, so every
  // database file of the run shares this one folder.
  static const TempFolder folder("zant-dbcore");
  return folder.Path();
}

//! A connection to a new database file with a connection name of its own.
std::unique_ptr<TDataBaseConnection> NewSQLiteConnection() {
  // The counter is atomic so connections made from several threads still get distinct numbers; the
  // first call yields sqlite-core-1.
  static std::atomic<int> counter{0};
  const std::string name = "sqlite-core-" + std::to_string(++counter);
  ConnectionSettings s;
  s.Name = name;
  s.Driver = "SQLite";
  // The file name repeats the connection name, e.g. sqlite-core-1.db inside the test folder.
  s.Database = (TestFolder() / (name + ".db")).string();
  return std::make_unique<TDataBaseConnectionSQLite>(s);
}

// This is one suite instance labelled SQLite. The empty last member leaves SkipReason unset, so
// DbSuite::SetUp never skips it, and DATETIME becomes the type of the Stamp and LastUpdate
// columns.
INSTANTIATE_TEST_SUITE_P(SQLite, DbSuite, ::testing::Values(DbTarget{"SQLite", NewSQLiteConnection, "DATETIME", {}}),
                         [](const auto& info) { return info.param.Name; });

// ---- driver-independent parts of the core -----------------------------------------------------

TEST(DataBaseConnectionTest, UnknownDriverTextIsRefused) {
  ConnectionSettings s;
  s.Driver = "Oracle";
  try {
    // The constructor itself refuses the driver text by throwing, so reaching the next line means
    // the check did not happen.
    TDataBaseConnectionSQLite cnn(s);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Driver \"Oracle\" not supported.");
  }
  // Lower-case text is accepted, in line with the case-insensitive parse checked in the next test.
  s.Driver = "sqlite";
  EXPECT_EQ(TDataBaseConnectionSQLite(s).Driver(), TDriverOption::drSQLite);
}

TEST(DataBaseConnectionTest, DriverOptionFromTextIgnoresCase) {
  EXPECT_EQ(DriverOptionFromText("mysql"), TDriverOption::drMySQL);
  EXPECT_EQ(DriverOptionFromText("MSSQL"), TDriverOption::drMSSQL);
  EXPECT_EQ(DriverOptionFromText("SQLite"), TDriverOption::drSQLite);
  EXPECT_EQ(DriverOptionFromText("Interbase"), TDriverOption::drInterbase);
  // A driver text with no option of its own maps to drUnknow here rather than throwing; the
  // refusal seen above comes from the connection constructor.
  EXPECT_EQ(DriverOptionFromText("odbc"), TDriverOption::drUnknow);
}

TEST(DataBaseConnectionTest, SqlLiteralOfEveryParameterKind) {
  auto cnn = NewSQLiteConnection();
  const Bytes bytes{0x00, 0xAB, 0x7F};
  // Rules the cases pin down: null and unassigned both render Null. A sized string is cut to its
  // size before quotes are doubled ("It's l" is 6 characters, giving 'It''s l'), while size 0 and
  // Memo are never cut. AutoInc renders Null whatever its value. Date drops the time, Time drops
  // milliseconds, and DateTime pads milliseconds to three digits (6 becomes .006). Blob bytes
  // become upper-case hex in X'...'.
  struct Case {
    TParam param;
    std::string literal;
  } cases[] = {
      {Param("N", FieldKind::String, Variant::Null(), 10), "Null"},
      {Param("U", FieldKind::Integer, Variant()), "Null"},
      {Param("S", FieldKind::String, "It's long text", 6), "'It''s l'"},
      {Param("S0", FieldKind::WideString, "no size, no cut"), "'no size, no cut'"},
      {Param("M", FieldKind::Memo, "It's a memo", 3), "'It''s a memo'"},
      {Param("I", FieldKind::Integer, -42), "-42"},
      {Param("L", FieldKind::LargeInt, 9007199254740993LL), "9007199254740993"},
      {Param("B", FieldKind::Boolean, true), "1"},
      {Param("B0", FieldKind::Boolean, false), "0"},
      {Param("F", FieldKind::Float, 1234.5678), "1234.5678"},
      {Param("C", FieldKind::Currency, Variant::FromCurrency(0.1)), "0.1"},
      {Param("D", FieldKind::Date, Variant::FromDateTime(EncodeDateTime({2024, 2, 29, 23, 59, 59, 0}))),
       "'2024-02-29'"},
      {Param("T", FieldKind::Time, Variant::FromDateTime(EncodeTime(7, 5, 3, 250))), "'07:05:03'"},
      {Param("DT", FieldKind::DateTime, Variant::FromDateTime(EncodeDateTime({2024, 1, 2, 3, 4, 5, 6}))),
       "'2024-01-02 03:04:05.006'"},
      {Param("X", FieldKind::Blob, bytes), "X'00AB7F'"},
      {Param("A", FieldKind::AutoInc, 5), "Null"},
  };
  for (const auto& c : cases) EXPECT_EQ(cnn->GetSqlParamLiteral(c.param), c.literal) << c.param.Name;
}

TEST(DataBaseConnectionTest, CreateDBParamsFromFieldsTakesTheCurrentRecord) {
  DataSet ds({Field("ID", FieldKind::Integer), Field("Code", FieldKind::String, 20)});
  ds.AppendRow({1, "first"});
  ds.AppendRow({2, "second"});
  // First then Next leaves the second row current, so the parameters must carry 2 and "second",
  // not the first row's values.
  ds.First();
  ds.Next();
  // Static: it makes one parameter per field, in field order, copying name, kind and size from the
  // field and the value from the current record.
  const TParams p = TDataBaseConnection::CreateDBParamsFromFields(ds);
  ASSERT_EQ(p.Count(), 2u);
  EXPECT_EQ(p[0].Name, "ID");
  EXPECT_EQ(p[0].DataType, FieldKind::Integer);
  EXPECT_EQ(p[0].Value, Variant(2));
  EXPECT_EQ(p[1].Size, 20);
  EXPECT_EQ(p[1].Value, Variant("second"));
}

TEST(DataBaseConnectionTest, InitValuesSetsInitialValuesByKind) {
  // The field is declared in lower case but read back below as RecordStatusID, so value lookup
  // ignores letter case.
  DataSet ds({Field("recordstatusid", FieldKind::Integer), Field("Code", FieldKind::String, 5),
              Field("Qty", FieldKind::Float), Field("Active", FieldKind::Boolean), Field("ID", FieldKind::AutoInc),
              Field("Day", FieldKind::Date), Field("Photo", FieldKind::Blob)});
  ds.Append();
  // This is taken before InitValues. The Date field only has to be at or after midnight of this
  // day (the floor of the day count), since a date carries no time of day.
  const TDateTime before = Now();
  TDataBaseConnection::InitValues(ds);
  EXPECT_EQ(ds.Value("RecordStatusID").AsInt(), 1);
  EXPECT_EQ(ds.Value("Code"), Variant(""));
  EXPECT_EQ(ds.Value("Qty").AsDouble(), 0.0);
  EXPECT_EQ(ds.Value("Active"), Variant(false));
  EXPECT_EQ(ds.Value("ID").AsInt(), 0);
  EXPECT_GE(ds.Value("Day").AsDateTime(), std::floor(before));
  EXPECT_TRUE(ds.Value("Photo").IsNull());
}

TEST(DataBaseConnectionTest, LockIsReentrantAndExcludesOtherThreads) {
  auto cnn = NewSQLiteConnection();
  // Taken twice by the same thread; the lock counts, so two Unlock calls are needed before another
  // thread can enter.
  cnn->Lock();
  cnn->Lock();
  EXPECT_TRUE(cnn->IsLocked());
  std::atomic<bool> entered{false};
  // TConnectionLock holds the lock for its scope on the other thread, so this task blocks until
  // the count here reaches zero.
  auto other = std::async(std::launch::async, [&] {
    TConnectionLock lock(*cnn);
    entered = true;
  });
  cnn->Unlock();
  // The pause gives the other thread time to enter if one Unlock were enough; it makes such a
  // failure likely to show rather than proving it cannot happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);  // still held once
  EXPECT_TRUE(cnn->IsLocked());
  cnn->Unlock();
  // get waits for the other thread, which can enter now that the count is zero and releases the
  // lock when its guard leaves scope.
  other.get();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(cnn->IsLocked());
  cnn->Unlock();  // without a Lock: nothing to undo
  EXPECT_FALSE(cnn->IsLocked());
}

TEST(DataBaseConnectionTest, LockDoesNothingWhenCanLockIsOff) {
  auto cnn = NewSQLiteConnection();
  // With CanLock off, Lock and TConnectionLock take nothing. The other thread must therefore
  // finish within the five-second wait instead of blocking.
  cnn->CanLock = false;
  cnn->Lock();
  EXPECT_FALSE(cnn->IsLocked());
  auto other = std::async(std::launch::async, [&] { TConnectionLock lock(*cnn); });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Unlock after a Lock that took nothing must also do no harm.
  cnn->Unlock();
}

// ---- query parameters -----------------------------------------------------------------------------

TEST(DataBaseQueryTest, ParameterMarkersAreFoundOutsideLiteralsAndComments) {
  auto cnn = NewSQLiteConnection();
  auto q = cnn->CreateDBQuery();
  // Rules the cases pin down. A marker name is letters, digits and underscores, and a name
  // repeated in another letter case is listed once, with its first spelling. Markers inside
  // single, double, bracket or backtick quotes and in line or block comments are skipped. The ::
  // cast, a digit after the colon, := and 10:30 are not markers.
  const struct {
    const char* sql;
    std::vector<std::string> params;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b_2 OR A = :a", {"A", "b_2"}},
      {"SELECT ':Lit', 'it''s :Lit2' FROM T WHERE X = :X", {"X"}},
      {"SELECT \"col:Q\", [x:y], `m:n` FROM T -- :Comment\nWHERE Y = :Y /* :Block */", {"Y"}},
      {"SELECT CAST(A AS TEXT)::text, :1, @v := 5, 10:30 FROM T", {}},
  };
  for (const auto& c : cases) {
    // Each SetSQL parses the text again and replaces the previous case's parameter list, which is
    // why the last case can expect none.
    q->SetSQL(c.sql);
    std::vector<std::string> names;
    for (const auto& p : q->Params()) names.push_back(p.Name);
    EXPECT_EQ(names, c.params) << c.sql;
    EXPECT_EQ(q->ParamCount(), static_cast<int>(c.params.size()));
  }
}

TEST(DataBaseQueryTest, RepeatedMarkerIsBoundEverywhereAndLineFormJoinsWithCrLf) {
  auto cnn = NewSQLiteConnection();
  auto q = cnn->CreateDBQuery();
  q->SetSQL(std::vector<std::string>{"SELECT :V AS A,", ":v AS B, ':v' AS C"});
  EXPECT_EQ(q->SQL(), "SELECT :V AS A,\r\n:v AS B, ':v' AS C\r\n");
  // One parameter serves both :V and :v, so one assignment binds both markers, while the quoted
  // ':v' stays plain text in column C.
  q->Params()[0].Value = 7;
  q->Open();
  EXPECT_EQ(q->GetFieldValue("A").AsInt(), 7);
  EXPECT_EQ(q->GetFieldValue("B").AsInt(), 7);
  EXPECT_EQ(q->GetFieldValue("C").AsString(), ":v");
}

}  // namespace
}  // namespace zant::test
