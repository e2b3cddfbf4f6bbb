#include "data/drivers/sqlite_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/call_cancellation.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "data/drivers/driver_factory.h"
#include "data/statement_time_limit.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SQLiteConnectionTest : public ::testing::Test {
 protected:
  // Each call takes a new Name from a process-wide counter, so no two connections share one; the
  // file lies in this test's folder, and an empty password gives an unencrypted file.
  ConnectionSettings Settings(const std::string& file, const std::string& password = "") const {
    static std::atomic<int> names{0};
    ConnectionSettings s;
    s.Name = "sqlite-driver-" + std::to_string(++names);
    s.Driver = "SQLite";
    s.Database = (folder_ / file).string();
    s.Password = password;
    return s;
  }

  // Reads the file's raw bytes, used to look for text that encryption must hide.
  std::string Slurp(const std::string& file) const { return test::ReadFile(folder_ / file); }

  // temp_ must be declared before folder_: members are initialized in declaration order, and
  // folder_ refers to temp_'s path.
  test::TempFolder temp_{"zant-sqlite"};
  const fs::path& folder_ = temp_.Path();
};

TEST_F(SQLiteConnectionTest, MissingFileIsCreatedAtFirstUseInWalMode) {
  // Constructing the connection neither opens it nor creates the file.
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  EXPECT_FALSE(cnn.Connected());
  EXPECT_FALSE(fs::exists(folder_ / "store.db"));
  // The first statement opens the connection, creates the file and switches it to WAL journaling.
  EXPECT_EQ(cnn.ExecuteScalar("PRAGMA journal_mode").AsString(), "wal");
  EXPECT_TRUE(cnn.Connected());
  EXPECT_TRUE(fs::exists(folder_ / "store.db"));
  EXPECT_EQ(cnn.ExecuteScalar("PRAGMA foreign_keys").AsInt(), 1);
  // busy_timeout is in milliseconds, so a locked database is waited on for 60 seconds.
  EXPECT_EQ(cnn.ExecuteScalar("PRAGMA busy_timeout").AsInt(), 60000);
  cnn.Close();
  EXPECT_FALSE(cnn.Connected());
}

TEST_F(SQLiteConnectionTest, EncryptedFileOpensOnlyWithItsPassword) {
  {
    // The scope closes this connection so the file is complete on disk before it is read raw.
    TDataBaseConnectionSQLite cnn(Settings("secret.db", "s3cret"));
    cnn.Execute("CREATE TABLE T (Name VARCHAR(40))");
    cnn.Execute("INSERT INTO T VALUES ('PLAINTEXT-MARKER')");
  }
  // Neither row data nor schema text appears in the file, so more than the rows is encrypted.
  EXPECT_EQ(Slurp("secret.db").find("PLAINTEXT-MARKER"), std::string::npos);
  EXPECT_EQ(Slurp("secret.db").find("CREATE TABLE"), std::string::npos);

  TDataBaseConnectionSQLite right(Settings("secret.db", "s3cret"));
  EXPECT_EQ(right.ExecuteScalar("SELECT Name FROM T").AsString(), "PLAINTEXT-MARKER");
  // Both a wrong and an empty password fail at Open and leave the connection closed.
  for (const char* password : {"wrong", ""}) {
    TDataBaseConnectionSQLite other(Settings("secret.db", password));
    EXPECT_THROW(other.Open(), EDatabaseError) << "password '" << password << "'";
    EXPECT_FALSE(other.Connected());
  }
}

TEST_F(SQLiteConnectionTest, PlainFileCannotBeOpenedWithAPassword) {
  {
    TDataBaseConnectionSQLite plain(Settings("plain.db"));
    plain.Execute("CREATE TABLE T (A INTEGER)");
  }
  TDataBaseConnectionSQLite cnn(Settings("plain.db", "s3cret"));
  // A password given for an unencrypted file is refused rather than ignored.
  EXPECT_THROW(cnn.Open(), EDatabaseError);
}

