/*
 * Runs TDataBaseConnectionMySQL against a live MariaDB server. Each fixture test gets its own
 * MySqlTestDatabase and a connection that stays closed until its first statement, and
 * ZANT_REQUIRE_MYSQL skips these tests when no test server is configured. The cases cover
 * connecting, losing and regaining a link, reading every column kind through both the text and the
 * prepared-statement paths, binding parameters and literals, transactions, isolation levels, time
 * limits, catalogue statements, scripts and generated inserts. A few tests need no server and aim
 * the driver at a loopback port where nothing listens. ScratchServer starts a separate mariadbd
 * with chosen options in a temporary folder for the server-setting tests, and stops and removes it
 * at destruction.
 */
#include "data/drivers/mysql_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "data/database_reachability.h"
#include "data/drivers/driver_factory.h"
#include "data/statement_time_limit.h"
#include "support/file_text.h"
#include "support/free_port.h"
#include "support/mysql_test_database.h"
#include "support/wait_until.h"

namespace zant::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each call returns a distinct name, mysql-driver-1, mysql-driver-2 and so on; the counter is
// atomic, so concurrent callers never share a number.
std::string UniqueConnectionName() {
  static std::atomic<int> counter{0};
  return "mysql-driver-" + std::to_string(++counter);
}

// A leap day with 123 ms, used where milliseconds must survive a DATETIME(3) round trip; columns
// without fractional seconds read the same stamp back with 0 ms.
TDateTime Stamp() {
  return EncodeDateTime({2024, 2, 29, 13, 45, 30, 123});
}

class MySQLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips before building anything when no test server is configured; the connection is built
    // but not opened.
    ZANT_REQUIRE_MYSQL();
    db = std::make_unique<MySqlTestDatabase>();
    cnn = NewConnection();
  }
  void TearDown() override {
    // The connection goes before the database it points at.
    cnn.reset();
    db.reset();
  }

  std::unique_ptr<TDataBaseConnectionMySQL> NewConnection() const {
    return std::make_unique<TDataBaseConnectionMySQL>(db->Settings(UniqueConnectionName()));
  }
  // Runs on the fixture's own connection, so inside a transaction it sees that connection's
  // uncommitted rows.
  std::int64_t Count(const std::string& table) { return cnn->ExecuteScalar("SELECT COUNT(*) FROM " + table).AsInt64(); }

  std::unique_ptr<MySqlTestDatabase> db;
  std::unique_ptr<TDataBaseConnectionMySQL> cnn;
};

// ---- link --------------------------------------------------------------------------------

// Only the store database's own connections move the /health signal: an outside system's
// database (the ticketing system's) failing to connect says nothing of the store's.
TEST(MySQLReachabilityTest, OnlyStoreDatabaseFailuresMarkTheDatabaseUnreachable) {
  // Once per kind of database: the signal is first set reachable, then a failed Open must leave it
  // reachable for an outside database and mark it unreachable for the store's; it is reset after
  // the loop so later tests start reachable.
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "store database" : "outside database");
    RecordDatabaseReached();
    ConnectionSettings s;
    s.Name = "reachability";
    s.Driver = "MySQL";
    s.Server = "127.0.0.1";
    s.Port = FreeLoopbackPort();  // nothing listens
    s.IsStoreDatabase = store;
    TDataBaseConnectionMySQL cnn(s);
    EXPECT_THROW(cnn.Open(), EDatabaseError);
    EXPECT_EQ(DatabaseReachability().Reachable, !store);
  }
  RecordDatabaseReached();
}

TEST(MySQLDriverFactoryTest, MySQLDriverTextCreatesAClosedMySQLConnection) {
  ConnectionSettings s;
  s.Name = "factory";
  // Mixed-case driver text still selects the MySQL class, with backticks as its quotes and nothing
  // connected yet.
  s.Driver = "mySQL";
  s.Server = "127.0.0.1";
  s.Port = 1;  // nothing listens: constructing must not connect
  auto cnn = CreateDataBaseConnection(s);
  auto* mysql = dynamic_cast<TDataBaseConnectionMySQL*>(cnn.get());
  ASSERT_NE(mysql, nullptr);
  EXPECT_FALSE(mysql->Connected());
  EXPECT_FALSE(mysql->InTransaction());
  EXPECT_EQ(mysql->Prefix(), "`");
  EXPECT_EQ(mysql->Sufix(), "`");
  EXPECT_THROW(mysql->Open(), EDatabaseError);
  EXPECT_FALSE(mysql->Connected());
}

TEST_F(MySQLConnectionTest, ConnectsAtFirstUseWithUtf8mb4) {
  EXPECT_FALSE(cnn->Connected());
  // The first statement opens the link itself; the later checks show the session runs utf8mb4 both
  // ways.
  EXPECT_EQ(cnn->ExecuteScalar("SELECT DATABASE()").AsString(), db->Name());
  EXPECT_TRUE(cnn->Connected());
  EXPECT_EQ(cnn->ExecuteScalar("SELECT @@character_set_client").AsString(), "utf8mb4");
  EXPECT_EQ(cnn->ExecuteScalar("SELECT @@character_set_results").AsString(), "utf8mb4");
  // Multi-byte text, including the three-byte euro sign, must pass through a {0:s} literal
  // unchanged.
  EXPECT_EQ(cnn->ExecuteScalar("SELECT {0:s}", {"ñandú €"}).AsString(), "ñandú €");
  EXPECT_EQ(cnn->ServerVersion(), cnn->ExecuteScalar("SELECT VERSION()").AsString());
}

