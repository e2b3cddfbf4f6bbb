/*
 * Turns MySQL/MariaDB client metadata and cell data into the program's field definitions and
 * Variants. Classify picks two things for each column: the FieldKind shown to callers, and the
 * ValueClass that ValueFromText later switches on. DescribeColumn must therefore run before any
 * cells are read, and its ResultColumn is passed with every cell. Text-protocol cells are parsed
 * from their written form. Date, time and date-time texts are filled into a MYSQL_TIME and handed
 * to ValueFromTime, the same path prepared-statement buffers take. TimeFromValue goes the other
 * way, for binding.
 */
#include "data/drivers/mysql_result.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/date_time.h"

namespace zant::mysql_detail {

namespace {

// The character-set number the client reports for binary columns. It alone separates BINARY,
// VARBINARY and BLOB from CHAR, VARCHAR and TEXT, which share type codes.
constexpr unsigned kBinaryCharset = 63;

// Pairs the kind reported to callers with the class that decides how cells are parsed.
struct KindAndClass {
  FieldKind kind;
  ValueClass value_class;
};

bool IsBinary(const MYSQL_FIELD& f) {
  return f.charsetnr == kBinaryCharset;
}

// Only INT (MYSQL_TYPE_LONG) looks at the unsigned flag. Smaller integer types stay Integer
// whatever their sign, and BIGINT is always LargeInt. Types not listed fall to text memos, and
// GEOMETRY is binary whatever its charset.
KindAndClass Classify(const MYSQL_FIELD& f) {
  const bool is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      return {FieldKind::Integer, ValueClass::Integer};
    case MYSQL_TYPE_LONG:
      return {is_unsigned ? FieldKind::LargeInt : FieldKind::Integer, ValueClass::Integer};
    case MYSQL_TYPE_LONGLONG:
      return {FieldKind::LargeInt, ValueClass::Integer};
    case MYSQL_TYPE_BIT:
      return {FieldKind::LargeInt, ValueClass::Bit};
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return {FieldKind::Float, ValueClass::Float};
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return {FieldKind::Date, ValueClass::Date};
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      return {FieldKind::Time, ValueClass::Time};
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
      return {FieldKind::DateTime, ValueClass::DateTime};
    case MYSQL_TYPE_STRING:
      return IsBinary(f) ? KindAndClass{FieldKind::Bytes, ValueClass::Binary}
                         : KindAndClass{FieldKind::String, ValueClass::Text};
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      return IsBinary(f) ? KindAndClass{FieldKind::VarBytes, ValueClass::Binary}
                         : KindAndClass{FieldKind::String, ValueClass::Text};
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return IsBinary(f) ? KindAndClass{FieldKind::Blob, ValueClass::Binary}
                         : KindAndClass{FieldKind::Memo, ValueClass::Text};
    case MYSQL_TYPE_GEOMETRY:
      return {FieldKind::Blob, ValueClass::Binary};
    case MYSQL_TYPE_NULL:
      return {FieldKind::String, ValueClass::Null};
    default:
      return {FieldKind::Memo, ValueClass::Text};
  }
}

//! Characters of a text column: the client reports bytes of the result character set.
int CharacterSize(const MYSQL_FIELD& f) {
  // An unknown charset number divides by 1, so the size stays in bytes. Example: VARCHAR(10) in a
  // charset with char_maxlen 4 reports length 40, giving 10.
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f.charsetnr);
  const unsigned per_char = cs && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
  return static_cast<int>(f.length / per_char);
}

// Only String, Bytes and VarBytes carry a size: text columns count characters, binary ones count
// bytes, and every other kind gets 0.
int SizeOf(const MYSQL_FIELD& f, FieldKind kind) {
  if (kind == FieldKind::String) return CharacterSize(f);
  if (kind == FieldKind::Bytes || kind == FieldKind::VarBytes) return static_cast<int>(f.length);
  return 0;
}

