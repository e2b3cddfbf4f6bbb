/*
 * Wraps the ODBC C interface: diagnostics become EOdbcError exceptions, OdbcHandle owns and frees
 * one handle, and connection strings are built, parsed and masked for logs. OdbcExecutor keeps one
 * environment handle for its whole life, and a connection handle while connected_ is set. Execute
 * and Query each take a fresh statement handle and bind parameters from ParamBuffer storage that
 * outlives SQLExecDirect. They then sum row counts or skip to the first result set. ReadResultSet
 * describes every column first, picking the C type ReadCell fetches each cell with.
 * OdbcTransaction turns auto-commit off for its scope and rolls back unless committed.
 */
#include "data/drivers/odbc_handles.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/date_time.h"
#include "common/text.h"
#include "data/statement_time_limit.h"

namespace zant {

// ---- diagnostics -----------------------------------------------------------------------

std::vector<OdbcDiagRecord> OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<OdbcDiagRecord> records;
  // A null handle has no diagnostics to read, so the list is empty.
  if (handle == SQL_NULL_HANDLE) return records;
  // Record numbers start at 1. The loop ends when SQLGetDiagRec stops succeeding, which it does
  // past the last record.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, text.data(),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
    // A message longer than the buffer comes back truncated with its full length reported. The
    // record is then fetched again with room for that length plus the terminating zero.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRec(handleType, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                         &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    // Clamps the reported length to the buffer less its terminating zero, and treats a negative
    // length as 0.
    const auto used =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
    records.push_back(OdbcDiagRecord{reinterpret_cast<const char*>(state), native,
                                     std::string(reinterpret_cast<const char*>(text.data()), used)});
  }
  return records;
}

namespace {

std::string DiagnosticsMessage(const std::vector<OdbcDiagRecord>& records, std::string_view action) {
  // With no records, the message names only the action, such as "SQLFetch failed".
  if (records.empty()) return std::string(action) + " failed";
  std::string message;
  for (const auto& r : records) {
    if (!message.empty()) message += "\n";
    message += r.Message + " (SQLSTATE " + r.SqlState + ")";
  }
  return message;
}

[[noreturn]] void ThrowDiagnostics(std::vector<OdbcDiagRecord> records, std::string_view action) {
  std::string message = DiagnosticsMessage(records, action);
  throw EOdbcError(message, std::move(records));
}

}  // namespace

void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action) {
  // SQL_SUCCESS_WITH_INFO and SQL_NO_DATA pass. Callers that must tell SQL_NO_DATA apart check rc
  // themselves.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  // An invalid handle has no diagnostics to read, so the error carries no records.
  if (rc == SQL_INVALID_HANDLE) throw EOdbcError(std::string(action) + " failed: invalid handle", {});
  ThrowDiagnostics(OdbcDiagnostics(handleType, handle), action);
}

// ---- handles -----------------------------------------------------------------------------

namespace {

SQLSMALLINT ParentType(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_DBC:
      return SQL_HANDLE_ENV;
    case SQL_HANDLE_STMT:
    case SQL_HANDLE_DESC:
      return SQL_HANDLE_DBC;
    default:
      return 0;
  }
}

}  // namespace

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
  if (SQL_SUCCEEDED(rc)) return;
  // On failure the handle is cleared so the destructor frees nothing. Diagnostics are read from
  // the parent, whose handle type ParentType gives.
  handle_ = SQL_NULL_HANDLE;
  // An environment handle has no parent to read diagnostics from.
  if (parent == SQL_NULL_HANDLE) throw EOdbcError("The ODBC driver manager cannot allocate a handle", {});
  CheckOdbc(rc, ParentType(type), parent, "SQLAllocHandle");
}

OdbcHandle::~OdbcHandle() {
  Free();
}