TEST_F(SQLiteConnectionTest, TextWithMoreThanOneStatementIsRefused) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE T (A INTEGER)");
  // Trailing comments and an empty statement after the semicolon do not count as a second
  // statement.
  cnn.Execute("INSERT INTO T VALUES (1);  -- trailing comment\n /* and block */ ;");
  for (const char* sql :
       {"INSERT INTO T VALUES (2); DELETE FROM T", "SELECT * FROM T WHERE 1=1 AND A = 1; DROP TABLE T"}) {
    try {
      cnn.Execute(sql);
      ADD_FAILURE() << "ran: " << sql;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "only one statement may be executed at a time");
    }
    EXPECT_THROW(cnn.Select(sql), EDatabaseError);
  }
  // Still 1: no part of either refused text ran, neither the INSERT of 2 nor the DELETE or DROP.
  EXPECT_EQ(cnn.ExecuteScalar("SELECT COUNT(*) FROM T").AsInt(), 1);
}

TEST_F(SQLiteConnectionTest, ColumnKindsComeFromDeclaredTypesOrValues) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute(
      "CREATE TABLE K (I INTEGER, B BIGINT, V VARCHAR(12), N NUMERIC(18,4), DT DATETIME, D DATE, "
      "TM TIME, TX TEXT, BL BLOB)");
  cnn.Execute(
      "INSERT INTO K VALUES (1, 9007199254740993, 'ñandú', 2.5, '2024-02-29 13:45:30.123', "
      "'2024-02-29', '07:05:03', 'memo', X'00FF')");
  // K.* columns take their kinds from the declared types; COUNT(*), 1.5 and 'abc' have none and
  // take theirs from the values.
  DataSet ds = cnn.SelectDataSet("SELECT K.*, COUNT(*) AS Cnt, 1.5 AS R, 'abc' AS S FROM K");
  const struct {
    const char* field;
    FieldKind kind;
    int size;
  } expected[] = {{"I", FieldKind::Integer, 0},    {"B", FieldKind::LargeInt, 0},  {"V", FieldKind::String, 12},
                  {"N", FieldKind::Float, 0},      {"DT", FieldKind::DateTime, 0}, {"D", FieldKind::Date, 0},
                  {"TM", FieldKind::Time, 0},      {"TX", FieldKind::Memo, 0},     {"BL", FieldKind::Blob, 0},
                  {"Cnt", FieldKind::LargeInt, 0}, {"R", FieldKind::Float, 0},     {"S", FieldKind::String, 3}};
  // VARCHAR(12) gives size 12, the literal 'abc' size 3 from its length, and NUMERIC(18,4) maps to
  // Float.
  for (const auto& e : expected) {
    EXPECT_EQ(ds.FieldDefByName(e.field).Kind, e.kind) << e.field;
    EXPECT_EQ(ds.FieldDefByName(e.field).Size, e.size) << e.field;
  }
  // Origin is table.column for a table column and empty for an expression.
  EXPECT_EQ(ds.FieldDefByName("V").Origin, "K.V");
  EXPECT_EQ(ds.FieldDefByName("Cnt").Origin, "");
  ds.First();
  EXPECT_EQ(ds.Value("B").AsInt64(), 9007199254740993LL);
  EXPECT_EQ(ds.Value("V").AsString(), "ñandú");
  // Text stored in a DATETIME column is read as a date-time, not a string.
  EXPECT_EQ(ds.Value("DT").Kind(), VarKind::DateTime);
  // Date-times count days, so 1e-9 days is well under a millisecond.
  EXPECT_NEAR(ds.Value("DT").AsDateTime(), EncodeDateTime({2024, 2, 29, 13, 45, 30, 123}), 1e-9);
  EXPECT_DOUBLE_EQ(ds.Value("D").AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_NEAR(ds.Value("TM").AsDateTime(), EncodeTime(7, 5, 3, 0), 1e-9);
  EXPECT_EQ(ds.Value("BL"), Variant(Bytes{0x00, 0xFF}));
}

