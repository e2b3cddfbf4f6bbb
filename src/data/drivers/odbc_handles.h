#pragma once
// The ODBC layer under the SQL Server driver (unixODBC; any ODBC driver will do, which is
// how it is tested without a SQL Server): owned environment, connection and statement
// handles, driver diagnostics as exceptions, and an executor that connects with a
// connection string, runs statements with "?" parameters bound from values, and reads
// whole results into a DataSet.
//
// Texts travel as UTF-8 (SQL_C_CHAR); a driver that needs to be told so gets it in its
// connection string. A connection string holds the password in the clear: it is never
// logged nor put in a message (OdbcConnectionStringForLog masks it).
//
// Thread-safety: one executor belongs to one thread at a time.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dataset.h"
#include "common/exception.h"
#include "common/params.h"

namespace zant {

// ---- diagnostics -----------------------------------------------------------------------

struct OdbcDiagRecord {
  std::string SqlState;  //!< five characters, e.g. "08001"
  SQLINTEGER NativeError = 0;
  std::string Message;  //!< the driver's text
};

//! A failure reported by ODBC. what() is "<message> (SQLSTATE <state>)" per diagnostic
//! record, records separated by line breaks; ClassName stays EDatabaseError.
class EOdbcError : public EDatabaseError {
 public:
  EOdbcError(const std::string& message, std::vector<OdbcDiagRecord> records)
      : EDatabaseError(message), Records(std::move(records)) {}
  //! The state of the first record ("" when the driver gave none).
  std::string SqlState() const { return Records.empty() ? std::string() : Records.front().SqlState; }

  std::vector<OdbcDiagRecord> Records;
};

//! Every diagnostic record of a handle (SQLGetDiagRec), in order.
std::vector<OdbcDiagRecord> OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

//! Throws EOdbcError with the handle's diagnostics unless `rc` is SQL_SUCCESS,
//! SQL_SUCCESS_WITH_INFO or SQL_NO_DATA. `action` names the failed call when the driver
//! left no diagnostic record.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action);

// ---- handles -----------------------------------------------------------------------------

//! One ODBC handle of any type, freed (SQLFreeHandle) on destruction. Move-only.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  //! Allocates a handle of `type` under `parent` (SQL_NULL_HANDLE for an environment).
  //! Throws EOdbcError.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
  ~OdbcHandle();
  OdbcHandle(OdbcHandle&& other) noexcept;
  OdbcHandle& operator=(OdbcHandle&& other) noexcept;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  SQLHANDLE Get() const { return handle_; }
  SQLSMALLINT Type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  //! CheckOdbc against this handle.
  void Check(SQLRETURN rc, std::string_view action) const { CheckOdbc(rc, type_, handle_, action); }

 private:
  void Free() noexcept;

  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// ---- connection strings -------------------------------------------------------------------

//! "KEY=value;..." from key/value pairs in order; pairs with an empty value are left out;
//! the DRIVER value, and a value holding ';', '{', '}', '=' or outer blanks, is enclosed in
//! braces ('}' doubled).
std::string BuildOdbcConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes);

//! The connection string with the values of PWD and PASSWORD replaced by "***".
std::string OdbcConnectionStringForLog(std::string_view connectionString);

// ---- executing ---------------------------------------------------------------------------

//! What a driver class needs from its database link. The ODBC executor is the real one;
//! tests put a recording one in its place.
class ISqlExecutor {
 public:
  virtual ~ISqlExecutor() = default;
  //! Connects when not connected. Throws EDatabaseError.
  virtual void Connect() = 0;
  //! Drops the link (nothing when not connected). Never throws.
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;
  //! Runs a statement (or a batch) with one value per "?" marker, in order; rows produced
  //! are discarded. Returns the rows affected, -1 when the driver does not tell. Requires a
  //! connection. Throws EDatabaseError.
  virtual std::int64_t Execute(const std::string& sql, const std::vector<TParam>& params) = 0;
  //! Runs a row-returning statement and reads its first result set whole. Requires a
  //! connection. Throws EDatabaseError.
  virtual DataSet Query(const std::string& sql, const std::vector<TParam>& params) = 0;
  //! The server's version text. Requires a connection.
  virtual std::string ServerVersion() = 0;
};

//! A value bound to a "?" marker: by value kind, or by the parameter's data type for null
//! values and for numbers meant as date-times. Texts go as UTF-8 to wide character
//! columns, date-times as timestamps (milliseconds kept), bytes as binary.
//!
//! Results: each column's kind, size, precision, scale, nullability (when `requiredFields`)
//! and origin "Table.Column" (when the driver tells) come from the driver's metadata;
//! DECIMAL and NUMERIC read as Float; long texts and binaries are read in pieces.
class OdbcExecutor : public ISqlExecutor {
 public:
  struct Options {
    int LoginTimeoutSeconds = 0;  //!< 0 = the driver's default
    bool RequiredFields = true;   //!< fill FieldDef::Required from the driver's nullability
  };

  //! Does not connect. The connection string is kept for Connect and never logged.
  explicit OdbcExecutor(std::string connectionString);
  OdbcExecutor(std::string connectionString, Options options);
  ~OdbcExecutor() override;
  OdbcExecutor(const OdbcExecutor&) = delete;
  OdbcExecutor& operator=(const OdbcExecutor&) = delete;

  //! SQLDriverConnect without prompting. Throws EOdbcError with the driver's diagnostics.
  void Connect() override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  std::int64_t Execute(const std::string& sql, const std::vector<TParam>& params) override;
  DataSet Query(const std::string& sql, const std::vector<TParam>& params) override;
  //! SQLGetInfo(SQL_DBMS_VER).
  std::string ServerVersion() override;

  //! Autocommit on (the state after Connect) or off; with it off, statements run in a
  //! transaction that Commit or Rollback ends.
  void SetAutoCommit(bool on);
  bool AutoCommit() const { return auto_commit_; }
  void Commit();
  void Rollback();

  SQLHDBC ConnectionHandle() const { return dbc_.Get(); }

 private:
  OdbcHandle NewStatement() const;
  void RequireConnection() const;
  void EndTransaction(SQLSMALLINT completion, std::string_view action);

  std::string connection_string_;
  Options options_;
  OdbcHandle env_;
  OdbcHandle dbc_;
  bool connected_ = false;
  bool auto_commit_ = true;
};

//! A transaction on an executor: autocommit off on construction; the destructor rolls
//! back unless Commit ran, and turns autocommit on again. Failures in the destructor are
//! swallowed (the error that ended the scope is the one that travels on).
class OdbcTransaction {
 public:
  explicit OdbcTransaction(OdbcExecutor& executor);
  ~OdbcTransaction();
  OdbcTransaction(const OdbcTransaction&) = delete;
  OdbcTransaction& operator=(const OdbcTransaction&) = delete;

  //! Throws EOdbcError; the destructor then still rolls back.
  void Commit();

 private:
  OdbcExecutor& executor_;
  bool done_ = false;
};

}  // namespace zant
