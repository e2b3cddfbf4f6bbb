#pragma once
// TDataBaseConnection: all SQL of the program runs through this class; one subclass per
// driver (data/drivers). Reading returns dataset packets or single values, writing stores
// whole records by table name with generated INSERT/UPDATE/DELETE statements built from
// the process-wide column cache.
//
// Thread-safety: a connection object is used by one thread at a time; the shared SQLite
// connection is serialised by Lock/Unlock (a re-entrant monitor). Errors are exceptions
// (EDatabaseError with the driver's message); failed statements are logged, then the
// exception is raised again unchanged. Nothing here retries or rolls back by itself.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/dataset.h"
#include "common/exception.h"
#include "common/params.h"
#include "common/variant.h"
#include "data/column_cache.h"
#include "data/connection_settings.h"
#include "data/database_query.h"

namespace zant {

enum class TTransactionIsolationLevel {
  tilReadCommitted,
  tilReadUnCommitted,
  tilRepeatableRead,
  tilIsolated,
  tilSnapshot,
  tilCustom
};

//! A rule of the data type map: result columns named FieldName (letter case ignored) get
//! this kind (and length, when > 0).
struct DataTypeRule {
  std::string FieldName;
  FieldKind Kind = FieldKind::Unknown;
  int Length = 0;
};

//! A row limit for Execute.
struct TRowLimit {
  explicit TRowLimit(int value) : Value(value) {}
  int Value;
};

//! The refusal of TDataBaseConnection::SelectReadOnly.
inline constexpr const char* kNotReadOnlyQueryMessage = "The statement must be a single read-only query";

//! True when the first word of `sql` (after blanks, comments and opening parentheses) is
//! SELECT or WITH, letter case ignored: the text is meant as a query.
inline bool StartsWithQueryKeyword(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c <= ' ' || c == '(') {
      ++i;
    } else if (sql.substr(i).starts_with("--")) {
      i = std::min(sql.size(), sql.find('\n', i));
    } else if (sql.substr(i).starts_with("/*")) {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  std::string word(sql.substr(i, end - i));
  for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return word == "SELECT" || word == "WITH";
}

//! Process-wide SQL debug switch (copy of the configuration's SQLDebug).
void SetSQLDebug(bool on);
bool SQLDebugEnabled();

class TDataBaseConnection {
 public:
  //! Throws Exception "Driver \"<text>\" not supported." for an unknown driver text.
  explicit TDataBaseConnection(ConnectionSettings connection);
  virtual ~TDataBaseConnection() = default;
  TDataBaseConnection(const TDataBaseConnection&) = delete;
  TDataBaseConnection& operator=(const TDataBaseConnection&) = delete;

  // ---- settings (public fields as the callers set them) -------------------------
  bool IgnoreAutoIncrement = false;
  bool RequiredFields = true;
  bool NoUseParamsForExecute = false;
  bool CanLock = true;
  bool ParseQueryBeforeRun = false;
  bool SQLDebug = false;

  const ConnectionSettings& Connection() const { return connection_; }
  const ConnectionSettings& Params() const { return connection_; }
  const std::string& Name() const { return connection_.Name; }
  TDriverOption Driver() const { return driver_; }
  TTransactionIsolationLevel TransactionIsolationLevel() const { return isolation_; }
  //! Stores the level; drivers apply it (for transactions started afterwards, or at once).
  virtual void SetTransactionIsolationLevel(TTransactionIsolationLevel level) { isolation_ = level; }

  // ---- driver operations ---------------------------------------------------------
  virtual bool InTransaction() const = 0;
  virtual std::string Prefix() const = 0;
  virtual std::string Sufix() const = 0;
  virtual std::string ServerVersion() = 0;
  std::vector<DataTypeRule>& DataTypeMap() { return data_type_map_; }
  //! One field value of the current record as an SQL literal for dump files.
  std::string GetSqlFieldValue(const DataSet& ds, int fieldIndex) const;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  //! Opens when closed; starts a transaction unless one is running (never nests).
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  //! Does something only when a transaction is running.
  virtual void Rollback() = 0;
  virtual std::unique_ptr<TDataBaseQuery> CreateDBQuery() = 0;
  //! A new, closed connection object of the same driver and settings (its own link).
  virtual std::unique_ptr<TDataBaseConnection> CreateSeparateConnection() const = 0;
  virtual std::string GetSQLStatementFromColumns(const std::string& tableName) const = 0;
  virtual std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) const = 0;
  virtual std::string GetSQLStatementCheckTrigger(const std::string& tableName,
                                                  const std::string& triggerName) const = 0;
  virtual std::string GetSQLStatementIndexSchema(const std::string& tableName) const = 0;
  //! Runs the statements of a script in order; the first failing one raises its error.
  virtual void ExecuteScript(std::string_view script) = 0;
  virtual std::vector<std::string> GetDatabaseNames() = 0;
  virtual std::vector<std::string> GetTableNames() = 0;

  //! The cached columns schema of this connection's name.
  TDBSchema& Schema() const;

