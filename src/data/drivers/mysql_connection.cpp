/*
 * Implements the MySQL / MariaDB connection over one Connector/C handle held in mysql_ and made on
 * demand: Handle() calls Open(), which runs Connect() only while no handle exists and records any
 * failure as unreachable before re-throwing it. Connect sets up and logs in a fresh handle, stores
 * it, then runs the session check and settings; if any of them throws, the handle is dropped so
 * the next use connects again. Run and FirstColumnOf send one text statement each and drain any
 * further result sets. Errors go through Fail, which closes the link when the client reports the
 * server gone or lost. Transaction state is read from the server's status flags, not kept in the
 * object.
 */
#include "data/drivers/mysql_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <mutex>

#include "common/exception.h"
#include "common/format_sql.h"
#include "data/database_reachability.h"
#include "data/drivers/driver_factory.h"
#include "data/drivers/mysql_script.h"
#include "data/transaction_guard.h"

namespace zant {

namespace {

// Asked for at every connection, so the session exchanges texts in this character set.
constexpr const char* kCharacterSet = "utf8mb4";
// Rows affected count rows matched, as the other drivers do.
constexpr unsigned long kClientFlags = CLIENT_FOUND_ROWS;

// Registers, at static initialisation, a factory under the driver name "MYSQL"; each call builds a
// connection that is not connected yet.
const TDriverRegistration kRegistration("MYSQL", [](const ConnectionSettings& s) {
  return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionMySQL>(s));
});

//! The client library keeps process-wide state that must be set up once, before threads
//! create their handles.
void InitClientLibrary() {
  // If the lambda throws, std::call_once leaves the flag unset, so a later connection attempt
  // tries the library start again.
  static std::once_flag once;
  std::call_once(once, [] {
    if (mysql_library_init(0, nullptr, nullptr) != 0) throw EDatabaseError("MySQL client library failed to start");
  });
}

// Frees a result set when the pointer leaves scope, also on the throwing paths of Run and
// FirstColumnOf.
struct ResultDeleter {
  void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// An empty setting becomes nullptr, which lets mysql_real_connect use its default for the server
// and open no default database.
const char* NullIfEmpty(const std::string& s) {
  return s.empty() ? nullptr : s.c_str();
}

// tilSnapshot shares REPEATABLE READ; tilReadCommitted, tilCustom and any value not listed all
// fall through to READ COMMITTED.
const char* IsolationLevelName(TTransactionIsolationLevel level) {
  switch (level) {
    case TTransactionIsolationLevel::tilReadUnCommitted:
      return "READ UNCOMMITTED";
    case TTransactionIsolationLevel::tilRepeatableRead:
      return "REPEATABLE READ";
    case TTransactionIsolationLevel::tilIsolated:
      return "SERIALIZABLE";
    case TTransactionIsolationLevel::tilSnapshot:
      return "REPEATABLE READ";  // InnoDB reads a snapshot there
    case TTransactionIsolationLevel::tilReadCommitted:
    case TTransactionIsolationLevel::tilCustom:
      break;
  }
  return "READ COMMITTED";
}

unsigned ServerStatus(MYSQL* mysql) {
  unsigned status = 0;
  mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return status;
}

}  // namespace

// Closes the client handle; serves both mysql_ and the local handle in Connect.
void TDataBaseConnectionMySQL::HandleDeleter::operator()(st_mysql* mysql) const {
  mysql_close(mysql);
}

TDataBaseConnectionMySQL::TDataBaseConnectionMySQL(ConnectionSettings connection)
    : TDataBaseConnection(std::move(connection)) {}

TDataBaseConnectionMySQL::~TDataBaseConnectionMySQL() = default;

// ---- link ------------------------------------------------------------------------------

void TDataBaseConnectionMySQL::Open() {
  // Already connected: nothing to do, which keeps the call on every statement (through Handle)
  // cheap.
  if (mysql_) return;
  try {
    Connect();
  } catch (const std::exception& e) {
    RecordUnreachable(e.what());
    throw;
  }
}

void TDataBaseConnectionMySQL::Close() {
  // Afterwards Connected and InTransaction both read false, and the next statement connects again.
  mysql_.reset();
}

MYSQL* TDataBaseConnectionMySQL::Handle() {
  Open();
  return mysql_.get();
}

void TDataBaseConnectionMySQL::Connect() {
  InitClientLibrary();
  // Owned locally until the login succeeds, so a failed connect closes it without touching mysql_.
  std::unique_ptr<MYSQL, HandleDeleter> handle(mysql_init(nullptr));
  if (!handle) throw EDatabaseError("MySQL client: out of memory");
  const ConnectionSettings& s = Connection();
  mysql_optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &s.ConnectTimeoutSeconds);
  mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, kCharacterSet);
  // A port of 0 lets the client library pick its default; kClientFlags leaves multi-statement
  // execution off.
  if (!mysql_real_connect(handle.get(), NullIfEmpty(s.Server), s.UserName.c_str(), s.Password.c_str(),
                          NullIfEmpty(s.Database), static_cast<unsigned>(s.Port), nullptr, kClientFlags))
    throw EDatabaseError(mysql_error(handle.get()));
  // Stored before the checks because they run statements through Handle(), which would otherwise
  // call Open and connect again.
  mysql_ = std::move(handle);
  try {
    CheckTableNamesIgnoreCase();
    KeepBackslashEscapes();
    ApplyIsolationLevel();
  } catch (...) {
    // A failing check leaves the object unconnected, so a server with lower_case_table_names=0 is
    // refused on every attempt.
    mysql_.reset();
    throw;
  }
}

