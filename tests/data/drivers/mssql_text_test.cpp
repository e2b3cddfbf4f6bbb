// The SQL Server driver without a SQL Server: a recording link stands in for ODBC, so the
// tests see every T-SQL text the driver sends (transactions, isolation levels, limits,
// parameters, catalogue statements, scripts). The one real-driver test checks that
// FreeTDS on a closed port fails fast with a clear error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/logging.h"
#include "data/drivers/driver_factory.h"
#include "data/drivers/mssql_connection.h"
#include "data/drivers/odbc_driver_registered.h"
#include "support/capturing_logger.h"
#include "support/free_port.h"

namespace zant {
namespace {

//! What the driver sent, shared by every link a connection (and its separate connections)
//! makes.
struct Recording {
  // Every statement text in the order the executors received it, including the lock timeout each
  // new link sends first; tests compare the whole list or only its last entry.
  std::vector<std::string> statements;
  // Kept in step with statements, so params[i] holds the positional values sent with
  // statements[i], and an empty vector when none were passed.
  std::vector<std::vector<TParam>> params;  //!< per statement
  // Counts only real connects: a Connect on a link that is already connected adds nothing, so the
  // count equals the number of links opened.
  int connects = 0;
  //! Throws for the statements it picks (after recording them).
  std::function<void(const std::string&)> fail;
  // Query hands back a copy of this, so a test fills it once before the driver asks, and every
  // SELECT, catalogue listing or result set sees the same rows.
  DataSet answer;  //!< what every Query returns
  // Returned by ServerVersion; the serverless case expects the driver to answer without asking for
  // it at all.
  std::string version = "16.00.4135";
};

// An ISqlExecutor that talks to no server. Each connection's factory lambda builds one per link,
// and every one of them writes into the same shared Recording, while each keeps its own connected
// flag, so closing one link leaves another's flag alone.
class RecordingExecutor : public ISqlExecutor {
 public:
  explicit RecordingExecutor(std::shared_ptr<Recording> r) : r_(std::move(r)) {}

  // Idempotent: a second Connect while connected neither counts nor changes anything, which lets
  // tests read connects as the number of links actually made.
  void Connect() override {
    if (connected_) return;
    ++r_->connects;
    connected_ = true;
  }
  void Disconnect() override { connected_ = false; }
  bool Connected() const override { return connected_; }
  // Always reports one affected row; the tests here check only the text and values sent, never the
  // count.
  std::int64_t Execute(const std::string& sql, const std::vector<TParam>& params) override {
    Record(sql, params);
    return 1;
  }
  DataSet Query(const std::string& sql, const std::vector<TParam>& params) override {
    Record(sql, params);
    return r_->answer;
  }
  // Flags a version request on a link that was never connected, since a real ODBC link could not
  // answer one.
  std::string ServerVersion() override {
    EXPECT_TRUE(connected_) << "version asked before connecting";
    return r_->version;
  }

 private:
  // Records first and only then runs fail, so a statement made to throw still appears in
  // statements; the transaction and script tests depend on finding the failing text as the last
  // entry. A statement sent before Connect is reported as a test failure but is still recorded.
  void Record(const std::string& sql, const std::vector<TParam>& params) {
    EXPECT_TRUE(connected_) << "statement sent before connecting: " << sql;
    r_->statements.push_back(sql);
    r_->params.push_back(params);
    if (r_->fail) r_->fail(sql);
  }

