/*
 * Provides the parameterised fixture DbSuite and its helpers. Each run gets a fresh connection
 * from the DbTarget, with [DbCore] and [Sync] recreated and the captured log emptied before the
 * test body starts. CapturingLogger is the fixture member log, and it is declared before cnn. It
 * is therefore constructed first and destroyed after the connection, so every entry the connection
 * logs during a test lands in it. Field and Param build field and parameter definitions in one
 * call. Q quotes a name the way the connection does, so the expected statement texts hold for
 * every driver.
 */
#pragma once
// The connection-core suite, run against every driver: generated INSERT/UPDATE/DELETE texts
// and their effect, parameters and literal values, transactions, logging of failed
// statements, the column cache, AddToSync and the data type map.
//
// Include this header in exactly one file of a test executable and instantiate it with a
// target that yields fresh connections:
//
//   INSTANTIATE_TEST_SUITE_P(SQLite, DbSuite, ::testing::Values(DbTarget{...}),
//                            [](const auto& info) { return info.param.Name; });
//
// Each connection must have a connection name of its own (the column cache is per name).
// The suite drops and creates its tables [DbCore] and [Sync] itself.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/packet_codec.h"
#include "common/params.h"
#include "data/database_connection.h"
#include "data/prepared_statement.h"
#include "data/transaction_guard.h"
#include "support/failing_logger.h"

namespace zant::test {

// Describes one database to run the suite against; Connect is called once per test in SetUp, so
// each test gets its own connection.
struct DbTarget {
  std::string Name;  //!< instantiation label
  //! A fresh, closed connection with a connection name no other connection used.
  std::function<std::unique_ptr<TDataBaseConnection>()> Connect;
  //! Column type that keeps milliseconds.
  std::string DateTimeType = "DATETIME";
  //! Non-empty: the reason the target is not available (the tests are skipped).
  std::function<std::string()> SkipReason;
};

// googletest calls PrintTo to show a parameter in test names and failure messages; printing only
// Name avoids dumping the std::function members.
inline void PrintTo(const DbTarget& target, std::ostream* os) {
  *os << target.Name;
}

//! A log sink that keeps every entry; installed as the process logger for its lifetime.
class CapturingLogger : public ILogger {
 public:
  // One captured call: the level and kind are kept for every overload, but a dataset's content is
  // not.
  struct Entry {
    TLogLevel Level;
    std::string Kind;  //!< "text", "params" or "dataset"
    std::string Text;  //!< the text, or the parameter names joined by ","
  };

  // The constructor installs this object as the process logger, and the destructor sets the
  // process logger to null rather than restoring any earlier one.
  CapturingLogger() { SetProcessLogger(this); }
  ~CapturingLogger() override { SetProcessLogger(nullptr); }

  void Log(const std::string& text, TLogLevel level) override { Add({level, "text", text}); }
  // Only the parameter names are kept, joined without a leading comma, e.g. UUID,Line for a
  // two-parameter statement.
  void Log(const TParams& params, TLogLevel level) override {
    std::string names;
    for (const auto& p : params) names += (names.empty() ? "" : ",") + p.Name;
    Add({level, "params", names});
  }
  void Log(const DataSet&, TLogLevel level) override { Add({level, "dataset", ""}); }

  // Returns copies taken under the lock, so callers can iterate while other threads keep logging.
  std::vector<Entry> At(TLogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const auto& e : entries_)
      if (e.Level == level) out.push_back(e);
    return out;
  }
  // Keeps only the text entries of a level. The lock is taken inside At, so this method does not
  // lock again.
  std::vector<std::string> Texts(TLogLevel level) const {
    std::vector<std::string> out;
    for (const auto& e : At(level))
      if (e.Kind == "text") out.push_back(e.Text);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  void Add(Entry e) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(e));
  }
  // The mutex is mutable so the const readers At and Texts can lock it.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Size defaults to 0 for kinds that have no length.
inline FieldDef Field(std::string name, FieldKind kind, int size = 0) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  f.Size = size;
  return f;
}

// Takes the value before the size so the size can default, while TParam itself is built in the
// order name, kind, size, value.
inline TParam Param(std::string name, FieldKind kind, Variant value, int size = 0) {
  return TParam{std::move(name), kind, size, std::move(value)};
}

