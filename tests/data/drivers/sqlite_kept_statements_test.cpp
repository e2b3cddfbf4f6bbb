// Queries and data changes kept prepared per SQLite handle with their literals lifted into
// bound values: the lifting itself, the cache's bound, and that every answer and every row
// written is the one the text gives when prepared afresh (the cache switched off), also
// across failed runs, schema changes, statements pushed out of a full cache and the writer
// link.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/packet_codec.h"
#include "data/drivers/sqlite_connection.h"
#include "data/drivers/sqlite_statement_cache.h"
#include "data/drivers/sqlite_text_literals.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

TEST(SqliteTextLiteralsTest, LiftsTextLiteralsOnly) {
  using namespace std::string_literals;
  const struct {
    std::string sql;
    std::string lifted;
    std::vector<std::string> values;
  } cases[] = {
      {"SELECT 1", "SELECT 1", {}},
      {"WHERE A='x' AND B = 'O''Brien'", "WHERE A=? AND B = ?", {"x", "O'Brien"}},
      {"WHERE A='' OR B=''''", "WHERE A=? OR B=?", {"", "'"}},
      {"SELECT [it's], \"a'b\", `c'd` FROM T", "SELECT [it's], \"a'b\", `c'd` FROM T", {}},
      {"SELECT 1 -- it's\nFROM T WHERE A='y' /* 'z' */", "SELECT 1 -- it's\nFROM T WHERE A=? /* 'z' */", {"y"}},
      {"VALUES(X'00FF', x'AB', 'q')", "VALUES(X'00FF', x'AB', ?)", {"q"}},
      {"SELECT max'a'", "SELECT max?", {"a"}},  // an x inside a name opens no blob
      {"WHERE A='ñandú [1]' AND B='open", "WHERE A=? AND B='open", {"ñandú [1]"}},
      {"WHERE A - 1 / 2 = '3'", "WHERE A - 1 / 2 = ?", {"3"}},
      {"A='x'\0'y'"s, "A=?\0?"s, {"x", "y"}},
  };
  for (const auto& c : cases) {
    const TLiftedLiterals lifted = LiftTextLiterals(c.sql);
    EXPECT_EQ(lifted.sql, c.lifted) << c.sql;
    EXPECT_EQ(lifted.values, c.values) << c.sql;
  }
}

TEST(SqliteTextLiteralsTest, LiftsWholeNumbersOfPlainWritesToo) {
  const struct {
    std::string sql;
    std::string lifted;
    std::vector<std::string> values;
    std::vector<bool> integers;
  } cases[] = {
      {"INSERT INTO [T]([ID], [Name], [P1]) VALUES(1, 'Ana', 10.5)",
       "INSERT INTO [T]([ID], [Name], [P1]) VALUES(?, ?, 10.5)",
       {"1", "Ana"},
       {true, false}},
      {"UPDATE T1 SET A = -5, B = 'x', C = 0x1F, D = 1e3, E = .5 WHERE F = 007",
       "UPDATE T1 SET A = -?, B = ?, C = 0x1F, D = 1e3, E = .5 WHERE F = ?",
       {"5", "x", "007"},
       {true, false, true}},
      {"  /* 1 */ delete from T -- 2\nWHERE [3] = 4 AND \"5\" = 9223372036854775808",
       "  /* 1 */ delete from T -- 2\nWHERE [3] = ? AND \"5\" = 9223372036854775808",
       {"4"},
       {true}},
      {"REPLACE INTO T VALUES(X'01', 2, '3')", "REPLACE INTO T VALUES(X'01', ?, ?)", {"2", "3"}, {true, false}},
      // A number may name a column, or belong to a query: text literals only.
      {"INSERT INTO T SELECT 1, 'a' FROM U ORDER BY 1", "INSERT INTO T SELECT 1, ? FROM U ORDER BY 1", {"a"}, {false}},
      {"DELETE FROM T WHERE ID IN (SELECT ID FROM U WHERE N = 2)",
       "DELETE FROM T WHERE ID IN (SELECT ID FROM U WHERE N = 2)",
       {},
       {}},
      // Parameters of the text itself keep their numbers.
      {"UPDATE T SET A = ?1, B = 'b'", "UPDATE T SET A = ?1, B = ?", {"b"}, {false}},
      {"UPDATE T SET A = :1, B = 2", "UPDATE T SET A = :1, B = ?", {"2"}, {true}},
      {"SELECT 1 FROM T WHERE A = 2 AND B = 'b'", "SELECT 1 FROM T WHERE A = 2 AND B = ?", {"b"}, {false}},
  };
  for (const auto& c : cases) {
    const TLiftedLiterals lifted = LiftWriteLiterals(c.sql);
    EXPECT_EQ(lifted.sql, c.lifted) << c.sql;
    EXPECT_EQ(lifted.values, c.values) << c.sql;
    EXPECT_EQ(lifted.integers, c.integers) << c.sql;
  }
}