// The moved-from object is left with a null handle, so only one owner frees it.
OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  if (this != &other) {
    // Frees the current handle before taking the other's, so reassignment leaks nothing.
    Free();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void OdbcHandle::Free() noexcept {
  // Resetting to null makes repeated calls harmless.
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

// ---- connection strings -------------------------------------------------------------------

namespace {

bool NeedsBraces(std::string_view value) {
  // Expects a non-empty value, since BuildOdbcConnectionString skips empty ones. Braces are needed
  // when the value holds separators, braces or '=', or has edge spaces.
  return value.find_first_of(";{}=") != std::string_view::npos || value.front() == ' ' || value.back() == ' ';
}

std::string BraceValue(std::string_view value) {
  std::string braced(1, '{');
  // Closing braces inside the value are doubled: a}b becomes {a}}b}.
  braced.append(ReplaceAll(value, "}", "}}")).push_back('}');
  return braced;
}

struct ConnectionAttribute {
  std::string key;
  std::size_t value_begin = 0;  // offsets into the connection string
  std::size_t value_end = 0;
};

//! The attributes of a connection string with where their values lie (braces kept).
std::vector<ConnectionAttribute> ParseConnectionString(std::string_view cs) {
  std::vector<ConnectionAttribute> attributes;
  std::size_t i = 0;
  while (i < cs.size()) {
    const std::size_t eq = cs.find('=', i);
    // Text without a further '=' is not an attribute and ends parsing.
    if (eq == std::string_view::npos) break;
    // Keys are trimmed; the value span starts right after '=' and keeps its braces.
    ConnectionAttribute a{Trim(cs.substr(i, eq - i)), eq + 1, eq + 1};
    std::size_t j = eq + 1;
    if (j < cs.size() && cs[j] == '{') {
      ++j;
      while (j < cs.size()) {
        // Inside braces, "}}" is an escaped brace and a single '}' closes the value, so a ';'
        // within braces does not end it. Example: in PWD={a;}}b}, the span covers the whole braced
        // text.
        if (cs[j] == '}' && j + 1 < cs.size() && cs[j + 1] == '}') {
          j += 2;
        } else if (cs[j] == '}') {
          ++j;
          break;
        } else {
          ++j;
        }
      }
    }
    // The value ends at the next ';' after any braces, or at the end of the string. Text between a
    // closing brace and that ';' stays in the value.
    j = std::min(cs.find(';', j), cs.size());
    a.value_end = j;
    attributes.push_back(std::move(a));
    i = j + 1;
  }
  return attributes;
}

bool IsPasswordKey(std::string_view key) {
  return SameText(key, "PWD") || SameText(key, "PASSWORD");
}

//! The password of a connection string as given (braces removed), or "".
std::string PasswordOf(std::string_view cs) {
  for (const auto& a : ParseConnectionString(cs)) {
    // The first password attribute wins.
    if (!IsPasswordKey(a.key)) continue;
    std::string value(cs.substr(a.value_begin, a.value_end - a.value_begin));
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
      value = ReplaceAll(value.substr(1, value.size() - 2), "}}", "}");
    return value;
  }
  return {};
}

}  // namespace

std::string BuildOdbcConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string cs;
  for (const auto& [key, value] : attributes) {
    // Empty values are left out, so optional attributes can be passed unset.
    if (value.empty()) continue;
    if (!cs.empty()) cs += ";";
    // DRIVER is always braced; other values only when NeedsBraces says so. Example: the pairs
    // (DRIVER, X) and (PWD, a;b) give DRIVER={X};PWD={a;b}.
    cs += key + "=" + (SameText(key, "DRIVER") || NeedsBraces(value) ? BraceValue(value) : value);
  }
  return cs;
}

std::string OdbcConnectionStringForLog(std::string_view connectionString) {
  std::string masked;
  std::size_t copied = 0;
  for (const auto& a : ParseConnectionString(connectionString)) {
    if (!IsPasswordKey(a.key)) continue;
    // Copies the text up to each password value and writes *** in place of the value, braces
    // included: UID=u;PWD={x} becomes UID=u;PWD=***.
    masked.append(connectionString.substr(copied, a.value_begin - copied)).append("***");
    copied = a.value_end;
  }
  masked.append(connectionString.substr(copied));
  return masked;
}

// ---- parameters ----------------------------------------------------------------------------

namespace {

//! Storage and description of one bound value; lives until the statement has run.
struct ParamBuffer {
  // The defaults describe a null VARCHAR, which is what StoreNull leaves for kinds it does not
  // map.
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN column_size = 1;
  SQLSMALLINT digits = 0;
  std::vector<char> data = std::vector<char>(1, '\0');  // never empty: drivers want a pointer
  SQLLEN indicator = SQL_NULL_DATA;
};

// SQL Server's longest VARCHAR/VARBINARY; longer values go as long data types.
constexpr std::size_t kMaxShortLength = 8000;

// Copies the raw bytes of the value; the indicator is its size, as fixed C types expect.
template <class T>
void StoreFixed(ParamBuffer& b, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, const T& value) {
  b.c_type = cType;
  b.sql_type = sqlType;
  b.column_size = size;
  b.data.resize(sizeof value);
  std::memcpy(b.data.data(), &value, sizeof value);
  b.indicator = static_cast<SQLLEN>(sizeof value);
}

void StoreText(ParamBuffer& b, const std::string& text) {
  b.c_type = SQL_C_CHAR;
  // Texts longer than kMaxShortLength bytes go as SQL_LONGVARCHAR.
  b.sql_type = text.size() > kMaxShortLength ? SQL_LONGVARCHAR : SQL_VARCHAR;
  // Column size is at least 1, even for an empty text.
  b.column_size = std::max<SQLULEN>(text.size(), 1);
  b.data.assign(text.begin(), text.end());
  // The terminating zero is stored but not counted in the indicator.
  b.data.push_back('\0');
  b.indicator = static_cast<SQLLEN>(text.size());
}

void StoreBytes(ParamBuffer& b, const std::uint8_t* data, std::size_t size) {
  b.c_type = SQL_C_BINARY;
  b.sql_type = size > kMaxShortLength ? SQL_LONGVARBINARY : SQL_VARBINARY;
  b.column_size = std::max<SQLULEN>(size, 1);
  b.data.assign(data, data + size);
  // An empty byte string still gets one byte, so the buffer pointer is valid; the indicator stays
  // 0.
  if (b.data.empty()) b.data.push_back('\0');
  b.indicator = static_cast<SQLLEN>(size);
}

void StoreTimestamp(ParamBuffer& b, TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(p.year);
  ts.month = static_cast<SQLUSMALLINT>(p.month);
  ts.day = static_cast<SQLUSMALLINT>(p.day);
  ts.hour = static_cast<SQLUSMALLINT>(p.hour);
  ts.minute = static_cast<SQLUSMALLINT>(p.minute);
  ts.second = static_cast<SQLUSMALLINT>(p.second);
  // ODBC fractions are nanoseconds: 250 ms gives 250000000.
  ts.fraction = static_cast<SQLUINTEGER>(p.millisecond) * 1000000u;
  // Column size 23 with 3 fractional digits, matching the millisecond precision kept.
  StoreFixed(b, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, ts);
  b.digits = 3;
}

//! A null of a type the server can put into a column of the parameter's data type.
void StoreNull(ParamBuffer& b, FieldKind kind) {
  auto type = [&](SQLSMALLINT cType, SQLSMALLINT sqlType) {
    b.c_type = cType;
    b.sql_type = sqlType;
  };
  // Kinds that none of these tests match keep the default character types.
  if (IsIntegerKind(kind)) {
    type(SQL_C_SBIGINT, SQL_BIGINT);
  } else if (kind == FieldKind::Boolean) {
    type(SQL_C_BIT, SQL_BIT);
  } else if (IsFloatKind(kind)) {
    type(SQL_C_DOUBLE, SQL_DOUBLE);
  } else if (IsDateKind(kind)) {
    type(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP);
    b.column_size = 23;
    b.digits = 3;
  } else if (IsBinaryKind(kind)) {
    type(SQL_C_BINARY, SQL_VARBINARY);
  }
  b.data.assign(32, '\0');  // room for any of the fixed C types, never read
  b.indicator = SQL_NULL_DATA;
}

ParamBuffer MakeParamBuffer(const TParam& p) {
  ParamBuffer b;
  const Variant& v = p.Value;
  // Order matters here. An empty value binds as a typed null, a numeric value for a date parameter
  // is read as a date-time, and text for a binary parameter goes as its bytes.
  if (v.IsEmpty()) {
    StoreNull(b, p.DataType);
  } else if (v.Kind() == VarKind::DateTime || (IsDateKind(p.DataType) && v.IsNumeric())) {
    StoreTimestamp(b, v.AsDateTime());
  } else if (v.Kind() == VarKind::Text && IsBinaryKind(p.DataType)) {
    const std::string s = v.AsString();
    StoreBytes(b, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  } else {
    switch (v.Kind()) {
      case VarKind::Boolean:
        StoreFixed(b, SQL_C_BIT, SQL_BIT, 1, static_cast<unsigned char>(v.AsBoolean()));
        break;
      case VarKind::Integer:
        StoreFixed(b, SQL_C_SBIGINT, SQL_BIGINT, 19, static_cast<SQLBIGINT>(v.AsInt64()));
        break;
      case VarKind::Double:
      case VarKind::Currency:
        StoreFixed(b, SQL_C_DOUBLE, SQL_DOUBLE, 15, v.AsDouble());
        break;
      case VarKind::Text:
        StoreText(b, v.AsString());
        break;
      case VarKind::Bytes:
        StoreBytes(b, v.AsBytes().data(), v.AsBytes().size());
        break;
      default:
        // Variant kinds with no mapping stop the binding with an error that names the parameter.
        throw EDatabaseError("Parameter '" + p.Name + "': " + VarKindName(v.Kind()) + " values cannot be bound");
    }
  }
  return b;
}

//! Binds every value to its marker; the buffers must outlive the statement's execution.
std::vector<ParamBuffer> BindParams(const OdbcHandle& stmt, const std::vector<TParam>& params) {
  std::vector<ParamBuffer> buffers;
  buffers.reserve(params.size());
  // All buffers are built before any binding, because SQLBindParameter keeps pointers into each
  // buffer's data and indicator, which must not move afterwards. Returning the vector moves its
  // storage, so those pointers stay valid for the caller.
  for (const TParam& p : params) buffers.push_back(MakeParamBuffer(p));
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    ParamBuffer& b = buffers[i];
    stmt.Check(
        SQLBindParameter(stmt.Get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.c_type, b.sql_type,
                         b.column_size, b.digits, b.data.data(), static_cast<SQLLEN>(b.data.size()), &b.indicator),
        "SQLBindParameter");
  }
  return buffers;
}

// ---- result columns ------------------------------------------------------------------------

struct ResultColumn {
  FieldDef def;
  // The C type ReadCell fetches this column's cells with, set by SetKind.
  SQLSMALLINT c_type = SQL_C_CHAR;
};

//! Texts and binaries longer than this (or of unknown length) are memos and blobs.
constexpr SQLULEN kMaxSizedLength = 8000;

std::string StringAttribute(const OdbcHandle& stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  char buffer[512] = {};
  SQLSMALLINT length = 0;
  // A failing attribute call gives an empty text, which leaves Origin unset.
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt.Get(), col, field, buffer, sizeof buffer, &length, nullptr))) return {};
  return std::string(
      buffer, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), sizeof buffer - 1));
}

