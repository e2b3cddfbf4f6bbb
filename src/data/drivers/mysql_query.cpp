// TDataBaseQueryMySQL: statements without parameters run over the text protocol; with
// ":Name" markers they run as prepared statements, one bound value per marker.
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "common/exception.h"
#include "data/drivers/mysql_connection.h"
#include "data/drivers/mysql_result.h"
#include "data/statement_time_limit.h"

namespace zant {

using mysql_detail::DescribeColumn;
using mysql_detail::ResultColumn;
using mysql_detail::TimeFromValue;
using mysql_detail::ValueClass;
using mysql_detail::ValueFromText;
using mysql_detail::ValueFromTime;

namespace {

// Frees a result set or a prepared statement's metadata when the pointer leaves scope.
struct ResultDeleter {
  void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// Closes the prepared statement together with its owner.
struct StatementDeleter {
  void operator()(MYSQL_STMT* st) const { mysql_stmt_close(st); }
};
using StatementPtr = std::unique_ptr<MYSQL_STMT, StatementDeleter>;

// Zero-filled so every field not set later (is_null, length, is_unsigned) is null or zero.
MYSQL_BIND EmptyBind() {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  return b;
}

// One ResultColumn per field, in result order.
std::vector<ResultColumn> DescribeColumns(MYSQL_RES* meta, bool requiredFields) {
  const unsigned count = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<ResultColumn> columns;
  columns.reserve(count);
  for (unsigned i = 0; i < count; ++i) columns.push_back(DescribeColumn(fields[i], requiredFields));
  return columns;
}

//! A result without rows yet: a DataSet or a PackedDataSet of the columns' fields.
template <class Rows>
Rows EmptyResult(const std::vector<ResultColumn>& columns) {
  // The field definitions give the result its columns even when no row follows.
  std::vector<FieldDef> defs;
  defs.reserve(columns.size());
  for (const auto& c : columns) defs.push_back(c.def);
  return Rows(std::move(defs));
}

// ---- parameters --------------------------------------------------------------------------

//! Storage a bound parameter points into; lives until the statement has run.
struct ParamBuffer {
  long long integer = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::string bytes;
};

void BindBytes(MYSQL_BIND& b, ParamBuffer& buf, std::string bytes, enum_field_types type) {
  // b.buffer points into buf.bytes, so the buffer must stay untouched and in place until the
  // statement has run.
  buf.bytes = std::move(bytes);
  b.buffer_type = type;
  b.buffer = buf.bytes.data();
  b.buffer_length = buf.bytes.size();
}

void BindTime(MYSQL_BIND& b, ParamBuffer& buf, TDateTime value, FieldKind kind) {
  buf.time = TimeFromValue(value, kind);
  // Date and Time kinds get their own types; any other kind is sent as DATETIME.
  b.buffer_type = kind == FieldKind::Date   ? MYSQL_TYPE_DATE
                  : kind == FieldKind::Time ? MYSQL_TYPE_TIME
                                            : MYSQL_TYPE_DATETIME;
  b.buffer = &buf.time;
}

//! One marker's value; a missing or empty parameter binds null.
MYSQL_BIND BindParam(const TParam* p, ParamBuffer& buf) {
  MYSQL_BIND b = EmptyBind();
  b.buffer_type = MYSQL_TYPE_NULL;
  // A marker with no parameter of that name, or with an empty value, is sent as NULL.
  if (!p || p->Value.IsEmpty()) return b;
  const Variant& v = p->Value;
  // A date-kind parameter holding text skips this branch and is sent as a string.
  if ((IsDateKind(p->DataType) && v.Kind() != VarKind::Text) || v.Kind() == VarKind::DateTime) {
    BindTime(b, buf, v.AsDateTime(), p->DataType);
    return b;
  }
  switch (v.Kind()) {
    case VarKind::Boolean:
    case VarKind::Integer:
      buf.integer = v.Kind() == VarKind::Boolean ? (v.AsBoolean() ? 1 : 0) : v.AsInt64();  // not -1 for true
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &buf.integer;
      break;
    case VarKind::Double:
    case VarKind::Currency:
      buf.real = v.AsDouble();
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &buf.real;
      break;
    case VarKind::Text:
      // Text for a binary-kind parameter goes as BLOB, otherwise as a string.
      BindBytes(b, buf, v.AsString(), IsBinaryKind(p->DataType) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING);
      break;
    case VarKind::Bytes:
      BindBytes(b, buf, std::string(v.AsBytes().begin(), v.AsBytes().end()), MYSQL_TYPE_BLOB);
      break;
    default:
      throw EDatabaseError("Parameter '" + p->Name + "': " + VarKindName(v.Kind()) + " values cannot be bound");
  }
  return b;
}

// ---- result buffers ---------------------------------------------------------------------

//! Storage a result column is fetched into.
struct CellBuffer {
  long long integer = 0;
  double real = 0;
  MYSQL_TIME time{};
  std::vector<char> bytes;
  unsigned long length = 0;
  my_bool is_null = 0;
};

MYSQL_BIND BindCell(const ResultColumn& column, const MYSQL_FIELD& field, CellBuffer& cell) {
  MYSQL_BIND b = EmptyBind();
  // These pointers point into the cell, so the cells must keep their addresses until fetching
  // ends.
  b.is_null = &cell.is_null;
  b.length = &cell.length;
  switch (column.value_class) {
    case ValueClass::Integer:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &cell.integer;
      b.is_unsigned = column.is_unsigned;
      break;
    case ValueClass::Float:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &cell.real;
      break;
    case ValueClass::Date:
    case ValueClass::DateTime:
    case ValueClass::Time:
      // Date and DateTime are both fetched as DATETIME; ValueFromTime tells them apart by
      // value_class.
      b.buffer_type = column.value_class == ValueClass::Time ? MYSQL_TYPE_TIME : MYSQL_TYPE_DATETIME;
      b.buffer = &cell.time;
      break;
    default:  // text, binary and bits arrive as their raw bytes
      // max_length is the longest value of the stored result because Execute sets
      // STMT_ATTR_UPDATE_MAX_LENGTH before storing; the extra byte keeps the buffer non-empty. A
      // longest value of 12 bytes gets a 13-byte buffer.
      cell.bytes.resize(field.max_length + 1);
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = cell.bytes.data();
      b.buffer_length = cell.bytes.size();
      break;
  }
  return b;
}

Variant CellValue(const ResultColumn& column, const CellBuffer& cell) {
  if (cell.is_null) return Variant::Null();
  switch (column.value_class) {
    case ValueClass::Integer:
      // An unsigned BIGINT above the signed maximum arrives negative: 2^63 reads as -2^63 and is
      // returned as the double 9223372036854775808.
      if (column.is_unsigned && cell.integer < 0)
        return Variant(static_cast<double>(static_cast<unsigned long long>(cell.integer)));
      return Variant(cell.integer);
    case ValueClass::Float:
      return Variant(cell.real);
    case ValueClass::Date:
    case ValueClass::DateTime:
    case ValueClass::Time:
      return ValueFromTime(cell.time, column.value_class);
    default:
      return ValueFromText(column, cell.bytes.data(), cell.length);
  }
}

//! A statement run over the text protocol; keeps the link for reading its result.
class TextStatement {
 public:
  // The statement runs in full here: its rows are stored on the client and pending results
  // drained, so the link is free for the next statement as soon as the object exists.
  TextStatement(TDataBaseConnectionMySQL& connection, std::string_view sql) : connection_(connection) {
    MYSQL* mysql = connection_.Handle();
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) connection_.ThrowLastError();
    rows_.reset(mysql_store_result(mysql));
    if (!rows_ && mysql_field_count(mysql) != 0) connection_.ThrowLastError();
    // Read before the drain so it belongs to this statement; with CLIENT_FOUND_ROWS it counts
    // matched rows.
    affected_ = static_cast<std::int64_t>(mysql_affected_rows(mysql));
    connection_.DiscardPendingResults();
  }