TEST_F(MySQLConnectionTest, WrongPasswordFailsAndLeavesTheConnectionClosed) {
  ConnectionSettings s = db->Settings(UniqueConnectionName());
  s.Password += "-wrong";
  // The server's Access denied message must reach the caller, and the failed Open must leave the
  // connection closed.
  TDataBaseConnectionMySQL bad(s);
  try {
    bad.Open();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Access denied"));
  }
  EXPECT_FALSE(bad.Connected());
}

TEST_F(MySQLConnectionTest, ALostLinkFailsOneStatementAndTheNextOneReconnects) {
  TParams p;
  p.Add(TParam{"N", FieldKind::Integer, 0, Variant(1)});
  // Runs once without and once with parameters, so both the text path and the prepared path meet a
  // dead link.
  for (const TParams* params : {static_cast<const TParams*>(nullptr), static_cast<const TParams*>(&p)}) {
    SCOPED_TRACE(params ? "prepared" : "text");
    const std::int64_t id = cnn->ExecuteScalar("SELECT CONNECTION_ID()").AsInt64();
    // A second connection kills this one's server session; the next statement must fail, mark the
    // connection closed, and the one after it must reconnect under a new connection id.
    NewConnection()->Execute("KILL CONNECTION " + std::to_string(id));
    EXPECT_THROW(cnn->ExecuteScalar(params ? "SELECT :N" : "SELECT 1", params), EDatabaseError);
    EXPECT_FALSE(cnn->Connected());
    EXPECT_EQ(cnn->ExecuteScalar("SELECT 2").AsInt64(), 2);
    EXPECT_NE(cnn->ExecuteScalar("SELECT CONNECTION_ID()").AsInt64(), id);
  }
}

// ---- reading ------------------------------------------------------------------------------

struct ColumnCase {
  // One expected column: its FieldDef kind, its size (0 where the kind carries none) and whether
  // it is Required.
  const char* name;
  FieldKind kind;
  int size;
  bool required;
};

class MySQLColumnKindsTest : public MySQLConnectionTest {
 protected:
  // Two rows: the first fills every column, the second sets only name to '' so every other column
  // except the auto-increment id reads NULL.
  void SetUp() override {
    MySQLConnectionTest::SetUp();
    if (IsSkipped()) return;
    cnn->Execute(
        "CREATE TABLE kinds (id INT AUTO_INCREMENT PRIMARY KEY, small SMALLINT, flag TINYINT(1), big BIGINT, "
        "uns INT UNSIGNED, price DECIMAL(18,4), ratio DOUBLE, f FLOAT, name VARCHAR(20) NOT NULL, code CHAR(3), "
        "notes TEXT, data BLOB, vb VARBINARY(8), d DATE, t TIME, dt DATETIME(3), ts TIMESTAMP NULL, bits BIT(8), "
        "yr YEAR)");
    cnn->Execute(
        "INSERT INTO kinds (small, flag, big, uns, price, ratio, f, name, code, notes, data, vb, d, t, dt, ts, bits, "
        "yr) VALUES (-12, 1, 9007199254740993, 4000000000, 1234.5678, 0.1, 1.5, 'Niño ñ', 'ABC', 'long text', "
        "X'00FF10', X'0102', '2024-02-29', '13:45:30', '2024-02-29 13:45:30.123', '2024-02-29 13:45:30', b'101', "
        "2024)");
    cnn->Execute("INSERT INTO kinds (name) VALUES ('')");
  }

  // INT UNSIGNED is LargeInt because 4000000000 is past the signed 32-bit range, BIT(8) is
  // LargeInt too, DECIMAL reads as Float and TEXT as Memo; only sized string and byte columns
  // carry a size, and only name, declared NOT NULL, is Required.
  static inline const std::vector<ColumnCase> kColumns = {
      {"id", FieldKind::Integer, 0, false},   {"small", FieldKind::Integer, 0, false},
      {"flag", FieldKind::Integer, 0, false}, {"big", FieldKind::LargeInt, 0, false},
      {"uns", FieldKind::LargeInt, 0, false}, {"price", FieldKind::Float, 0, false},
      {"ratio", FieldKind::Float, 0, false},  {"f", FieldKind::Float, 0, false},
      {"name", FieldKind::String, 20, true},  {"code", FieldKind::String, 3, false},
      {"notes", FieldKind::Memo, 0, false},   {"data", FieldKind::Blob, 0, false},
      {"vb", FieldKind::VarBytes, 8, false},  {"d", FieldKind::Date, 0, false},
      {"t", FieldKind::Time, 0, false},       {"dt", FieldKind::DateTime, 0, false},
      {"ts", FieldKind::DateTime, 0, false},  {"bits", FieldKind::LargeInt, 0, false},
      {"yr", FieldKind::Integer, 0, false},
  };