std::string OriginOf(const MYSQL_FIELD& f) {
  // Columns with no underlying table column give an empty origin. DescribeColumn also uses that
  // empty origin to withhold Required.
  if (f.org_table_length == 0 || f.org_name_length == 0) return {};
  return std::string(f.org_table, f.org_table_length) + "." + std::string(f.org_name, f.org_name_length);
}

// ---- text forms ------------------------------------------------------------------------

template <typename T>
bool ParseNumber(std::string_view s, T& out) {
  // Succeeds only when the whole text is consumed: "12" parses, while "12abc" and an empty text do
  // not.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

Variant IntegerFromText(std::string_view s, bool is_unsigned) {
  if (is_unsigned) {
    std::uint64_t u = 0;
    // Text that is not a number keeps its text form rather than failing.
    if (!ParseNumber(s, u)) return Variant(std::string(s));
    // Unsigned values past the signed 64-bit maximum become doubles and lose low digits;
    // 18446744073709551615 reads as about 1.8447e19.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Variant(static_cast<double>(u));
    return Variant(static_cast<long long>(u));
  }
  long long n = 0;
  return ParseNumber(s, n) ? Variant(n) : Variant(std::string(s));
}

Variant FloatFromText(std::string_view s) {
  double d = 0;
  return ParseNumber(s, d) ? Variant(d) : Variant(std::string(s));
}

Variant BitFromBytes(const char* data, unsigned long length) {
  std::uint64_t v = 0;
  // Bytes are read big-endian: the bytes 0x01 0x02 give 258.
  for (unsigned long i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return Variant(static_cast<long long>(v));
}

//! Reads an unsigned number up to a separator; advances `s`.
bool TakeNumber(std::string_view& s, unsigned& out, char separator) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  // A '\0' separator lets the number end the text or be followed by anything. Any other separator
  // must come next, and it is skipped.
  if (separator == '\0') return true;
  if (s.empty() || s.front() != separator) return false;
  s.remove_prefix(1);
  return true;
}

//! ".ffffff" as microseconds.
unsigned long TakeFraction(std::string_view s) {
  if (s.empty() || s.front() != '.') return 0;
  unsigned long micro = 0;
  int digits = 0;
  for (char c : s.substr(1)) {
    // Digits after the sixth are ignored, and fewer than six are padded: ".5" gives 500000 and
    // ".1234567" gives 123456. A text without a leading dot gives 0.
    if (c < '0' || c > '9' || digits == 6) break;
    micro = micro * 10 + static_cast<unsigned long>(c - '0');
    ++digits;
  }
  for (; digits < 6; ++digits) micro *= 10;
  return micro;
}

bool ParseDate(std::string_view& s, MYSQL_TIME& t) {
  return TakeNumber(s, t.year, '-') && TakeNumber(s, t.month, '-') && TakeNumber(s, t.day, '\0');
}

bool ParseClock(std::string_view& s, MYSQL_TIME& t) {
  if (!(TakeNumber(s, t.hour, ':') && TakeNumber(s, t.minute, ':') && TakeNumber(s, t.second, '\0'))) return false;
  t.second_part = TakeFraction(s);
  return true;
}

bool ParseTimeText(std::string_view s, ValueClass cls, MYSQL_TIME& t) {
  std::memset(&t, 0, sizeof t);
  if (cls == ValueClass::Time) {
    // A negative duration sets neg and parses the rest as a clock. The hour is unsigned and not
    // range-checked, so values like 838:59:59 pass.
    if (!s.empty() && s.front() == '-') {
      t.neg = 1;
      s.remove_prefix(1);
    }
    return ParseClock(s, t);
  }
  if (!ParseDate(s, t)) return false;
  // A date-time text with nothing after the date keeps zero clock fields, set by the memset above.
  if (cls == ValueClass::Date || s.empty()) return true;
  s.remove_prefix(1);  // the blank between date and time
  return ParseClock(s, t);
}

}  // namespace