//! Sets the process-wide cache size for the objects made in a scope.
class TCacheSizeScope {
 public:
  explicit TCacheSizeScope(std::size_t size) : before_(SqliteStatementCacheSize()) {
    SetSqliteStatementCacheSize(size);
  }
  ~TCacheSizeScope() { SetSqliteStatementCacheSize(before_); }
  TCacheSizeScope(const TCacheSizeScope&) = delete;
  TCacheSizeScope& operator=(const TCacheSizeScope&) = delete;

 private:
  std::size_t before_;
};

TSqliteCachedStatement Marked(int mark) {
  TSqliteCachedStatement entry;
  entry.columnsRead = mark;
  return entry;
}

TEST(SqliteStatementCacheTest, KeepsTheMostRecentlyUsedUpToItsSize) {
  const TCacheSizeScope size(2);
  TSqliteStatementCache cache;
  ASSERT_TRUE(cache.Enabled());
  cache.Put("a", Marked(1));
  cache.Put("b", Marked(2));
  ASSERT_NE(cache.Find("a"), nullptr);  // "b" is now the least recently used
  cache.Put("c", Marked(3));
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_EQ(cache.Find("a")->columnsRead, 1);
  cache.Put("c", Marked(4));  // replaces
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find("c")->columnsRead, 4);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);

  const TCacheSizeScope none(0);
  EXPECT_FALSE(TSqliteStatementCache().Enabled());
}

class SqliteKeptStatementsTest : public ::testing::Test {
 protected:
  ConnectionSettings Settings() const {
    static std::atomic<int> names{0};
    ConnectionSettings s;
    s.Name = "sqlite-kept-" + std::to_string(++names);
    s.Driver = "SQLite";
    s.Database = (temp_.Path() / "store.db").string();
    return s;
  }

  //! A connection whose queries are prepared at every run.
  std::unique_ptr<TDataBaseConnectionSQLite> Fresh() const {
    const TCacheSizeScope none(0);
    return std::make_unique<TDataBaseConnectionSQLite>(Settings());
  }

  void SetUp() override {
    cnn_.Execute(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(20) NOT NULL, Code VARCHAR(10), Price NUMERIC(18,4), "
        "Born DATETIME, Pic BLOB)");
    cnn_.Execute("CREATE INDEX IX_T_CODE ON T (Code COLLATE NOCASE)");
    cnn_.Execute(
        "INSERT INTO T VALUES (1, 'Ana', 'P0001', 10.5, '2024-01-02 03:04:05.000', X'00FF'),"
        "(2, 'O''Brien', 'p0002', 20, '2024-02-03 00:00:00.000', NULL),"
        "(3, 'Zoe', 'Q0001', NULL, NULL, X'01')");
    Cache(cnn_).Clear();  // the tests count the statements they keep
  }