class DbSuite : public ::testing::TestWithParam<DbTarget> {
 protected:
  void SetUp() override {
    // SkipReason is optional and called only when set; an empty reason lets the test run, and
    // GTEST_SKIP leaves SetUp so the body is skipped.
    if (GetParam().SkipReason) {
      const std::string why = GetParam().SkipReason();
      if (!why.empty()) GTEST_SKIP() << why;
    }
    cnn = GetParam().Connect();
    cnn->ParseQueryBeforeRun = true;
    // Both tables are dropped first, so a leftover from an earlier test or run on the same
    // database cannot make the CREATE fail.
    cnn->Execute("DROP TABLE IF EXISTS [DbCore]");
    cnn->Execute("DROP TABLE IF EXISTS [Sync]");
    // The composite key (UUID, Line) is what generated UPDATE and DELETE statements use as their
    // condition. Name is VARCHAR(10) to match the size-10 parameters used for cutting text.
    cnn->Execute(
        "CREATE TABLE [DbCore] ([UUID] VARCHAR(36) NOT NULL, [Line] INTEGER NOT NULL, "
        "[Name] VARCHAR(10) NULL, [Notes] TEXT NULL, [Amount] NUMERIC(18,4) NULL, [Stamp] " +
        GetParam().DateTimeType + " NULL, PRIMARY KEY ([UUID], [Line]))");
    cnn->Execute("CREATE TABLE [Sync] ([UUID] VARCHAR(36) NOT NULL, [LastUpdate] " + GetParam().DateTimeType +
                 " NULL, [TableName] VARCHAR(50) NULL, [Deleted] CHAR(1) NULL)");
    // Clearing the log here keeps the setup statements out of what the tests inspect.
    log.Clear();
  }

  // Wraps a name in the connection's Prefix and Sufix, e.g. Line becomes [Line] when those are [
  // and ].
  std::string Q(const std::string& name) const { return cnn->Prefix() + name + cnn->Sufix(); }

  // A fixed moment with 123 milliseconds, so tests can see whether milliseconds survive a round
  // trip.
  static TDateTime Stamp() { return EncodeDateTime({2024, 2, 29, 13, 45, 30, 123}); }

  //! A full [DbCore] record.
  static TParams Record(const std::string& uuid, int line, const std::string& name) {
    // The memo holds CR LF and single quotes to test literal escaping, and 12.5 is exact in binary
    // so it compares equal after storage.
    TParams p;
    p.Add(Param("UUID", FieldKind::String, uuid, 36));
    p.Add(Param("Line", FieldKind::Integer, line));
    p.Add(Param("Name", FieldKind::String, name, 10));
    p.Add(Param("Notes", FieldKind::Memo, "multi\r\nline 'memo'"));
    p.Add(Param("Amount", FieldKind::Float, 12.5));
    p.Add(Param("Stamp", FieldKind::DateTime, Variant::FromDateTime(Stamp())));
    return p;
  }

  //! The [DbCore] row of a key, as the database holds it (an empty dataset when missing).
  DataSet Row(const std::string& uuid, int line) {
    // The {0} and {1} placeholders take uuid and line by position from the value list.
    return cnn->SelectDataSet("SELECT * FROM [DbCore] WHERE [UUID] = {0:s} AND [Line] = {1}", {uuid, line});
  }
  std::int64_t RowCount() { return cnn->ExecuteScalar("SELECT COUNT(*) FROM [DbCore]").AsInt64(); }

  // Declared before cnn on purpose: it is built first and destroyed last, so it outlives the
  // connection.
  CapturingLogger log;
  std::unique_ptr<TDataBaseConnection> cnn;
};

// ---- generated statements ------------------------------------------------------------------

TEST_P(DbSuite, InsertWritesEveryColumnWithParametersOrLiterals) {
  // Each pass runs the same checks twice: once with markers bound to parameters, and once with
  // NoUseParamsForExecute rendering values as literals in the text.
  for (bool literals : {false, true}) {
    SCOPED_TRACE(literals ? "literal values" : "parameters");
    cnn->NoUseParamsForExecute = literals;
    const std::string uuid = literals ? "lit-1" : "par-1";
    const TParams record = Record(uuid, 1, "O'Brien");
    // In literal form, quotes are doubled, the CR LF stays inside the quoted memo, and the
    // timestamp keeps its milliseconds. The columns follow the table's own order.
    const std::string expectedValues =
        literals ? "'" + uuid + "', 1, 'O''Brien', 'multi\r\nline ''memo''', 12.5, '2024-02-29 13:45:30.123'"
                 : ":UUID, :Line, :Name, :Notes, :Amount, :Stamp";
    EXPECT_EQ(cnn->GetSqlInsertSatatement("DbCore", record, false),
              "INSERT INTO " + Q("DbCore") + "(" + Q("UUID") + ", " + Q("Line") + ", " + Q("Name") + ", " + Q("Notes") +
                  ", " + Q("Amount") + ", " + Q("Stamp") + ") VALUES(" + expectedValues + ")");

    cnn->Insert("DbCore", record);
    DataSet row = Row(uuid, 1);
    ASSERT_EQ(row.RecordCount(), 1u);
    EXPECT_EQ(row.Value("Name").AsString(), "O'Brien");
    EXPECT_EQ(row.Value("Notes").AsString(), "multi\r\nline 'memo'");
    EXPECT_DOUBLE_EQ(row.Value("Amount").AsDouble(), 12.5);
    // The tolerance is half a millisecond expressed in days (0.5 / 86400000).
    EXPECT_NEAR(row.Value("Stamp").AsDateTime(), Stamp(), 0.5 / 86400000.0);
  }
}