bool FlagAttribute(const OdbcHandle& stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  SQLLEN value = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt.Get(), col, field, nullptr, 0, nullptr, &value))) return false;
  // A failed call, or any value but SQL_TRUE, reads as false.
  return value == SQL_TRUE;
}

void SetTextKind(ResultColumn& c, SQLULEN size, bool wide, bool isLong) {
  c.c_type = SQL_C_CHAR;
  // A long type, a size of 0 (unknown) or a size over kMaxSizedLength gives a memo without a size.
  // Otherwise the column is a sized string: VARCHAR(50) gives String with Size 50.
  if (isLong || size == 0 || size > kMaxSizedLength) {
    c.def.Kind = wide ? FieldKind::WideMemo : FieldKind::Memo;
    return;
  }
  c.def.Kind = wide ? FieldKind::WideString : FieldKind::String;
  c.def.Size = static_cast<int>(size);
}

void SetBinaryKind(ResultColumn& c, FieldKind sized, SQLULEN size, bool isLong) {
  c.c_type = SQL_C_BINARY;
  if (isLong || size == 0 || size > kMaxSizedLength) {
    c.def.Kind = FieldKind::Blob;
    return;
  }
  c.def.Kind = sized;
  c.def.Size = static_cast<int>(size);
}

//! Kind, size and how to fetch a column of an SQL data type.
void SetKind(ResultColumn& c, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, bool isUnsigned,
             bool autoIncrement) {
  auto integer = [&](FieldKind kind) {
    // Auto-increment integers report AutoInc whatever their width, and every integer is fetched as
    // a signed 64-bit value.
    c.def.Kind = autoIncrement ? FieldKind::AutoInc : kind;
    c.c_type = SQL_C_SBIGINT;
  };
  auto fixed = [&](FieldKind kind, SQLSMALLINT cType) {
    c.def.Kind = kind;
    c.c_type = cType;
  };
  switch (sqlType) {
    case SQL_CHAR:
      SetTextKind(c, size, false, false);
      // A CHAR with a size becomes FixedChar; one that fell to Memo keeps that kind.
      c.def.Kind = c.def.Size ? FieldKind::FixedChar : c.def.Kind;
      break;
    case SQL_VARCHAR:
      SetTextKind(c, size, false, false);
      break;
    case SQL_LONGVARCHAR:
      SetTextKind(c, size, false, true);
      break;
    case SQL_WCHAR:
      SetTextKind(c, size, true, false);
      c.def.Kind = c.def.Size ? FieldKind::FixedWideChar : c.def.Kind;
      break;
    case SQL_WVARCHAR:
      SetTextKind(c, size, true, false);
      break;
    case SQL_WLONGVARCHAR:
      SetTextKind(c, size, true, true);
      break;
    case SQL_TINYINT:
      integer(isUnsigned ? FieldKind::Byte : FieldKind::ShortInt);
      break;
    case SQL_SMALLINT:
      integer(isUnsigned ? FieldKind::Word : FieldKind::SmallInt);
      break;
    case SQL_INTEGER:
      integer(isUnsigned ? FieldKind::LongWord : FieldKind::Integer);
      break;
    case SQL_BIGINT:
      // BIGINT is LargeInt even when unsigned.
      integer(FieldKind::LargeInt);
      break;
    case SQL_BIT:
      fixed(FieldKind::Boolean, SQL_C_BIT);
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      fixed(FieldKind::Float, SQL_C_DOUBLE);
      break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      fixed(FieldKind::Float, SQL_C_DOUBLE);
      // DECIMAL and NUMERIC are fetched as doubles; their declared precision and scale are kept
      // only in the definition.
      c.def.Precision = static_cast<int>(size);
      c.def.Scale = digits;
      break;
    case SQL_TYPE_DATE:
      fixed(FieldKind::Date, SQL_C_TYPE_DATE);
      break;
    case SQL_TYPE_TIME:
      fixed(FieldKind::Time, SQL_C_TYPE_TIME);
      break;
    case SQL_TYPE_TIMESTAMP:
      fixed(FieldKind::DateTime, SQL_C_TYPE_TIMESTAMP);
      break;
    case SQL_BINARY:
      SetBinaryKind(c, FieldKind::Bytes, size, false);
      break;
    case SQL_VARBINARY:
      SetBinaryKind(c, FieldKind::VarBytes, size, false);
      break;
    case SQL_LONGVARBINARY:
      SetBinaryKind(c, FieldKind::Blob, size, true);
      break;
    default:  // GUIDs, intervals, server-specific types: as text
      SetTextKind(c, size, false, false);
      break;
  }
}

