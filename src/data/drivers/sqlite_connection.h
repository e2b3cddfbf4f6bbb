#pragma once
// The SQLite driver: TDataBaseConnection and TDataBaseQuery over the sqlite3 C API.
//
// The database file (the connection's Database) is created at first use; with a password
// it is encrypted page by page (sqlite_crypto_vfs.h). Connections run in WAL journal mode
// with a 60 s busy timeout and foreign keys enforced. A statement text must hold exactly
// one statement (ExecuteScript runs several). Values of DATETIME/TIMESTAMP, DATE and TIME
// columns are stored as 'yyyy-mm-dd hh:nn:ss.zzz', 'yyyy-mm-dd' and 'hh:nn:ss' texts and
// read back as date-time values.
//
// Thread-safety: as TDataBaseConnection (one thread at a time, or Lock/Unlock).
//
// Readers and the writer: a connection object may be linked to the process's one writing
// connection (UseWriter). While its thread writes (holds the process-wide write section)
// its statements and transactions run on the writer's handle, so reads inside a write see
// the write; otherwise they run on its own handle, which in WAL mode reads the last
// committed state without waiting for the writer.
//
// Queries and data changes (INSERT, UPDATE, DELETE, REPLACE) without ":Name" parameters are
// kept prepared per handle (sqlite_statement_cache.h), their text literals lifted out as
// bound values, and in plain data changes their whole numbers too (sqlite_text_literals.h),
// so that a statement that differs from an earlier one only in its values runs without being
// prepared again: the generated INSERT and UPDATE statements of a table, the change-queue
// rows. A text whose literals cannot be lifted without changing what it answers (its column
// names would show "?", or a literal stands where SQLite takes no parameter) is prepared at
// every run, as it is. The answer and the rows written are the same either way.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_connection.h"
#include "data/database_query.h"
#include "data/drivers/sqlite_crypto_vfs.h"
#include "data/drivers/sqlite_statement_cache.h"

namespace zant {

class TDataBaseConnectionSQLite;

//! The writing connection a per-thread reader sends its writes to, and how it tells that
//! the calling thread writes (holds the process-wide write section).
struct TSqliteWriterLink {
  std::shared_ptr<TDataBaseConnectionSQLite> writer;
  bool (*writing)() = nullptr;
};

class TDataBaseConnectionSQLite : public TDataBaseConnection {
 public:
  //! Does not open the file (that happens at first use).
  explicit TDataBaseConnectionSQLite(ConnectionSettings connection);

  bool InTransaction() const override;
  std::string Prefix() const override { return "["; }
  std::string Sufix() const override { return "]"; }
  std::string ServerVersion() override;

  //! Opens (creating a missing file). Throws EDatabaseError, e.g. for a wrong password.
  void Open() override;
  void Close() override;
  bool Connected() const override { return static_cast<bool>(db_); }
  //! BEGIN IMMEDIATE, so a write transaction waits for the write lock at its start. The
  //! isolation level is applied here (read_uncommitted only for tilReadUnCommitted).
  void StartTransaction() override;
  //! Throws EDatabaseError when no transaction is running (nothing would be committed).
  void Commit() override;
  void Rollback() override;

  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override;
  std::unique_ptr<TDataBaseConnection> CreateSeparateConnection() const override;

  std::string GetSQLStatementFromColumns(const std::string& tableName) const override;
  std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) const override;
  //! Throws Exception: SQLite has no trigger check.
  std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) const override;
  //! Throws Exception: SQLite has no index schema statement.
  std::string GetSQLStatementIndexSchema(const std::string& tableName) const override;

  //! Runs the statements of the text in order; the first failing one throws EDatabaseError.
  void ExecuteScript(std::string_view script) override;
  std::vector<std::string> GetDatabaseNames() override;
  //! User tables (SQLite's own sqlite_* tables left out), by name.
  std::vector<std::string> GetTableNames() override;

  //! Refuses (kNotReadOnlyQueryMessage) a text of several statements, or one that the
  //! engine says may write, or that attaches, detaches, runs a PRAGMA or controls
  //! transactions; the check prepares the statement without running it.
  Variant SelectReadOnly(const std::string& query) override;

  //! From now on, while link.writing() is true for the calling thread, statements and
  //! transactions run on link.writer's handle (opened on demand), never on this object's.
  //! REQUIRES: link.writer is not this object and has no writer link of its own.
  void UseWriter(TSqliteWriterLink link);

  //! With a writer link: the outermost read scope reads in one read transaction of this
  //! object's own handle (begun at its first statement), ended when the scope ends or when
  //! the thread starts writing (so a read after the write sees it).
  void EnterRead() override;
  void LeaveRead() noexcept override;

  //! The handle the calling thread's statements run on (opened on demand): the writer's
  //! while the thread writes, else this object's own.
  sqlite3* Handle();
  //! The kept statements of `db`, a handle Handle() gave (the writer's or this object's).
  TSqliteStatementCache& StatementCache(sqlite3* db);

 private:
  bool Writing() const { return writer_.writer && writer_.writing && writer_.writing(); }
  //! The handle in use without opening one (null when closed).
  sqlite3* CurrentHandle() const;
  void Run(const char* sql);
  void ApplyIsolationLevel();
  void EndReadTransaction() noexcept;
  //! Steps `kept`, a statement of this object's own handle prepared from `sql` at first use,
  //! and resets it; SQLITE_OK or the failure's code (the handle holds its message).
  int StepKept(TSqliteStatementPtr& kept, const char* sql) noexcept;

  SqliteHandle db_;
  // Statements of db_, declared after it so that they are finalized before it closes.
  TSqliteStatementCache statements_;
  TSqliteStatementPtr begin_read_;   // BEGIN DEFERRED of a read scope
  TSqliteStatementPtr commit_read_;  // its COMMIT
  TSqliteWriterLink writer_;
  int read_depth_ = 0;  // nesting of read scopes (only with a writer link)
  //! The read_uncommitted setting db_ was given; none yet when unset.
  std::optional<bool> read_uncommitted_;
};

class TDataBaseQuerySQLite : public TDataBaseQuery {
 public:
  explicit TDataBaseQuerySQLite(TDataBaseConnectionSQLite& connection);

 protected:
  void DoOpen(const Statement& st, const TParams& params, DataSet& result) override;
  //! Reads the rows straight into packed form.
  void DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result) override;
  //! The statement stays prepared for the next ExecSQL of the same text.
  std::int64_t DoExec(const Statement& st, const TParams& params) override;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* st) const noexcept { sqlite3_finalize(st); }
  };
  //! Takes the kept statement of the text or prepares it afresh, binds its values, then reads
  //! its rows into `result` (DataSet or PackedDataSet).
  template <class Rows>
  void OpenInto(const Statement& st, const TParams& params, Rows& result);

  TDataBaseConnectionSQLite& sqlite_;
  std::unique_ptr<sqlite3_stmt, Finalizer> kept_;
  std::string kept_sql_;
};

}  // namespace zant