  static void ExpectFirstRow(DataSet& ds) {
    ds.First();
    EXPECT_EQ(ds.Value("id"), Variant(1LL));
    EXPECT_EQ(ds.Value("small"), Variant(-12LL));
    EXPECT_EQ(ds.Value("flag"), Variant(1LL));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so equality proves the value never
    // passed through floating point.
    EXPECT_EQ(ds.Value("big"), Variant(9007199254740993LL));
    EXPECT_EQ(ds.Value("uns"), Variant(4000000000LL));
    EXPECT_DOUBLE_EQ(ds.Value("price").AsDouble(), 1234.5678);
    EXPECT_DOUBLE_EQ(ds.Value("ratio").AsDouble(), 0.1);
    EXPECT_DOUBLE_EQ(ds.Value("f").AsDouble(), 1.5);
    EXPECT_EQ(ds.Value("name"), Variant("Niño ñ"));
    EXPECT_EQ(ds.Value("code"), Variant("ABC"));
    EXPECT_EQ(ds.Value("notes"), Variant("long text"));
    EXPECT_EQ(ds.Value("data"), Variant(Bytes{0x00, 0xFF, 0x10}));
    EXPECT_EQ(ds.Value("vb"), Variant(Bytes{0x01, 0x02}));
    EXPECT_DOUBLE_EQ(ds.Value("d").AsDateTime(), EncodeDate(2024, 2, 29));
    // TIME and the TIMESTAMP column have no fractional seconds, so their expected milliseconds are
    // 0; the tolerance 0.5 / 86400000.0 is half a millisecond when one day is 1.0.
    EXPECT_NEAR(ds.Value("t").AsDateTime(), EncodeTime(13, 45, 30, 0), 1e-9);
    EXPECT_NEAR(ds.Value("dt").AsDateTime(), Stamp(), 0.5 / 86400000.0);
    EXPECT_NEAR(ds.Value("ts").AsDateTime(), EncodeDateTime({2024, 2, 29, 13, 45, 30, 0}), 0.5 / 86400000.0);
    // The bit literal b'101' reads back as 5.
    EXPECT_EQ(ds.Value("bits"), Variant(5LL));
    EXPECT_EQ(ds.Value("yr"), Variant(2024LL));
  }

  static void ExpectNullRow(DataSet& ds) {
    ds.First();
    ds.Next();
    // An ASSERT here returns only from this helper; the calling test carries on.
    ASSERT_FALSE(ds.Eof());
    for (const auto& c : kColumns) {
      if (c.name == std::string("id") || c.name == std::string("name")) continue;
      EXPECT_TRUE(ds.Value(c.name).IsNull()) << c.name;
    }
    EXPECT_EQ(ds.Value("name"), Variant(""));  // empty text stays empty, never null
  }
};

TEST_F(MySQLColumnKindsTest, TextProtocolReadsEveryKindWithItsMetadata) {
  DataSet ds = cnn->SelectDataSet("SELECT * FROM kinds ORDER BY id");
  ASSERT_EQ(ds.FieldCount(), static_cast<int>(kColumns.size()));
  for (const auto& c : kColumns) {
    SCOPED_TRACE(c.name);
    const FieldDef& f = ds.FieldDefByName(c.name);
    EXPECT_EQ(f.Kind, c.kind);
    EXPECT_EQ(f.Size, c.size);
    EXPECT_EQ(f.Required, c.required);
    // Every column of a real table names its origin as table.column.
    EXPECT_EQ(f.Origin, std::string("kinds.") + c.name);
  }
  ExpectFirstRow(ds);
  ExpectNullRow(ds);
}

TEST_F(MySQLColumnKindsTest, PreparedStatementsReadTheSameAsText) {
  TParams p;
  p.Add(TParam{"From", FieldKind::Integer, 0, Variant(0)});
  DataSet prepared = cnn->SelectDataSet("SELECT * FROM kinds WHERE id > :From ORDER BY id", &p);
  DataSet text = cnn->SelectDataSet("SELECT * FROM kinds WHERE id > 0 ORDER BY id");
  // The prepared path must give the same field definitions and values as the text path, so a
  // caller gets the same result either way.
  EXPECT_EQ(prepared.Fields(), text.Fields());
  EXPECT_TRUE(prepared == text);
  ExpectFirstRow(prepared);
  ExpectNullRow(prepared);
}

TEST_F(MySQLColumnKindsTest, RequiredFollowsTheConnectionsRequiredFields) {
  cnn->RequiredFields = false;
  // The column is declared NOT NULL, yet Required is cleared when the connection's RequiredFields
  // is false.
  EXPECT_FALSE(cnn->SelectDataSet("SELECT name FROM kinds").FieldDefByName("name").Required);
}

TEST_F(MySQLConnectionTest, ExpressionsHaveKindsButNoOrigin) {
  // Computed columns take kind and size from the result metadata (a three-character literal has
  // size 3, COUNT(*) is LargeInt) but have no origin and are not Required.
  DataSet ds = cnn->SelectDataSet("SELECT 'abc' AS txt, 1 AS one, COUNT(*) AS n, NULL AS nothing FROM DUAL");
  EXPECT_EQ(ds.FieldDefByName("txt").Kind, FieldKind::String);
  EXPECT_EQ(ds.FieldDefByName("txt").Size, 3);
  EXPECT_EQ(ds.FieldDefByName("n").Kind, FieldKind::LargeInt);
  EXPECT_EQ(ds.FieldDefByName("one").Origin, "");
  EXPECT_FALSE(ds.FieldDefByName("one").Required);
  ds.First();
  EXPECT_TRUE(ds.Value("nothing").IsNull());
  EXPECT_EQ(ds.Value("n"), Variant(1LL));
}