  // ---- reading ---------------------------------------------------------------------
  //! The whole result as a dataset packet (a DataSet variant).
  Variant Select(const std::string& query, const TParams* params = nullptr);
  Variant Select(const std::string& query, const VariantArray& values, const TParams* params = nullptr);
  Variant Select(const std::vector<std::string>& lines, const TParams* params = nullptr);
  Variant Select(const std::vector<std::string>& lines, const VariantArray& values, const TParams* params = nullptr);
  //! The whole result as a dataset packet that keeps its rows packed (a PackedDataSet): it
  //! costs about the size of its text, for a large result that is only passed on.
  Variant SelectPacked(const std::string& query);
  //! The same, as a DataSet (no packet wrapping).
  DataSet SelectDataSet(const std::string& query, const TParams* params = nullptr);
  DataSet SelectDataSet(const std::vector<std::string>& lines, const VariantArray& values,
                        const TParams* params = nullptr);
  DataSet SelectDataSet(const std::string& query, const VariantArray& values, const TParams* params = nullptr);

  //! First column of the first row; null when there are no rows.
  Variant ExecuteScalar(const std::string& statement, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::string& statement, const VariantArray& values, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::vector<std::string>& lines, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::vector<std::string>& lines, const VariantArray& values,
                        const TParams* params = nullptr);

  //! Runs a statement; an empty statement does nothing. Returns the rows affected (-1
  //! when the driver does not tell).
  std::int64_t Execute(const std::string& statement, const TParams* params = nullptr);
  std::int64_t Execute(const std::string& statement, const VariantArray& values, const TParams* params = nullptr);
  std::int64_t Execute(const std::vector<std::string>& lines, const VariantArray& values,
                       const TParams* params = nullptr);
  //! Appends the dialect's row limit (" limit n", " rows n", or update/delete top(n)).
  //! The limit is a distinct type so that Execute(sql, {value}) never means a limit.
  std::int64_t Execute(const std::string& statement, TRowLimit limit, const TParams* params = nullptr);

  //! An empty dataset with the columns of "SELECT * FROM <table>", to append new records to.
  //! The columns are read once per connection name and table (the first call runs the
  //! query; a failing one stores nothing) and kept for the life of the process, as the
  //! column cache keeps the columns that generated statements write.
  DataSet EmptyTable(const std::string& tableName);
  Variant GetByID(const std::string& tableName, std::int64_t id);
  Variant GetByUUID(const std::string& tableName, const std::string& uuid);
  static Variant GetDataFromDataSet(const DataSet& ds) { return ToPacket(ds); }
  std::int64_t GetLastInsertID(const std::string& tableName, const std::string& uuid);

  //! Runs `query`, which must be one statement that only reads, and returns its rows as a
  //! dataset packet kept packed (SelectPacked). Each driver makes sure nothing is written
  //! (SQLite: the engine's own read-only test of the prepared statement; MySQL: a READ ONLY
  //! transaction; SQL Server: a transaction that is always rolled back). Throws EDatabaseError
  //! kNotReadOnlyQueryMessage when the text is refused, the database's error otherwise.
  //! REQUIRES: no transaction is running. This base form refuses every text.
  virtual Variant SelectReadOnly(const std::string& query) {
    (void)query;
    throw EDatabaseError(kNotReadOnlyQueryMessage);
  }

  // ---- writing ---------------------------------------------------------------------
  //! One input parameter per field of the current record (name, kind, size, value).
  static TParams CreateDBParamsFromFields(const DataSet& ds);
  void Insert(const std::string& tableName, const TParams& params, bool excludeNulls = false);
  void Insert(const std::string& tableName, const DataSet& fields, bool excludeNulls = false);
  //! Runs nothing when only key columns have parameters.
  void Update(const std::string& tableName, const TParams& params, bool excludeNulls = false);
  void Update(const std::string& tableName, const DataSet& fields, bool excludeNulls = false);
  void Delete(const std::string& tableName, const TParams& params);
  void Delete(const std::string& tableName, const DataSet& fields);
  //! Inserts the current record when its update status is Inserted, else updates it.
  void Save(const std::string& tableName, const DataSet& ds, bool excludeNulls = false);
  std::string GetSqlInsertSatatement(const std::string& tableName, const TParams& params, bool excludeNulls);
  std::string GetSqlInsertSatatement(const std::string& tableName, const DataSet& fields, bool excludeNulls);
  std::string GetSqlUpdateSatatement(const std::string& tableName, const TParams& params, bool excludeNulls);
  std::string GetSqlUpdateSatatement(const std::string& tableName, const DataSet& fields, bool excludeNulls);
  //! The SQL literal of a parameter (used with NoUseParamsForExecute).
  std::string GetSqlParamLiteral(const TParam& param) const;
  //! Sets every field of the current record of ds to its initial value.
  static void InitValues(DataSet& ds);
  //! Queues a record for upload to the central server (a row of [Sync]).
  void AddToSync(const std::string& tableName, const std::string& uuid);