TEST_F(SQLiteConnectionTest, DeclaredColumnsReadTheSameWithOrWithoutColumnsThatTakeTheirKindFromValues) {
  // Rows of declared columns only go to the result as they are read; with a column whose kind
  // the values tell, they are stored first. Values stored in another class than the declared
  // type's (SQLite keeps what it was given) are converted the same either way.
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE K (I INTEGER, F FLOAT, V VARCHAR(4), DT DATETIME, BL BLOB, BO BOOLEAN)");
  // Rows 2 and 3 give values of other kinds than the declared types, e.g. '12' for INTEGER, 7 for
  // VARCHAR, 45351.5 for DATETIME and 'text' for BLOB; row 4 is all NULL.
  cnn.Execute(
      "INSERT INTO K VALUES (1, 2.5, 'abc', '2024-02-29 13:45:30.123', X'00FF', 1), "
      "('12', '3', 7, 45351.5, 'text', '0'), (4.0, 6, 2.25, '2024-03-01', NULL, 2), "
      "(NULL, NULL, NULL, NULL, NULL, NULL)");
  const DataSet declared = cnn.SelectDataSet("SELECT * FROM K ORDER BY rowid");
  // The constant Extra has no declared type, so its kind comes only from its values.
  DataSet mixed = cnn.SelectDataSet("SELECT *, 1 AS Extra FROM K ORDER BY rowid");
  ASSERT_EQ(mixed.RowCount(), 4u);
  ASSERT_EQ(mixed.Fields().back().Name, "Extra");
  // With Extra dropped from the field list and from each row, the result must equal the plain
  // query's.
  std::vector<FieldDef> fields = mixed.Fields();
  fields.pop_back();
  EXPECT_EQ(declared.Fields(), fields);
  for (std::size_t r = 0; r < declared.RowCount(); ++r) {
    std::vector<Variant> row = mixed.Row(r);
    row.pop_back();
    EXPECT_EQ(declared.Row(r), row) << "row " << r;
  }
}

TEST_F(SQLiteConnectionTest, BoundDatesAreStoredInTheLiteralTextForms) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE K (DT DATETIME, D DATE, TM TIME)");
  const TDateTime v = EncodeDateTime({2024, 1, 2, 3, 4, 5, 6});
  TParams p;
  p.Add(TParam{"DT", FieldKind::DateTime, 0, Variant::FromDateTime(v)});
  p.Add(TParam{"D", FieldKind::Date, 0, Variant::FromDateTime(v)});
  p.Add(TParam{"TM", FieldKind::Time, 0, Variant::FromDateTime(v)});
  // Parameters bind by the :name markers in the text.
  cnn.Execute("INSERT INTO K VALUES (:DT, :D, :TM)", &p);
  // Concatenating with '' yields the stored text instead of a converted value.
  DataSet raw = cnn.SelectDataSet("SELECT DT || '' AS DT, D || '' AS D, TM || '' AS TM FROM K");
  raw.First();
  // One moment v is stored three ways: DATETIME keeps three digits of milliseconds (6 ms gives
  // .006), DATE drops the time, and TIME drops the date and the milliseconds.
  EXPECT_EQ(raw.Value("DT").AsString(), "2024-01-02 03:04:05.006");
  EXPECT_EQ(raw.Value("D").AsString(), "2024-01-02");
  EXPECT_EQ(raw.Value("TM").AsString(), "03:04:05");
}

