#pragma once
// The MySQL / MariaDB driver: TDataBaseConnection and TDataBaseQuery over MariaDB
// Connector/C.
//
// The link is made at first use (Open, StartTransaction or the first statement) with the
// settings' connect timeout (also the wait for the server's greeting) and the utf8mb4
// character set, and is refused unless the server compares table names without letter
// case (lower_case_table_names other than 0): the store's SQL writes table names in
// varying case. A text holds one statement only
// (multi-statement execution stays off); ExecuteScript splits scripts. Backslash escapes
// in literals are kept on for the session, since statement preparation doubles
// backslashes. Statements without parameters run as text; with ":Name" markers they run
// as prepared statements with bound values. DECIMAL columns are read as Float. Rows
// affected count the rows matched, changed or not.
//
// A lost link (server gone or restarted) fails the statement that saw it and is closed,
// so the next use connects again.
//
// Thread-safety: as TDataBaseConnection (one thread at a time).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_connection.h"
#include "data/database_query.h"

struct st_mysql;

namespace zant {

class TDataBaseConnectionMySQL : public TDataBaseConnection {
 public:
  //! Does not connect (that happens at first use).
  explicit TDataBaseConnectionMySQL(ConnectionSettings connection);
  ~TDataBaseConnectionMySQL() override;

  //! The server's own transaction flag (false while not connected).
  bool InTransaction() const override;
  std::string Prefix() const override { return "`"; }
  std::string Sufix() const override { return "`"; }
  //! The server's version text; connects when needed.
  std::string ServerVersion() override;
  //! Stores the level and applies it to the session for transactions started afterwards
  //! (at once when connected, else at connection).
  void SetTransactionIsolationLevel(TTransactionIsolationLevel level) override;

  //! Connects when not connected. Throws EDatabaseError when the server cannot be reached,
  //! refuses the login, or compares table names with letter case.
  void Open() override;
  void Close() override;
  bool Connected() const override { return static_cast<bool>(mysql_); }
  //! START TRANSACTION unless one is running.
  void StartTransaction() override;
  //! COMMIT; nothing when not connected (no transaction can be running).
  void Commit() override;
  //! ROLLBACK only when a transaction is running.
  void Rollback() override;

  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  std::unique_ptr<TDataBaseConnection> CreateSeparateConnection() const override;

  //! Runs a text that starts as a query (SELECT or WITH) inside "START TRANSACTION READ
  //! ONLY", always rolled back, so the server refuses any write; other texts (DDL would
  //! end the transaction) are refused before they reach the server. Stacked statements
  //! cannot run: multi-statement execution is off.
  Variant SelectReadOnly(const std::string& query) override;

  std::string GetSQLStatementFromColumns(const std::string& tableName) const override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) const override;
  //! Looks in the connection's own database.
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) const override;
  std::string GetSQLStatementIndexSchema(const std::string& tableName) const override;

  //! Runs the statements of a script in order (";" and DELIMITER changes, as the mysql
  //! client reads them); the first failing one throws EDatabaseError.
  void ExecuteScript(std::string_view script) override;
  std::vector<std::string> GetDatabaseNames() override;
  //! Tables and views of the connection's database.
  std::vector<std::string> GetTableNames() override;

  //! The connected client handle (connects on demand).
  st_mysql* Handle();
  //! Runs one statement as text and discards any rows. Throws EDatabaseError.
  void Run(std::string_view sql);
  //! Throws EDatabaseError with the client's last error; a lost link is closed first.
  [[noreturn]] void ThrowLastError();
  //! Throws EDatabaseError with `message`; closes the link first when `code` says it is lost.
  [[noreturn]] void Fail(unsigned code, const std::string& message);
  //! Reads and drops further result sets of the last statement (a procedure's status).
  void DiscardPendingResults();

 private:
  struct HandleDeleter {
    void operator()(st_mysql* mysql) const;
  };
  void Connect();
  void CheckTableNamesIgnoreCase();
  void KeepBackslashEscapes();
  void ApplyIsolationLevel();
  std::vector<std::string> FirstColumnOf(std::string_view sql);

  std::unique_ptr<st_mysql, HandleDeleter> mysql_;
};

class TMySqlPrepared;

class TDataBaseQueryMySQL : public TDataBaseQuery {
 public:
  explicit TDataBaseQueryMySQL(TDataBaseConnectionMySQL& connection);
  ~TDataBaseQueryMySQL() override;

 protected:
  void DoOpen(const Statement& st, const TParams& params, DataSet& result) override;
  //! Reads the rows straight into packed form.
  void DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result) override;
  //! A statement with markers stays prepared for the next ExecSQL of the same text.
  std::int64_t DoExec(const Statement& st, const TParams& params) override;

 private:
  //! Runs the statement (text protocol without markers, prepared with) and reads its rows
  //! into `result` (DataSet or PackedDataSet).
  template <class Rows>
  void OpenInto(const Statement& st, const TParams& params, Rows& result);

  TDataBaseConnectionMySQL& mysql_;
  std::unique_ptr<TMySqlPrepared> kept_;
};

}  // namespace zant