  std::shared_ptr<Recording> r_;
  bool connected_ = false;
};

// Settings for a named server on port 1433; Settings("") gives the serverless case the version
// test needs, and tests change fields on the returned copy before connecting.
ConnectionSettings Settings(const std::string& server = "db1") {
  ConnectionSettings s;
  s.Name = "mssql-text";
  s.Driver = "MSSQL";
  s.Server = server;
  s.Port = 1433;
  s.Database = "store";
  s.UserName = "sa";
  s.Password = "pw";
  return s;
}

// The first text every new link sends, so each expected sequence starts with it and repeats it
// after a reconnect. T-SQL reads the value in milliseconds, so 60000 is 60 seconds.
const std::string kLockTimeout = "SET LOCK_TIMEOUT 60000";

class MSSQLTextTest : public ::testing::Test {
 protected:
  // The lambda holds its own copy of the shared pointer, so links made later, including those of
  // CreateSeparateConnection, keep recording into the Recording that was current at this call even
  // after a test replaces rec.
  std::unique_ptr<TDataBaseConnectionMSSQL> Connect(const ConnectionSettings& s = Settings()) {
    auto r = rec;
    return std::make_unique<TDataBaseConnectionMSSQL>(
        s, [r](const ConnectionSettings&) { return std::make_unique<RecordingExecutor>(r); });
  }
  // Matches the whole text exactly, so only that statement throws EDatabaseError; a later call
  // replaces the rule set earlier.
  void FailOn(const std::string& statement, const std::string& message) {
    rec->fail = [=](const std::string& sql) {
      if (sql == statement) throw EDatabaseError(message);
    };
  }
  const std::vector<std::string>& Sent() const { return rec->statements; }