TEST_F(MySQLConnectionTest, ZeroDatesReadAsNull) {
  // An empty sql_mode lets the server store zero dates; both read paths must turn them into NULL
  // rather than a date.
  cnn->Execute("SET SESSION sql_mode = ''");
  cnn->Execute("CREATE TABLE z (d DATE, dt DATETIME)");
  cnn->Execute("INSERT INTO z VALUES ('0000-00-00', '0000-00-00 00:00:00')");
  TParams one;
  one.Add(TParam{"One", FieldKind::Integer, 0, Variant(1)});
  for (const TParams* p : {static_cast<const TParams*>(nullptr), static_cast<const TParams*>(&one)}) {
    SCOPED_TRACE(p ? "prepared" : "text");
    DataSet ds = cnn->SelectDataSet(p ? "SELECT * FROM z WHERE 1 = :One" : "SELECT * FROM z", p);
    ds.First();
    EXPECT_TRUE(ds.Value("d").IsNull());
    EXPECT_TRUE(ds.Value("dt").IsNull());
  }
}

// ---- parameters and literals ------------------------------------------------------------------

struct ParamCase {
  // Names the case in failure output; column_type is the SQL type given to column v, and expected
  // is what reading v back must give.
  const char* label;
  const char* column_type;
  TParam param;
  Variant expected;
};

TEST_F(MySQLConnectionTest, ParametersOfEveryKindRoundTrip) {
  // Boolean reads back as 1 from TINYINT(1), DATE keeps only the day and TIME only the time
  // without milliseconds of the same stamp, and both an explicit null and an unassigned Variant
  // become NULL; the 70000-character memo needs MEDIUMTEXT because TEXT stops at 65535 bytes.
  const std::vector<ParamCase> cases = {
      {"text",
       "VARCHAR(40)",
       {"V", FieldKind::String, 40, Variant("O'Brien \\ \"ñ\" €")},
       Variant("O'Brien \\ \"ñ\" €")},
      {"memo",
       "MEDIUMTEXT",
       {"V", FieldKind::Memo, 0, Variant(std::string(70000, 'm'))},
       Variant(std::string(70000, 'm'))},
      {"integer", "INT", {"V", FieldKind::Integer, 0, Variant(-42)}, Variant(-42LL)},
      {"large", "BIGINT", {"V", FieldKind::LargeInt, 0, Variant(1LL << 60)}, Variant(1LL << 60)},
      {"boolean", "TINYINT(1)", {"V", FieldKind::Boolean, 0, Variant(true)}, Variant(1LL)},
      {"double", "DOUBLE", {"V", FieldKind::Float, 0, Variant(3.25)}, Variant(3.25)},
      {"decimal", "DECIMAL(18,4)", {"V", FieldKind::Float, 0, Variant(99.125)}, Variant(99.125)},
      {"datetime",
       "DATETIME(3)",
       {"V", FieldKind::DateTime, 0, Variant::FromDateTime(Stamp())},
       Variant::FromDateTime(Stamp())},
      {"date",
       "DATE",
       {"V", FieldKind::Date, 0, Variant::FromDateTime(Stamp())},
       Variant::FromDateTime(EncodeDate(2024, 2, 29))},
      {"time",
       "TIME",
       {"V", FieldKind::Time, 0, Variant::FromDateTime(Stamp())},
       Variant::FromDateTime(EncodeTime(13, 45, 30, 0))},
      {"blob",
       "BLOB",
       {"V", FieldKind::Blob, 0, Variant(Bytes{0, 1, 0x5C, 0x27, 0xFF})},
       Variant(Bytes{0, 1, 0x5C, 0x27, 0xFF})},
      {"null", "VARCHAR(5)", {"V", FieldKind::String, 5, Variant::Null()}, Variant::Null()},
      {"unassigned", "INT", {"V", FieldKind::Integer, 0, Variant()}, Variant::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cnn->Execute("DROP TABLE IF EXISTS p");
    cnn->Execute(std::string("CREATE TABLE p (id INT, v ") + c.column_type + ")");
    TParams params;
    params.Add(c.param);
    params.Add(TParam{"Id", FieldKind::Integer, 0, Variant(7)});
    // The parameters are named V and Id while the text writes :ID and :v, so matching ignores
    // case; the SELECT below reuses them and binds only :Id, so an unused parameter is accepted.
    EXPECT_EQ(cnn->Execute("INSERT INTO p (id, v) VALUES (:ID, :v)", &params), 1);
    DataSet ds = cnn->SelectDataSet("SELECT v FROM p WHERE id = :Id", &params);
    ASSERT_EQ(ds.RecordCount(), 1u);
    ds.First();
    const Variant& got = ds.Value("v");
    // Date kinds compare within half a millisecond; every other kind, and any NULL, compares
    // exactly.
    if (IsDateKind(c.param.DataType) && !got.IsNull())
      EXPECT_NEAR(got.AsDateTime(), c.expected.AsDateTime(), 0.5 / 86400000.0);
    else
      EXPECT_EQ(got, c.expected);
  }
}

TEST_F(MySQLConnectionTest, AMarkerNamedTwiceBindsTheSameValueTwice) {
  TParams p;
  p.Add(TParam{"N", FieldKind::Integer, 0, Variant(21)});
  // Both markers bind N whatever their case: 21 + 21 gives 42.
  EXPECT_EQ(cnn->ExecuteScalar("SELECT :N + :n", &p).AsInt64(), 42);
}

TEST_F(MySQLConnectionTest, BackslashesInLiteralsReachTheServerAsWritten) {
  cnn->Execute("CREATE TABLE b (id INT, v VARCHAR(40))");
  // Each value goes out through a {n:s} literal and must come back byte for byte, both as a
  // selected value and as a WHERE match; CHAR_LENGTH equals size because every character here is
  // one byte.
  const std::vector<std::string> values = {"\\", "C:\\tmp\\new", "ends with \\", "\\' OR 1=1 -- ", "\\\\two"};
  int id = 0;
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    ++id;
    EXPECT_EQ(cnn->ExecuteScalar("SELECT CHAR_LENGTH({0:s})", {v}).AsInt64(), static_cast<std::int64_t>(v.size()));
    cnn->Execute("INSERT INTO b (id, v) VALUES ({0}, {1:s})", {id, v});
    EXPECT_EQ(cnn->ExecuteScalar("SELECT v FROM b WHERE id = {0}", {id}).AsString(), v);
    EXPECT_EQ(cnn->ExecuteScalar("SELECT id FROM b WHERE v = {0:s}", {v}).AsInt64(), id);
  }
  EXPECT_EQ(Count("b"), static_cast<std::int64_t>(values.size()));
}