  // ---- locking ---------------------------------------------------------------------
  //! When CanLock, enters this object's re-entrant monitor and sets Locked.
  void Lock();
  //! When CanLock and the calling thread holds the monitor, leaves it once (Locked clears
  //! when the last Lock is undone); an Unlock without a Lock does nothing.
  void Unlock();
  bool IsLocked() const { return lock_depth_ > 0; }

  //! A read scope of the calling thread starts / ends (TReadScope; they nest). A driver that
  //! reads without the monitor (SQLite's per-thread readers) makes every statement of the
  //! outermost scope see one committed state, as a read holding the monitor did. Here:
  //! nothing. LeaveRead never throws.
  virtual void EnterRead() {}
  virtual void LeaveRead() noexcept {}

  // ---- schema maintenance and dialect SQL ------------------------------------------------
  std::string GetFieldDefStatement(const FieldDef& field) const;
  std::string GetSqlCreateTableStatement(const std::string& tableName, const std::vector<FieldDef>& fields) const;
  std::string GetSqlAlterTableAddColumnStatement(const std::string& tableName, const FieldDef& field) const;
  std::string GetSqlAlterTableDropColumnStatement(const std::string& tableName, const std::string& fieldName) const;
  std::string GetSqlCreateIndexStatement(const std::string& tableName, const std::string& indexName,
                                         const std::string& fieldName, bool unique, bool asc);
  std::string GetSqlStatementLimit(const std::set<TDriverOption>& drivers, int limit) const;
  void CreateTable(const std::string& tableName, const std::vector<FieldDef>& fields);
  void UpdateTable(const std::string& tableName, const std::vector<FieldDef>& target, bool checkNotNull);
  //! From the current record of the index definitions (column "Column_name") to the end.
  void UpdateIndexes(const std::string& tableName, DataSet& indexDefs);
  void ExecuteScriptFile(const std::string& fileName);
  void CreateDumpFile(const std::string& tableName, bool includeCreateStmt, const std::string& fileName, DataSet& cds);
  void AddDataTypeMapFromJSon(const std::string& json);

  // ---- document numbering (run inside the caller's write transaction) ---------------------
  //! Folios are numbered per workstation when global option 20004 reads "1". GetFolio reads
  //! the option unless the caller passes what it read (`perWorkstation`), as a save that
  //! takes several folios in one transaction does.
  std::string GetFolio(int storeID, const std::string& workstation, int documentTypeID, bool ignorePrefix,
                       std::string* prefix, std::optional<bool> perWorkstation = std::nullopt);
  std::string GetFolio(int storeID, const std::string& workstation, int documentTypeID, bool ignorePrefix = false);
  int GetDocumentConceptID(int documentTypeID);
  int GetDocumentStatusID(int documentConceptID, int defaultDocumentStatusID);

 protected:
  //! Statement preparation: bracket rewriting (when ParseQueryBeforeRun) and MySQL
  //! backslash doubling in literals.
  std::string PrepareSQL(const std::string& sql) const;
  //! The /health signal of the store database (database_reachability.h), recorded only by
  //! connections to the store database.
  void RecordReached() const;
  void RecordUnreachable(const std::string& message) const noexcept;

 private:
  ConnectionSettings connection_;
  TDriverOption driver_;
  TTransactionIsolationLevel isolation_ = TTransactionIsolationLevel::tilReadCommitted;
  std::vector<DataTypeRule> data_type_map_;
  //! A query opened on the prepared statement, with SQL debug and failure logging.
  std::unique_ptr<TDataBaseQuery> OpenQuery(const std::string& query, const TParams* params);
  //! The same, opened by `open` (Open, or OpenPacked keeping its result).
  std::unique_ptr<TDataBaseQuery> RunQuery(const std::string& query, const TParams* params,
                                           const std::function<void(TDataBaseQuery&)>& open);
  bool SQLDebugOn() const { return SQLDebug || SQLDebugEnabled(); }
  //! Visits the cached columns of a table in database order, holding the column list's
  //! lock (the table list's lock only while the table is looked up).
  void ForEachCachedColumn(const std::string& tableName, const std::function<void(const TDBColumn&)>& visit);
  //! ":Name", or the parameter's SQL literal when NoUseParamsForExecute is set.
  std::string ValueText(const TDBColumn& column, const TParam& param) const;

  std::recursive_mutex monitor_;
  // Written only by the thread that holds monitor_; read by any.
  std::atomic<int> lock_depth_{0};
  std::atomic<std::thread::id> lock_owner_{};
};

//! RAII for Lock/Unlock.
class TConnectionLock {
 public:
  explicit TConnectionLock(TDataBaseConnection& c) : c_(c) { c_.Lock(); }
  ~TConnectionLock() { c_.Unlock(); }
  TConnectionLock(const TConnectionLock&) = delete;
  TConnectionLock& operator=(const TConnectionLock&) = delete;

 private:
  TDataBaseConnection& c_;
};

}  // namespace zant