  // Fresh for each test, since gtest builds a new fixture object per test.
  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
};

// ---- link and session --------------------------------------------------------------------

TEST_F(MSSQLTextTest, ConnectsAtFirstUseAndSetsTheLockTimeoutOncePerLink) {
  auto cnn = Connect();
  // Constructing must not connect: connects stays 0 until the first statement needs the link.
  EXPECT_FALSE(cnn->Connected());
  EXPECT_EQ(rec->connects, 0);

  // Execute on a closed connection opens the link itself and the Open after it changes nothing, so
  // only two texts are sent: the lock timeout and the update.
  cnn->Execute("UPDATE Item SET Qty = 0");
  cnn->Open();
  EXPECT_EQ(Sent(), (std::vector<std::string>{kLockTimeout, "UPDATE Item SET Qty = 0"}));

  cnn->Close();
  EXPECT_FALSE(cnn->Connected());
  // Reopening after Close makes a second link, which again sends the lock timeout before anything
  // else.
  cnn->Open();
  EXPECT_EQ(rec->connects, 2);
  EXPECT_EQ(Sent().back(), kLockTimeout);
}

TEST_F(MSSQLTextTest, AFailingLockTimeoutLeavesTheLinkClosed) {
  // The lock timeout belongs to opening: when it fails, Open throws and the connection must report
  // itself closed instead of half open.
  FailOn(kLockTimeout, "no session");
  auto cnn = Connect();
  EXPECT_THROW(cnn->Open(), EDatabaseError);
  EXPECT_FALSE(cnn->Connected());
}

TEST_F(MSSQLTextTest, ServerVersionIsTheServersWhenAServerIsSetElseNineOh) {
  auto named = Connect(Settings("db1"));
  EXPECT_EQ(named->ServerVersion(), "16.00.4135");

  // A new Recording for the second connection, so connects counts only what the serverless
  // connection does; without a server name it answers 9.0 and never connects.
  rec = std::make_shared<Recording>();
  auto unnamed = Connect(Settings(""));
  EXPECT_EQ(unnamed->ServerVersion(), "9.0");
  EXPECT_EQ(rec->connects, 0);
}

TEST_F(MSSQLTextTest, QuotesAreSquareBrackets) {
  auto cnn = Connect();
  EXPECT_EQ(cnn->Prefix(), "[");
  EXPECT_EQ(cnn->Sufix(), "]");
}

// ---- transactions ----------------------------------------------------------------------------

TEST_F(MSSQLTextTest, NestedStartSendsOneBeginTranAndCommitEndsIt) {
  auto cnn = Connect();
  EXPECT_FALSE(cnn->InTransaction());
  cnn->StartTransaction();
  // The second StartTransaction only nests: the expected texts hold one BEGIN TRAN, and a single
  // COMMIT ends both.
  cnn->StartTransaction();
  EXPECT_TRUE(cnn->InTransaction());
  cnn->Commit();
  EXPECT_FALSE(cnn->InTransaction());
  EXPECT_EQ(Sent(), (std::vector<std::string>{kLockTimeout, "BEGIN TRAN", "COMMIT"}));
}

TEST_F(MSSQLTextTest, RollbackWithoutATransactionSendsNothing) {
  auto cnn = Connect();
  // With nothing running, Rollback neither sends ROLLBACK nor connects; the second Rollback
  // further down also sends nothing because the first one cleared the flag.
  cnn->Rollback();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(rec->connects, 0);

  cnn->StartTransaction();
  cnn->Rollback();
  cnn->Rollback();
  EXPECT_EQ(Sent(), (std::vector<std::string>{kLockTimeout, "BEGIN TRAN", "ROLLBACK"}));
}

TEST_F(MSSQLTextTest, AFailingRollbackIsLoggedNotRaisedAndClearsTheFlag) {
  // Captures the log so the test can check that the driver writes the error with its class name as
  // prefix instead of throwing it.
  test::TLogCapture log;
  FailOn("ROLLBACK", "Transaction count mismatch");
  auto cnn = Connect();
  cnn->StartTransaction();
  EXPECT_NO_THROW(cnn->Rollback());
  EXPECT_FALSE(cnn->InTransaction());
  EXPECT_EQ(log.Lines(TLogLevel::llError),
            (std::vector<std::string>{"[TDataBaseConnectionMSSQL] Transaction count mismatch"}));
}

TEST_F(MSSQLTextTest, AFailingCommitRaisesAndStillClearsTheFlag) {
  // COMMIT fails after being recorded; the flag must still drop, so the following Rollback sends
  // nothing, which the last sent text still being COMMIT confirms.
  FailOn("COMMIT", "commit failed");
  auto cnn = Connect();
  cnn->StartTransaction();
  EXPECT_THROW(cnn->Commit(), EDatabaseError);
  EXPECT_FALSE(cnn->InTransaction());
  cnn->Rollback();  // nothing left to roll back
  EXPECT_EQ(Sent().back(), "COMMIT");
}

TEST_F(MSSQLTextTest, AFailingBeginTranLeavesNoTransaction) {
  // The flag may only be set once BEGIN TRAN succeeds; otherwise a later Commit would send COMMIT
  // with nothing open on the server.
  FailOn("BEGIN TRAN", "lock request time out period exceeded");
  auto cnn = Connect();
  EXPECT_THROW(cnn->StartTransaction(), EDatabaseError);
  EXPECT_FALSE(cnn->InTransaction());
}

TEST_F(MSSQLTextTest, ClosingTheLinkEndsTheTransactionSoTheNextStartBeginsAgain) {
  auto cnn = Connect();
  cnn->StartTransaction();
  cnn->Close();  // the server rolls back what the link had open
  EXPECT_FALSE(cnn->InTransaction());
  // The next start finds the link closed, reconnects (lock timeout again) and sends a fresh BEGIN
  // TRAN, because the flag did not outlive the Close.
  cnn->StartTransaction();
  EXPECT_EQ(Sent(), (std::vector<std::string>{kLockTimeout, "BEGIN TRAN", kLockTimeout, "BEGIN TRAN"}));
}

TEST_F(MSSQLTextTest, IsolationLevelsRunAtOnceUnderTheirServerNames) {
  // Levels without a T-SQL name of their own, tilIsolated and tilCustom, are expected to go out as
  // READ COMMITTED; each one is sent at once, connecting first, rather than saved for the next
  // transaction.
  const std::vector<std::pair<TTransactionIsolationLevel, std::string>> cases = {
      {TTransactionIsolationLevel::tilReadCommitted, "READ COMMITTED"},
      {TTransactionIsolationLevel::tilReadUnCommitted, "READ UNCOMMITTED"},
      {TTransactionIsolationLevel::tilRepeatableRead, "REPEATABLE READ"},
      {TTransactionIsolationLevel::tilIsolated, "READ COMMITTED"},
      {TTransactionIsolationLevel::tilSnapshot, "SNAPSHOT"},
      {TTransactionIsolationLevel::tilCustom, "READ COMMITTED"},
  };
  auto cnn = Connect();
  for (const auto& [level, name] : cases) {
    cnn->SetTransactionIsolationLevel(level);
    EXPECT_EQ(cnn->TransactionIsolationLevel(), level);
    EXPECT_EQ(Sent().back(), "SET TRANSACTION ISOLATION LEVEL " + name);
  }
  EXPECT_EQ(Sent().front(), kLockTimeout);  // connected first
}

// ---- statements ----------------------------------------------------------------------------

TEST_F(MSSQLTextTest, RowLimitsBecomeTopOnTheFirstUpdateOrDelete) {
  // Leading blanks go, the first keyword is lower-cased and top(n) follows it: "  DELETE FROM Sync
  // ..." with a limit of 5 becomes "delete top(5) FROM Sync ...", and the rest of the text stays
  // as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"update Item set Qty = 0 where Qty < 0", "update top(5) Item set Qty = 0 where Qty < 0"},
      {"  DELETE FROM Sync WHERE Status = 'P'", "delete top(5) FROM Sync WHERE Status = 'P'"},
      {"delete from Sync", "delete top(5) from Sync"},
  };
  auto cnn = Connect();
  for (const auto& [statement, sent] : cases) {
    cnn->Execute(statement, TRowLimit(5));
    EXPECT_EQ(Sent().back(), sent);
  }
}

// Markers match parameter names without regard to case (:code takes Code), and each occurrence
// gets its own positional value in text order, so :Qty, :Code and :code send 7, "A-1", "A-1"; a
// marker inside a quoted literal stays as text.
TEST_F(MSSQLTextTest, NamedMarkersAreSentAsPositionalValues) {
  auto cnn = Connect();
  TParams params;
  params.Add(TParam{"Code", FieldKind::String, 20, Variant("A-1")});
  params.Add(TParam{"Qty", FieldKind::Integer, 0, Variant(7)});
  cnn->Execute("UPDATE Item SET Qty = :Qty WHERE Code = :Code OR Alt = :code AND Note = ':Qty'", &params);

  EXPECT_EQ(Sent().back(), "UPDATE Item SET Qty = ? WHERE Code = ? OR Alt = ? AND Note = ':Qty'");
  const std::vector<TParam>& sent = rec->params.back();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Value, Variant(7));
  EXPECT_EQ(sent[1].Value, Variant("A-1"));
  EXPECT_EQ(sent[2].Value, Variant("A-1"));
  EXPECT_EQ(sent[1].DataType, FieldKind::String);
}