ResultColumn DescribeColumn(const MYSQL_FIELD& field, bool requiredFields) {
  const KindAndClass kc = Classify(field);
  ResultColumn column;
  column.value_class = kc.value_class;
  column.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  column.def.Name = std::string(field.name, field.name_length);
  column.def.Kind = kc.kind;
  column.def.Size = SizeOf(field, kc.kind);
  column.def.Origin = OriginOf(field);
  // Required needs four things: the option on, a real table column behind the result column, NOT
  // NULL, and no auto-increment.
  column.def.Required = requiredFields && !column.def.Origin.empty() && (field.flags & NOT_NULL_FLAG) != 0 &&
                        (field.flags & AUTO_INCREMENT_FLAG) == 0;
  return column;
}

Variant ValueFromText(const ResultColumn& column, const char* data, unsigned long length) {
  // A null pointer is the client's null cell; an empty text with a non-null pointer is a value.
  if (!data) return Variant::Null();
  const std::string_view s(data, length);
  switch (column.value_class) {
    case ValueClass::Integer:
      return IntegerFromText(s, column.is_unsigned);
    case ValueClass::Float:
      return FloatFromText(s);
    case ValueClass::Bit:
      // BIT cells arrive as raw bytes, not digits, so they bypass the text parsers.
      return BitFromBytes(data, length);
    case ValueClass::Binary:
      return Variant(Bytes(data, data + length));
    case ValueClass::Date:
    case ValueClass::Time:
    case ValueClass::DateTime: {
      MYSQL_TIME t;
      // A date or time text that fails to parse reads as null, not as text.
      return ParseTimeText(s, column.value_class, t) ? ValueFromTime(t, column.value_class) : Variant::Null();
    }
    case ValueClass::Null:
      return Variant::Null();
    case ValueClass::Text:
      break;
  }
  return Variant(std::string(s));
}

Variant ValueFromTime(const MYSQL_TIME& t, ValueClass value_class) {
  // Microseconds are truncated to milliseconds: 123456 gives 123.
  const int ms = static_cast<int>(t.second_part / 1000);
  if (value_class == ValueClass::Time) {
    // A time becomes a fraction of a day, so 12:00:00 gives 0.5 and 36:00:00 gives 1.5; neg flips
    // the sign.
    const double total_ms = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + ms;
    return Variant::FromDateTime((t.neg ? -total_ms : total_ms) / 86400000.0);
  }
  // Date cells keep zero clock fields even when the buffer holds a time part.
  DateParts parts{static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day), 0, 0, 0, 0};
  if (value_class == ValueClass::DateTime)
    parts = DateParts{parts.year,
                      parts.month,
                      parts.day,
                      static_cast<int>(t.hour),
                      static_cast<int>(t.minute),
                      static_cast<int>(t.second),
                      ms};
  TDateTime value = 0;
  if (!TryEncodeDateTime(parts, value)) return Variant::Null();  // zero dates
  return Variant::FromDateTime(value);
}

MYSQL_TIME TimeFromValue(TDateTime value, FieldKind kind) {
  const DateParts p = DecodeDateTime(value);
  MYSQL_TIME t;
  std::memset(&t, 0, sizeof t);
  // The Time kind leaves the date fields zero and the Date kind leaves the clock fields zero;
  // every other kind fills both.
  if (kind != FieldKind::Time) {
    t.year = static_cast<unsigned>(p.year);
    t.month = static_cast<unsigned>(p.month);
    t.day = static_cast<unsigned>(p.day);
  }
  if (kind != FieldKind::Date) {
    t.hour = static_cast<unsigned>(p.hour);
    t.minute = static_cast<unsigned>(p.minute);
    t.second = static_cast<unsigned>(p.second);
    // Converts milliseconds to microseconds: 250 gives 250000.
    t.second_part = static_cast<unsigned long>(p.millisecond) * 1000;
  }
  t.time_type = kind == FieldKind::Date   ? MYSQL_TIMESTAMP_DATE
                : kind == FieldKind::Time ? MYSQL_TIMESTAMP_TIME
                                          : MYSQL_TIMESTAMP_DATETIME;
  return t;
}

}  // namespace zant::mysql_detail