  std::int64_t Affected() const { return affected_; }

  template <class Rows>
  void ReadInto(Rows& result, bool requiredFields) {
    // A statement without a result set leaves `result` as it was.
    if (!rows_) return;
    const std::vector<ResultColumn> columns = DescribeColumns(rows_.get(), requiredFields);
    result = EmptyResult<Rows>(columns);
    while (MYSQL_ROW row = mysql_fetch_row(rows_.get())) {
      const unsigned long* lengths = mysql_fetch_lengths(rows_.get());
      std::vector<Variant> cells;
      cells.reserve(columns.size());
      for (std::size_t i = 0; i < columns.size(); ++i) cells.push_back(ValueFromText(columns[i], row[i], lengths[i]));
      result.AppendRow(std::move(cells));
    }
  }

 private:
  TDataBaseConnectionMySQL& connection_;
  ResultPtr rows_;
  std::int64_t affected_ = -1;
};

}  // namespace

//! A prepared statement with one bound value per marker; Execute runs it, as often as
//! needed, with the values of the moment.
class TMySqlPrepared {
 public:
  // Handle() connects when needed; link_ records which handle the statement was prepared on.
  TMySqlPrepared(TDataBaseConnectionMySQL& connection, const std::string& sql)
      : connection_(connection), link_(connection.Handle()), stmt_(mysql_stmt_init(link_)), sql_(sql) {
    // A null statement means the client could not allocate it; the error comes from the
    // connection.
    if (!stmt_) connection_.ThrowLastError();
    if (mysql_stmt_prepare(stmt_.get(), sql.data(), sql.size()) != 0) Fail();
  }