TEST_F(SQLiteConnectionTest, CatalogueStatements) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  // Identifiers are quoted in square brackets.
  EXPECT_EQ(cnn.Prefix(), "[");
  EXPECT_EQ(cnn.Sufix(), "]");
  // ServerVersion is the linked SQLite library's version.
  EXPECT_EQ(cnn.ServerVersion(), sqlite3_libversion());
  EXPECT_EQ(cnn.GetDatabaseNames(), std::vector<std::string>{"main"});
  EXPECT_EQ(cnn.GetSQLStatementFromColumns("Item"), "pragma table_info('Item')");
  // The statement uses CRLF line breaks and compares table names through Upper, so "ITEM" finds
  // Item below.
  EXPECT_EQ(cnn.GetSQLStatementCheckIndex("Item", "IX_ITEM_CODE"),
            "SELECT * FROM sqlite_master\r\nWHERE Upper(tbl_name) = Upper('Item')\r\nAND type = 'index'\r\n"
            "AND name = 'IX_ITEM_CODE'");
  // A quote in the table name is doubled inside the literal.
  EXPECT_EQ(cnn.GetSQLStatementFromColumns("It'em"), "pragma table_info('It''em')");
  try {
    cnn.GetSQLStatementCheckTrigger("Item", "TR");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "GetSQLStatementCheckTrigger not implemented yet.");
  }
  try {
    cnn.GetSQLStatementIndexSchema("Item");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "GetSQLStatementIndexSchema not supported");
  }

  // AUTOINCREMENT makes SQLite create its sqlite_sequence table, which GetTableNames leaves out;
  // here Alpha comes before Item although it was created later.
  cnn.Execute("CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Code VARCHAR(20) DEFAULT 'x')");
  cnn.Execute("CREATE INDEX IX_ITEM_CODE ON Item (Code)");
  cnn.Execute("CREATE TABLE Alpha (A INTEGER)");
  EXPECT_EQ(cnn.GetTableNames(), (std::vector<std::string>{"Alpha", "Item"}));  // no sqlite_sequence
  EXPECT_EQ(cnn.SelectDataSet(cnn.GetSQLStatementCheckIndex("ITEM", "IX_ITEM_CODE")).RecordCount(), 1u);
  EXPECT_EQ(cnn.SelectDataSet(cnn.GetSQLStatementCheckIndex("Item", "IX_OTHER")).RecordCount(), 0u);

  DataSet columns = cnn.SelectDataSet(cnn.GetSQLStatementFromColumns("Item"));
  columns.First();
  EXPECT_EQ(columns.Value("name").AsString(), "ID");
  EXPECT_EQ(columns.Value("pk").AsInt(), 1);
  columns.Next();
  // The default comes back as written in the DDL, quotes included.
  EXPECT_EQ(columns.Value("dflt_value").AsString(), "'x'");
}

TEST_F(SQLiteConnectionTest, ExecuteScriptRunsStatementsInOrderUntilOneFails) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  // Statements are split at semicolons, but not at those inside the trigger body or inside the
  // string 'semi;colon'.
  cnn.ExecuteScript(
      "-- schema\n"
      "CREATE TABLE A (X INTEGER);\n"
      "CREATE TABLE Log (X INTEGER);\n"
      "CREATE TRIGGER TA AFTER INSERT ON A BEGIN INSERT INTO Log VALUES (NEW.X); INSERT INTO Log VALUES (-NEW.X); "
      "END;\n"
      "/* rows */ INSERT INTO A VALUES (1);\n"
      "INSERT INTO A VALUES ('semi;colon');\n");
  // Two inserts into A, each firing TA to add two Log rows: 2 × 2 = 4.
  EXPECT_EQ(cnn.ExecuteScalar("SELECT COUNT(*) FROM Log").AsInt(), 4);

  // The script stops at the insert into Nowhere: VALUES (2) has run and VALUES (4) never does.
  EXPECT_THROW(cnn.ExecuteScript("INSERT INTO A VALUES (2); INSERT INTO Nowhere VALUES (3); INSERT INTO A VALUES (4);"),
               EDatabaseError);
  // A holds 1, 'semi;colon' and 2, so statements that ran before the failure are kept.
  EXPECT_EQ(cnn.ExecuteScalar("SELECT COUNT(*) FROM A").AsInt(), 3);
  // A script holding only a comment runs nothing and raises no error.
  cnn.ExecuteScript("  -- nothing but a comment\n");
}