  //! The cache of the connection's own handle.
  static TSqliteStatementCache& Cache(TDataBaseConnectionSQLite& cnn) { return cnn.StatementCache(cnn.Handle()); }

  test::TempFolder temp_{"zant-sqlite-kept"};
  TDataBaseConnectionSQLite cnn_{Settings()};
};

TEST_F(SqliteKeptStatementsTest, AnswersAreThoseOfTheTextPreparedAfresh) {
  const struct {
    const char* query;  // {0} takes the values below
    std::vector<std::string> values;
    bool shared;  // one statement serves every value
  } cases[] = {
      {"SELECT * FROM T WHERE Name = {0:s}", {"Ana", "O'Brien", "nobody"}, true},
      {"SELECT ID, Code FROM T WHERE Code LIKE {0:s} ORDER BY ID", {"p%", "Q0%"}, true},
      {"SELECT {0:s} AS Label, X'00FF' AS Raw, COUNT(*) AS N FROM T", {"ab", "abcdef"}, true},
      {"SELECT COUNT(*) AS N, MAX(Price) AS P FROM T WHERE Born >= {0:s}", {"2024-02-01", "2025-01-01"}, true},
      {"SELECT Name FROM T WHERE Name IN ({0:s}, 'Zoe') -- it's 'all'\nORDER BY ID", {"Ana", "x"}, true},
      // Named after their expressions, these columns would show "?": prepared as they are.
      {"SELECT Name || {0:s}, ID FROM T ORDER BY ID", {"!", "?"}, false},
      {"SELECT Name AS [Who?] FROM T WHERE Code = {0:s}", {"P0001", "Q0001"}, false},
      // A literal where SQLite takes no parameter.
      {"PRAGMA table_info({0:s})", {"T", "t"}, false},
  };
  const auto fresh = Fresh();
  for (const auto& c : cases) {
    for (const std::string& value : c.values) {
      const std::string sql = FormatSQL(c.query, {value});
      EXPECT_EQ(cnn_.SelectDataSet(sql), fresh->SelectDataSet(sql)) << sql;
      EXPECT_EQ(cnn_.SelectDataSet(sql), fresh->SelectDataSet(sql)) << sql << " (again, kept)";
    }
    const TSqliteCachedStatement* lifted = Cache(cnn_).Find(LiftTextLiterals(FormatSQL(c.query, {"v"})).sql);
    EXPECT_EQ(lifted && lifted->statement, c.shared) << c.query;
    // Not kept once per value either.
    if (!c.shared) EXPECT_EQ(Cache(cnn_).Find(FormatSQL(c.query, {c.values[0]})), nullptr) << c.query;
  }
  EXPECT_EQ(Cache(*fresh).Size(), 0u);
}

TEST_F(SqliteKeptStatementsTest, KeptStatementsFollowSchemaChanges) {
  const std::string query = "SELECT * FROM T WHERE Name = 'Ana'";
  auto writer = Fresh();
  const auto fresh = Fresh();
  ASSERT_EQ(cnn_.SelectDataSet(query).FieldCount(), 6);

  writer->Execute("ALTER TABLE T ADD COLUMN Extra VARCHAR(7) DEFAULT 'z'");
  DataSet added = cnn_.SelectDataSet(query);
  EXPECT_EQ(added, fresh->SelectDataSet(query));
  ASSERT_EQ(added.FieldCount(), 7);
  EXPECT_EQ(added.Fields()[6].Kind, FieldKind::String);
  EXPECT_EQ(added.Fields()[6].Size, 7);
  EXPECT_EQ(added.Value("Extra"), Variant("z"));

  writer->Execute("DROP TABLE T");
  writer->Execute("CREATE TABLE T (Name VARCHAR(5) NOT NULL, Qty INTEGER)");
  writer->Execute("INSERT INTO T VALUES ('Ana', 4)");
  const DataSet replaced = cnn_.SelectDataSet(query);
  EXPECT_EQ(replaced, fresh->SelectDataSet(query));
  ASSERT_EQ(replaced.FieldCount(), 2);
  EXPECT_TRUE(replaced.Fields()[0].Required);
  EXPECT_EQ(replaced.Fields()[1].Kind, FieldKind::Integer);

  cnn_.Execute("ALTER TABLE T ADD COLUMN Note VARCHAR(3)");  // on the kept statement's own connection
  EXPECT_EQ(cnn_.SelectDataSet(query), fresh->SelectDataSet(query));
  EXPECT_EQ(cnn_.SelectDataSet(query).FieldCount(), 3);

  writer->Execute("DROP TABLE T");
  for (TDataBaseConnectionSQLite* c : {&cnn_, fresh.get()}) {
    try {
      c->SelectDataSet(query);
      ADD_FAILURE() << "the query ran without its table";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "no such table: T");
    }
  }
}