TEST_P(DbSuite, InsertWithExcludeNullsLeavesNullColumnsOut) {
  TParams record = Record("u", 1, "x");
  record.FindParam("Notes")->Value = Variant::Null();
  record.FindParam("Amount")->Value = Variant();  // unassigned counts as null
  // With excludeNulls true, both the null and the unassigned value are dropped, while the non-null
  // Stamp stays.
  const std::string sql = cnn->GetSqlInsertSatatement("DbCore", record, true);
  EXPECT_EQ(sql.find(Q("Notes")), std::string::npos) << sql;
  EXPECT_EQ(sql.find(Q("Amount")), std::string::npos) << sql;
  EXPECT_NE(sql.find(Q("Stamp")), std::string::npos) << sql;
}

TEST_P(DbSuite, InsertSkipsColumnsWithoutParameterAndParametersWithoutColumn) {
  TParams p;
  p.Add(Param("uuid", FieldKind::String, "u", 36));  // letter case of the name ignored
  p.Add(Param("LINE", FieldKind::Integer, 7));
  p.Add(Param("NotAColumn", FieldKind::Integer, 1));
  // Column names come from the table's spelling, UUID and Line, and so do the markers (:UUID, not
  // :uuid). NotAColumn is dropped because the table has no such column.
  EXPECT_EQ(cnn->GetSqlInsertSatatement("DbCore", p, false),
            "INSERT INTO " + Q("DbCore") + "(" + Q("UUID") + ", " + Q("Line") + ") VALUES(:UUID, :Line)");
  cnn->Insert("DbCore", p);
  EXPECT_EQ(Row("u", 7).RecordCount(), 1u);
}

TEST_P(DbSuite, UpdateSetsNonKeyColumnsWhereTheKeyMatches) {
  cnn->Insert("DbCore", Record("u", 1, "first"));
  cnn->Insert("DbCore", Record("u", 2, "second"));
  for (bool literals : {false, true}) {
    SCOPED_TRACE(literals ? "literal values" : "parameters");
    cnn->NoUseParamsForExecute = literals;
    TParams p;
    p.Add(Param("UUID", FieldKind::String, "u", 36));
    p.Add(Param("Line", FieldKind::Integer, 1));
    p.Add(Param("Name", FieldKind::String, literals ? "lit" : "par", 10));
    // Only the non-key column goes into SET. The key columns form the WHERE, joined by AND, and
    // the text ends with a space.
    const std::string expected = literals ? "UPDATE " + Q("DbCore") + " SET " + Q("Name") + " = 'lit' WHERE " +
                                                Q("UUID") + " = 'u' AND " + Q("Line") + " = 1 "
                                          : "UPDATE " + Q("DbCore") + " SET " + Q("Name") + " = :Name WHERE " +
                                                Q("UUID") + " = :UUID AND " + Q("Line") + " = :Line ";
    EXPECT_EQ(cnn->GetSqlUpdateSatatement("DbCore", p, false), expected);
    cnn->Update("DbCore", p);
    EXPECT_EQ(Row("u", 1).Value("Name").AsString(), literals ? "lit" : "par");
    EXPECT_EQ(Row("u", 2).Value("Name").AsString(), "second");
  }
}

TEST_P(DbSuite, UpdateWithOnlyKeyColumnsRunsNothing) {
  cnn->Insert("DbCore", Record("u", 1, "first"));
  TParams keys;
  keys.Add(Param("UUID", FieldKind::String, "u", 36));
  keys.Add(Param("Line", FieldKind::Integer, 1));
  // With no non-key column to assign, the generator returns empty text.
  EXPECT_EQ(cnn->GetSqlUpdateSatatement("DbCore", keys, false), "");
  cnn->SQLDebug = true;
  log.Clear();
  // Update with an empty statement must send nothing, so no debug text may contain UPDATE.
  cnn->Update("DbCore", keys);
  for (const auto& text : log.Texts(TLogLevel::llDebug)) EXPECT_EQ(text.find("UPDATE"), std::string::npos) << text;

  // With excludeNulls, null non-key values do not count as assignments either.
  keys.Add(Param("Name", FieldKind::String, Variant::Null(), 10));
  EXPECT_EQ(cnn->GetSqlUpdateSatatement("DbCore", keys, true), "");
}

