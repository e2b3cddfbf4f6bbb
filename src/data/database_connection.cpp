/*
 * Implements TDataBaseConnection's statement running on top of the driver-specific queries from
 * CreateDBQuery. Reads go through RunQuery, which prepares the SQL for the driver, binds
 * parameters, optionally logs the text, opens the query and records the database as reached.
 * Execute does the same for statements without a result. The overloads only format their arguments
 * with FormatSQL or join lines before they reach these two. A failing statement is logged with its
 * text and error and then rethrown.
 */
#include "data/database_connection.h"

#include <atomic>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/database_reachability.h"
#include "data/statement_prepare.h"

namespace zant {

namespace {

// A process-wide switch read by SQLDebugEnabled; relaxed ordering is used because the flag guards
// no other data.
std::atomic<bool> g_sql_debug{false};

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  // CR LF follows every line, the last one included.
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

//! Copies the given parameters onto the ones the query found in its text (by name, letter
//! case ignored); query parameters without a counterpart stay unassigned.
void BindParams(TDataBaseQuery& q, const TParams& given) {
  q.ParamCheck = true;
  q.AutoPrepare = true;
  for (TParam& p : q.Params()) {
    const TParam* g = given.FindParam(p.Name);
    if (!g) continue;
    // The given parameter's name replaces the query's, so its letter case wins over the spelling
    // in the SQL text.
    p.Name = g->Name;
    p.DataType = g->DataType;
    p.Size = g->Size;
    const bool memo = g->DataType == FieldKind::Memo || g->DataType == FieldKind::WideMemo;
    // A non-empty memo value is rebound as its string form; empty memo values and all other kinds
    // are copied as given.
    p.Value = memo && !g->Value.IsEmpty() ? Variant(g->Value.AsString()) : g->Value;
  }
}

void LogFailedStatement(const std::string& sql, const std::exception& e) {
  LogText(sql, TLogLevel::llDebug);
  LogText(e.what(), TLogLevel::llError);
}

//! Replaces the first occurrence of `from` (letter case ignored) by `to`.
std::string ReplaceFirstText(const std::string& s, std::string_view from, std::string_view to) {
  // The offset found in the lowered copy is applied to the original, so this assumes LowerCase
  // leaves each character in place.
  const std::size_t at = LowerCase(s).find(LowerCase(from));
  if (at == std::string::npos) return s;
  return s.substr(0, at) + std::string(to) + s.substr(at + from.size());
}

}  // namespace

void SetSQLDebug(bool on) {
  g_sql_debug.store(on, std::memory_order_relaxed);
}
bool SQLDebugEnabled() {
  return g_sql_debug.load(std::memory_order_relaxed);
}

TDataBaseConnection::TDataBaseConnection(ConnectionSettings connection)
    : connection_(std::move(connection)), driver_(DriverOptionFromText(connection_.Driver)) {
  // An unrecognised driver fails at construction, so no connection object exists with drUnknow.
  if (driver_ == TDriverOption::drUnknow) throw Exception("Driver \"" + connection_.Driver + "\" not supported.");
}

TDBSchema& TDataBaseConnection::Schema() const {
  // The cache is keyed by connection name, so every connection object with the same name shares
  // one schema entry.
  return TDBSchemas::Instance().Get(Name());
}

std::string TDataBaseConnection::PrepareSQL(const std::string& sql) const {
  return PrepareStatement(sql, ParseQueryBeforeRun, driver_ == TDriverOption::drMySQL, Prefix(), Sufix());
}

void TDataBaseConnection::RecordReached() const {
  // Only store databases move the reachability signal; an outside database leaves it unchanged.
  if (connection_.IsStoreDatabase) RecordDatabaseReached();
}

void TDataBaseConnection::RecordUnreachable(const std::string& message) const noexcept {
  if (connection_.IsStoreDatabase) RecordDatabaseUnreachable(message);
}

// ---- reading -------------------------------------------------------------------------

std::unique_ptr<TDataBaseQuery> TDataBaseConnection::OpenQuery(const std::string& query, const TParams* params) {
  return RunQuery(query, params, [](TDataBaseQuery& q) { q.Open(); });
}

std::unique_ptr<TDataBaseQuery> TDataBaseConnection::RunQuery(const std::string& query, const TParams* params,
                                                              const std::function<void(TDataBaseQuery&)>& open) {
  std::unique_ptr<TDataBaseQuery> q = CreateDBQuery();
  // sql starts as the raw text, so a failure inside PrepareSQL still logs the statement.
  std::string sql = query;
  try {
    sql = PrepareSQL(query);
    q->SetSQL(sql);
    if (params) BindParams(*q, *params);
    if (SQLDebugOn()) LogText(sql, TLogLevel::llDebug);
    open(*q);
    // Reachability is recorded only after the open succeeds; a failure skips it and goes to the
    // handler.
    RecordReached();
  } catch (const std::exception& e) {
    LogFailedStatement(sql, e);
    // If the failed query already holds rows, they are logged as well.
    if (!q->Result().Eof()) LogDataSet(q->Result(), TLogLevel::llError);
    throw;
  }
  return q;
}

DataSet TDataBaseConnection::SelectDataSet(const std::string& query, const TParams* params) {
  // Result is moved out of the query before the query object is destroyed at the end of the
  // statement.
  return std::move(OpenQuery(query, params)->Result());
}

DataSet TDataBaseConnection::SelectDataSet(const std::string& query, const VariantArray& values,
                                           const TParams* params) {
  return SelectDataSet(FormatSQL(query, values), params);
}

DataSet TDataBaseConnection::SelectDataSet(const std::vector<std::string>& lines, const VariantArray& values,
                                           const TParams* params) {
  return SelectDataSet(FormatSQL(lines, values), params);
}

Variant TDataBaseConnection::Select(const std::string& query, const TParams* params) {
  return ToPacket(SelectDataSet(query, params));  // moved, not copied
}

Variant TDataBaseConnection::SelectPacked(const std::string& query) {
  auto packed = std::make_shared<PackedDataSet>();
  // OpenPacked takes the place of Open, so the rows come back packed; the query object that
  // RunQuery returns is dropped.
  RunQuery(query, nullptr, [&](TDataBaseQuery& q) { *packed = q.OpenPacked(); });
  return Variant(std::shared_ptr<const PackedDataSet>(std::move(packed)));
}

Variant TDataBaseConnection::Select(const std::string& query, const VariantArray& values, const TParams* params) {
  return Select(FormatSQL(query, values), params);
}

Variant TDataBaseConnection::Select(const std::vector<std::string>& lines, const TParams* params) {
  return Select(JoinLines(lines), params);
}

Variant TDataBaseConnection::Select(const std::vector<std::string>& lines, const VariantArray& values,
                                    const TParams* params) {
  return Select(FormatSQL(lines, values), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::string& statement, const TParams* params) {
  std::unique_ptr<TDataBaseQuery> q = OpenQuery(statement, params);
  const DataSet& result = q->Result();
  // No row or no column gives Null; otherwise the result is the first column of the first row, and
  // later rows are ignored.
  if (result.Eof() || result.FieldCount() == 0) return Variant::Null();
  return result.Value(0);
}

Variant TDataBaseConnection::ExecuteScalar(const std::string& statement, const VariantArray& values,
                                           const TParams* params) {
  return ExecuteScalar(FormatSQL(statement, values), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::vector<std::string>& lines, const TParams* params) {
  return ExecuteScalar(JoinLines(lines), params);
}

Variant TDataBaseConnection::ExecuteScalar(const std::vector<std::string>& lines, const VariantArray& values,
                                           const TParams* params) {
  return ExecuteScalar(FormatSQL(lines, values), params);
}

// ---- statements ----------------------------------------------------------------------

std::int64_t TDataBaseConnection::Execute(const std::string& statement, const TParams* params) {
  // A blank statement is not prepared, logged or run, and reports 0 rows.
  if (Trim(statement).empty()) return 0;
  std::unique_ptr<TDataBaseQuery> q = CreateDBQuery();
  std::string sql = statement;
  try {
    sql = PrepareSQL(statement);
    q->SetSQL(sql);
    // With NoUseParamsForExecute set, given parameters are not bound, though they are still
    // logged.
    if (params && !NoUseParamsForExecute) BindParams(*q, *params);
    if (SQLDebugOn()) {
      LogText(sql, TLogLevel::llDebug);
      if (params) LogParams(*params, TLogLevel::llDebug);
    }
    q->ExecSQL();
    RecordReached();
  } catch (const std::exception& e) {
    LogFailedStatement(sql, e);
    if (params) LogParams(*params, TLogLevel::llError);
    throw;
  }
  return q->RowsAffected();
}

std::int64_t TDataBaseConnection::Execute(const std::string& statement, const VariantArray& values,
                                          const TParams* params) {
  return Execute(FormatSQL(statement, values), params);
}

std::int64_t TDataBaseConnection::Execute(const std::vector<std::string>& lines, const VariantArray& values,
                                          const TParams* params) {
  return Execute(FormatSQL(lines, values), params);
}

std::int64_t TDataBaseConnection::Execute(const std::string& statement, TRowLimit limit, const TParams* params) {
  // The leading space lets the SQL Server branch find ' update ' or ' delete ' at the very start
  // of the statement.
  std::string sql = std::string(" ").append(Trim(statement));
  const std::string n = std::to_string(limit.Value);
  switch (driver_) {
    case TDriverOption::drInterbase:
      // Example: 'DELETE FROM T' with a limit of 100 becomes ' DELETE FROM T rows 100'.
      sql += " rows " + n;
      break;
    case TDriverOption::drMySQL:
    case TDriverOption::drSQLite:
      sql += " limit " + n;
      break;
    case TDriverOption::drMSSQL:
      // Example with limit 10: ' delete from T where X=1' becomes 'delete top(10) from T where
      // X=1'. Only the first match is rewritten, and other statements pass unchanged with no
      // limit.
      sql = ReplaceFirstText(sql, " update ", "update top(" + n + ") ");
      sql = ReplaceFirstText(sql, " delete ", "delete top(" + n + ") ");
      break;
    // The constructor rejects drUnknow, so this case is not reached for a constructed connection;
    // it would run the statement without a limit.
    case TDriverOption::drUnknow:
      break;
  }
  return Execute(sql, params);
}

// ---- look-ups ------------------------------------------------------------------------

DataSet TDataBaseConnection::EmptyTable(const std::string& tableName) {
  TDBTableFields& known = Schema().TableFields;
  // A cache hit builds the empty data set from the stored fields without querying the database.
  if (std::optional<std::vector<FieldDef>> fields = known.Find(tableName)) return DataSet(std::move(*fields));
  // WHERE 1=0 returns no rows but the full column list, which is stored for later calls; if two
  // threads miss at once, both query, and Store keeps the later list.
  DataSet empty = SelectDataSet(FormatSQL("SELECT * FROM {0}{1}{2} WHERE 1=0", {Prefix(), tableName, Sufix()}));
  known.Store(tableName, empty.Fields());
  return empty;
}

Variant TDataBaseConnection::GetByID(const std::string& tableName, std::int64_t id) {
  // The ID is formatted as a bare number, while the UUID below goes through the :s format for
  // text.
  return Select("SELECT * FROM {0}{1}{2} WHERE ID={3}", {Prefix(), tableName, Sufix(), id});
}

Variant TDataBaseConnection::GetByUUID(const std::string& tableName, const std::string& uuid) {
  return Select("SELECT * FROM {0}{1}{2} WHERE UUID={3:s}", {Prefix(), tableName, Sufix(), uuid});
}

std::int64_t TDataBaseConnection::GetLastInsertID(const std::string& tableName, const std::string& uuid) {
  Variant id;
  switch (driver_) {
    case TDriverOption::drMySQL:
      // LAST_INSERT_ID and @@Identity report the last identity created in this session, whatever
      // its table; other drivers look the row up by its UUID instead.
      id = ExecuteScalar("SELECT LAST_INSERT_ID()");
      break;
    case TDriverOption::drMSSQL:
      id = ExecuteScalar("SELECT @@Identity");
      break;
    default:
      id = ExecuteScalar("SELECT ID FROM {0}{1}{2} WHERE UUID={3:s}", {Prefix(), tableName, Sufix(), uuid});
  }
  // No row or a Null ID gives 0.
  return id.IsEmpty() ? 0 : id.AsInt64();
}

// ---- locking -------------------------------------------------------------------------

void TDataBaseConnection::Lock() {
  // With CanLock off, Lock and Unlock do nothing.
  if (!CanLock) return;
  monitor_.lock();
  // The owner is set only once the monitor is held; the depth counts nested Locks by that thread.
  lock_owner_.store(std::this_thread::get_id());
  ++lock_depth_;
}

void TDataBaseConnection::Unlock() {
  // Calls from a thread that does not hold the lock, and calls beyond the number of Locks, are
  // ignored; the owner is cleared when the depth returns to 0.
  if (!CanLock || lock_depth_ == 0 || lock_owner_.load() != std::this_thread::get_id()) return;
  if (--lock_depth_ == 0) lock_owner_.store(std::thread::id());
  monitor_.unlock();
}

}  // namespace zant