TEST_F(SqliteKeptStatementsTest, ResultsShareTheirFieldsOnlyWhileTheyAreTheSame) {
  const std::string byName = "SELECT * FROM T WHERE Name = {0:s}";
  const DataSet ana = cnn_.SelectDataSet(FormatSQL(byName, {"Ana"}));
  const DataSet zoe = cnn_.SelectDataSet(FormatSQL(byName, {"Zoe"}));
  EXPECT_EQ(ana.FieldList(), zoe.FieldList());
  EXPECT_NE(ana.FieldList(), cnn_.SelectDataSet("SELECT * FROM T WHERE Code = 'P0001'").FieldList());

  // Each answer's packet is the one the text prepared afresh gives, whatever the previous
  // answer of the same statement was: NOT NULL rule, kinds that come from the values (an
  // integer, a text of 1 and of 5 characters, no row), columns after a schema change.
  const auto fresh = Fresh();
  const std::string byValue = "SELECT ID, CASE WHEN {0:s} = 'n' THEN 1 ELSE {0:s} END AS V FROM T WHERE {0:s} <> '-'";
  const auto same = [&](const std::string& sql) {
    EXPECT_EQ(EncodePacket(cnn_.SelectDataSet(sql)), EncodePacket(fresh->SelectDataSet(sql))) << sql;
  };
  for (bool required : {true, false, true}) {
    cnn_.RequiredFields = fresh->RequiredFields = required;
    same(FormatSQL(byName, {"Ana"}));
    for (const char* value : {"n", "a", "abcde", "n", "-"}) same(FormatSQL(byValue, {value}));
  }
  Fresh()->Execute("ALTER TABLE T ADD COLUMN Extra VARCHAR(7) DEFAULT 'z'");
  same(FormatSQL(byName, {"Ana"}));
  EXPECT_NE(EncodePacket(cnn_.SelectDataSet(FormatSQL(byName, {"Zoe"}))).find(R"("name":"Extra")"), std::string::npos);
}

TEST_F(SqliteKeptStatementsTest, AFailedRunLeavesTheStatementReady) {
  // abs() of the smallest integer fails while stepping.
  const std::string query = "SELECT abs(ID - 9223372036854775807 + CAST({0:s} AS INTEGER)) AS A FROM T WHERE ID = 1";
  EXPECT_THROW(cnn_.SelectDataSet(FormatSQL(query, {"-2"})), EDatabaseError);
  EXPECT_EQ(cnn_.ExecuteScalar(FormatSQL(query, {"0"})).AsInt64(), 9223372036854775806LL);
  EXPECT_EQ(Cache(cnn_).Size(), 1u);
}