TEST_P(DbSuite, UpdateWithExcludeNullsKeepsNullColumnsButStillUsesNullKeys) {
  cnn->Insert("DbCore", Record("u", 1, "first"));
  // Literal mode makes the rendered Null visible in the statement text checked below.
  cnn->NoUseParamsForExecute = true;
  TParams p;
  p.Add(Param("UUID", FieldKind::String, "u", 36));
  p.Add(Param("Line", FieldKind::Integer, 1));
  p.Add(Param("Name", FieldKind::String, Variant::Null(), 10));
  p.Add(Param("Amount", FieldKind::Float, 99.25));
  // With excludeNulls, the null Name is left out of SET, so the stored name stays "first" while
  // Amount changes.
  cnn->Update("DbCore", p, true);
  DataSet row = Row("u", 1);
  EXPECT_EQ(row.Value("Name").AsString(), "first");
  EXPECT_DOUBLE_EQ(row.Value("Amount").AsDouble(), 99.25);

  // A null key column stays in the condition (and so matches no row).
  p.FindParam("Line")->Value = Variant::Null();
  const std::string sql = cnn->GetSqlUpdateSatatement("DbCore", p, true);
  EXPECT_NE(sql.find(Q("Line") + " = Null "), std::string::npos) << sql;
  // Amount is changed so that a row matched by the Null key condition would show it; it keeps
  // 99.25.
  p.FindParam("Amount")->Value = 1.0;
  cnn->Update("DbCore", p, true);
  EXPECT_DOUBLE_EQ(Row("u", 1).Value("Amount").AsDouble(), 99.25);
}

TEST_P(DbSuite, DeleteRemovesOnlyTheRecordOfTheKey) {
  for (bool literals : {false, true}) {
    SCOPED_TRACE(literals ? "literal values" : "parameters");
    cnn->NoUseParamsForExecute = literals;
    // The UUID with a quote tests escaping in the generated condition of both forms.
    cnn->Insert("DbCore", Record("O'Brien", 1, "a"));
    cnn->Insert("DbCore", Record("O'Brien", 2, "b"));
    TParams key;
    key.Add(Param("UUID", FieldKind::String, "O'Brien", 36));
    key.Add(Param("Line", FieldKind::Integer, 1));
    key.Add(Param("Name", FieldKind::String, "ignored", 10));  // not a key: not in the condition
    // Debug logging is switched on only around Delete, so the first debug text is the DELETE
    // statement itself. Its condition uses lower-case and, unlike the AND of UPDATE.
    cnn->SQLDebug = true;
    log.Clear();
    cnn->Delete("DbCore", key);
    cnn->SQLDebug = false;
    const std::string expected = "DELETE FROM " + Q("DbCore") + " WHERE " + Q("UUID") + " = " +
                                 (literals ? "'O''Brien'" : ":UUID") + " and " + Q("Line") + " = " +
                                 (literals ? "1" : ":Line") + " ";
    const auto texts = log.Texts(TLogLevel::llDebug);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), expected);
    EXPECT_EQ(Row("O'Brien", 1).RecordCount(), 0u);
    EXPECT_EQ(Row("O'Brien", 2).RecordCount(), 1u);
    // The table is emptied so the next pass can insert the same keys again without a key clash.
    cnn->Execute("DELETE FROM [DbCore]");
  }
}

TEST_P(DbSuite, DeleteWithoutKeyParametersIsRejectedAndDeletesNothing) {
  cnn->Insert("DbCore", Record("u", 1, "a"));
  TParams p;
  p.Add(Param("Name", FieldKind::String, "a", 10));
  // The statement is refused before anything runs, so the row count stays 1.
  EXPECT_THROW(cnn->Delete("DbCore", p), EDatabaseError);
  EXPECT_EQ(RowCount(), 1);
}

TEST_P(DbSuite, LiteralTextIsCutToTheParameterSizeInCharacters) {
  cnn->NoUseParamsForExecute = true;
  TParams record = Record("u", 1, "");
  record.FindParam("Name")->Value = "ÁÉÍÓÚÑáéíóúñ";          // 12 characters, 24 bytes
  record.FindParam("Notes")->Value = std::string(300, 'n');  // memo: never cut
  cnn->Insert("DbCore", record);
  DataSet row = Row("u", 1);
  // The cut counts characters, not bytes. Size 10 keeps 10 of the 12 two-byte characters, whereas
  // a cut after 10 bytes would give only ÁÉÍÓÚ.
  EXPECT_EQ(row.Value("Name").AsString(), "ÁÉÍÓÚÑáéíó");
  EXPECT_EQ(row.Value("Notes").AsString().size(), 300u);
}

TEST_P(DbSuite, SaveInsertsInsertedRecordsAndUpdatesOthers) {
  DataSet ds(
      {Field("UUID", FieldKind::String, 36), Field("Line", FieldKind::Integer), Field("Name", FieldKind::String, 10)});
  ds.Append();
  ds.SetValue("UUID", "s");
  ds.SetValue("Line", 1);
  ds.SetValue("Name", "new");
  // A posted appended record is inserted by Save.
  ds.Post();
  cnn->Save("DbCore", ds);
  EXPECT_EQ(Row("s", 1).Value("Name").AsString(), "new");

  // This record comes from the database, so Save updates it by key rather than inserting a second
  // row, as the count of 1 confirms.
  DataSet stored = Row("s", 1);
  stored.First();
  stored.SetValue("Name", "changed");
  stored.Post();
  cnn->Save("DbCore", stored);
  EXPECT_EQ(Row("s", 1).Value("Name").AsString(), "changed");
  EXPECT_EQ(RowCount(), 1);
}