  TMySqlPrepared(const TMySqlPrepared&) = delete;
  TMySqlPrepared& operator=(const TMySqlPrepared&) = delete;

  //! Prepared on this link for this text.
  bool Serves(const MYSQL* link, const std::string& sql) const { return link == link_ && sql == sql_; }

  void Execute(const std::vector<std::string>& markers, const TParams& params) {
    // Drops the previous run's metadata and stored rows, so a kept statement can run again.
    meta_.reset();
    mysql_stmt_free_result(stmt_.get());
    BindParams(markers, params);
    if (mysql_stmt_execute(stmt_.get()) != 0) Fail();
    // Read right after execute, before the rows are stored.
    affected_ = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt_.get()));
    meta_.reset(mysql_stmt_result_metadata(stmt_.get()));
    const my_bool update_max_length = 1;
    // Must be set before storing so max_length is filled in for BindCell.
    mysql_stmt_attr_set(stmt_.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
    // Only a statement that returns columns stores rows.
    if (meta_ && mysql_stmt_store_result(stmt_.get()) != 0) Fail();
  }

  std::int64_t Affected() const { return affected_; }

  template <class Rows>
  void ReadInto(Rows& result, bool requiredFields) {
    if (!meta_) return;
    const std::vector<ResultColumn> columns = DescribeColumns(meta_.get(), requiredFields);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta_.get());
    // Sized once, so the addresses bound into binds stay valid throughout the fetch loop.
    std::vector<CellBuffer> cells(columns.size());
    std::vector<MYSQL_BIND> binds;
    binds.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) binds.push_back(BindCell(columns[i], fields[i], cells[i]));
    // A result of zero columns binds nothing.
    if (!binds.empty() && mysql_stmt_bind_result(stmt_.get(), binds.data()) != 0) Fail();
    result = EmptyResult<Rows>(columns);
    int rc;
    while ((rc = mysql_stmt_fetch(stmt_.get())) == 0) {
      std::vector<Variant> row;
      row.reserve(columns.size());
      for (std::size_t i = 0; i < columns.size(); ++i) row.push_back(CellValue(columns[i], cells[i]));
      result.AppendRow(std::move(row));
    }
    // Any end other than MYSQL_NO_DATA (an error or truncated data) throws.
    if (rc != MYSQL_NO_DATA) Fail();
  }

 private:
  void BindParams(const std::vector<std::string>& markers, const TParams& params) {
    // Compared before anything is bound: a text naming 2 markers against a statement the server
    // counts with 3 throws.
    if (markers.size() != mysql_stmt_param_count(stmt_.get()))
      throw EDatabaseError("Statement has " + std::to_string(mysql_stmt_param_count(stmt_.get())) +
                           " parameter markers, the text names " + std::to_string(markers.size()));
    if (markers.empty()) return;
    // Cleared on every run, so the values bound are those of the parameters at this call.
    buffers_.clear();
    std::vector<MYSQL_BIND> binds;
    binds.reserve(markers.size());
    // A deque keeps earlier elements in place when one is appended, so pointers held by earlier
    // binds stay valid; a name used twice gets two buffers.
    for (const auto& name : markers) binds.push_back(BindParam(params.FindParam(name), buffers_.emplace_back()));
    if (mysql_stmt_bind_param(stmt_.get(), binds.data()) != 0) Fail();
  }

  // Goes through the connection so a lost-link code closes the link as well.
  [[noreturn]] void Fail() { connection_.Fail(mysql_stmt_errno(stmt_.get()), mysql_stmt_error(stmt_.get())); }

  TDataBaseConnectionMySQL& connection_;
  // Not owned; compared in Serves so a reconnect after a lost link forces a new prepare.
  MYSQL* link_;
  StatementPtr stmt_;
  std::string sql_;
  std::deque<ParamBuffer> buffers_;  // stable addresses for the bound values
  ResultPtr meta_;
  std::int64_t affected_ = -1;
};