void TDataBaseConnectionMySQL::CheckTableNamesIgnoreCase() {
  // Only an exact "0" refuses the server; an empty result lets the connection stand.
  const std::vector<std::string> value = FirstColumnOf("SELECT @@lower_case_table_names");
  if (!value.empty() && value.front() == "0")
    throw EDatabaseError("The MySQL server of connection \"" + Name() +
                         "\" compares table names with letter case (lower_case_table_names=0). "
                         "Set lower_case_table_names=1 in the server's configuration; the store's SQL "
                         "writes table names in varying letter case.");
}

// Statement preparation doubles backslashes in literals, which the server must read as
// escapes: a server running with NO_BACKSLASH_ESCAPES would store them doubled.
void TDataBaseConnectionMySQL::KeepBackslashEscapes() {
  // The status bit reports the session's sql_mode, so the REPLACE runs only when the mode is
  // actually on.
  if (ServerStatus(mysql_.get()) & SERVER_STATUS_NO_BACKSLASH_ESCAPES)
    Run("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', '')");
}

void TDataBaseConnectionMySQL::ApplyIsolationLevel() {
  // A session setting: it applies to transactions started after this statement, not to one already
  // running.
  Run(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") + IsolationLevelName(TransactionIsolationLevel()));
}

void TDataBaseConnectionMySQL::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  // The base stores the level first; while not connected, Connect applies it later through
  // ApplyIsolationLevel.
  TDataBaseConnection::SetTransactionIsolationLevel(level);
  if (mysql_) ApplyIsolationLevel();
}

void TDataBaseConnectionMySQL::ThrowLastError() {
  Fail(mysql_errno(mysql_.get()), mysql_error(mysql_.get()));
}

void TDataBaseConnectionMySQL::Fail(unsigned code, const std::string& message) {
  // Only these two codes close the link; other errors (syntax, constraints) keep it open, with any
  // transaction still running.
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST) {
    mysql_.reset();
    RecordUnreachable(message);
  }
  throw EDatabaseError(message);
}

void TDataBaseConnectionMySQL::DiscardPendingResults() {
  MYSQL* mysql = mysql_.get();
  // mysql_next_result returns above 0 on an error, 0 when another result follows and -1 when none
  // is left.
  while (mysql_more_results(mysql)) {
    if (mysql_next_result(mysql) > 0) ThrowLastError();
    ResultPtr rows(mysql_store_result(mysql));
    // No result with no columns is a statement without rows; no result while columns are expected
    // is a read error.
    if (!rows && mysql_field_count(mysql) != 0) ThrowLastError();
  }
}

void TDataBaseConnectionMySQL::Run(std::string_view sql) {
  MYSQL* mysql = Handle();
  // The length is passed explicitly, so the string_view need not end in a zero byte.
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) ThrowLastError();
  ResultPtr rows(mysql_store_result(mysql));
  if (!rows && mysql_field_count(mysql) != 0) ThrowLastError();
  DiscardPendingResults();
}