// ---- reading ------------------------------------------------------------------------------

TEST_P(DbSuite, SelectBindsNamedParametersAndLeavesOthersUnassigned) {
  cnn->Insert("DbCore", Record("u", 1, "a"));
  cnn->Insert("DbCore", Record("u", 2, "b"));
  TParams p;
  // Names are matched without regard to case, so uuid binds :UUID, and Unused is ignored because
  // the text has no such marker.
  p.Add(Param("uuid", FieldKind::String, "u", 36));
  p.Add(Param("Unused", FieldKind::Integer, 5));
  // Select returns a packet, and FromPacket turns it into a dataset.
  DataSet both = FromPacket(cnn->Select("SELECT [Line] FROM [DbCore] WHERE [UUID] = :UUID ORDER BY [Line]", &p));
  EXPECT_EQ(both.RecordCount(), 2u);
  // :Line has no given parameter: it stays unassigned (null) and matches nothing.
  DataSet none = cnn->SelectDataSet("SELECT [Line] FROM [DbCore] WHERE [UUID] = :UUID AND [Line] = :Line", &p);
  EXPECT_EQ(none.RecordCount(), 0u);
}

TEST_P(DbSuite, ExecuteScalarWithoutRowsIsNullAndLastInsertIDZero) {
  // A query with no rows yields Null rather than an error.
  EXPECT_TRUE(cnn->ExecuteScalar("SELECT [Name] FROM [DbCore] WHERE [Line] = {0}", {-1}).IsNull());
  cnn->Execute("DROP TABLE IF EXISTS [DbIdent]");
  // This table exists only for this test, since SetUp recreates only [DbCore] and [Sync].
  cnn->Execute("CREATE TABLE [DbIdent] ([ID] INTEGER NULL, [UUID] VARCHAR(36) NULL)");
  EXPECT_EQ(cnn->GetLastInsertID("DbIdent", "no-such-uuid"), 0);
  cnn->Execute("DROP TABLE [DbIdent]");
}

TEST_P(DbSuite, GetByUUIDAndTheLineFormsReadTheSameRows) {
  cnn->Insert("DbCore", Record("u'1", 1, "a"));
  // The quote inside the UUID checks that GetByUUID escapes its value.
  DataSet byUuid = FromPacket(cnn->GetByUUID("DbCore", "u'1"));
  ASSERT_EQ(byUuid.RecordCount(), 1u);
  EXPECT_EQ(byUuid.Value("Name").AsString(), "a");
  // The line form takes the statement as separate lines plus positional values.
  DataSet lines = FromPacket(cnn->Select(
      std::vector<std::string>{"SELECT [Name]", "FROM [DbCore]", "WHERE [UUID] = {0:s}"}, VariantArray{"u'1"}));
  EXPECT_EQ(lines.RecordCount(), 1u);
}

TEST_P(DbSuite, PackedResultsAreTheSamePacketsAsSelectGives) {
  cnn->Insert("DbCore", Record("a", 1, "uno"));
  cnn->Insert("DbCore", Record("b", -2, "dos"));
  TParams keyOnly;  // every other column null
  keyOnly.Add(Param("UUID", FieldKind::String, "c", 36));
  keyOnly.Add(Param("Line", FieldKind::Integer, 3));
  cnn->Insert("DbCore", keyOnly);
  // The three queries cover whole rows including nulls, computed columns of mixed kinds, and a
  // result with no rows.
  const std::vector<std::string> queries = {
      "SELECT * FROM [DbCore] ORDER BY [Line]",
      "SELECT [Line] + 1 AS [Next], [Amount] * 2 AS [Twice], 'x' AS [Const], [Line] / 2.0 AS [Half] FROM [DbCore] "
      "ORDER BY [Line]",
      "SELECT * FROM [DbCore] WHERE 1 <> 1",
  };
  // Both results are rendered as JSON text, so the comparison covers kinds and values alike.
  auto text = [](const Variant& v) {
    std::string out;
    AppendVariantJson(out, v);
    return out;
  };
  for (const bool mapped : {false, true}) {
    // The second pass adds rules for Line and Twice, so the read-only packed path and Select must
    // apply the map in the same way.
    if (mapped) cnn->DataTypeMap() = {{"Line", FieldKind::String, 1}, {"Twice", FieldKind::Integer, 0}};
    for (const std::string& sql : queries) {
      SCOPED_TRACE(sql + (mapped ? " (data type map)" : ""));
      const Variant packed = cnn->SelectReadOnly(sql);
      EXPECT_NE(packed.AsPackedDataSet(), nullptr);
      EXPECT_EQ(text(packed), text(cnn->Select(sql)));
    }
  }
  // The map is reset so the rules do not reach any later call on this connection.
  cnn->DataTypeMap().clear();
}