ResultColumn DescribeColumn(const OdbcHandle& stmt, SQLUSMALLINT col, bool requiredFields) {
  std::vector<SQLCHAR> name(256);
  SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
  SQLULEN size = 0;
  auto describe = [&] {
    return SQLDescribeCol(stmt.Get(), col, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType,
                          &size, &digits, &nullable);
  };
  stmt.Check(describe(), "SQLDescribeCol");
  // nameLength reports the full name length even when the name was truncated, so a longer name is
  // read again with room for it.
  if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
    name.resize(static_cast<std::size_t>(nameLength) + 1);
    stmt.Check(describe(), "SQLDescribeCol");
  }

  ResultColumn c;
  c.def.Name.assign(
      reinterpret_cast<const char*>(name.data()),
      std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size() - 1));
  // Two attribute queries per column; if either fails it reads as false rather than raising.
  SetKind(c, sqlType, size, digits, FlagAttribute(stmt, col, SQL_DESC_UNSIGNED),
          FlagAttribute(stmt, col, SQL_DESC_AUTO_UNIQUE_VALUE));
  // Nullability must be reported as SQL_NO_NULLS; SQL_NULLABLE_UNKNOWN does not make a column
  // required.
  c.def.Required = requiredFields && nullable == SQL_NO_NULLS;
  const std::string table = StringAttribute(stmt, col, SQL_DESC_BASE_TABLE_NAME);
  const std::string column = StringAttribute(stmt, col, SQL_DESC_BASE_COLUMN_NAME);
  // Origin is set only when both base names come back.
  if (!table.empty() && !column.empty()) c.def.Origin = table + "." + column;
  return c;
}