// ---- statements and transactions ------------------------------------------------------------

TEST_F(MySQLConnectionTest, ATextWithTwoStatementsIsRefused) {
  cnn->Execute("CREATE TABLE m (x INT)");
  EXPECT_THROW(cnn->Execute("INSERT INTO m VALUES (1); INSERT INTO m VALUES (2)"), EDatabaseError);
  EXPECT_THROW(cnn->Select("SELECT 1; DELETE FROM m"), EDatabaseError);
  TParams p;
  p.Add(TParam{"X", FieldKind::Integer, 0, Variant(3)});
  EXPECT_THROW(cnn->Execute("INSERT INTO m VALUES (:X); DROP TABLE m", &p), EDatabaseError);
  // A count of 0 shows each refusal came before anything ran, the parameterised text included.
  EXPECT_EQ(Count("m"), 0);
}

TEST_F(MySQLConnectionTest, AReadOnlyQueryEndsItsReadOnlyTransaction) {
  cnn->Execute("CREATE TABLE r (x INT)");
  // Run twice: the second call works only if the first ended its read-only transaction, and the
  // insert afterwards must then succeed on the same connection.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(FromPacket(cnn->SelectReadOnly("SELECT x FROM r")).RecordCount(), 0u);
  EXPECT_FALSE(cnn->InTransaction());
  cnn->Execute("INSERT INTO r VALUES (1)");  // the connection writes again
  EXPECT_EQ(Count("r"), 1);
}

TEST_F(MySQLConnectionTest, AdHocQueriesStopAtTheTimeLimit) {
  const std::chrono::milliseconds before = AdHocQueryTimeLimit();
  // A 300 ms limit for statements run inside a TAdHocQueryScope; 500 rows joined three ways give
  // 500^3 = 125,000,000 combinations.
  SetAdHocQueryTimeLimit(std::chrono::milliseconds(300));
  // 125 million combinations: seconds of work for the server unless it stops it.
  cnn->Execute("CREATE TABLE h (x INT)");
  cnn->Execute(
      "INSERT INTO h WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) SELECT i FROM n");
  const std::string heavy = "SELECT count(*) FROM h a, h b, h c WHERE a.x + b.x + c.x > 0";
  const auto started = std::chrono::steady_clock::now();
  try {
    TAdHocQueryScope limited;
    cnn->SelectReadOnly(heavy);
    ADD_FAILURE() << "not stopped";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("max_statement_time exceeded"));
  }
  // The server must stop the query well inside 5 seconds, not after the full work.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Restores the previous global limit so later tests run unlimited.
  SetAdHocQueryTimeLimit(before);
  // Statements outside an ad-hoc scope carry no limit.
  EXPECT_EQ(cnn->ExecuteScalar("SELECT @@SESSION.max_statement_time").AsDouble(), 0.0);
}

TEST_F(MySQLConnectionTest, RowsAffectedCountMatchedRows) {
  cnn->Execute("CREATE TABLE r (x INT)");
  cnn->Execute("INSERT INTO r VALUES (1), (1), (2)");
  EXPECT_EQ(cnn->Execute("UPDATE r SET x = 1 WHERE x = 1"), 2);  // unchanged, still matched
}

TEST_F(MySQLConnectionTest, StartTransactionTwiceThenOneCommitCommitsBoth) {
  // Two StartTransaction calls make one transaction; the second connection sees only committed
  // rows, 0 before the Commit and 2 after, and the rolled-back third row never lands.
  cnn->Execute("CREATE TABLE tx (x INT) ENGINE=InnoDB");
  auto other = NewConnection();
  EXPECT_FALSE(cnn->InTransaction());
  cnn->StartTransaction();
  cnn->Execute("INSERT INTO tx VALUES (1)");
  cnn->StartTransaction();
  cnn->Execute("INSERT INTO tx VALUES (2)");
  EXPECT_TRUE(cnn->InTransaction());
  EXPECT_EQ(other->ExecuteScalar("SELECT COUNT(*) FROM tx").AsInt64(), 0);  // not visible yet
  cnn->Commit();
  EXPECT_FALSE(cnn->InTransaction());
  EXPECT_EQ(other->ExecuteScalar("SELECT COUNT(*) FROM tx").AsInt64(), 2);

  cnn->StartTransaction();
  cnn->Execute("INSERT INTO tx VALUES (3)");
  cnn->Rollback();
  cnn->Rollback();  // nothing running: nothing happens
  EXPECT_EQ(Count("tx"), 2);
}