TDataBaseQueryMySQL::TDataBaseQueryMySQL(TDataBaseConnectionMySQL& connection)
    : TDataBaseQuery(connection), mysql_(connection) {}

TDataBaseQueryMySQL::~TDataBaseQueryMySQL() = default;

namespace {

//! Inside an ad-hoc query with a time limit, a query text carries the time it has left, so
//! the server stops it (MariaDB: max_statement_time in seconds; MySQL: the optimizer hint
//! in milliseconds, which only SELECT takes). Other texts are returned unchanged.
std::string WithTimeLimit(TDataBaseConnectionMySQL& connection, const std::string& sql) {
  // Without a running time limit, or for a text that is not a query, the text goes out unchanged.
  const auto left = StatementTimeRemaining();
  if (!left || !StartsWithQueryKeyword(sql)) return sql;
  // At least 1 ms, so the limit sent is never 0.
  const long long ms = std::max<long long>(left->count(), 1);
  // MariaDB takes seconds with three decimals, built digit by digit: 2345 ms gives "2.345", 5 ms
  // gives "0.005".
  if (mariadb_connection(connection.Handle()))
    return "SET STATEMENT max_statement_time=" + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) +
           std::to_string(ms % 100 / 10) + std::to_string(ms % 10) + " FOR " + sql;
  const std::size_t select = sql.find_first_not_of(" \t\r\n");
  // A text whose first word is not exactly "SELECT" (a WITH query, for one) is sent without a
  // limit.
  if (select == std::string::npos || sql.compare(select, 6, "SELECT") != 0) return sql;
  return sql.substr(0, select + 6) + " /*+ MAX_EXECUTION_TIME(" + std::to_string(ms) + ") */" + sql.substr(select + 6);
}

}  // namespace

void TDataBaseQueryMySQL::DoOpen(const Statement& st, const TParams& params, DataSet& result) {
  OpenInto(st, params, result);
}

void TDataBaseQueryMySQL::DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result) {
  OpenInto(st, params, result);
}

template <class Rows>
void TDataBaseQueryMySQL::OpenInto(const Statement& st, const TParams& params, Rows& result) {
  const bool requiredFields = mysql_.RequiredFields;
  if (st.marker_names.empty()) {
    // Without markers the text goes as is; with markers the positional text is prepared, run once
    // and closed when the function returns.
    TextStatement(mysql_, WithTimeLimit(mysql_, st.sql)).ReadInto(result, requiredFields);
  } else {
    TMySqlPrepared statement(mysql_, WithTimeLimit(mysql_, st.positional_sql));
    statement.Execute(st.marker_names, params);
    statement.ReadInto(result, requiredFields);
  }
}

std::int64_t TDataBaseQueryMySQL::DoExec(const Statement& st, const TParams& params) {
  // ExecSQL texts get no time limit on either path.
  if (st.marker_names.empty()) return TextStatement(mysql_, st.sql).Affected();
  // Kept prepared: a query run again with the same text (new values) skips the prepare.
  if (!kept_ || !kept_->Serves(mysql_.Handle(), st.positional_sql)) {
    // Reset first, so the old statement closes before the new one is prepared; if that prepare
    // throws, kept_ stays empty.
    kept_.reset();
    kept_ = std::make_unique<TMySqlPrepared>(mysql_, st.positional_sql);
  }
  try {
    kept_->Execute(st.marker_names, params);
  } catch (...) {
    // A failed run discards the statement, so the next call starts from a fresh prepare.
    kept_.reset();  // prepared afresh next time
    throw;
  }
  return kept_->Affected();
}

}  // namespace zant