// ---- cells ---------------------------------------------------------------------------------

template <class T>
std::optional<T> GetFixed(const OdbcHandle& stmt, SQLUSMALLINT col, SQLSMALLINT cType) {
  T value{};
  SQLLEN indicator = 0;
  stmt.Check(SQLGetData(stmt.Get(), col, cType, &value, sizeof value, &indicator), "SQLGetData");
  // The indicator, not the value, marks a null.
  if (indicator == SQL_NULL_DATA) return std::nullopt;
  return value;
}

//! A text or binary value read in pieces. For texts every piece but the last carries a
//! terminating zero, which is not part of the value.
std::optional<std::string> GetLong(const OdbcHandle& stmt, SQLUSMALLINT col, SQLSMALLINT cType) {
  const bool text = cType == SQL_C_CHAR;
  std::string value;
  std::vector<char> piece(8192);
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(stmt.Get(), col, cType, piece.data(), static_cast<SQLLEN>(piece.size()), &indicator);
    // SQL_NO_DATA means every piece has been read.
    if (rc == SQL_NO_DATA) break;
    stmt.Check(rc, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // Text pieces lose one byte to the terminating zero the driver writes.
    const std::size_t room = text ? piece.size() - 1 : piece.size();
    const bool truncated =
        rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room);
    if (!truncated) {
      // The last piece is cut to the indicator, which by then holds only what remained.
      value.append(piece.data(), std::min(static_cast<std::size_t>(indicator), room));
      break;
    }
    // A driver converting character sets may stop short of the full piece.
    value.append(piece.data(), text ? strnlen(piece.data(), room) : room);
  }
  return value;
}