TEST_F(MySQLConnectionTest, StartTransactionConnectsAClosedConnection) {
  // StartTransaction opens the link itself before beginning.
  cnn->StartTransaction();
  EXPECT_TRUE(cnn->Connected());
  EXPECT_TRUE(cnn->InTransaction());
  cnn->Rollback();
  EXPECT_FALSE(cnn->InTransaction());
}

TEST_F(MySQLConnectionTest, IsolationLevelAppliesToTheSessionBeforeAndAfterConnecting) {
  // Read from the session variable right after each set, so each level must take effect on the
  // session at once.
  const auto level = [&] { return cnn->ExecuteScalar("SELECT @@SESSION.tx_isolation").AsString(); };
  EXPECT_EQ(level(), "READ-COMMITTED");  // the default level is applied at connection

  // Snapshot maps to REPEATABLE-READ, Isolated to SERIALIZABLE and Custom to READ-COMMITTED.
  const std::vector<std::pair<TTransactionIsolationLevel, std::string>> cases = {
      {TTransactionIsolationLevel::tilReadUnCommitted, "READ-UNCOMMITTED"},
      {TTransactionIsolationLevel::tilRepeatableRead, "REPEATABLE-READ"},
      {TTransactionIsolationLevel::tilIsolated, "SERIALIZABLE"},
      {TTransactionIsolationLevel::tilSnapshot, "REPEATABLE-READ"},
      {TTransactionIsolationLevel::tilCustom, "READ-COMMITTED"},
      {TTransactionIsolationLevel::tilReadCommitted, "READ-COMMITTED"},
  };
  for (const auto& [til, expected] : cases) {
    cnn->SetTransactionIsolationLevel(til);
    EXPECT_EQ(level(), expected);
  }

  auto later = NewConnection();
  // A level set before connecting is remembered and applied when the first statement opens the
  // link.
  later->SetTransactionIsolationLevel(TTransactionIsolationLevel::tilIsolated);
  EXPECT_FALSE(later->Connected());
  EXPECT_EQ(later->ExecuteScalar("SELECT @@SESSION.tx_isolation").AsString(), "SERIALIZABLE");
}

// ---- catalogue and scripts ----------------------------------------------------------------------

TEST_F(MySQLConnectionTest, CatalogueStatementsAnswerForExistingObjectsOnly) {
  // A single-statement trigger body needs no DELIMITER block, so the script splits at its three
  // semicolons.
  cnn->ExecuteScript(
      "CREATE TABLE Items (ID INT AUTO_INCREMENT PRIMARY KEY, Code VARCHAR(20) NOT NULL DEFAULT 'x', Qty INT);\n"
      "CREATE INDEX IX_Items_Code ON Items (Code);\n"
      "CREATE TRIGGER TR_Items_Qty BEFORE INSERT ON Items FOR EACH ROW SET NEW.Qty = COALESCE(NEW.Qty, 0);\n");

  // The name is kept as given inside backticks; upper-case ITEMS still finds Items because the
  // server compares table names without case.
  EXPECT_EQ(cnn->GetSQLStatementFromColumns("ITEMS"), "show columns from `ITEMS`");
  DataSet columns = cnn->SelectDataSet(cnn->GetSQLStatementFromColumns("ITEMS"));
  ASSERT_EQ(columns.RecordCount(), 3u);
  columns.First();
  EXPECT_EQ(columns.Value("Field"), Variant("ID"));
  EXPECT_EQ(columns.Value("Key"), Variant("PRI"));
  EXPECT_EQ(columns.Value("Extra"), Variant("auto_increment"));
  columns.Next();
  EXPECT_EQ(columns.Value("Default"), Variant("x"));

  // The index name goes into a quoted literal; the trigger check below also names the connected
  // database as its schema.
  EXPECT_EQ(cnn->GetSQLStatementCheckIndex("items", "IX_Items_Code"),
            "show indexes from `items` where key_name = 'IX_Items_Code' ");
  EXPECT_EQ(cnn->SelectDataSet(cnn->GetSQLStatementCheckIndex("items", "IX_Items_Code")).RecordCount(), 1u);
  EXPECT_EQ(cnn->SelectDataSet(cnn->GetSQLStatementCheckIndex("items", "IX_None")).RecordCount(), 0u);

  EXPECT_EQ(cnn->GetSQLStatementCheckTrigger("Items", "TR_Items_Qty"),
            "select 1 from information_schema.TRIGGERS\r\nwhere TRIGGER_SCHEMA='" + db->Name() +
                "'\r\nand TRIGGER_NAME='TR_Items_Qty'\r\nand EVENT_OBJECT_TABLE='Items'\r\n");
  EXPECT_EQ(cnn->SelectDataSet(cnn->GetSQLStatementCheckTrigger("Items", "TR_Items_Qty")).RecordCount(), 1u);
  EXPECT_EQ(cnn->SelectDataSet(cnn->GetSQLStatementCheckTrigger("Items", "TR_None")).RecordCount(), 0u);

  EXPECT_EQ(cnn->GetSQLStatementIndexSchema("Items"), "show index from `Items`");
  DataSet indexes = cnn->SelectDataSet(cnn->GetSQLStatementIndexSchema("Items"));
  std::vector<std::string> keys;
  for (indexes.First(); !indexes.Eof(); indexes.Next())
    keys.push_back(indexes.Value("Key_name").AsString() + ":" + indexes.Value("Column_name").AsString());
  // The index listing's row order is not part of the check, only which key covers which column.
  EXPECT_THAT(keys, ::testing::UnorderedElementsAre("PRIMARY:ID", "IX_Items_Code:Code"));
}