TEST_P(DbSuite, DataTypeMapForcesKindAndLengthOfResultColumns) {
  cnn->Insert("DbCore", Record("u", 42, "17"));
  // The rule named line matches the column Line without regard to case, and forces text of length
  // 5.
  cnn->DataTypeMap().push_back(DataTypeRule{"line", FieldKind::String, 5});
  cnn->DataTypeMap().push_back(DataTypeRule{"Name", FieldKind::Integer, 0});
  DataSet ds = cnn->SelectDataSet("SELECT [Line], [Name], [UUID] FROM [DbCore]");
  // Clearing the map after the query does not affect the dataset already read, which keeps the
  // mapped kinds.
  cnn->DataTypeMap().clear();
  EXPECT_EQ(ds.FieldDefByName("Line").Kind, FieldKind::String);
  EXPECT_EQ(ds.FieldDefByName("Line").Size, 5);
  EXPECT_EQ(ds.FieldDefByName("Name").Kind, FieldKind::Integer);
  ds.First();
  EXPECT_EQ(ds.Value("Line"), Variant("42"));
  // The stored text "17" is converted to a 64-bit integer by the Integer rule.
  EXPECT_EQ(ds.Value("Name"), Variant(17LL));
  EXPECT_EQ(ds.Value("UUID"), Variant("u"));  // no rule: untouched
}

// ---- statements, transactions, logging ------------------------------------------------------

TEST_P(DbSuite, ExecuteWithLimitAffectsAtMostThatManyRows) {
  for (int line = 1; line <= 3; ++line) cnn->Insert("DbCore", Record("u", line, "x"));
  // The limit caps the DELETE at 2 of the 3 matching rows, and Execute returns the number
  // affected.
  EXPECT_EQ(cnn->Execute("DELETE FROM [DbCore] WHERE [Line] > 0", TRowLimit(2)), 2);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(cnn->Execute("   "), 0);  // an empty statement does nothing
}

TEST_P(DbSuite, NestedStartTransactionIsJoinedAndOneCommitCommitsEverything) {
  cnn->StartTransaction();
  cnn->Insert("DbCore", Record("t", 1, "a"));
  // The second StartTransaction joins the running transaction, so the single Commit below ends
  // both levels.
  cnn->StartTransaction();
  EXPECT_TRUE(cnn->InTransaction());
  cnn->Insert("DbCore", Record("t", 2, "b"));
  cnn->Commit();
  EXPECT_FALSE(cnn->InTransaction());
  cnn->Rollback();  // nothing running: does nothing

  // A separate connection sees both rows, which proves the Commit reached the database and not
  // only this connection's view.
  auto other = cnn->CreateSeparateConnection();
  EXPECT_EQ(other->ExecuteScalar("SELECT COUNT(*) FROM " + Q("DbCore")).AsInt64(), 2);
}

TEST_P(DbSuite, AGuardInsideAnotherOnesTransactionLeavesItsEndToTheOuterGuard) {
  for (const bool outerCommits : {true, false}) {
    SCOPED_TRACE(outerCommits ? "outer commits" : "outer fails");
    {
      TTransactionGuard outer(*cnn);
      cnn->Insert("DbCore", Record("t", 1, "outer"));
      {
        TTransactionGuard inner(*cnn);
        cnn->Insert("DbCore", Record("t", 2, "inner"));
        // The inner guard's Commit leaves the outer transaction open, as the next check requires.
        inner.Commit();
      }
      EXPECT_TRUE(cnn->InTransaction()) << "the inner guard ended the caller's transaction";
      // Without this Commit, the outer guard ends the transaction on destruction and the count of
      // 0 shows that the inner insert was undone too.
      if (outerCommits) outer.Commit();
    }
    EXPECT_FALSE(cnn->InTransaction());
    EXPECT_EQ(RowCount(), outerCommits ? 2 : 0);
    // The table is emptied so the second pass starts from zero rows.
    cnn->Execute("DELETE FROM " + Q("DbCore"));
  }
}

TEST_P(DbSuite, RollbackUndoesTheTransaction) {
  cnn->Insert("DbCore", Record("t", 1, "kept"));
  cnn->StartTransaction();
  cnn->Insert("DbCore", Record("t", 2, "undone"));
  cnn->Rollback();
  EXPECT_FALSE(cnn->InTransaction());
  EXPECT_EQ(RowCount(), 1);
}

TEST_P(DbSuite, FailingStatementIsLoggedOnceAndRaisedUnchanged) {
  // SQLDebug is off, yet the failing statement's text must still reach the debug log exactly once.
  ASSERT_FALSE(cnn->SQLDebug);
  TParams p;
  p.Add(Param("ID", FieldKind::Integer, 1));
  const std::string sql = "INSERT INTO " + Q("NoSuchTable") + "(" + Q("ID") + ") VALUES(:ID)";
  std::string message;
  try {
    cnn->Execute(sql, &p);
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    message = e.what();
  }
  const auto errors = log.At(TLogLevel::llError);
  // The error level gets the exception message first, then the names of the bound parameters.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Kind, "text");
  EXPECT_EQ(errors[0].Text, message);
  EXPECT_EQ(errors[1].Kind, "params");
  EXPECT_EQ(errors[1].Text, "ID");
  EXPECT_EQ(log.Texts(TLogLevel::llDebug), std::vector<std::string>{sql});

  log.Clear();
  const std::string select = "SELECT * FROM " + Q("NoSuchTable");
  // This statement has no parameters, so only one error text is expected.
  EXPECT_THROW(cnn->Select(select), EDatabaseError);
  EXPECT_EQ(log.Texts(TLogLevel::llError).size(), 1u);
  EXPECT_EQ(log.Texts(TLogLevel::llDebug), std::vector<std::string>{select});
}