Variant TimestampValue(const SQL_TIMESTAMP_STRUCT& ts) {
  TDateTime v = 0;
  // Fractions are nanoseconds; dividing by 1000000 gives milliseconds, so smaller parts are
  // dropped.
  const DateParts p{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000u)};
  // Dates that TryEncodeDateTime rejects read as null.
  return TryEncodeDateTime(p, v) ? Variant::FromDateTime(v) : Variant::Null();
}

template <class T, class Convert>
Variant FixedCell(const OdbcHandle& stmt, SQLUSMALLINT col, SQLSMALLINT cType, Convert convert) {
  const std::optional<T> v = GetFixed<T>(stmt, col, cType);
  return v ? convert(*v) : Variant::Null();
}

Variant ReadCell(const OdbcHandle& stmt, SQLUSMALLINT col, SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_SBIGINT:
      return FixedCell<SQLBIGINT>(stmt, col, cType, [](SQLBIGINT v) { return Variant(static_cast<long long>(v)); });
    case SQL_C_BIT:
      return FixedCell<unsigned char>(stmt, col, cType, [](unsigned char v) { return Variant(v != 0); });
    case SQL_C_DOUBLE:
      return FixedCell<double>(stmt, col, cType, [](double v) { return Variant(v); });
    case SQL_C_TYPE_TIMESTAMP:
      return FixedCell<SQL_TIMESTAMP_STRUCT>(stmt, col, cType, TimestampValue);
    case SQL_C_TYPE_DATE:
      return FixedCell<SQL_DATE_STRUCT>(stmt, col, cType, [](const SQL_DATE_STRUCT& d) {
        return TimestampValue(SQL_TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0});
      });
    case SQL_C_TYPE_TIME:
      return FixedCell<SQL_TIME_STRUCT>(stmt, col, cType, [](const SQL_TIME_STRUCT& t) {
        // Hours wrap at 24, so 25:00:00 reads as 01:00:00. Time structs carry no fraction.
        return Variant::FromDateTime(EncodeTime(t.hour % 24, t.minute, t.second, 0));
      });
    case SQL_C_BINARY: {
      const std::optional<std::string> v = GetLong(stmt, col, cType);
      return v ? Variant(Bytes(v->begin(), v->end())) : Variant::Null();
    }
    default: {
      // Every other C type, SQL_C_CHAR included, is read as text in pieces.
      std::optional<std::string> v = GetLong(stmt, col, SQL_C_CHAR);
      return v ? Variant(std::move(*v)) : Variant::Null();
    }
  }
}

SQLSMALLINT ResultColumnCount(const OdbcHandle& stmt) {
  SQLSMALLINT count = 0;
  stmt.Check(SQLNumResultCols(stmt.Get(), &count), "SQLNumResultCols");
  return count;
}

//! Moves past results without columns (row counts of earlier statements of a batch) to
//! the first result set; false when there is none.
bool SkipToResultSet(const OdbcHandle& stmt) {
  // When a batch's first statements return only row counts, there are no columns yet; each
  // SQLMoreResults call steps to the next result.
  while (ResultColumnCount(stmt) == 0) {
    const SQLRETURN rc = SQLMoreResults(stmt.Get());
    if (rc == SQL_NO_DATA) return false;
    stmt.Check(rc, "SQLMoreResults");
  }
  return true;
}