TEST_F(SQLiteConnectionTest, TransactionsDoNotNestAndCommitWithoutOneFails) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE T (A INTEGER)");
  EXPECT_FALSE(cnn.InTransaction());
  cnn.StartTransaction();
  // A second StartTransaction does not nest: the single Commit below ends the transaction.
  cnn.StartTransaction();
  cnn.Execute("INSERT INTO T VALUES (1)");
  cnn.Commit();
  EXPECT_FALSE(cnn.InTransaction());
  EXPECT_THROW(cnn.Commit(), EDatabaseError);  // nothing would be committed
  // Rollback without a transaction is accepted, unlike Commit.
  EXPECT_NO_THROW(cnn.Rollback());
}

TEST_F(SQLiteConnectionTest, ReadUncommittedAppliesToLaterTransactions) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  // The level is stored now and applied when a transaction starts.
  cnn.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadUnCommitted);
  EXPECT_EQ(cnn.TransactionIsolationLevel(), TTransactionIsolationLevel::tilReadUnCommitted);
  cnn.StartTransaction();
  EXPECT_EQ(cnn.ExecuteScalar("PRAGMA read_uncommitted").AsInt(), 1);
  cnn.Commit();
  cnn.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilRepeatableRead);
  cnn.StartTransaction();
  // Any other level turns read_uncommitted back off at the next start.
  EXPECT_EQ(cnn.ExecuteScalar("PRAGMA read_uncommitted").AsInt(), 0);
  cnn.Rollback();
}

TEST_F(SQLiteConnectionTest, SeparateConnectionReadsWhileAWriteTransactionRuns) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE T (A INTEGER)");
  cnn.StartTransaction();
  cnn.Execute("INSERT INTO T VALUES (1)");
  // A second link to the same file, which reads while this one holds an open write transaction.
  auto other = cnn.CreateSeparateConnection();
  EXPECT_EQ(other->ExecuteScalar("SELECT COUNT(*) FROM T").AsInt(), 0);  // not committed yet
  cnn.Commit();
  // After Commit the other link sees the row without reopening.
  EXPECT_EQ(other->ExecuteScalar("SELECT COUNT(*) FROM T").AsInt(), 1);
}

// ---- ad-hoc read-only queries -------------------------------------------------------------

TEST_F(SQLiteConnectionTest, ReadOnlyQueriesMayCallOnlyAllowedFunctions) {
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  cnn.Execute("CREATE TABLE T (A INTEGER, B TEXT)");
  cnn.Execute("INSERT INTO T VALUES (1, 'x'), (2, 'y')");
  struct Case {
    std::string sql;
    bool allowed;
  };
  // Aggregate, string, date and window functions and recursive CTEs pass.
  const std::vector<Case> cases = {
      {"SELECT count(*), sum(A), max(upper(B)) FROM T", true},
      {"SELECT coalesce(B, '') || substr('abc', 2) FROM T WHERE B LIKE 'x%'", true},
      {"SELECT date('now'), round(A * 1.5, 1), row_number() OVER (ORDER BY A) FROM T", true},
      {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT i FROM n", true},
      // Leaks a library address with one argument, stores a pointer with two.
      {"SELECT fts3_tokenizer('simple')", false},
      {"SELECT hex(fts3_tokenizer('simple')) FROM T", false},
      {"SELECT load_extension('/tmp/x.so')", false},
      {"SELECT LOAD_EXTENSION('/tmp/x.so')", false},
      {"SELECT sqlite_compileoption_get(0)", false},
      {"SELECT length(randomblob(1000000000))", false},
      {"SELECT printf('%.*c', 1000000000, 'x')", false},
  };
  // Every refused text fails with the same kNotReadOnlyQueryMessage, whichever function caused it.
  for (const auto& [sql, allowed] : cases) {
    SCOPED_TRACE(sql);
    if (allowed) {
      EXPECT_NO_THROW(cnn.SelectReadOnly(sql));
    } else {
      try {
        cnn.SelectReadOnly(sql);
        ADD_FAILURE() << "not refused";
      } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), kNotReadOnlyQueryMessage);
      }
    }
  }
}