// A log file that cannot be written must not replace the database's error: the workstation
// gets the message of the failed statement.
TEST_P(DbSuite, FailingStatementRaisesTheDatabaseErrorWhenTheLogCannotBeWritten) {
  TParams p;
  p.Add(Param("ID", FieldKind::Integer, 1));
  const std::vector<std::pair<std::string, std::function<void()>>> statements{
      {"Execute", [&] { cnn->Execute("UPDATE " + Q("DbCore") + " SET " + Q("Nope") + " = :ID", &p); }},
      {"Select", [&] { cnn->Select("SELECT " + Q("Nope") + " FROM " + Q("DbCore")); }},
  };
  // Returns the database error's message, or "no exception" when the statement succeeds.
  const auto messageOf = [](const std::function<void()>& run) -> std::string {
    try {
      run();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "no exception";
  };
  for (const auto& [name, run] : statements) {
    SCOPED_TRACE(name);
    // The first run, with the capturing log, gives the reference message.
    const std::string expected = messageOf(run);  // with a working log
    ASSERT_NE(expected, "no exception");
    // While failing is alive the run must raise the same message. Anything written to stderr
    // meanwhile is captured and dropped so it stays out of the test output.
    test::TFailingLogger failing;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(messageOf(run), expected);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_P(DbSuite, SQLDebugLogsStatementsAndParameters) {
  TParams p = Record("u", 1, "a");
  cnn->Insert("DbCore", p);
  // With SQLDebug off, a successful statement logs nothing at debug level.
  EXPECT_TRUE(log.At(TLogLevel::llDebug).empty());
  cnn->SQLDebug = true;
  cnn->Update("DbCore", p);
  const auto debug = log.At(TLogLevel::llDebug);
  // The update logs two entries: its text, which must match the generated statement, and then its
  // parameters.
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[0].Text, cnn->GetSqlUpdateSatatement("DbCore", p, false));
  EXPECT_EQ(debug[1].Kind, "params");

  cnn->SQLDebug = false;
  log.Clear();
  SetSQLDebug(true);  // the process switch alone is enough
  RowCount();
  SetSQLDebug(false);
  // RowCount's single scalar query produces the one text.
  EXPECT_EQ(log.Texts(TLogLevel::llDebug).size(), 1u);
}

// ---- column cache, AddToSync -------------------------------------------------------------------

TEST_P(DbSuite, ColumnCacheLoadsATableOnceAndRetriesAMissingOne) {
  cnn->SQLDebug = true;
  // Counts the debug texts equal to the statement the cache uses to read a table's columns, i.e.
  // how often that table was loaded.
  const auto loads = [&](const std::string& table) {
    const std::string listing = cnn->GetSQLStatementFromColumns(table);
    int n = 0;
    for (const auto& text : log.Texts(TLogLevel::llDebug)) n += text == listing;
    return n;
  };
  cnn->Insert("DbCore", Record("u", 1, "a"));
  cnn->Update("DbCore", Record("u", 1, "b"));
  // The lower-case dbcore must hit the same cache entry, keeping the load count at 1.
  cnn->GetSqlInsertSatatement("dbcore", Record("u", 2, "c"), false);
  EXPECT_EQ(loads("DbCore"), 1);

  // A table that does not exist yet is looked up again once it does.
  cnn->Execute("DROP TABLE IF EXISTS [DbLater]");
  TParams p;
  p.Add(Param("ID", FieldKind::Integer, 1));
  EXPECT_EQ(cnn->GetSqlUpdateSatatement("DbLater", p, false), "");  // no columns: no statement
  // The missing table's lookup finds no columns, and Insert raises a database error.
  EXPECT_THROW(cnn->Insert("DbLater", p), EDatabaseError);
  cnn->Execute("CREATE TABLE [DbLater] ([ID] INTEGER NOT NULL PRIMARY KEY)");
  // Once the table exists, the next Insert looks it up again and succeeds, so the earlier miss was
  // not kept in the cache.
  cnn->Insert("DbLater", p);
  EXPECT_EQ(cnn->ExecuteScalar("SELECT COUNT(*) FROM [DbLater]").AsInt64(), 1);
  cnn->Execute("DROP TABLE [DbLater]");
}

TEST_P(DbSuite, EmptyTableReadsATablesColumnsOnce) {
  // The expected fields are read before SQLDebug is on, so this query is not counted below.
  const std::vector<FieldDef> expected = cnn->SelectDataSet("SELECT * FROM [DbCore] WHERE 1=0").Fields();
  cnn->SQLDebug = true;
  for (const char* name : {"DbCore", "DBCORE"}) {  // letter case of the name ignored
    const DataSet empty = cnn->EmptyTable(name);
    EXPECT_EQ(empty.Fields(), expected) << name;
    EXPECT_EQ(empty.RowCount(), 0u);
  }
  // One debug text across both names: the second call is served from the cache, which ignores
  // letter case.
  EXPECT_EQ(log.Texts(TLogLevel::llDebug).size(), 1u);

  // A table that does not exist fails at every call until it does.
  cnn->Execute("DROP TABLE IF EXISTS [DbLater]");
  // Like the column cache, a missing table is not remembered, so it can succeed after it is
  // created.
  EXPECT_THROW(cnn->EmptyTable("DbLater"), EDatabaseError);
  cnn->Execute("CREATE TABLE [DbLater] ([ID] INTEGER NOT NULL PRIMARY KEY)");
  EXPECT_EQ(cnn->EmptyTable("DbLater").FieldCount(), 1);
  cnn->Execute("DROP TABLE [DbLater]");
}

TEST_P(DbSuite, ColumnCacheFindsKeysDuringARunningTransaction) {
  cnn->StartTransaction();
  cnn->Insert("DbCore", Record("u", 1, "a"));
  // The Update changes the row only if the key columns were found while the transaction was open.
  cnn->Update("DbCore", Record("u", 1, "b"));
  cnn->Commit();
  EXPECT_EQ(Row("u", 1).Value("Name").AsString(), "b");
}

TEST_P(DbSuite, AddToSyncQueuesTheRecordWithTheUpperCaseTableName) {
  const TDateTime before = Now();
  cnn->AddToSync("DbCore", "0A1B2C3D-0000-0000-0000-000000000001");
  DataSet sync = cnn->SelectDataSet("SELECT * FROM [Sync]");
  ASSERT_EQ(sync.RecordCount(), 1u);
  sync.First();
  EXPECT_EQ(sync.Value("UUID").AsString(), "0A1B2C3D-0000-0000-0000-000000000001");
  // The table name is stored in upper case and Deleted is F for a queued record that is not a
  // deletion.
  EXPECT_EQ(sync.Value("TableName").AsString(), "DBCORE");
  EXPECT_EQ(sync.Value("Deleted").AsString(), "F");
  const TDateTime stamp = sync.Value("LastUpdate").AsDateTime();
  EXPECT_GE(stamp, before - 1.0 / 86400);  // written to the second
  EXPECT_LE(stamp, Now() + 1.0 / 86400);
}

TEST_P(DbSuite, PreparedStatementRunsAgainWithNewValuesAndAfterAFailure) {
  // The statement's parameters come from its markers in order: U, L, N, S.
  TPreparedStatement insert(*cnn, "INSERT INTO [DbCore]([UUID], [Line], [Name], [Stamp]) VALUES(:U, :L, :N, :S)");
  struct Case {
    int line;
    Variant name;
    bool fails;  // the key is taken
  };
  for (const Case& c :
       {Case{1, "one", false}, Case{2, Variant::Null(), false}, Case{1, "again", true}, Case{3, "three", false}}) {
    SCOPED_TRACE(c.line);
    TParams& p = insert.Params();
    // Kinds and values are set on every pass, before each Execute.
    p[0].DataType = FieldKind::String;
    p[0].Value = "p";
    p[1].DataType = FieldKind::Integer;
    p[1].Value = c.line;
    p[2].DataType = FieldKind::String;
    p[2].Value = c.name;
    p[3].DataType = FieldKind::DateTime;
    // Adding c.line adds whole days, so each row gets a distinct stamp that keeps the
    // milliseconds.
    p[3].Value = Variant::FromDateTime(Stamp() + c.line);
    if (c.fails) {
      // The key (p, 1) is already taken, so this run fails, and the next case checks that the
      // statement still works afterwards.
      EXPECT_THROW(insert.Execute(), EDatabaseError);
    } else {
      EXPECT_EQ(insert.Execute(), 1);
    }
  }
  const DataSet rows = cnn->SelectDataSet("SELECT [Line], [Name], [Stamp] FROM [DbCore] ORDER BY [Line]");
  ASSERT_EQ(rows.RowCount(), 3u);
  EXPECT_EQ(rows.Row(0)[1].AsString(), "one");
  // The null name reads back as an empty value.
  EXPECT_TRUE(rows.Row(1)[1].IsEmpty());
  EXPECT_EQ(rows.Row(2)[1].AsString(), "three");
  // Comparing the formatted text to the millisecond avoids floating-point noise in the stored day
  // count.
  EXPECT_EQ(FormatDateTimeMs(rows.Row(2)[2].AsDateTime()), FormatDateTimeMs(Stamp() + 3));
}

}  // namespace zant::test