DataSet ReadResultSet(const OdbcHandle& stmt, bool requiredFields) {
  const SQLSMALLINT count = ResultColumnCount(stmt);
  std::vector<ResultColumn> columns;
  std::vector<FieldDef> fields;
  // Every column is described before the first fetch; cells are then read left to right.
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    columns.push_back(DescribeColumn(stmt, c, requiredFields));
    fields.push_back(columns.back().def);
  }
  DataSet result(std::move(fields));
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt.Get());
    if (rc == SQL_NO_DATA) break;
    stmt.Check(rc, "SQLFetch");
    std::vector<Variant> row;
    row.reserve(columns.size());
    for (SQLUSMALLINT c = 1; c <= count; ++c) row.push_back(ReadCell(stmt, c, columns[c - 1].c_type));
    result.AppendRow(std::move(row));
  }
  return result;
}

std::int64_t RowCount(const OdbcHandle& stmt) {
  // Drivers report -1 when the count is unknown, and it passes through unchanged.
  SQLLEN count = -1;
  stmt.Check(SQLRowCount(stmt.Get(), &count), "SQLRowCount");
  return count;
}

//! Inside an ad-hoc query with a time limit, the server stops the statement once the time
//! left (whole seconds, at least one) has passed.
void LimitQueryTime(const OdbcHandle& stmt) {
  const auto left = StatementTimeRemaining();
  if (!left) return;
  // Rounds up to whole seconds with a floor of 1: counts of 1 to 1000 give 1 and 1001 gives 2. A
  // nearly spent limit therefore never becomes 0, which would disable the timeout.
  const SQLULEN seconds = std::max<SQLULEN>(1, static_cast<SQLULEN>((left->count() + 999) / 1000));
  // The seconds value travels in the pointer argument, as SQLSetStmtAttr takes integer attributes.
  stmt.Check(SQLSetStmtAttr(stmt.Get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0),
             "SQLSetStmtAttr(SQL_ATTR_QUERY_TIMEOUT)");
}

//! Runs the text with its values bound; SQL_NO_DATA (a searched UPDATE or DELETE that
//! touched no row) is a success.
SQLRETURN ExecDirect(const OdbcHandle& stmt, const std::string& sql, const std::vector<TParam>& params) {
  // The buffers live until this function returns, after SQLExecDirect has used the bound pointers.
  const std::vector<ParamBuffer> buffers = BindParams(stmt, params);
  auto* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data()));
  const SQLRETURN rc = SQLExecDirect(stmt.Get(), text, static_cast<SQLINTEGER>(sql.size()));
  // Errors throw; SQL_NO_DATA is returned for callers to test.
  stmt.Check(rc, "SQLExecDirect");
  return rc;
}

}  // namespace

// ---- executor ------------------------------------------------------------------------------

namespace {
// Passwords shorter than this are not masked in connection error messages.
constexpr std::size_t kMinMaskedPassword = 4;
}  // namespace

OdbcExecutor::OdbcExecutor(std::string connectionString) : OdbcExecutor(std::move(connectionString), Options()) {}

OdbcExecutor::OdbcExecutor(std::string connectionString, Options options)
    : connection_string_(std::move(connectionString)), options_(options) {}

OdbcExecutor::~OdbcExecutor() {
  Disconnect();
}

void OdbcExecutor::Connect() {
  if (connected_) return;
  if (!env_) {
    // The environment is made once and kept across reconnects. The ODBC version is set on it
    // before any connection handle is allocated from it.
    OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    env.Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              "SQLSetEnvAttr");
    // Assigned only after the version attribute succeeded, so a failure leaves env_ empty and the
    // next Connect starts over.
    env_ = std::move(env);
  }
  // The connection handle stays local until the connect succeeds; if anything throws, its
  // destructor frees it.
  OdbcHandle dbc(SQL_HANDLE_DBC, env_.Get());
  // A login timeout of zero or less leaves the driver's default.
  if (options_.LoginTimeoutSeconds > 0)
    dbc.Check(SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(options_.LoginTimeoutSeconds)), 0),
              "SQLSetConnectAttr");

  auto* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string_.c_str()));
  // SQLDriverConnect writes the completed connection string here; nothing reads it afterwards.
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc.Get(), nullptr, text, SQL_NTS, completed, sizeof completed,
                                        &completedLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // Some drivers quote the connection attributes in their messages: keep the password
    // out (a very short one is too common a piece of text to hunt for).
    std::vector<OdbcDiagRecord> records = OdbcDiagnostics(SQL_HANDLE_DBC, dbc.Get());
    // Replaces every occurrence of the password text in each message.
    if (const std::string password = PasswordOf(connection_string_); password.size() >= kMinMaskedPassword)
      for (auto& r : records) r.Message = ReplaceAll(r.Message, password, "***");
    ThrowDiagnostics(std::move(records), "SQLDriverConnect");
  }
  dbc_ = std::move(dbc);
  connected_ = true;
  // A new connection starts in auto-commit mode, so auto_commit_ is reset to match.
  auto_commit_ = true;
}