// :B has no parameter, yet its ? still gets a slot with an empty value, so the number of values
// sent equals the number of markers.
TEST_F(MSSQLTextTest, AMarkerWithoutAValueIsSentAsNull) {
  auto cnn = Connect();
  TParams params;
  params.Add(TParam{"A", FieldKind::Integer, 0, Variant(1)});
  cnn->Execute("UPDATE T SET X = :A, Y = :B", &params);
  ASSERT_EQ(rec->params.back().size(), 2u);
  EXPECT_TRUE(rec->params.back()[1].Value.IsEmpty());
}

// Both calls must throw before sending anything; the loop accepts only the lock timeout, so no
// part of either text reached the link.
TEST_F(MSSQLTextTest, ATextOfSeveralStatementsIsRefusedBeforeAnythingRuns) {
  auto cnn = Connect();
  EXPECT_THROW(cnn->Execute("UPDATE Item SET Qty = 0 WHERE Code = 'x'; DROP TABLE Item"), EDatabaseError);
  EXPECT_THROW(cnn->Select("SELECT * FROM Item; DELETE FROM Item"), EDatabaseError);
  for (const auto& s : Sent()) EXPECT_EQ(s, kLockTimeout);
}

TEST_F(MSSQLTextTest, SingleStatementCheck) {
  // Semicolons and comments after the last statement are allowed; semicolons inside quotes,
  // brackets (with ]] as an escaped bracket), nested block comments or line comments do not count;
  // procedure and trigger bodies are one statement; a second statement after any of these, even
  // after a view, is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SELECT 1", true},
      {"SELECT 1;", true},
      {"SELECT 1; -- done\r\n", true},
      {"SELECT 1; /* done */ ;", true},
      {"SELECT 'a;b' AS [c;d], \"e;f\" FROM t", true},
      {"SELECT 'it''s; fine'", true},
      {"SELECT [a]];b] FROM t", true},
      {"SELECT 1 /* outer /* inner */ still; comment */", true},
      {"SELECT 1 -- ; DROP TABLE t", true},
      {"CREATE PROCEDURE p AS BEGIN SELECT 1; SELECT 2; END", true},
      {"create or alter trigger tr on t after insert as begin update t set x = 1; end;", true},
      {"SELECT 1; DROP TABLE t", false},
      {"SELECT 'it''s'; DELETE FROM t", false},
      {"SELECT 1 /* a */; /* b */ SELECT 2", false},
      {"SELECT [x]; SELECT 2", false},
      {"CREATE VIEW v AS SELECT 1; DROP TABLE t", false},
  };
  for (const auto& [sql, single] : cases) EXPECT_EQ(IsSingleTSqlStatement(sql), single) << sql;
}

