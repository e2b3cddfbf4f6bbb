#include "data/drivers/sqlite_connection.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"
#include "data/database_reachability.h"
#include "data/drivers/sqlite_read_only.h"
#include "data/drivers/sqlite_text_literals.h"
#include "data/statement_time_limit.h"

namespace zant {

namespace {

using StatementPtr = TSqliteStatementPtr;

//! Errors that mean the database file cannot be used at all (as opposed to a statement's).
bool FileUnusable(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_FULL:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void ThrowSqliteError(sqlite3* db) {
  const std::string message = SqliteErrorMessage(db);
  if (FileUnusable(sqlite3_errcode(db))) RecordDatabaseUnreachable(message);
  throw EDatabaseError(message);
}

//! True when the text holds only blanks, semicolons and comments.
bool OnlyTrivia(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) <= ' ' || c == ';') {
      ++i;
    } else if (s.substr(i).starts_with("--")) {
      const std::size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.substr(i).starts_with("/*")) {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

//! Prepares the first statement of `sql` from `offset` (sqlite3_prepare_v3 `flags`);
//! `offset` moves past it. A null result means only blanks and comments were left.
StatementPtr PrepareNext(sqlite3* db, const std::string& sql, std::size_t& offset, unsigned flags = 0) {
  sqlite3_stmt* raw = nullptr;
  const char* start = sql.data() + offset;
  const char* tail = nullptr;
  // The length counts the terminating NUL: without it SQLite copies the whole rest of the
  // text at every statement, which makes a long script quadratic.
  if (sqlite3_prepare_v3(db, start, static_cast<int>(sql.size() - offset + 1), flags, &raw, &tail) != SQLITE_OK)
    ThrowSqliteError(db);
  offset = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
  return StatementPtr(raw);
}

//! The one statement of a text; a second statement is refused (workstation filters end up
//! inside statements, so a text may never smuggle in another one).
StatementPtr PrepareSingle(sqlite3* db, const std::string& sql, unsigned flags = 0) {
  std::size_t offset = 0;
  StatementPtr st = PrepareNext(db, sql, offset, flags);
  if (!OnlyTrivia(std::string_view(sql).substr(offset)))
    throw EDatabaseError("only one statement may be executed at a time");
  return st;
}

//! Inside an ad-hoc query: stops the statement being stepped (SQLITE_INTERRUPT) once its
//! time limit has run out or its client went away. Removed when the scope ends.
class TStatementStop {
 public:
  explicit TStatementStop(sqlite3* db) : db_(InAdHocQuery() ? db : nullptr) {
    if (db_) sqlite3_progress_handler(db_, kProgressSteps, &Check, this);
  }
  ~TStatementStop() {
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  TStatementStop(const TStatementStop&) = delete;
  TStatementStop& operator=(const TStatementStop&) = delete;

  //! Throws the stop's message when it ended the step, else the statement's error.
  [[noreturn]] void Throw(sqlite3* db) const {
    if (stopped_) throw EDatabaseError(StatementStopMessage());
    ThrowSqliteError(db);
  }

 private:
  static constexpr int kProgressSteps = 1000;  // virtual machine steps between checks

  static int Check(void* self) {
    auto* stop = static_cast<TStatementStop*>(self);
    stop->stopped_ = StatementShouldStop();
    return stop->stopped_ ? 1 : 0;
  }

  sqlite3* const db_;
  bool stopped_ = false;
};

// ---- binding ---------------------------------------------------------------------------

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
  sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

//! Binds a text that outlives the statement's run (a parameter's own value) without copying.
void BindKeptText(sqlite3_stmt* st, int index, const std::string& text) {
  sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

//! Dates are bound in the same text forms the literal values use.
std::string DateText(TDateTime v, FieldKind kind) {
  if (kind == FieldKind::Date) return FormatDate(v);
  if (kind == FieldKind::Time) return FormatTime(v);
  return FormatDateTimeMs(v);
}

void BindValue(sqlite3_stmt* st, int index, const TParam& p) {
  const Variant& v = p.Value;
  if (v.IsEmpty()) {
    sqlite3_bind_null(st, index);
  } else if (IsDateKind(p.DataType) && v.Kind() != VarKind::Text) {
    BindText(st, index, DateText(v.AsDateTime(), p.DataType));
  } else if (IsBinaryKind(p.DataType) && v.Kind() == VarKind::Text) {
    const std::string s = v.AsString();
    sqlite3_bind_blob64(st, index, s.data(), s.size(), SQLITE_TRANSIENT);
  } else {
    switch (v.Kind()) {
      case VarKind::Boolean:
        sqlite3_bind_int(st, index, v.AsBoolean() ? 1 : 0);
        break;
      case VarKind::Integer:
        sqlite3_bind_int64(st, index, v.AsInt64());
        break;
      case VarKind::Double:
      case VarKind::Currency:
        sqlite3_bind_double(st, index, v.AsDouble());
        break;
      case VarKind::DateTime:
        BindText(st, index, DateText(v.AsDateTime(), p.DataType));
        break;
      case VarKind::Bytes: {
        const Bytes& b = v.AsBytes();
        sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
      }
      case VarKind::Text:
        BindKeptText(st, index, v.AsText());
        break;
      default:
        throw EDatabaseError("Parameter '" + p.Name + "': " + VarKindName(v.Kind()) + " values cannot be bound");
    }
  }
}

//! Binds the markers in text order; a marker without a parameter stays null. The values are
//! bound in place: `params` must stay unchanged until the statement is reset.
void BindMarkers(sqlite3_stmt* st, const std::vector<std::string>& markers, const TParams& params) {
  const int count = sqlite3_bind_parameter_count(st);
  for (int i = 0; i < count && i < static_cast<int>(markers.size()); ++i) {
    const std::string& name = markers[static_cast<std::size_t>(i)];
    // Parameters usually come in marker order: look there before searching.
    const auto at = static_cast<std::size_t>(i);
    const TParam* p = at < params.Count() && SameText(params[at].Name, name) ? &params[at] : params.FindParam(name);
    if (p) BindValue(st, i + 1, *p);
  }
}

// ---- result columns ----------------------------------------------------------------------

struct DeclaredType {
  FieldKind kind;
  int size = 0;
};

int SizeInParentheses(const std::string& type) {
  const std::size_t open = type.find('(');
  std::int64_t n = 0;
  if (open == std::string::npos) return 0;
  const std::size_t close = type.find_first_of(",)", open);
  return TryStrToInt64(type.substr(open + 1, close - open - 1), n) ? static_cast<int>(n) : 0;
}

std::optional<DeclaredType> KindOfDeclaredType(const char* declared) {
  if (!declared) return std::nullopt;
  const std::string type = UpperCase(Trim(declared));
  const std::string base = Trim(type.substr(0, type.find('(')));
  auto has = [&](std::string_view word) { return base.find(word) != std::string::npos; };
  if (has("BIGINT")) return DeclaredType{FieldKind::LargeInt};
  if (has("INT")) return DeclaredType{FieldKind::Integer};
  if (has("BOOL")) return DeclaredType{FieldKind::Boolean};
  if (has("CHAR")) {
    const int size = SizeInParentheses(type);
    return size > 0 ? DeclaredType{FieldKind::String, size} : DeclaredType{FieldKind::Memo};
  }
  if (has("TEXT") || has("CLOB")) return DeclaredType{FieldKind::Memo};
  if (base == "DATETIME" || has("TIMESTAMP")) return DeclaredType{FieldKind::DateTime};
  if (base == "DATE") return DeclaredType{FieldKind::Date};
  if (base == "TIME") return DeclaredType{FieldKind::Time};
  if (has("BLOB") || has("BINARY")) return DeclaredType{FieldKind::Blob};
  if (has("NUMERIC") || has("DECIMAL") || has("DOUBLE") || has("REAL") || has("FLOAT") || has("MONEY"))
    return DeclaredType{FieldKind::Float};
  return std::nullopt;
}

Variant ReadCell(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return Variant(static_cast<long long>(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(st, col));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      return Variant(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      return Variant(Bytes(data, data + sqlite3_column_bytes(st, col)));
    }
    default:
      return Variant::Null();
  }
}

//! A stored value as the column's kind; a value that does not fit (bad data) stays as stored.
Variant ConvertStored(Variant v, FieldKind kind) {
  if (v.IsEmpty()) return v;
  const bool text = v.Kind() == VarKind::Text;
  if (IsIntegerKind(kind)) {
    std::int64_t n = 0;
    if (text && TryStrToInt64(v.AsString(), n)) return Variant(static_cast<long long>(n));
    if (v.Kind() == VarKind::Double && v.AsDouble() == static_cast<double>(static_cast<std::int64_t>(v.AsDouble())))
      return Variant(static_cast<long long>(v.AsDouble()));
    return v;
  }
  if (kind == FieldKind::Boolean) {
    std::int64_t n = 0;
    if (v.Kind() == VarKind::Integer) return Variant(v.AsInt64() != 0);
    if (text && TryStrToInt64(v.AsString(), n)) return Variant(n != 0);
    return v;
  }
  if (IsFloatKind(kind)) {
    double d = 0;
    if (v.Kind() == VarKind::Integer) return Variant(v.AsDouble());
    if (text && TryStrToFloat(v.AsString(), d)) return Variant(d);
    return v;
  }
  if (IsDateKind(kind)) {
    TDateTime d = 0;
    if (text && TryParseDateTime(v.AsString(), d)) return Variant::FromDateTime(d);
    if (v.IsNumeric()) return Variant::FromDateTime(v.AsDouble());
    return v;
  }
  if (IsTextKind(kind) && v.IsNumeric()) return Variant(v.AsString());
  if (IsBinaryKind(kind) && text) {
    const std::string s = v.AsString();
    return Variant(Bytes(s.begin(), s.end()));
  }
  return v;
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

//! What the values of a column tell of its kind: which storage classes occur, and the
//! widest text (in characters).
struct ColumnValues {
  bool text = false, real = false, integer = false, blob = false;
  std::size_t width = 0;

  void Add(const Variant& v) {
    switch (v.Kind()) {
      case VarKind::Text:
        text = true;
        width = std::max(width, Utf8Length(v.AsString()));
        break;
      case VarKind::Double:
        real = true;
        break;
      case VarKind::Integer:
        integer = true;
        break;
      case VarKind::Bytes:
        blob = true;
        break;
      default:
        break;
    }
  }
};

//! The kind (and size) of a column without declared type, from the values it holds: any
//! text makes it a string as wide as its longest value, else any float a float, else any
//! integer a large integer, else (only blobs) a blob.
FieldDef KindOfValues(FieldDef def, const ColumnValues& values) {
  if (values.blob && !values.text && !values.real && !values.integer) {
    def.Kind = FieldKind::Blob;
  } else if (values.text || values.blob || (!values.real && !values.integer)) {
    def.Kind = FieldKind::String;
    def.Size = static_cast<int>(values.width);
  } else {
    def.Kind = values.real ? FieldKind::Float : FieldKind::LargeInt;
  }
  return def;
}

//! True when `def` has the kind and size KindOfValues gives for `values`.
bool HasKindOfValues(const FieldDef& def, const ColumnValues& values) {
  FieldDef kind;
  kind.Size = def.Size;  // a kind without size keeps it
  kind = KindOfValues(std::move(kind), values);
  return def.Kind == kind.Kind && def.Size == kind.Size;
}

//! Name, origin "Table.Column", NOT NULL and declared kind of a result column.
TSqliteColumnInfo DescribeColumn(sqlite3* db, sqlite3_stmt* st, int col) {
  TSqliteColumnInfo info;
  FieldDef& def = info.def;
  def.Name = sqlite3_column_name(st, col);
  const char* table = sqlite3_column_table_name(st, col);
  const char* origin = sqlite3_column_origin_name(st, col);
  if (table && origin) {
    def.Origin = std::string(table) + "." + origin;
    int not_null = 0;
    if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(st, col), table, origin, nullptr, nullptr,
                                      &not_null, nullptr, nullptr) == SQLITE_OK)
      info.notNull = not_null != 0;
  }
  if (auto declared = KindOfDeclaredType(sqlite3_column_decltype(st, col))) {
    def.Kind = declared->kind;
    def.Size = declared->size;
    info.declared = true;
  }
  return info;
}

//! The columns of a statement, read after it ran (a run may have prepared it again).
std::vector<TSqliteColumnInfo> DescribeColumns(sqlite3* db, sqlite3_stmt* st) {
  const int count = sqlite3_column_count(st);
  std::vector<TSqliteColumnInfo> columns;
  columns.reserve(static_cast<std::size_t>(count));
  for (int c = 0; c < count; ++c) columns.push_back(DescribeColumn(db, st, c));
  return columns;
}

// ---- statements kept prepared ------------------------------------------------------------

//! No parameter but the lifted values' ones, all anonymous ("?"), one per value.
bool ParametersAreTheValues(sqlite3_stmt* st, std::size_t values) {
  const int count = sqlite3_bind_parameter_count(st);
  if (count < 0 || static_cast<std::size_t>(count) != values) return false;
  for (int i = 1; i <= count; ++i)
    if (sqlite3_bind_parameter_name(st, i) != nullptr) return false;
  return true;
}

//! A column named after its expression's text shows a lifted value as "?": with the literal
//! in its text the name would differ.
bool NameShowsAParameter(sqlite3_stmt* st) {
  for (int c = 0, n = sqlite3_column_count(st); c < n; ++c)
    if (std::string_view(sqlite3_column_name(st, c)).find('?') != std::string_view::npos) return true;
  return false;
}

//! The lifted text, prepared to be kept, when it is one statement that takes exactly the
//! lifted values and names its columns as the literal text does; otherwise an entry without
//! statement (the text then runs as it is). Throws EDatabaseError for a failure that is not
//! the text's (the literal text would meet it too).
TSqliteCachedStatement PrepareLifted(sqlite3* db, const TLiftedLiterals& lifted) {
  TSqliteCachedStatement entry;
  entry.lifted = true;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db, lifted.sql.c_str(), static_cast<int>(lifted.sql.size() + 1),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  TSqliteStatementPtr st(raw);
  if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_ERROR) ThrowSqliteError(db);
  if (rc != SQLITE_OK || !st || !OnlyTrivia(tail ? std::string_view(tail) : std::string_view()) ||
      !ParametersAreTheValues(st.get(), lifted.values.size()) || NameShowsAParameter(st.get()))
    return entry;
  entry.statement = std::move(st);
  return entry;
}

//! The kept statement for `sql`, prepared and stored when missing: its lifted form, or the
//! text itself when it has no text literal. Null when the text is to be prepared afresh: its
//! literals cannot be lifted (keeping a statement per value would only push useful ones
//! out), or it holds no statement. Throws EDatabaseError when the text does not prepare.
TSqliteCachedStatement* KeptStatement(sqlite3* db, TSqliteStatementCache& cache, const std::string& sql,
                                      const TLiftedLiterals& lifted) {
  const bool literals = !lifted.values.empty();
  if (TSqliteCachedStatement* entry = cache.Find(lifted.sql); entry && entry->lifted == literals)
    return entry->statement ? entry : nullptr;
  TSqliteCachedStatement made = literals ? PrepareLifted(db, lifted) : TSqliteCachedStatement();
  if (!literals) made.statement = PrepareSingle(db, sql, SQLITE_PREPARE_PERSISTENT);
  if (!literals && !made.statement) return nullptr;  // blanks and comments only
  TSqliteCachedStatement& stored = cache.Put(lifted.sql, std::move(made));
  return stored.statement ? &stored : nullptr;
}

//! Whole numbers as integers, the others as texts.
void BindLifted(sqlite3_stmt* st, const TLiftedLiterals& lifted) {
  for (std::size_t i = 0; i < lifted.values.size(); ++i) {
    const std::string& value = lifted.values[i];
    const int at = static_cast<int>(i + 1);
    std::int64_t number = 0;
    if (lifted.integers[i] && std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc())
      sqlite3_bind_int64(st, at, number);
    else
      sqlite3_bind_text64(st, at, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
}

//! Leaves a kept statement ready for its next run, holding no values and no read lock.
class TKeptStatementReset {
 public:
  explicit TKeptStatementReset(sqlite3_stmt* st) : st_(st) {}
  ~TKeptStatementReset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  TKeptStatementReset(const TKeptStatementReset&) = delete;
  TKeptStatementReset& operator=(const TKeptStatementReset&) = delete;

 private:
  sqlite3_stmt* st_;
};

//! Steps a statement that answers no rows to its end (a row it answers is passed over);
//! the rows it changed. Throws the statement's error, read before the caller resets it.
std::int64_t StepToEnd(sqlite3* db, sqlite3_stmt* stmt) {
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  const TStatementStop stop(db);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) stop.Throw(db);
  return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
}

//! The columns of a kept statement, read again when SQLite has prepared it again since.
const std::vector<TSqliteColumnInfo>& KeptColumns(sqlite3* db, TSqliteCachedStatement& entry) {
  const int prepared = sqlite3_stmt_status(entry.statement.get(), SQLITE_STMTSTATUS_REPREPARE, 0);
  if (entry.columnsRead != prepared) {
    entry.columns = DescribeColumns(db, entry.statement.get());
    entry.columnsRead = prepared;
  }
  return entry.columns;
}

}  // namespace

// ---- connection ------------------------------------------------------------------------

TDataBaseConnectionSQLite::TDataBaseConnectionSQLite(ConnectionSettings connection)
    : TDataBaseConnection(std::move(connection)) {}

void TDataBaseConnectionSQLite::ApplyIsolationLevel() {
  // Setting the pragma marks every prepared statement of the handle to be prepared again at
  // its next step, even when the value stays: it is set only when it changes.
  const bool uncommitted = TransactionIsolationLevel() == TTransactionIsolationLevel::tilReadUnCommitted;
  TDataBaseConnectionSQLite& owner = Writing() ? *writer_.writer : *this;
  if (owner.read_uncommitted_ == uncommitted) return;
  Run(uncommitted ? "PRAGMA read_uncommitted = 1" : "PRAGMA read_uncommitted = 0");
  owner.read_uncommitted_ = uncommitted;
}

bool TDataBaseConnectionSQLite::InTransaction() const {
  sqlite3* db = CurrentHandle();
  return db && sqlite3_get_autocommit(db) == 0;
}

sqlite3* TDataBaseConnectionSQLite::CurrentHandle() const {
  return Writing() ? writer_.writer->db_.get() : db_.get();
}

std::string TDataBaseConnectionSQLite::ServerVersion() {
  return sqlite3_libversion();
}

void TDataBaseConnectionSQLite::Open() {
  if (db_) return;
  SqliteHandle db;
  try {
    db = OpenSqliteDatabase(Connection().Database, Connection().Password);
  } catch (const std::exception& e) {
    RecordUnreachable(e.what());
    throw;
  }
  if (sqlite3_exec(db.get(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowSqliteError(db.get());
  db_ = std::move(db);
}

void TDataBaseConnectionSQLite::Close() {
  read_uncommitted_.reset();
  statements_.Clear();
  begin_read_.reset();
  commit_read_.reset();
  db_ = SqliteHandle();
}

TSqliteStatementCache& TDataBaseConnectionSQLite::StatementCache(sqlite3* db) {
  if (writer_.writer && db == writer_.writer->db_.get()) return writer_.writer->statements_;
  return statements_;
}

sqlite3* TDataBaseConnectionSQLite::Handle() {
  if (Writing()) {
    EndReadTransaction();
    return writer_.writer->Handle();
  }
  Open();
  if (read_depth_ > 0 && sqlite3_get_autocommit(db_.get()) != 0 && StepKept(begin_read_, "BEGIN DEFERRED") != SQLITE_OK)
    ThrowSqliteError(db_.get());
  return db_.get();
}

void TDataBaseConnectionSQLite::Run(const char* sql) {
  sqlite3* db = Handle();
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqliteError(db);
}

void TDataBaseConnectionSQLite::StartTransaction() {
  if (sqlite3_get_autocommit(Handle()) == 0) return;  // running (in a read scope: its read transaction)
  ApplyIsolationLevel();
  Run("BEGIN IMMEDIATE");
}

void TDataBaseConnectionSQLite::UseWriter(TSqliteWriterLink link) {
  writer_ = std::move(link);
}

void TDataBaseConnectionSQLite::EnterRead() {
  if (writer_.writer) ++read_depth_;
}

void TDataBaseConnectionSQLite::LeaveRead() noexcept {
  if (read_depth_ == 0 || --read_depth_ > 0) return;
  EndReadTransaction();
}

// Ends the read transaction of a read scope on this object's own handle. It holds no
// changes of ours (writes run on the writer), so a failing COMMIT is followed by ROLLBACK.
void TDataBaseConnectionSQLite::EndReadTransaction() noexcept {
  if (!db_ || sqlite3_get_autocommit(db_.get()) != 0) return;
  if (StepKept(commit_read_, "COMMIT") != SQLITE_OK) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

int TDataBaseConnectionSQLite::StepKept(TSqliteStatementPtr& kept, const char* sql) noexcept {
  if (!kept) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK)
      return sqlite3_errcode(db_.get());
    kept.reset(raw);
  }
  const int rc = sqlite3_step(kept.get());
  sqlite3_reset(kept.get());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void TDataBaseConnectionSQLite::Commit() {
  Run("COMMIT");
}

void TDataBaseConnectionSQLite::Rollback() {
  if (InTransaction()) Run("ROLLBACK");
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionSQLite::CreateDBQuery() {
  return std::make_unique<TDataBaseQuerySQLite>(*this);
}

std::unique_ptr<TDataBaseConnection> TDataBaseConnectionSQLite::CreateSeparateConnection() const {
  return std::make_unique<TDataBaseConnectionSQLite>(Connection());
}

// ---- read-only queries -----------------------------------------------------------------

Variant TDataBaseConnectionSQLite::SelectReadOnly(const std::string& query) {
  const std::string sql = PrepareSQL(query);
  sqlite3* db = Handle();
  {
    TReadOnlyAuthorizer authorizer(db);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    const StatementPtr st(raw);
    if (authorizer.Denied()) throw EDatabaseError(kNotReadOnlyQueryMessage);
    if (rc != SQLITE_OK) ThrowSqliteError(db);
    const std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    if (!st || !sqlite3_stmt_readonly(st.get()) || sqlite3_column_count(st.get()) == 0 ||
        !OnlyTrivia(std::string_view(sql).substr(used)))
      throw EDatabaseError(kNotReadOnlyQueryMessage);
  }
  return SelectPacked(query);
}

// ---- catalogue -------------------------------------------------------------------------

namespace {
//! A name placed inside a quoted literal: quotes doubled, so it cannot end the literal.
std::string InLiteral(const std::string& name) {
  return ReplaceAll(name, "'", "''");
}
}  // namespace

std::string TDataBaseConnectionSQLite::GetSQLStatementFromColumns(const std::string& tableName) const {
  return "pragma table_info('" + InLiteral(tableName) + "')";
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                 const std::string& indexName) const {
  return "SELECT * FROM sqlite_master\r\n"
         "WHERE Upper(tbl_name) = Upper('" +
         InLiteral(tableName) +
         "')\r\n"
         "AND type = 'index'\r\n"
         "AND name = '" +
         InLiteral(indexName) + "'";
}

std::string TDataBaseConnectionSQLite::GetSQLStatementCheckTrigger(const std::string&, const std::string&) const {
  throw Exception("GetSQLStatementCheckTrigger not implemented yet.");
}

std::string TDataBaseConnectionSQLite::GetSQLStatementIndexSchema(const std::string&) const {
  throw Exception("GetSQLStatementIndexSchema not supported");
}

void TDataBaseConnectionSQLite::ExecuteScript(std::string_view text) {
  sqlite3* db = Handle();
  const std::string script(text);  // NUL-terminated for PrepareNext
  std::size_t offset = 0;
  while (offset < script.size()) {
    StatementPtr st = PrepareNext(db, script, offset);
    if (!st) break;  // only blanks and comments were left
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) ThrowSqliteError(db);
  }
}

std::vector<std::string> TDataBaseConnectionSQLite::GetDatabaseNames() {
  return {"main"};
}

std::vector<std::string> TDataBaseConnectionSQLite::GetTableNames() {
  auto q = CreateDBQuery();
  q->SetSQL(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY name");
  q->Open();
  std::vector<std::string> names;
  for (q->First(); !q->Eof(); q->Next()) names.push_back(q->GetFieldValue("name").AsString());
  return names;
}

// ---- query ---------------------------------------------------------------------------

TDataBaseQuerySQLite::TDataBaseQuerySQLite(TDataBaseConnectionSQLite& connection)
    : TDataBaseQuery(connection), sqlite_(connection) {}

namespace {

//! A statement's rows as stored (packed: a large result does not cost a Variant per cell
//! while its column kinds are not known yet), its columns, and what the values of the
//! columns without a declared type tell.
struct StoredRows {
  explicit StoredRows(const std::vector<TSqliteColumnInfo>& described)
      : columns(described), rows(described.size()), values(described.size()) {}

  const std::vector<TSqliteColumnInfo>& columns;
  PackedRows rows;
  std::vector<ColumnValues> values;
};

//! The cells of the statement's current row.
void ReadRow(sqlite3_stmt* stmt, std::vector<Variant>& row) {
  for (std::size_t c = 0; c < row.size(); ++c) row[c] = ReadCell(stmt, static_cast<int>(c));
}

//! Stores the rows from the current one on (`rc` is the last step's code); the last step's
//! code.
int StoreRows(sqlite3_stmt* stmt, int rc, StoredRows& stored) {
  std::vector<Variant> row(stored.columns.size());
  for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
    ReadRow(stmt, row);
    for (std::size_t c = 0; c < row.size(); ++c)
      if (!stored.columns[c].declared) stored.values[c].Add(row[c]);
    stored.rows.AppendRow(row);
  }
  return rc;
}

void ConvertRow(std::vector<Variant>& cells, const std::vector<FieldDef>& fields) {
  for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = ConvertStored(std::move(cells[c]), fields[c].Kind);
}

bool AllDeclared(const std::vector<TSqliteColumnInfo>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const TSqliteColumnInfo& c) { return c.declared; });
}

std::vector<FieldDef> ResultFields(const StoredRows& stored, bool requiredFields) {
  std::vector<FieldDef> fields;
  fields.reserve(stored.columns.size());
  for (std::size_t c = 0; c < stored.columns.size(); ++c) {
    const TSqliteColumnInfo& column = stored.columns[c];
    FieldDef def = column.def;
    def.Required = requiredFields && column.notNull;
    if (!column.declared) def = KindOfValues(std::move(def), stored.values[c]);
    fields.push_back(std::move(def));
  }
  return fields;
}

TFieldListPtr NewFields(const StoredRows& stored, bool requiredFields) {
  return std::make_shared<const TFieldList>(ResultFields(stored, requiredFields));
}

//! The fields of a kept statement's result: the ones of its last result while they are the
//! same (same columns, same NOT NULL rule, the same kinds from the values), else new ones,
//! which the entry keeps for the next result.
TFieldListPtr KeptFields(TSqliteCachedStatement& entry, const StoredRows& stored, bool requiredFields) {
  bool same = entry.fields && entry.fieldsColumnsRead == entry.columnsRead && entry.fieldsRequired == requiredFields;
  for (std::size_t c = 0; same && c < stored.columns.size(); ++c)
    same = stored.columns[c].declared || HasKindOfValues(entry.fields->Defs()[c], stored.values[c]);
  if (!same) {
    entry.fields = NewFields(stored, requiredFields);
    entry.fieldsColumnsRead = entry.columnsRead;
    entry.fieldsRequired = requiredFields;
  }
  return entry.fields;
}

void MakeResult(TFieldListPtr fields, DataSet& result) {
  result = DataSet(std::move(fields));
}
void MakeResult(const TFieldListPtr& fields, PackedDataSet& result) {
  result = PackedDataSet(fields->Defs());
}

//! Runs the statement and fills `result` (a DataSet or a PackedDataSet) with its rows, each
//! stored value converted to its column's kind; `fieldsOf(stored)` gives the result's fields.
//! `describe` gives the columns after the first step (which prepares a kept statement again
//! when the schema has changed). When every column has a declared type, the rows go to the
//! result as they are read; else they are stored until the values have told the kinds.
template <class Rows, class Describe, class FieldsOf>
void ReadResult(sqlite3* db, sqlite3_stmt* stmt, Describe describe, FieldsOf fieldsOf, Rows& result) {
  const TStatementStop stop(db);
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) stop.Throw(db);  // before describing overwrites the error
  StoredRows stored(describe());
  if (AllDeclared(stored.columns)) {
    MakeResult(fieldsOf(stored), result);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
      std::vector<Variant> cells(stored.columns.size());
      ReadRow(stmt, cells);
      ConvertRow(cells, result.Fields());
      result.AppendRow(std::move(cells));
    }
    if (rc != SQLITE_DONE) stop.Throw(db);
    return;
  }
  if (StoreRows(stmt, rc, stored) != SQLITE_DONE) stop.Throw(db);
  MakeResult(fieldsOf(stored), result);
  stored.rows.Drain([&](std::vector<Variant>& cells) {
    ConvertRow(cells, result.Fields());
    result.AppendRow(std::move(cells));
  });
}

}  // namespace

void TDataBaseQuerySQLite::DoOpen(const Statement& st, const TParams& params, DataSet& result) {
  OpenInto(st, params, result);
}

void TDataBaseQuerySQLite::DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result) {
  OpenInto(st, params, result);
}

template <class Rows>
void TDataBaseQuerySQLite::OpenInto(const Statement& st, const TParams& params, Rows& result) {
  using Columns = std::vector<TSqliteColumnInfo>;
  sqlite3* db = sqlite_.Handle();
  TSqliteStatementCache& cache = sqlite_.StatementCache(db);
  if (cache.Enabled() && st.marker_names.empty()) {
    const TLiftedLiterals lifted = LiftTextLiterals(st.positional_sql);
    if (TSqliteCachedStatement* kept = KeptStatement(db, cache, st.positional_sql, lifted)) {
      sqlite3_stmt* stmt = kept->statement.get();
      const TKeptStatementReset reset(stmt);
      if (kept->lifted) BindLifted(stmt, lifted);
      ReadResult(
          db, stmt, [&]() -> const Columns& { return KeptColumns(db, *kept); },
          [&](const StoredRows& stored) { return KeptFields(*kept, stored, sqlite_.RequiredFields); }, result);
      return;
    }
  }
  StatementPtr stmt = PrepareSingle(db, st.positional_sql);
  if (!stmt) return;
  BindMarkers(stmt.get(), st.marker_names, params);
  Columns columns;
  ReadResult(
      db, stmt.get(), [&]() -> const Columns& { return columns = DescribeColumns(db, stmt.get()); },
      [&](const StoredRows& stored) { return NewFields(stored, sqlite_.RequiredFields); }, result);
}

std::int64_t TDataBaseQuerySQLite::DoExec(const Statement& st, const TParams& params) {
  sqlite3* db = sqlite_.Handle();
  TSqliteStatementCache& cache = sqlite_.StatementCache(db);
  if (cache.Enabled() && st.marker_names.empty() && IsDataChange(st.positional_sql)) {
    const TLiftedLiterals lifted = LiftWriteLiterals(st.positional_sql);
    if (TSqliteCachedStatement* kept = KeptStatement(db, cache, st.positional_sql, lifted)) {
      sqlite3_stmt* stmt = kept->statement.get();
      const TKeptStatementReset reset(stmt);
      if (kept->lifted) BindLifted(stmt, lifted);
      return StepToEnd(db, stmt);
    }
  }
  if (!kept_ || kept_sql_ != st.positional_sql || sqlite3_db_handle(kept_.get()) != db) {
    kept_.reset();
    kept_.reset(PrepareSingle(db, st.positional_sql).release());
    kept_sql_ = st.positional_sql;
    if (!kept_) return 0;
  }
  sqlite3_stmt* stmt = kept_.get();
  // The kept statement holds nothing until it runs again.
  const TKeptStatementReset reset(stmt);
  BindMarkers(stmt, st.marker_names, params);
  return StepToEnd(db, stmt);
}

}  // namespace zant