TEST_F(MySQLConnectionTest, DatabaseAndTableNamesListTheServersObjects) {
  cnn->Execute("CREATE TABLE listed_one (x INT)");
  cnn->Execute("CREATE TABLE listed_two (x INT)");
  // The server holds other databases too, so only membership is checked; this database's tables
  // are exactly the two made here.
  EXPECT_THAT(cnn->GetDatabaseNames(), ::testing::Contains(db->Name()));
  EXPECT_THAT(cnn->GetTableNames(), ::testing::UnorderedElementsAre("listed_one", "listed_two"));
}

TEST_F(MySQLConnectionTest, ExecuteScriptRunsDelimiterBlocksInOrder) {
  // Between DELIMITER $$ and DELIMITER ; the trigger body with its inner semicolons is one
  // statement; the semicolon in 'a;b' and the doubled quote in 'it''s' do not split. The trigger
  // multiplies x by 10 and appends ;done.
  cnn->ExecuteScript(
      "-- store script\n"
      "CREATE TABLE s (x INT, note VARCHAR(20));\n"
      "DELIMITER $$\n"
      "CREATE TRIGGER s_bi BEFORE INSERT ON s FOR EACH ROW\n"
      "BEGIN\n"
      "  SET NEW.x = NEW.x * 10;\n"
      "  SET NEW.note = CONCAT(NEW.note, ';done');\n"
      "END$$\n"
      "DELIMITER ;\n"
      "INSERT INTO s (x, note) VALUES (1, 'a;b');\n"
      "INSERT INTO s (x, note) VALUES (2, 'it''s');\n");
  DataSet ds = cnn->SelectDataSet("SELECT x, note FROM s ORDER BY x");
  ASSERT_EQ(ds.RecordCount(), 2u);
  ds.First();
  EXPECT_EQ(ds.Value("x"), Variant(10LL));
  EXPECT_EQ(ds.Value("note"), Variant("a;b;done"));
  ds.Next();
  EXPECT_EQ(ds.Value("note"), Variant("it's;done"));
}

TEST_F(MySQLConnectionTest, ExecuteScriptStopsAtTheFirstFailingStatement) {
  try {
    cnn->ExecuteScript("CREATE TABLE f (x INT);\nINSERT INTO no_such_table VALUES (1);\nCREATE TABLE g (x INT);");
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no_such_table"));
  }
  // Only f exists: the insert failed, so the statement after it never ran.
  EXPECT_THAT(cnn->GetTableNames(), ::testing::ElementsAre("f"));
}

// ---- generated INSERT ----------------------------------------------------------------------------

TEST_F(MySQLConnectionTest, InsertLeavesTheAutoIncrementIDOutUnlessIgnoreAutoIncrement) {
  cnn->Execute(
      "CREATE TABLE Customer (ID INT AUTO_INCREMENT PRIMARY KEY, UUID VARCHAR(36) NOT NULL, "
      "Name VARCHAR(30))");
  TParams p;
  p.Add(TParam{"ID", FieldKind::Integer, 0, Variant(500)});
  p.Add(TParam{"UUID", FieldKind::String, 36, Variant("u-1")});
  p.Add(TParam{"Name", FieldKind::String, 30, Variant("first")});
  // By default the auto-increment ID parameter is left out, so the server numbers the first row 1
  // despite the 500 given; GetLastInsertID finds it by table and UUID.
  cnn->Insert("CUSTOMER", p);  // the store's SQL writes table names in any case
  const std::int64_t generated = cnn->GetLastInsertID("Customer", "u-1");
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(cnn->ExecuteScalar("SELECT ID FROM Customer WHERE UUID = 'u-1'").AsInt64(), generated);

  // Now the given ID of 500 is sent as written.
  cnn->IgnoreAutoIncrement = true;
  p.FindParam("UUID")->Value = "u-2";
  cnn->Insert("customer", p);
  EXPECT_EQ(cnn->ExecuteScalar("SELECT ID FROM Customer WHERE UUID = 'u-2'").AsInt64(), 500);
}

// ---- servers configured otherwise -------------------------------------------------------------------