std::vector<std::string> TDataBaseConnectionMySQL::FirstColumnOf(std::string_view sql) {
  MYSQL* mysql = Handle();
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) ThrowLastError();
  ResultPtr rows(mysql_store_result(mysql));
  // Here a result set is required: its absence throws.
  if (!rows) ThrowLastError();
  std::vector<std::string> values;
  while (MYSQL_ROW row = mysql_fetch_row(rows.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(rows.get());
    // SQL NULL becomes an empty string; the lengths keep values with embedded zero bytes whole.
    values.emplace_back(row[0] ? std::string(row[0], lengths[0]) : std::string());
  }
  DiscardPendingResults();
  return values;
}

std::string TDataBaseConnectionMySQL::ServerVersion() {
  return mysql_get_server_info(Handle());
}

// ---- transactions ------------------------------------------------------------------------

bool TDataBaseConnectionMySQL::InTransaction() const {
  // Without a handle this is false; with one it follows the server's last reply, so a transaction
  // begun by plain SQL text counts too.
  return mysql_ && (ServerStatus(mysql_.get()) & SERVER_STATUS_IN_TRANS) != 0;
}

void TDataBaseConnectionMySQL::StartTransaction() {
  Open();
  // Skipped while one runs: a second START TRANSACTION would implicitly commit the running one.
  if (!InTransaction()) Run("START TRANSACTION");
}

void TDataBaseConnectionMySQL::Commit() {
  if (mysql_) Run("COMMIT");  // not connected: nothing can be running
}

void TDataBaseConnectionMySQL::Rollback() {
  // Asks the server's flag, so a rollback with no open transaction sends nothing.
  if (InTransaction()) Run("ROLLBACK");
}

Variant TDataBaseConnectionMySQL::SelectReadOnly(const std::string& query) {
  // Checked before Open, so a refused text never opens a link.
  if (!StartsWithQueryKeyword(query)) throw EDatabaseError(kNotReadOnlyQueryMessage);
  Open();
  // Starting a new transaction here would implicitly commit the running one.
  if (InTransaction()) throw EDatabaseError("A read-only query cannot join a running transaction");
  Run("START TRANSACTION READ ONLY");
  // Created only after START TRANSACTION succeeded, so a failed start leaves nothing for the guard
  // to end.
  TTransactionGuard rollback(*this, std::adopt_lock);  // never committed
  return SelectPacked(query);
}

// ---- queries -----------------------------------------------------------------------------

std::unique_ptr<TDataBaseQuery> TDataBaseConnectionMySQL::CreateDBQuery() {
  // The query keeps a reference to this connection and must not outlive it.
  return std::make_unique<TDataBaseQueryMySQL>(*this);
}

std::unique_ptr<TDataBaseConnection> TDataBaseConnectionMySQL::CreateSeparateConnection() const {
  // Same settings, its own link, connecting at first use.
  return std::make_unique<TDataBaseConnectionMySQL>(Connection());
}

// ---- catalogue ---------------------------------------------------------------------------

std::string TDataBaseConnectionMySQL::GetSQLStatementFromColumns(const std::string& tableName) const {
  // Places Prefix, table and Sufix in that order: table Orders gives "show columns from `Orders`".
  return FormatSQL("show columns from {1}{0}{2}", {tableName, Prefix(), Sufix()});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckIndex(const std::string& tableName,
                                                                const std::string& indexName) const {
  return FormatSQL("show indexes from {0}{1}{2} where key_name = {3:s} ", {Prefix(), tableName, Sufix(), indexName});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementCheckTrigger(const std::string& tableName,
                                                                  const std::string& triggerName) const {
  // Searches the database named in the settings, not the server's current database.
  return FormatSQL(std::vector<std::string>{"select 1 from information_schema.TRIGGERS", "where TRIGGER_SCHEMA={0:s}",
                                            "and TRIGGER_NAME={1:s}", "and EVENT_OBJECT_TABLE={2:s}"},
                   {Connection().Database, triggerName, tableName});
}

std::string TDataBaseConnectionMySQL::GetSQLStatementIndexSchema(const std::string& tableName) const {
  // Writes the backticks directly instead of Prefix and Sufix.
  return FormatSQL("show index from `{0}`", {tableName});
}

void TDataBaseConnectionMySQL::ExecuteScript(std::string_view script) {
  // Stops at the first statement that throws; statements already run are not undone here.
  for (const std::string& statement : SplitMySQLScript(script)) Run(statement);
}

std::vector<std::string> TDataBaseConnectionMySQL::GetDatabaseNames() {
  return FirstColumnOf("SHOW DATABASES");
}

std::vector<std::string> TDataBaseConnectionMySQL::GetTableNames() {
  return FirstColumnOf("SHOW TABLES");
}

}  // namespace zant