void OdbcExecutor::Disconnect() {
  if (!connected_) return;
  if (!SQL_SUCCEEDED(SQLDisconnect(dbc_.Get()))) {
    // An open transaction keeps the link: end it, then leave.
    SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), SQL_ROLLBACK);
    // The result of the second attempt is ignored; the handle is freed below either way.
    SQLDisconnect(dbc_.Get());
  }
  // Assigning an empty handle frees the connection handle through the move assignment.
  dbc_ = OdbcHandle();
  connected_ = false;
}

void OdbcExecutor::RequireConnection() const {
  if (!connected_) throw EDatabaseError("The ODBC connection is not open");
}

OdbcHandle OdbcExecutor::NewStatement() const {
  RequireConnection();
  // Each statement gets its own handle, freed when the caller's OdbcHandle goes out of scope.
  return OdbcHandle(SQL_HANDLE_STMT, dbc_.Get());
}

std::int64_t OdbcExecutor::Execute(const std::string& sql, const std::vector<TParam>& params) {
  const OdbcHandle stmt = NewStatement();
  // A searched UPDATE or DELETE that touches no row returns 0 without asking for counts.
  if (ExecDirect(stmt, sql, params) == SQL_NO_DATA) return 0;
  std::int64_t total = RowCount(stmt);
  for (;;) {  // the further statements of a batch
    const SQLRETURN rc = SQLMoreResults(stmt.Get());
    if (rc == SQL_NO_DATA) break;
    stmt.Check(rc, "SQLMoreResults");
    const std::int64_t count = RowCount(stmt);
    // Counts of later statements are added, with an unknown first count (-1) treated as 0, and
    // negative later counts are skipped. Example: counts -1, 3, 2 give 5; counts 4, -1 give 4.
    if (count >= 0) total = std::max<std::int64_t>(total, 0) + count;
  }
  return total;
}

DataSet OdbcExecutor::Query(const std::string& sql, const std::vector<TParam>& params) {
  const OdbcHandle stmt = NewStatement();
  // The time limit is set on the handle before execution, so it applies to this statement.
  LimitQueryTime(stmt);
  // When there are no rows to report or no result set at all, the result is an empty DataSet.
  if (ExecDirect(stmt, sql, params) == SQL_NO_DATA || !SkipToResultSet(stmt)) return DataSet();
  return ReadResultSet(stmt, options_.RequiredFields);
}

std::string OdbcExecutor::ServerVersion() {
  RequireConnection();
  char version[256] = {};
  SQLSMALLINT length = 0;
  dbc_.Check(SQLGetInfo(dbc_.Get(), SQL_DBMS_VER, version, sizeof version, &length), "SQLGetInfo");
  // Returns the text up to its first zero.
  return version;
}

void OdbcExecutor::SetAutoCommit(bool on) {
  RequireConnection();
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  dbc_.Check(SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER),
             "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
  // Recorded only after the driver has accepted the change.
  auto_commit_ = on;
}

void OdbcExecutor::EndTransaction(SQLSMALLINT completion, std::string_view action) {
  RequireConnection();
  // The action text names the operation in any thrown error.
  dbc_.Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), completion), action);
}

void OdbcExecutor::Commit() {
  EndTransaction(SQL_COMMIT, "SQLEndTran(SQL_COMMIT)");
}

void OdbcExecutor::Rollback() {
  EndTransaction(SQL_ROLLBACK, "SQLEndTran(SQL_ROLLBACK)");
}

// ---- transaction scope -----------------------------------------------------------------------

OdbcTransaction::OdbcTransaction(OdbcExecutor& executor) : executor_(executor) {
  // Auto-commit goes off for the transaction's lifetime. If this throws, the object is never
  // built, so its destructor does not run.
  executor_.SetAutoCommit(false);
}

OdbcTransaction::~OdbcTransaction() {
  try {
    // An uncommitted transaction is rolled back, then auto-commit is restored.
    if (!done_) executor_.Rollback();
    executor_.SetAutoCommit(true);
  } catch (const std::exception&) {
    // The link is unusable; the caller's own error (or the next statement) tells.
  }
}

void OdbcTransaction::Commit() {
  executor_.Commit();
  // done_ is set only after a successful commit, so a failing commit is still rolled back by the
  // destructor.
  done_ = true;
}

}  // namespace zant
