/*
 * Provides the SQL Server connection and query, registered with the factory under "MSSQL". The
 * connection owns an ISqlExecutor built by a factory (ODBC by default); it connects lazily through
 * Client() and tracks its own transaction flag. The query binds ":Name" parameters positionally to
 * "?" markers and refuses text that holds more than one statement. A T-SQL scanner splits scripts
 * at top-level ";" and at "GO" lines, while keeping BEGIN/CASE blocks and routine definitions
 * whole. Catalogue methods fill fixed statements with table, index and trigger names.
 */
#include "data/drivers/mssql_connection.h"

#include <cctype>
#include <initializer_list>
#include <tuple>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/drivers/driver_factory.h"
#include "data/transaction_guard.h"

namespace zant {

namespace {

const TDriverRegistration kRegistration("MSSQL", [](const ConnectionSettings& settings) {
  return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionMSSQL>(settings));
});

// Passed to the ODBC executor as its login timeout.
constexpr int kLoginTimeoutSeconds = 15;
// Used when the settings name no ODBC driver, or only blanks.
constexpr const char* kDefaultOdbcDriver = "FreeTDS";

// ---- catalogue statements ----------------------------------------------------------------

using SqlLines = std::initializer_list<std::string_view>;

// The single "%s" is filled by FillLiterals with the table name in upper case.
const SqlLines kColumnsStatement = {
    "SELECT",
    "\t C.COLUMN_NAME AS Field,",
    "\t C.COLUMN_DEFAULT as [Default],",
    "CASE",
    "  WHEN T.CONSTRAINT_NAME IS NOT NULL",
    "  THEN 'PRI' ",
    "  ELSE NULL",
    "END AS [Key],",
    "CASE",
    "  WHEN EXISTS(SELECT 1 FROM sys.identity_columns  where object_id=OBJECT_ID(C.TABLE_NAME) AND "
    "name=C.COLUMN_NAME)",
    "  THEN 'auto_increment' ",
    "  ELSE '' ",
    "END AS Extra",
    "FROM INFORMATION_SCHEMA.COLUMNS C",
    "LEFT JOIN (",
    "\t SELECT TC.TABLE_SCHEMA, TC.TABLE_NAME, TC.CONSTRAINT_NAME, CCU.COLUMN_NAME",
    "\t FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC",
    "\t INNER JOIN INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE CCU ON",
    "\t   CCU.TABLE_SCHEMA = TC.TABLE_SCHEMA AND",
    "\t   CCU.TABLE_NAME = TC.TABLE_NAME AND",
    "\t   CCU.CONSTRAINT_NAME = TC.CONSTRAINT_NAME AND",
    "\t\t TC.CONSTRAINT_TYPE = 'PRIMARY KEY')",
    "AS T ON",
    "\t T.TABLE_SCHEMA = C.TABLE_SCHEMA AND",
    "\t T.TABLE_NAME = C.TABLE_NAME AND",
    "\t T.COLUMN_NAME = C.COLUMN_NAME",
    "WHERE C.TABLE_NAME = '%s'",
};

const SqlLines kCheckIndexStatement = {
    "select 1",
    "from sys.indexes i",
    "inner join sys.objects o on o.object_id = i.object_id",
    "where o.type in ('U')",
    "and o.name = '%s' ",
    "and i.name = '%s' ",
};

// The "{n:s}" placeholders are filled by FormatSQL, not by FillLiterals.
const SqlLines kCheckTriggerStatement = {
    "SELECT",
    "  1",
    "FROM sys.triggers t",
    "LEFT JOIN sys.all_objects o ON t.parent_id = o.object_id",
    "WHERE o.name={0:s}",
    "AND t.name={1:s}",
};

const SqlLines kIndexSchemaStatement = {
    "select",
    "  tab.[name]              as [Table],",
    "  Abs(idx.[is_unique]-1)  as [Non_unique],",
    "  idx.[name]              as [Key_name],",
    "  idxc.[index_column_id]  as [Seq_in_index],",
    "  allc.[name]             as [Column_name],",
    "  case when idxc.[is_descending_key] = 1 then Null",
    "  else 'A' end            as [Collation],",
    "  idx.[is_primary_key]",
    "from sys.[tables] as tab",
    "inner join sys.[indexes]       idx  on idx.[object_id]  = tab.[object_id]",
    "inner join sys.[index_columns] idxc on idxc.[object_id] = idx.[object_id] and  idxc.[index_id] = idx.[index_id]",
    "inner join sys.[all_columns]   allc on allc.[object_id] = tab.[object_id] and allc.[column_id] = idxc.[column_id]",
    "where tab.[name] = {0:s}",
    "and idx.[is_disabled] = 0",
    "order by tab.[name], idx.[index_id], idxc.[index_column_id]",
};

//! The lines with CR LF between them.
std::string JoinLines(SqlLines lines) {
  // No CR LF follows the last line.
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

//! Each "%s" of the text replaced by the next value, quotes doubled: the values sit inside
//! quoted literals, which they must not be able to end.
std::string FillLiterals(std::string_view text, std::initializer_list<std::string_view> values) {
  // For example, "o.name = '%s'" with "O'Brien" gives "o.name = 'O''Brien'"; a "%s" with no value
  // left becomes empty, and extra values are ignored.
  std::string filled;
  auto value = values.begin();
  std::size_t from = 0;
  for (std::size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", from)) {
    filled.append(text.substr(from, at - from));
    if (value != values.end()) filled += ReplaceAll(*value++, "'", "''");
    from = at + 2;
  }
  return filled.append(text.substr(from));
}

bool IsFreeTds(std::string_view odbcDriver) {
  return ContainsText(odbcDriver, "FreeTDS") || ContainsText(odbcDriver, "tdsodbc");
}

// Each call builds a new, not yet connected executor.
std::unique_ptr<ISqlExecutor> NewOdbcExecutor(const ConnectionSettings& settings) {
  OdbcExecutor::Options options;
  options.LoginTimeoutSeconds = kLoginTimeoutSeconds;
  return std::make_unique<OdbcExecutor>(MSSQLConnectionString(settings), options);
}

// ---- T-SQL text scanning ------------------------------------------------------------------

bool IsWordStart(char c) {
  // "@" and "#" start words, so variables and temp-table names scan as single words.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

//! Index past a closing `close` from `from`, where a doubled `close` does not close; the
//! text's end when it never closes.
std::size_t PastClosing(std::string_view s, std::size_t from, char close) {
  // For example, from just past the opening quote of 'it''s', the doubled quote is stepped over
  // and the result is the index past the final quote.
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] != close) continue;
    if (i + 1 < s.size() && s[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

//! Index past a block comment opened at `i` (block comments nest in T-SQL).
std::size_t PastBlockComment(std::string_view s, std::size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s.substr(i).starts_with("/*")) {
      ++depth, i += 2;
    } else if (s.substr(i).starts_with("*/")) {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

//! Index past the literal, quoted name or comment that starts at `i`; `i` when none does.
std::size_t SkipNonCode(std::string_view s, std::size_t i) {
  // Unlike the marker scanner's version, doubled quotes and nested block comments are handled
  // here, and backticks are plain characters.
  switch (s[i]) {
    case '\'':
      return PastClosing(s, i + 1, '\'');
    case '"':
      return PastClosing(s, i + 1, '"');
    case '[':
      return PastClosing(s, i + 1, ']');
    case '-': {
      if (!s.substr(i).starts_with("--")) return i;
      const std::size_t end = s.find('\n', i);
      return end == std::string_view::npos ? s.size() : end + 1;
    }
    case '/':
      return s.substr(i).starts_with("/*") ? PastBlockComment(s, i) : i;
    default:
      return i;
  }
}

//! Index of the next character that is not a blank nor inside a comment.
std::size_t SkipTrivia(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    // Every byte up to the space character counts as a blank, control characters included.
    if (static_cast<unsigned char>(s[i]) <= ' ') {
      ++i;
    } else if (s[i] == '-' || s[i] == '/') {
      const std::size_t next = SkipNonCode(s, i);
      // A "-" or "/" that starts no comment is code, so the scan stops there.
      if (next == i) return i;
      i = next;
    } else {
      return i;
    }
  }
  return i;
}

//! Only blanks, ";" and comments.
bool IsTrivia(std::string_view s) {
  // An empty text, or one holding only semicolons between trivia, is trivia.
  for (std::size_t i = SkipTrivia(s, 0); i < s.size(); i = SkipTrivia(s, i + 1))
    if (s[i] != ';') return false;
  return true;
}

//! The word (upper case) starting at the first code character from `i`, and where it ends;
//! an empty word when something else comes first.
std::pair<std::string, std::size_t> NextWord(std::string_view s, std::size_t i) {
  i = SkipTrivia(s, i);
  std::size_t end = i;
  if (end < s.size() && IsWordStart(s[end]))
    while (end < s.size() && IsWordChar(s[end])) ++end;
  // The returned end is where the word stops, or where the scan stopped when no word starts there.
  return {UpperCase(s.substr(i, end - i)), end};
}

//! CREATE [OR ALTER] or ALTER of a procedure, trigger or function starts at `i`: its body
//! holds statements and runs to the end of the batch.
bool StartsRoutineDefinition(std::string_view s, std::size_t i) {
  // "CREATE OR" must be followed by ALTER; "ALTER TABLE" and "CREATE VIEW" both return false.
  auto [word, end] = NextWord(s, i);
  if (word == "CREATE") {
    std::tie(word, end) = NextWord(s, end);
    if (word == "OR") {
      std::tie(word, end) = NextWord(s, end);
      if (word != "ALTER") return false;
      std::tie(word, end) = NextWord(s, end);
    }
  } else if (word == "ALTER") {
    std::tie(word, end) = NextWord(s, end);
  } else {
    return false;
  }
  return word == "PROC" || word == "PROCEDURE" || word == "TRIGGER" || word == "FUNCTION";
}

//! A line holding only "GO" (the batch separator) starts at `i`; returns where the next
//! line starts, or npos when the line is something else.
std::size_t PastBatchSeparator(std::string_view s, std::size_t i) {
  // Matches only at the start of a line; the whole line, trimmed, must be "GO" by SameText, and a
  // last line without a newline ends at the text's end.
  if (i > 0 && s[i - 1] != '\n') return std::string_view::npos;
  const std::size_t eol = s.find('\n', i);
  const std::size_t end = eol == std::string_view::npos ? s.size() : eol + 1;
  return SameText(Trim(s.substr(i, end - i)), "GO") ? end : std::string_view::npos;
}

//! BEGIN opens a block unless it starts a transaction.
bool OpensBlock(const std::string& word, std::string_view s, std::size_t end) {
  // CASE is closed by END just as BEGIN is; BEGIN TRAN, BEGIN TRANSACTION and BEGIN DISTRIBUTED
  // open no block, because no END follows them.
  if (word == "CASE") return true;
  if (word != "BEGIN") return false;
  const std::string next = NextWord(s, end).first;
  return next != "TRAN" && next != "TRANSACTION" && next != "DISTRIBUTED";
}

}  // namespace

// ---- free functions --------------------------------------------------------------------------

std::string MSSQLConnectionString(const ConnectionSettings& settings) {
  // An empty port is passed as an empty value; the FreeTDS options are added only for a FreeTDS
  // driver.
  const std::string driver = Trim(settings.OdbcDriver).empty() ? kDefaultOdbcDriver : Trim(settings.OdbcDriver);
  const bool freeTds = IsFreeTds(driver);
  return BuildOdbcConnectionString({
      {"DRIVER", driver},
      {"SERVER", settings.Server},
      {"PORT", settings.Port > 0 ? std::to_string(settings.Port) : std::string()},
      {"DATABASE", settings.Database},
      {"UID", settings.UserName},
      {"PWD", settings.Password},
      {"TDS_Version", freeTds ? "7.4" : ""},
      {"ClientCharset", freeTds ? "UTF-8" : ""},
  });
}

std::string MSSQLIsolationLevelName(TTransactionIsolationLevel level) {
  switch (level) {
    case TTransactionIsolationLevel::tilReadUnCommitted:
      return "READ UNCOMMITTED";
    case TTransactionIsolationLevel::tilRepeatableRead:
      return "REPEATABLE READ";
    case TTransactionIsolationLevel::tilSnapshot:
      return "SNAPSHOT";
    // Read committed, isolated and custom all map to READ COMMITTED.
    case TTransactionIsolationLevel::tilReadCommitted:
    case TTransactionIsolationLevel::tilIsolated:
    case TTransactionIsolationLevel::tilCustom:
      break;
  }
  return "READ COMMITTED";
}

// For example, "CREATE PROCEDURE p AS BEGIN SELECT 1; END; SELECT 2" stays one statement until a
// "GO" line, because the routine flag holds for the rest of the batch, while "SELECT 1; SELECT 2"
// gives two.
std::vector<std::string> SplitTSqlScript(std::string_view script) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  int depth = 0;               // open BEGIN/CASE blocks
  bool routine = false;        // the rest of the batch is one routine definition
  bool statementStart = true;  // nothing but trivia since the last split
  auto split = [&](std::size_t end) {
    const std::string_view piece = script.substr(start, end - start);
    // Pieces holding only trivia are dropped; the others are trimmed.
    if (!IsTrivia(piece)) statements.push_back(Trim(piece));
    statementStart = true;
  };

  std::size_t i = 0;
  while (i < script.size()) {
    // A "GO" line ends the batch and resets the block depth and the routine flag.
    if (const std::size_t next = PastBatchSeparator(script, i); next != std::string_view::npos) {
      split(i);
      i = start = next;
      depth = 0;
      routine = false;
      continue;
    }
    // Literals, quoted names and comments are skipped whole, so a ";" or "BEGIN" inside them has
    // no effect.
    if (const std::size_t skipped = SkipNonCode(script, i); skipped != i) {
      i = skipped;
      continue;
    }
    const char c = script[i];
    if (IsWordStart(c)) {
      const auto [word, end] = NextWord(script, i);
      // Only the first word of a statement can start a routine, and once set the flag stays on
      // until the next "GO".
      if (statementStart) routine = routine || StartsRoutineDefinition(script, i);
      statementStart = false;
      if (OpensBlock(word, script, end)) {
        ++depth;
      } else if (word == "END" && depth > 0) {
        --depth;
      }
      i = end;
      continue;
    }
    if (c == ';' && depth == 0 && !routine) {
      split(i);
      start = i + 1;
    } else if (static_cast<unsigned char>(c) > ' ') {
      // Any other visible character counts as the start of the statement, so a CREATE found after
      // it is not taken as a routine start.
      statementStart = false;
    }
    ++i;
  }
  // The text after the last split becomes the final piece.
  split(script.size());
  return statements;
}

bool IsSingleTSqlStatement(std::string_view sql) {
  // A routine definition counts as one statement whatever semicolons its body holds.
  if (StartsRoutineDefinition(sql, 0)) return true;
  std::size_t i = 0;
  while (i < sql.size()) {
    if (const std::size_t skipped = SkipNonCode(sql, i); skipped != i) {
      i = skipped;
    } else if (sql[i] == ';') {
      // The first ";" outside literals and comments may be followed only by trivia: "SELECT 1;"
      // passes, "SELECT 1; SELECT 2" fails.
      return IsTrivia(sql.substr(i + 1));
    } else {
      ++i;
    }
  }
  return true;
}

// ---- connection ------------------------------------------------------------------------------

TDataBaseConnectionMSSQL::TDataBaseConnectionMSSQL(ConnectionSettings connection)
    : TDataBaseConnectionMSSQL(std::move(connection), NewOdbcExecutor) {}

TDataBaseConnectionMSSQL::TDataBaseConnectionMSSQL(ConnectionSettings connection, ExecutorFactory factory)
    : TDataBaseConnection(std::move(connection)), factory_(std::move(factory)), executor_(factory_(Connection())) {}

TDataBaseConnectionMSSQL::~TDataBaseConnectionMSSQL() {
  Close();
}

std::string TDataBaseConnectionMSSQL::ServerVersion() {
  // With a blank server, a fixed version text is returned without connecting; otherwise Client()
  // connects first.
  if (Trim(Connection().Server).empty()) return "9.0";
  return Client().ServerVersion();
}

void TDataBaseConnectionMSSQL::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  TDataBaseConnection::SetTransactionIsolationLevel(level);
  // The base class records the level first; sending the SET statement then opens the connection if
  // needed.
  Run("SET TRANSACTION ISOLATION LEVEL " + MSSQLIsolationLevelName(level));
}

void TDataBaseConnectionMSSQL::Open() {
  // Open does nothing once connected; the lock timeout of 60000 is sent on every new connection.
  if (executor_->Connected()) return;
  executor_->Connect();
  try {
    executor_->Execute("SET LOCK_TIMEOUT 60000", {});
  } catch (...) {
    // Disconnecting when the setup statement fails lets the next Open try again from scratch.
    executor_->Disconnect();
    throw;
  }
}

void TDataBaseConnectionMSSQL::Close() {
  executor_->Disconnect();
  // Only the flag is reset; no rollback is sent before disconnecting.
  Intransaction = false;
}

// Every statement the connection runs goes through here, so use opens the link lazily.
ISqlExecutor& TDataBaseConnectionMSSQL::Client() {
  Open();
  return *executor_;
}

void TDataBaseConnectionMSSQL::Run(const std::string& sql) {
  Client().Execute(sql, {});
}

void TDataBaseConnectionMSSQL::StartTransaction() {
  Open();
  // A second call while a transaction runs does nothing, so transactions do not nest.
  if (Intransaction) return;
  Run("BEGIN TRAN");
  Intransaction = true;
}

void TDataBaseConnectionMSSQL::Commit() {
  // The flag is cleared before COMMIT runs, so it is already false if COMMIT throws.
  Intransaction = false;
  Run("COMMIT");
}

void TDataBaseConnectionMSSQL::Rollback() {
  if (!Intransaction) return;
  Intransaction = false;
  // Errors are logged rather than thrown, so Rollback can run during cleanup after another
  // failure.
  try {
    Run("ROLLBACK");
  } catch (const std::exception& e) {
    LogText(std::string("[TDataBaseConnectionMSSQL] ") + e.what(), TLogLevel::llError);
  }
}

Variant TDataBaseConnectionMSSQL::SelectReadOnly(const std::string& query) {
  // Only a single statement that starts with a query keyword is accepted, and only outside a
  // running transaction.
  if (!StartsWithQueryKeyword(query) || !IsSingleTSqlStatement(query)) throw EDatabaseError(kNotReadOnlyQueryMessage);
  if (InTransaction()) throw EDatabaseError("A read-only query cannot join a running transaction");
  // The select runs under a TTransactionGuard that this method never commits.
  TTransactionGuard rollback(*this);  // never committed
  return SelectPacked(query);
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionMSSQL::CreateDBQuery() {
  return std::make_unique<TDataBaseQueryMSSQL>(*this);
}

std::unique_ptr<TDataBaseConnection> TDataBaseConnectionMSSQL::CreateSeparateConnection() const {
  // The new connection copies the settings and shares the executor factory, but gets its own
  // executor.
  return std::make_unique<TDataBaseConnectionMSSQL>(Connection(), factory_);
}

// ---- catalogue -------------------------------------------------------------------------------

std::string TDataBaseConnectionMSSQL::GetSQLStatementFromColumns(const std::string& tableName) const {
  return FillLiterals(JoinLines(kColumnsStatement), {UpperCase(tableName)});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                const std::string& indexName) const {
  return FillLiterals(JoinLines(kCheckIndexStatement), {tableName, indexName});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementCheckTrigger(const std::string& tableName,
                                                                  const std::string& triggerName) const {
  return FormatSQL(JoinLines(kCheckTriggerStatement), {tableName, triggerName});
}

std::string TDataBaseConnectionMSSQL::GetSQLStatementIndexSchema(const std::string& tableName) const {
  return FormatSQL(JoinLines(kIndexSchemaStatement), {tableName});
}

void TDataBaseConnectionMSSQL::ExecuteScript(std::string_view script) {
  ISqlExecutor& client = Client();
  // Pieces run in script order on one client; the first one that throws stops the rest.
  for (const std::string& statement : SplitTSqlScript(script)) client.Execute(statement, {});
}

std::vector<std::string> TDataBaseConnectionMSSQL::FirstColumn(const std::string& sql) {
  DataSet rows = Client().Query(sql, {});
  std::vector<std::string> values;
  // at(0) throws when a row has no columns.
  for (std::size_t r = 0; r < rows.RowCount(); ++r) values.push_back(rows.Row(r).at(0).AsString());
  return values;
}

std::vector<std::string> TDataBaseConnectionMSSQL::GetDatabaseNames() {
  return FirstColumn("SELECT name FROM sys.databases ORDER BY name");
}

std::vector<std::string> TDataBaseConnectionMSSQL::GetTableNames() {
  return FirstColumn("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY TABLE_NAME");
}

// ---- query -----------------------------------------------------------------------------------

namespace {

//! The value of each "?" marker in text order; a marker without a parameter is null.
std::vector<TParam> PositionalParams(const std::vector<std::string>& markers, const TParams& params) {
  // One value per marker, so a name used twice is bound twice; a marker with no matching parameter
  // binds null of unknown kind.
  std::vector<TParam> values;
  values.reserve(markers.size());
  for (const std::string& name : markers) {
    const TParam* p = params.FindParam(name);
    values.push_back(p ? *p : TParam{name, FieldKind::Unknown, 0, Variant::Null()});
  }
  return values;
}

void RequireSingleStatement(const std::string& sql) {
  if (!IsSingleTSqlStatement(sql)) throw EDatabaseError("only one statement may be executed at a time");
}

//! The result with no field required (required-field checking off).
DataSet WithoutRequiredFields(const DataSet& result) {
  // Rows are copied into a new dataset whose fields are all marked not required.
  std::vector<FieldDef> fields = result.Fields();
  for (FieldDef& f : fields) f.Required = false;
  DataSet relaxed(std::move(fields));
  for (std::size_t r = 0; r < result.RowCount(); ++r) relaxed.AppendRow(result.Row(r));
  return relaxed;
}

}  // namespace

TDataBaseQueryMSSQL::TDataBaseQueryMSSQL(TDataBaseConnectionMSSQL& connection)
    : TDataBaseQuery(connection), mssql_(connection) {}

void TDataBaseQueryMSSQL::DoOpen(const Statement& st, const TParams& params, DataSet& result) {
  // With ParamCheck off, positional_sql is the text as set, so any ":Name" in it reaches the
  // driver unchanged and nothing is bound.
  RequireSingleStatement(st.positional_sql);
  result = mssql_.Client().Query(st.positional_sql, PositionalParams(st.marker_names, params));
  // When the connection's RequiredFields is off, every field of the result is marked not required.
  if (!mssql_.RequiredFields) result = WithoutRequiredFields(result);
}

std::int64_t TDataBaseQueryMSSQL::DoExec(const Statement& st, const TParams& params) {
  RequireSingleStatement(st.positional_sql);
  // The returned count becomes the query's RowsAffected.
  return mssql_.Client().Execute(st.positional_sql, PositionalParams(st.marker_names, params));
}

}  // namespace zant