TEST_F(SqliteKeptStatementsTest, WritesStoreWhatTheTextRunAfreshStores) {
  // I, R, N and S have integer, real, numeric and text affinity; X has none, so it keeps the
  // storage class of what it is given.
  const auto fresh = Fresh();
  for (const char* table : {"WK", "WF"})
    cnn_.Execute(std::string("CREATE TABLE ") + table +
                 " (K INTEGER PRIMARY KEY, I INTEGER, R REAL, N NUMERIC(18,4), S VARCHAR(10), X)");
  const struct {
    const char* write;  // {0} is the table
    std::int64_t changed;
  } writes[] = {
      {"INSERT INTO {0} (K, I, R, N, S, X) VALUES (1, 5, 5, 5, 5, 5)", 1},
      {"INSERT INTO {0} (K, I, R, N, S, X) VALUES (2, -7, 2.5, '3', '04', 007)", 1},
      {"INSERT INTO {0} (K, I, R, N, S, X) VALUES (3, 9223372036854775807, 1, 1, 1, 9223372036854775808)", 1},
      {"UPDATE {0} SET I = I + 1, X = 1.0, S = 12, N = 'x' WHERE K = 1", 1},
      {"UPDATE {0} SET I = I + 1, X = 2.0, S = 13, N = 'y' WHERE K = 2", 1},
      {"UPDATE {0} SET R = 0 WHERE K > 5", 0},
      {"INSERT INTO {0} (K, I) VALUES (4, 1) ON CONFLICT(K) DO UPDATE SET I = I + 1", 1},
      {"INSERT INTO {0} (K, I) VALUES (4, 1) ON CONFLICT(K) DO UPDATE SET I = I + 1", 1},
      {"DELETE FROM {0} WHERE K = 3", 1},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(cnn_.Execute(FormatSQL(w.write, {"WK"})), w.changed) << w.write;
    EXPECT_EQ(fresh->Execute(FormatSQL(w.write, {"WF"})), w.changed) << w.write;
  }
  // quote() shows each value as a literal of its storage class: 5, 5.0, '5', X'05'.
  const auto rows = [&](const char* table) {
    DataSet read = fresh->SelectDataSet(
        FormatSQL("SELECT quote(K), quote(I), quote(R), quote(N), quote(S), quote(X) FROM {0} ORDER BY K", {table}));
    std::vector<std::string> lines;
    for (read.First(); !read.Eof(); read.Next()) {
      std::string line;
      for (int i = 0; i < read.FieldCount(); ++i) line += read.Value(i).AsString() + " ";
      lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(rows("WK"), rows("WF"));
  EXPECT_EQ(rows("WK").size(), 3u);
  // Writes that differ in whole numbers and texts share a statement; other numbers stay in
  // the text, and no statement is kept per value.
  EXPECT_NE(Cache(cnn_).Find("UPDATE WK SET I = I + ?, X = 1.0, S = ?, N = ? WHERE K = ?"), nullptr);
  EXPECT_NE(Cache(cnn_).Find("UPDATE WK SET I = I + ?, X = 2.0, S = ?, N = ? WHERE K = ?"), nullptr);
  EXPECT_EQ(Cache(cnn_).Find("UPDATE WK SET I = I + 1, X = 1.0, S = 12, N = 'x' WHERE K = 1"), nullptr);
  EXPECT_NE(Cache(cnn_).Find("INSERT INTO WK (K, I, R, N, S, X) VALUES (?, ?, ?, ?, ?, ?)"), nullptr);
  EXPECT_EQ(Cache(*fresh).Size(), 0u);

  // A refused write leaves its statement ready for the next values.
  EXPECT_THROW(cnn_.Execute("INSERT INTO WK (K, I) VALUES (1, 1)"), EDatabaseError);
  EXPECT_EQ(cnn_.Execute("INSERT INTO WK (K, I) VALUES (9, 1)"), 1);
}

TEST_F(SqliteKeptStatementsTest, EachRunOfAKeptWriteBindsItsOwnValues) {
  using namespace std::string_literals;
  // Texts that share one kept statement; quotes come undoubled, a NUL stays inside its text.
  const std::string insert = "INSERT INTO T (ID, Name, Code) VALUES ({0}, {1:s}, {2:sn})";
  const struct {
    int id;
    std::string name;
    std::string code;  // "" writes NULL
    const char* hex;   // hex(Name) as stored
  } rows[] = {
      {10, "O'Brien \0 x"s, "C1", "4F27427269656E20002078"},
      {11, "b", "", "62"},  // shorter than the values before it, no code
      {12, "'';--", "C3", "27273B2D2D"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(cnn_.Execute(FormatSQL(insert, {r.id, r.name, r.code})), 1) << r.id;
    // A refused run (the key is taken) between two runs leaves none of its values behind.
    EXPECT_THROW(cnn_.Execute(FormatSQL(insert, {r.id, "dup", "DUP"})), EDatabaseError);
  }
  for (const auto& r : rows) {
    const std::string where = " FROM T WHERE ID = " + std::to_string(r.id);
    EXPECT_EQ(cnn_.ExecuteScalar("SELECT hex(Name)" + where).AsString(), r.hex) << r.id;
    EXPECT_EQ(cnn_.ExecuteScalar("SELECT length(CAST(Name AS BLOB))" + where).AsInt(), static_cast<int>(r.name.size()))
        << r.id;
    EXPECT_EQ(cnn_.ExecuteScalar("SELECT Code IS NULL" + where).AsInt(), r.code.empty() ? 1 : 0) << r.id;
  }
  EXPECT_EQ(cnn_.ExecuteScalar("SELECT COUNT(*) FROM T WHERE Name = 'dup' OR Code = 'DUP'").AsInt(), 0);
  EXPECT_NE(Cache(cnn_).Find("INSERT INTO T (ID, Name, Code) VALUES (?, ?, ?)"), nullptr);
  EXPECT_NE(Cache(cnn_).Find("INSERT INTO T (ID, Name, Code) VALUES (?, ?, NULL)"), nullptr);
}

TEST_F(SqliteKeptStatementsTest, KeptWritesFollowSchemaChanges) {
  const auto writer = Fresh();
  const auto insert = [&](int id) {
    return cnn_.Execute(FormatSQL("INSERT INTO T (ID, Name, Code) VALUES ({0}, 'N{0}', 'C{0}')", {id}));
  };
  const auto row = [&](int id) {
    return cnn_
        .ExecuteScalar(FormatSQL("SELECT Name || '/' || Code || '/' || IFNULL(Extra, '-') FROM T WHERE ID = {0}", {id}))
        .AsString();
  };
  ASSERT_EQ(insert(10), 1);

  // A column added by another connection: the kept write runs prepared again, the new
  // column taking its default.
  writer->Execute("ALTER TABLE T ADD COLUMN Extra VARCHAR(7) DEFAULT 'z'");
  ASSERT_EQ(insert(11), 1);
  EXPECT_EQ(row(11), "N11/C11/z");

  // The table made again with its columns in another order: each value still lands in the
  // column the text names.
  writer->Execute("DROP TABLE T");
  writer->Execute("CREATE TABLE T (Extra VARCHAR(7), Code VARCHAR(10), ID INTEGER PRIMARY KEY, Name VARCHAR(20))");
  ASSERT_EQ(insert(12), 1);
  EXPECT_EQ(row(12), "N12/C12/-");
  EXPECT_EQ(cnn_.Execute("UPDATE T SET Code = 'X', Extra = 'e' WHERE ID = 12"), 1);
  EXPECT_EQ(row(12), "N12/X/e");

  // Without the column it names, a kept write fails as the text does.
  writer->Execute("DROP TABLE T");
  writer->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(20))");
  for (TDataBaseConnectionSQLite* c : {&cnn_, writer.get()}) {
    try {
      c->Execute("UPDATE T SET Code = 'Y', Extra = 'f' WHERE ID = 12");
      ADD_FAILURE() << "the write ran without its column";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "no such column: Code");
    }
  }
  EXPECT_NE(Cache(cnn_).Find("UPDATE T SET Code = ?, Extra = ? WHERE ID = ?"), nullptr);
}

TEST_F(SqliteKeptStatementsTest, StatementsPushedOutOfAFullCacheArePreparedAgain) {
  const TCacheSizeScope size(2);
  TDataBaseConnectionSQLite small(Settings());
  ASSERT_EQ(SqliteStatementCacheSize(), 2u);
  // Three writes and a query in turn through a cache of two: every run finds its statement
  // pushed out, and must still write and answer what its own text says.
  for (int round = 1; round <= 4; ++round) {
    const VariantArray values{round, "r" + std::to_string(round)};
    small.Execute(FormatSQL("INSERT INTO T (ID, Name) VALUES (10{0}, {1:s})", values));
    small.Execute(FormatSQL("UPDATE T SET Code = {1:s} WHERE ID = 10{0}", values));
    EXPECT_EQ(small.ExecuteScalar(FormatSQL("SELECT Name || Code FROM T WHERE ID = 10{0}", values)).AsString(),
              "r" + std::to_string(round) + "r" + std::to_string(round));
    small.Execute(FormatSQL("DELETE FROM T WHERE ID = 10{0} - 1", values));
    EXPECT_LE(Cache(small).Size(), 2u);
  }
  EXPECT_EQ(small.ExecuteScalar("SELECT group_concat(ID) FROM T WHERE ID > 100").AsString(), "104");
  EXPECT_NE(Cache(small).Find("DELETE FROM T WHERE ID = ? - ?"), nullptr);
}

TEST_F(SqliteKeptStatementsTest, TransactionsLeaveKeptStatementsPrepared) {
  const std::string query = "SELECT Name FROM T WHERE Code = 'P0001'";
  const auto preparedAgain = [&] {
    const TSqliteCachedStatement* kept = Cache(cnn_).Find(LiftTextLiterals(query).sql);
    return kept ? sqlite3_stmt_status(kept->statement.get(), SQLITE_STMTSTATUS_REPREPARE, 0) : -1;
  };
  const auto transaction = [&] {
    cnn_.StartTransaction();
    EXPECT_EQ(cnn_.ExecuteScalar(query).AsString(), "Ana");
    cnn_.Commit();
  };
  transaction();
  transaction();
  EXPECT_EQ(preparedAgain(), 0);

  // A change of the isolation level is applied, at the cost of preparing them again.
  cnn_.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadUnCommitted);
  transaction();
  EXPECT_EQ(preparedAgain(), 1);
  EXPECT_EQ(cnn_.ExecuteScalar("PRAGMA read_uncommitted").AsInt(), 1);
  cnn_.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadCommitted);
  transaction();
  EXPECT_EQ(cnn_.ExecuteScalar("PRAGMA read_uncommitted").AsInt(), 0);
}

TEST_F(SqliteKeptStatementsTest, ReadsWhileWritingKeepTheirStatementsOnTheWriter) {
  static thread_local bool writing = false;
  auto writer = std::make_shared<TDataBaseConnectionSQLite>(Settings());
  cnn_.UseWriter({writer, [] { return writing; }});
  const std::string query = "SELECT Name FROM T WHERE Code = 'P0001'";

  writing = true;
  cnn_.StartTransaction();
  cnn_.Execute("UPDATE T SET Name = 'Ana María' WHERE ID = 1");
  EXPECT_EQ(cnn_.ExecuteScalar(query).AsString(), "Ana María");
  EXPECT_NE(writer->StatementCache(writer->Handle()).Find(LiftTextLiterals(query).sql), nullptr);
  cnn_.Rollback();
  writing = false;

  EXPECT_EQ(cnn_.ExecuteScalar(query).AsString(), "Ana");
  EXPECT_EQ(Cache(cnn_).Size(), 1u);
  cnn_.Close();
  EXPECT_EQ(cnn_.ExecuteScalar(query).AsString(), "Ana");
}

}  // namespace
}  // namespace zant