TEST_F(SQLiteConnectionTest, AdHocQueriesStopAtTheTimeLimitOrWhenTheClientGoesAway) {
  // About 50 million rows: seconds of work unless it is stopped.
  const std::string heavy =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000000) SELECT count(*) FROM n";
  struct Case {
    std::chrono::milliseconds limit;
    bool clientLeaves;
    std::string message;
  };
  // In the first case the 200 ms limit stops the query; in the second the limit is 0 ms and, as
  // its message shows, the stop comes from the client flag.
  const std::vector<Case> cases = {
      {200ms, false, "The query was stopped: it ran longer than the time limit of 200 ms"},
      {0ms, true, "The query was stopped: its client disconnected"},
  };
  TDataBaseConnectionSQLite cnn(Settings("store.db"));
  // The limit is process-wide, so it is saved here and restored after the cases.
  const std::chrono::milliseconds before = AdHocQueryTimeLimit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SetAdHocQueryTimeLimit(c.limit);
    std::atomic<bool> gone{false};
    // While this scope lives, setting `gone` makes the running query stop with the disconnect
    // message.
    TCallCancellationScope call(gone);
    // Declared after `gone` and `call`, so the thread is joined at the end of each case before
    // either is destroyed.
    std::jthread client;
    if (c.clientLeaves)
      client = std::jthread([&gone] {
        std::this_thread::sleep_for(200ms);
        gone = true;
      });
    const auto started = std::chrono::steady_clock::now();
    try {
      // Only statements inside this scope get the ad-hoc time limit and the disconnect check.
      TAdHocQueryScope limited;
      cnn.SelectReadOnly(heavy);
      ADD_FAILURE() << "not stopped";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The stop must come within 3 s of the start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // Outside an ad-hoc scope statements are not limited; the connection stays usable.
    EXPECT_EQ(cnn.ExecuteScalar("SELECT 1").AsInt(), 1);
  }
  SetAdHocQueryTimeLimit(before);
}

// ---- factory ------------------------------------------------------------------------------

TEST_F(SQLiteConnectionTest, FactoryPicksTheDriverByText) {
  ConnectionSettings s = Settings("store.db");
  // The driver text is matched without regard to case.
  s.Driver = "sqlite";
  auto cnn = CreateDataBaseConnection(s);
  EXPECT_NE(dynamic_cast<TDataBaseConnectionSQLite*>(cnn.get()), nullptr);

  s.Name = "Main";
  // A deprecated driver gets its own message instead of the unknown-driver one.
  s.Driver = "Interbase";
  try {
    CreateDataBaseConnection(s);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Driver Interbase deprecated");
  }
  s.Driver = "Oracle";
  try {
    CreateDataBaseConnection(s);
    ADD_FAILURE();
  } catch (const Exception& e) {
    // An unknown driver's message names the connection and lists the built-in drivers.
    EXPECT_STREQ(e.what(),
                 "Driver \"Oracle\" not supported in connection \"Main\" (known drivers: SQLite, MySQL, MSSQL)");
  }

  // Drivers of other files register by text (the registry is process-wide).
  RegisterDriver("TESTDRIVER", [](const ConnectionSettings& settings) {
    // The registered factory builds a SQLite connection from a copy of the settings with the
    // driver text replaced.
    ConnectionSettings as_sqlite = settings;
    as_sqlite.Driver = "SQLite";
    return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionSQLite>(as_sqlite));
  });
  // Registered as TESTDRIVER and looked up as TestDriver, so registered names also match
  // regardless of case.
  s.Driver = "TestDriver";
  EXPECT_EQ(CreateDataBaseConnection(s)->Driver(), TDriverOption::drSQLite);
}

}  // namespace
}  // namespace zant