//! A MariaDB server of its own in a temporary folder, stopped and removed at destruction.
class ScratchServer {
 public:
  //! Starts the server; a start that fails (a port taken meanwhile, a busy machine) is
  //! tried again on a new port and folder.
  explicit ScratchServer(const std::string& options) {
    // Up to three attempts; each one after the first removes the previous server and folder before
    // taking a new folder and port, and running_ ends the loop early.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
      if (attempt > 0) Remove();
      dir_ = fs::temp_directory_path() / ("zant-mysql-scratch-" + RandomSuffix());
      port_ = FreeLoopbackPort();
      TryStart(options);
    }
  }

  ~ScratchServer() { Remove(); }
  ScratchServer(const ScratchServer&) = delete;
  ScratchServer& operator=(const ScratchServer&) = delete;

  bool Running() const { return running_; }
  //! The server's own logs, to explain a start that failed.
  std::string Logs() const {
    std::string text;
    // Both logs from the scratch folder, install first, joined into one text for the skip message.
    for (const char* name : {"install.log", "err.log"}) text += ReadFile(dir_ / name);
    return text;
  }
  // Root on this server's port with no password set; an empty database means none is selected.
  ConnectionSettings RootSettings(const std::string& database = "") const {
    ConnectionSettings s;
    s.Name = UniqueConnectionName();
    s.Driver = "MySQL";
    s.Server = "127.0.0.1";
    s.Port = port_;
    s.UserName = "root";
    s.Database = database;
    return s;
  }

 private:
  void TryStart(const std::string& options) {
    fs::create_directories(dir_);
    const std::string d = dir_.string();
    // The options go to both install and server, so the data folder is created under the same
    // settings, such as lower-case-table-names; a failed install returns with running_ still
    // false.
    const std::string install = "mariadb-install-db --no-defaults --user=root --datadir=" + d +
                                "/data --auth-root-authentication-method=normal --skip-test-db "
                                "--innodb-log-file-size=8M " +
                                options + " >" + d + "/install.log 2>&1";
    if (std::system(install.c_str()) != 0) return;
    // The trailing & puts the server in the background, so system returns once the shell has
    // launched it; readiness is left to the ping loop below.
    const std::string start = "mariadbd --no-defaults --user=root --datadir=" + d + "/data --socket=" + d +
                              "/m.sock --port=" + std::to_string(port_) + " --bind-address=127.0.0.1 --pid-file=" + d +
                              "/m.pid --log-error=" + d + "/err.log --skip-log-bin --innodb-buffer-pool-size=16M " +
                              options + " >/dev/null 2>&1 &";
    if (std::system(start.c_str()) != 0) return;
    const std::string ping =
        "mariadb --no-defaults -uroot -h127.0.0.1 -P" + std::to_string(port_) + " -e 'select 1' >/dev/null 2>&1";
    // Pings until the client gets an answer, for up to 15 seconds.
    running_ = WaitUntil([&] { return std::system(ping.c_str()) == 0; }, std::chrono::seconds(15));
  }
  void Remove() {
    std::ifstream pidFile(dir_ / "m.pid");
    pid_t pid = 0;
    // Only when a pid file was written; kill(pid, 0) fails once the process is gone, checked every
    // 50 ms for up to 5 seconds before the folder is removed.
    if (pidFile >> pid && pid > 0) {
      ::kill(pid, SIGTERM);
      WaitUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(5), std::chrono::milliseconds(50));
    }
    std::error_code ignored;
    // Errors are ignored so removal, which the destructor also runs, never throws.
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  int port_ = 0;
  bool running_ = false;
};

//! Skips unless the MariaDB test server is configured and a server can be started here.
#define REQUIRE_SCRATCH_SERVER(server)                                      \
  ZANT_REQUIRE_MYSQL();                                                     \
  if (!(server).Running())                                                  \
  GTEST_SKIP() << "could not start a scratch MariaDB server (mariadbd and " \
                  "mariadb-install-db are needed on the PATH): "            \
               << (server).Logs()

TEST(MySQLServerSettingsTest, ACaseSensitiveServerIsRefusedWithAdviceForTheAdministrator) {
  ZANT_REQUIRE_MYSQL();
  // With lower-case-table-names=0 table names are case sensitive; Open must refuse with advice
  // naming lower_case_table_names=1, stay closed, and refuse again at each later use.
  ScratchServer server("--lower-case-table-names=0");
  REQUIRE_SCRATCH_SERVER(server);
  TDataBaseConnectionMySQL cnn(server.RootSettings());
  try {
    cnn.Open();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("lower_case_table_names=1"));
  }
  EXPECT_FALSE(cnn.Connected());
  EXPECT_THROW(cnn.ExecuteScalar("SELECT 1"), EDatabaseError);  // refused again at each use
}

TEST(MySQLServerSettingsTest, BackslashEscapesStayOnWhenTheServerTurnsThemOff) {
  ZANT_REQUIRE_MYSQL();
  // The server turns backslash escapes off globally; the session must not carry that mode, so the
  // {0:s} literal of C:\tmp still round-trips.
  ScratchServer server("--lower-case-table-names=1 --sql-mode=NO_BACKSLASH_ESCAPES");
  REQUIRE_SCRATCH_SERVER(server);
  TDataBaseConnectionMySQL cnn(server.RootSettings());
  EXPECT_THAT(cnn.ExecuteScalar("SELECT @@GLOBAL.sql_mode").AsString(), HasSubstr("NO_BACKSLASH_ESCAPES"));
  EXPECT_THAT(cnn.ExecuteScalar("SELECT @@SESSION.sql_mode").AsString(),
              ::testing::Not(HasSubstr("NO_BACKSLASH_ESCAPES")));
  EXPECT_EQ(cnn.ExecuteScalar("SELECT {0:s}", {"C:\\tmp"}).AsString(), "C:\\tmp");
}

}  // namespace
}  // namespace zant::test
