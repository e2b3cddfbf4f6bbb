#pragma once
// The SQL Server driver: TDataBaseConnection and TDataBaseQuery over ODBC (FreeTDS by
// default; the connection's OdbcDriver names the ODBC driver).
//
// The link is made at first use (Open, StartTransaction or the first statement) with a
// server login, a 15 s login time-out and UTF-8 texts, and each new link runs
// "SET LOCK_TIMEOUT 60000". Transactions are plain statements ("BEGIN TRAN", "COMMIT",
// "ROLLBACK") tracked by the object's own flag; closing the link clears the flag (the
// server has rolled back).
//
// One statement per text: a text with a ";" outside literals and comments followed by
// more than blanks and comments is refused, except a CREATE/ALTER of a procedure, trigger
// or function (its body holds statements). T-SQL does not need ";" between statements,
// so this catches stacked statements written the usual way, not every batch; scripts go
// through ExecuteScript.
//
// Thread-safety: as TDataBaseConnection (one thread at a time).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_connection.h"
#include "data/database_query.h"
#include "data/drivers/odbc_handles.h"

namespace zant {

//! The ODBC connection string of a SQL Server connection: DRIVER (OdbcDriver, "FreeTDS"
//! when empty), SERVER, PORT (when > 0), DATABASE, UID, PWD; for FreeTDS also TDS_Version
//! 7.4 and ClientCharset UTF-8. Holds the password: never log it.
std::string MSSQLConnectionString(const ConnectionSettings& settings);

//! The isolation level name of "SET TRANSACTION ISOLATION LEVEL" for a level.
std::string MSSQLIsolationLevelName(TTransactionIsolationLevel level);

//! The statements of a T-SQL script in order: batches end at lines holding only "GO"
//! (letter case ignored), statements at ";" outside literals, quoted names, comments and
//! BEGIN/CASE ... END blocks; a CREATE/ALTER of a procedure, trigger or function runs to
//! the end of its batch. Blank and comment-only pieces are left out.
std::vector<std::string> SplitTSqlScript(std::string_view script);

//! False when the text holds a ";" (outside literals, quoted names and comments) followed
//! by anything but blanks, ";" and comments; a procedure, trigger or function definition
//! counts as one statement.
bool IsSingleTSqlStatement(std::string_view sql);

class TDataBaseConnectionMSSQL : public TDataBaseConnection {
 public:
  //! Makes the link object of a connection (not connected yet).
  using ExecutorFactory = std::function<std::unique_ptr<ISqlExecutor>(const ConnectionSettings&)>;

  //! Does not connect (that happens at first use). The link is an ODBC executor.
  explicit TDataBaseConnectionMSSQL(ConnectionSettings connection);
  //! The same over links made by `factory` (separate connections use it too).
  TDataBaseConnectionMSSQL(ConnectionSettings connection, ExecutorFactory factory);
  ~TDataBaseConnectionMSSQL() override;

  bool InTransaction() const override { return Intransaction; }
  std::string Prefix() const override { return "["; }
  std::string Sufix() const override { return "]"; }
  //! The server's version text when a server is configured (connects when needed), else
  //! "9.0".
  std::string ServerVersion() override;
  //! Stores the level and runs "SET TRANSACTION ISOLATION LEVEL <name>" at once
  //! (connecting when needed). Throws EDatabaseError.
  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;

  //! Connects when not connected, then sets the lock time-out. Throws EDatabaseError.
  void Open() override;
  //! Drops the link and clears the transaction flag.
  void Close() override;
  bool Connected() const override { return executor_->Connected(); }
  //! Connects when needed; "BEGIN TRAN" unless the flag is set, then sets it.
  void StartTransaction() override;
  //! Clears the flag, then "COMMIT" (which may throw EDatabaseError).
  void Commit() override;
  //! Only when the flag is set: clears it, then "ROLLBACK"; a failure is logged at llError
  //! and not raised.
  void Rollback() override;

  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  std::unique_ptr<TDataBaseConnection> CreateSeparateConnection() const override;

  //! SQL Server has no read-only transaction: a single statement (IsSingleTSqlStatement)
  //! that starts as a query (SELECT or WITH) runs inside "BEGIN TRAN" and is always rolled
  //! back, so whatever it might change is undone; other texts are refused before they
  //! reach the server.
  Variant SelectReadOnly(const std::string& query) override;

  //! Table names go into the quoted literals of these statements with quotes doubled.
  std::string GetSQLStatementFromColumns(const std::string& tableName) const override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) const override;
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) const override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) const override;

  //! Runs the statements of SplitTSqlScript in order; the first failing one throws
  //! EDatabaseError.
  void ExecuteScript(std::string_view script) override;
  //! sys.databases, by name.
  std::vector<std::string> GetDatabaseNames() override;
  //! Tables and views of the connection's database (INFORMATION_SCHEMA.TABLES), by name.
  std::vector<std::string> GetTableNames() override;

  //! The connected link (connects on demand).
  ISqlExecutor& Client();

 private:
  void Run(const std::string& sql);
  std::vector<std::string> FirstColumn(const std::string& sql);

  ExecutorFactory factory_;
  std::unique_ptr<ISqlExecutor> executor_;
  bool Intransaction = false;
};

class TDataBaseQueryMSSQL : public TDataBaseQuery {
 public:
  explicit TDataBaseQueryMSSQL(TDataBaseConnectionMSSQL& connection);

 protected:
  //! Throws EDatabaseError for a text of several statements (nothing runs).
  void DoOpen(const Statement& st, const TParams& params, DataSet& result) override;
  std::int64_t DoExec(const Statement& st, const TParams& params) override;

 private:
  TDataBaseConnectionMSSQL& mssql_;
};

}  // namespace zant