TEST_F(MSSQLTextTest, RequiredFieldsOffClearsTheResultsRequiredFlags) {
  FieldDef code;
  code.Name = "Code";
  code.Kind = FieldKind::String;
  code.Size = 20;
  code.Required = true;
  // The answer's only column is Required; the first read keeps that, and after RequiredFields is
  // set false the same result comes back with the flag cleared and its row untouched.
  rec->answer = DataSet({code});
  rec->answer.AppendRow({Variant("A")});

  auto cnn = Connect();
  EXPECT_TRUE(cnn->SelectDataSet("SELECT Code FROM Item").Fields()[0].Required);
  cnn->RequiredFields = false;
  const DataSet relaxed = cnn->SelectDataSet("SELECT Code FROM Item");
  EXPECT_FALSE(relaxed.Fields()[0].Required);
  ASSERT_EQ(relaxed.RowCount(), 1u);
  EXPECT_EQ(relaxed.Row(0)[0], Variant("A"));
}

// ---- scripts -----------------------------------------------------------------------------

TEST_F(MSSQLTextTest, ScriptsSplitAtBatchSeparatorsAndSemicolons) {
  // GO splits only on a line of its own, in any case and with spaces around it, never inside
  // quotes, comments or a longer word such as GOTO_TABLE_FIX; semicolons split except inside
  // BEGIN...END blocks, CASE expressions and a trigger body, which runs to the next GO; empty and
  // comment-only pieces are dropped.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"CREATE TABLE a (x INT);\r\nINSERT INTO a VALUES (1);\r\n",
       {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"}},
      {"CREATE TABLE a (x INT)\r\nGO\r\nINSERT INTO a VALUES (1)\r\n  go  \r\n",
       {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"}},
      {"INSERT INTO a VALUES ('x;\nGO\ny');", {"INSERT INTO a VALUES ('x;\nGO\ny')"}},
      {"/* header;\nGO\n*/ SELECT 1; -- tail;\n", {"/* header;\nGO\n*/ SELECT 1"}},
      {"BEGIN TRAN; UPDATE a SET x = 1; COMMIT;", {"BEGIN TRAN", "UPDATE a SET x = 1", "COMMIT"}},
      {"IF 1 = 1 BEGIN UPDATE a SET x = 1; DELETE FROM a; END; SELECT 2",
       {"IF 1 = 1 BEGIN UPDATE a SET x = 1; DELETE FROM a; END", "SELECT 2"}},
      {"SELECT CASE WHEN x = 1 THEN 'a;' ELSE 'b' END FROM a; SELECT 3",
       {"SELECT CASE WHEN x = 1 THEN 'a;' ELSE 'b' END FROM a", "SELECT 3"}},
      {"DROP TRIGGER tr;\nGO\nCREATE TRIGGER tr ON a AFTER INSERT AS\nUPDATE a SET x = 1;\nUPDATE a SET x = 2;\nGO\n"
       "SELECT 4;",
       {"DROP TRIGGER tr", "CREATE TRIGGER tr ON a AFTER INSERT AS\nUPDATE a SET x = 1;\nUPDATE a SET x = 2;",
        "SELECT 4"}},
      {"GOTO_TABLE_FIX;\nGOOD;", {"GOTO_TABLE_FIX", "GOOD"}},
      {";;\n-- only comments\nGO\n", {}},
  };
  for (const auto& [script, statements] : cases) EXPECT_EQ(SplitTSqlScript(script), statements) << script;
}

TEST_F(MSSQLTextTest, ExecuteScriptRunsInOrderAndStopsAtTheFirstFailure) {
  FailOn("INSERT INTO a VALUES (2)", "duplicate key");
  auto cnn = Connect();
  EXPECT_THROW(
      cnn->ExecuteScript("INSERT INTO a VALUES (1);\nGO\nINSERT INTO a VALUES (2);\nINSERT INTO a VALUES (3);"),
      EDatabaseError);
  // The third insert is never sent: execution stops at the throw, and the GO and semicolon
  // boundaries had cut the script into three single statements.
  EXPECT_EQ(Sent(), (std::vector<std::string>{kLockTimeout, "INSERT INTO a VALUES (1)", "INSERT INTO a VALUES (2)"}));
}

// ---- catalogue -----------------------------------------------------------------------------

TEST_F(MSSQLTextTest, ColumnsStatementIsTheInformationSchemaQueryForTheUpperCaseName) {
  // The table name is upper-cased, SaleDocument becoming SALEDOCUMENT in the WHERE clause; the
  // text must match exactly, line breaks, tabs and spacing included.
  const std::string expected =
      "SELECT\r\n"
      "\t C.COLUMN_NAME AS Field,\r\n"
      "\t C.COLUMN_DEFAULT as [Default],\r\n"
      "CASE\r\n"
      "  WHEN T.CONSTRAINT_NAME IS NOT NULL\r\n"
      "  THEN 'PRI' \r\n"
      "  ELSE NULL\r\n"
      "END AS [Key],\r\n"
      "CASE\r\n"
      "  WHEN EXISTS(SELECT 1 FROM sys.identity_columns  where object_id=OBJECT_ID(C.TABLE_NAME) AND "
      "name=C.COLUMN_NAME)\r\n"
      "  THEN 'auto_increment' \r\n"
      "  ELSE '' \r\n"
      "END AS Extra\r\n"
      "FROM INFORMATION_SCHEMA.COLUMNS C\r\n"
      "LEFT JOIN (\r\n"
      "\t SELECT TC.TABLE_SCHEMA, TC.TABLE_NAME, TC.CONSTRAINT_NAME, CCU.COLUMN_NAME\r\n"
      "\t FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC\r\n"
      "\t INNER JOIN INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU ON\r\n"
      "\t   CCU.TABLE_SCHEMA = TC.TABLE_SCHEMA AND\r\n"
      "\t   CCU.TABLE_NAME = TC.TABLE_NAME AND\r\n"
      "\t   CCU.CONSTRAINT_NAME = TC.CONSTRAINT_NAME AND\r\n"
      "\t\t TC.CONSTRAINT_TYPE = 'PRIMARY KEY')\r\n"
      "AS T ON\r\n"
      "\t T.TABLE_SCHEMA = C.TABLE_SCHEMA AND\r\n"
      "\t T.TABLE_NAME = C.TABLE_NAME AND\r\n"
      "\t T.COLUMN_NAME = C.COLUMN_NAME\r\n"
      "WHERE C.TABLE_NAME = 'SALEDOCUMENT'";
  EXPECT_EQ(Connect()->GetSQLStatementFromColumns("SaleDocument"), expected);
}

TEST_F(MSSQLTextTest, IndexAndTriggerChecksNameTheTableAndTheObject) {
  auto cnn = Connect();
  // Unlike the columns statement, these put the table and object names into their literals as
  // given, without upper-casing.
  EXPECT_EQ(cnn->GetSQLStatementCheckIndex("Sale", "IX_Sale_UUID"),
            "select 1\r\n"
            "from sys.indexes i\r\n"
            "inner join sys.objects o on o.object_id = i.object_id\r\n"
            "where o.type in ('U')\r\n"
            "and o.name = 'Sale' \r\n"
            "and i.name = 'IX_Sale_UUID' ");
  EXPECT_EQ(cnn->GetSQLStatementCheckTrigger("Sale", "TR_Sale"),
            "SELECT\r\n"
            "  1\r\n"
            "FROM sys.triggers t\r\n"
            "LEFT JOIN sys.all_objects o ON t.parent_id = o.object_id\r\n"
            "WHERE o.name='Sale'\r\n"
            "AND t.name='TR_Sale'");
}

TEST_F(MSSQLTextTest, IndexSchemaStatementListsIndexColumnsUnderTheSharedNames) {
  EXPECT_EQ(Connect()->GetSQLStatementIndexSchema("Sale"),
            "select\r\n"
            "  tab.[name]              as [Table],\r\n"
            "  Abs(idx.[is_unique]-1)  as [Non_unique],\r\n"
            "  idx.[name]              as [Key_name],\r\n"
            "  idxc.[index_column_id]  as [Seq_in_index],\r\n"
            "  allc.[name]             as [Column_name],\r\n"
            "  case when idxc.[is_descending_key] = 1 then Null\r\n"
            "  else 'A' end            as [Collation],\r\n"
            "  idx.[is_primary_key]\r\n"
            "from sys.[tables] as tab\r\n"
            "inner join sys.[indexes]       idx  on idx.[object_id]  = tab.[object_id]\r\n"
            "inner join sys.[index_columns] idxc on idxc.[object_id] = idx.[object_id] and  idxc.[index_id] = "
            "idx.[index_id]\r\n"
            "inner join sys.[all_columns]   allc on allc.[object_id] = tab.[object_id] and allc.[column_id] = "
            "idxc.[column_id]\r\n"
            "where tab.[name] = 'Sale'\r\n"
            "and idx.[is_disabled] = 0\r\n"
            "order by tab.[name], idx.[index_id], idxc.[index_column_id]");
}

TEST_F(MSSQLTextTest, NamesCannotEndTheirLiterals) {
  auto cnn = Connect();
  // A quote inside the name is doubled, so the added text stays inside the literal; the columns
  // statement upper-cases first, giving 'X'' OR 1=1 --'.
  const std::string name = "x' OR 1=1 --";
  EXPECT_NE(cnn->GetSQLStatementFromColumns(name).find("WHERE C.TABLE_NAME = 'X'' OR 1=1 --'"), std::string::npos);
  EXPECT_NE(cnn->GetSQLStatementCheckIndex(name, name).find("and i.name = 'x'' OR 1=1 --' "), std::string::npos);
  EXPECT_NE(cnn->GetSQLStatementCheckTrigger(name, "t").find("WHERE o.name='x'' OR 1=1 --'"), std::string::npos);
  EXPECT_NE(cnn->GetSQLStatementIndexSchema(name).find("where tab.[name] = 'x'' OR 1=1 --'"), std::string::npos);
}

TEST_F(MSSQLTextTest, DatabaseAndTableNamesComeFromTheCatalogueViews) {
  FieldDef name;
  name.Name = "name";
  // Both listings read the first column of the shared answer, so the same two rows serve either
  // query and only the sent text tells them apart.
  rec->answer = DataSet({name});
  rec->answer.AppendRow({Variant("Item")});
  rec->answer.AppendRow({Variant("Sale")});
  auto cnn = Connect();

  EXPECT_EQ(cnn->GetTableNames(), (std::vector<std::string>{"Item", "Sale"}));
  EXPECT_EQ(Sent().back(), "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY TABLE_NAME");
  cnn->GetDatabaseNames();
  EXPECT_EQ(Sent().back(), "SELECT name FROM sys.databases ORDER BY name");
}

// ---- settings and registration ---------------------------------------------------------------

TEST_F(MSSQLTextTest, ConnectionStrings) {
  ConnectionSettings s = Settings();
  // FreeTDS is the default ODBC driver and alone gets TDS_Version and ClientCharset; port 0 leaves
  // PORT out; a password holding ; or } is wrapped in braces with each } doubled, so p;w} becomes
  // {p;w}}}.
  EXPECT_EQ(MSSQLConnectionString(s),
            "DRIVER={FreeTDS};SERVER=db1;PORT=1433;DATABASE=store;UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-8");

  s.OdbcDriver = "ODBC Driver 18 for SQL Server";
  s.Port = 0;
  s.Password = "p;w}";
  EXPECT_EQ(MSSQLConnectionString(s),
            "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;DATABASE=store;UID=sa;PWD={p;w}}}");

  s.OdbcDriver = "";
  EXPECT_NE(MSSQLConnectionString(s).find("DRIVER={FreeTDS};"), std::string::npos);
}

TEST_F(MSSQLTextTest, TheFactoryMakesSqlServerConnectionsClosed) {
  ConnectionSettings s = Settings();
  // The driver name is matched without regard to case; the factory must return the SQL Server
  // class, not yet connected.
  s.Driver = "mssql";
  std::unique_ptr<TDataBaseConnection> cnn = CreateDataBaseConnection(s);
  ASSERT_NE(dynamic_cast<TDataBaseConnectionMSSQL*>(cnn.get()), nullptr);
  EXPECT_EQ(cnn->Driver(), TDriverOption::drMSSQL);
  EXPECT_FALSE(cnn->Connected());
}

TEST_F(MSSQLTextTest, SeparateConnectionsUseTheirOwnLink) {
  auto cnn = Connect();
  cnn->Open();
  // The separate connection starts closed and opens a link of its own at first use, so connects
  // reaches 2 while the first link stays open.
  std::unique_ptr<TDataBaseConnection> other = cnn->CreateSeparateConnection();
  EXPECT_FALSE(other->Connected());
  other->Execute("SELECT 1");
  EXPECT_EQ(rec->connects, 2);
}

// ---- the real FreeTDS driver --------------------------------------------------------------------

TEST(MSSQLFreeTdsTest, AClosedPortFailsWithTheDriversConnectionError) {
  // This test uses the real ODBC path, so it only runs where the FreeTDS driver is registered.
  if (!test::OdbcDriverRegistered("FreeTDS"))
    GTEST_SKIP() << "the FreeTDS ODBC driver is not registered (odbcinst -q -d)";
  ConnectionSettings s = Settings("127.0.0.1");
  // A free loopback port where nothing listens, so the connect fails at once instead of waiting.
  s.Port = test::FreeLoopbackPort();
  s.Password = "closed-port-secret";
  TDataBaseConnectionMSSQL cnn(s);
  try {
    cnn.Open();
    FAIL() << "connected to a closed port";
  } catch (const EOdbcError& e) {
    // 08S01 (communication link failure) and 08001 (unable to connect) are both accepted; the
    // message must name the failure and must not carry the password.
    const std::string state = e.SqlState();
    EXPECT_TRUE(state == "08S01" || state == "08001") << e.what();
    EXPECT_NE(std::string(e.what()).find("Unable to connect"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("closed-port-secret"), std::string::npos);
  }
  EXPECT_FALSE(cnn.Connected());
  EXPECT_THROW(cnn.Execute("SELECT 1"), EDatabaseError);  // each use tries again and fails the same way
}

}  // namespace
}  // namespace zant
