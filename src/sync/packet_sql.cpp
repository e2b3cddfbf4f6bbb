/*
 * Renders packet values as SQL literals and builds the statement text of the packet exchange.
 * Rendering goes through InFieldContext, so any failure becomes one "GetValueFromField:" error
 * carrying the field's name, type and size. HasSqlForm and Literal accept the same kinds, so
 * CheckValueHasSqlForm fails exactly where rendering would find no form. The INSERT and UPDATE
 * builders number their markers :P0, :P1, ... by column position, and the UUID work-table
 * statements fill {0} and {1} with Prefix and Sufix through FormatSQL. WiderColumn classes both
 * columns and compares them with Holds, and AlterColumnStatement turns its result into an ALTER
 * TABLE.
 */
#include "sync/packet_sql.h"

#include <array>
#include <cstdio>
#include <utility>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"

namespace zant {

namespace {

// FieldTypeName scans this table in order, so the first entry for a kind wins. A kind absent from
// it falls back to "ftUnknown".
constexpr std::array<std::pair<FieldKind, std::string_view>, 35> kTypeNames{{
    {FieldKind::Unknown, "ftUnknown"},
    {FieldKind::String, "ftString"},
    {FieldKind::FixedChar, "ftFixedChar"},
    {FieldKind::WideString, "ftWideString"},
    {FieldKind::FixedWideChar, "ftFixedWideChar"},
    {FieldKind::Memo, "ftMemo"},
    {FieldKind::WideMemo, "ftWideMemo"},
    {FieldKind::FmtMemo, "ftFmtMemo"},
    {FieldKind::SmallInt, "ftSmallint"},
    {FieldKind::Integer, "ftInteger"},
    {FieldKind::Word, "ftWord"},
    {FieldKind::ShortInt, "ftShortint"},
    {FieldKind::Byte, "ftByte"},
    {FieldKind::LargeInt, "ftLargeint"},
    {FieldKind::LongWord, "ftLongWord"},
    {FieldKind::AutoInc, "ftAutoInc"},
    {FieldKind::Boolean, "ftBoolean"},
    {FieldKind::Float, "ftFloat"},
    {FieldKind::Currency, "ftCurrency"},
    {FieldKind::BCD, "ftBCD"},
    {FieldKind::FMTBcd, "ftFMTBcd"},
    {FieldKind::Extended, "ftExtended"},
    {FieldKind::Single, "ftSingle"},
    {FieldKind::Date, "ftDate"},
    {FieldKind::Time, "ftTime"},
    {FieldKind::DateTime, "ftDateTime"},
    {FieldKind::TimeStamp, "ftTimeStamp"},
    {FieldKind::Bytes, "ftBytes"},
    {FieldKind::VarBytes, "ftVarBytes"},
    {FieldKind::Blob, "ftBlob"},
    {FieldKind::Graphic, "ftGraphic"},
    {FieldKind::TypedBinary, "ftTypedBinary"},
    {FieldKind::Stream, "ftStream"},
    {FieldKind::DataSet, "ftDataSet"},
    {FieldKind::Variant, "ftVariant"},
}};

// "%.6f" always gives exactly six decimals, whatever the value's precision: 2.5 becomes "2.500000"
// and 1.0/3 becomes "0.333333".
std::string FixedSixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Must accept exactly the kinds Literal renders, or CheckValueHasSqlForm and GetValueFromField
// would disagree about a kind.
bool HasSqlForm(FieldKind kind) {
  return IsTextKind(kind) || IsIntegerKind(kind) || kind == FieldKind::Boolean || IsFloatKind(kind) ||
         kind == FieldKind::Date || kind == FieldKind::Time || kind == FieldKind::DateTime ||
         kind == FieldKind::TimeStamp || IsBinaryKind(kind);
}

//! The literal without the trailing comma.
std::string Literal(const FieldDef& field, const Variant& value, TDriverOption driver) {
  if (value.IsEmpty()) return "NULL";
  const FieldKind kind = field.Kind;
  if (IsTextKind(kind)) return QuotedLiteral(value.AsString());
  if (IsIntegerKind(kind) || kind == FieldKind::Boolean) return value.AsString();
  if (IsFloatKind(kind)) return FixedSixDecimals(value.AsDouble());
  if (kind == FieldKind::Date) return QuotedLiteral(FormatDate(value.AsDateTime()));
  if (kind == FieldKind::Time) return QuotedLiteral(FormatTime(value.AsDateTime()));
  if (kind == FieldKind::DateTime || kind == FieldKind::TimeStamp)
    return QuotedLiteral(FormatDateTime(value.AsDateTime()));
  // The hex form depends on the driver, which is why the driver is passed down to here.
  if (IsBinaryKind(kind)) return BinaryLiteral(value.AsBytes(), driver);
  // InFieldContext catches this and rewraps it, so callers only ever see the "GetValueFromField:"
  // form.
  throw Exception("Field data type not supported: \"" + FieldTypeName(kind) + "\"");  // no SQL form
}

// Plain ASCII ranges only: any other byte, including each byte of a UTF-8 letter, fails the test.
bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace

std::string FieldTypeName(FieldKind kind) {
  for (const auto& [k, name] : kTypeNames)
    if (k == kind) return std::string(name);
  return "ftUnknown";
}

//! Runs `render`; an error comes out as the "GetValueFromField:" error naming the field.
template <class Render>
auto InFieldContext(const FieldDef& field, Render render) {
  // Returns whatever `render` returns, since the return type is deduced. Every std::exception is
  // caught, not only Exception.
  try {
    return render();
  } catch (const std::exception& e) {
    // Own exceptions report their ClassName; other std::exception types are reported with the
    // literal class "Exception".
    const auto* own = dynamic_cast<const Exception*>(&e);
    throw Exception("GetValueFromField:\r\nField: " + field.Name + "\r\nType: " + FieldTypeName(field.Kind) +
                    "\r\nSize: " + std::to_string(field.Size) + "\r\n" + (own ? own->ClassName() : "Exception") +
                    "\r\n" + e.what());
  }
}

std::string GetValueFromField(const FieldDef& field, const Variant& value, TDriverOption driver) {
  // The comma is appended only after rendering succeeds, so a failure yields no partial text.
  return InFieldContext(field, [&] { return Literal(field, value, driver) + ","; });
}

void CheckValueHasSqlForm(const FieldDef& field, const Variant& value) {
  if (value.IsEmpty() || HasSqlForm(field.Kind)) return;
  // Throwing from inside InFieldContext gives the message the same field header that
  // GetValueFromField would produce.
  InFieldContext(field,
                 [&] { throw Exception("Field data type not supported: \"" + FieldTypeName(field.Kind) + "\""); });
}

bool IsPlainIdentifier(std::string_view name) {
  // Starts false for an empty name and stays false once any character fails. For example, "Sale
  // Doc" fails at the space.
  bool plain = !name.empty();
  for (char c : name) plain = plain && IsIdentifierChar(c);
  return plain;
}

void CheckIdentifier(const std::string& name, std::string_view what) {
  if (!IsPlainIdentifier(name)) throw Exception("Invalid " + std::string(what) + " name in packet: \"" + name + "\"");
}

std::string TUUIDTableSql::Create() const {
  // With Prefix "[" and Sufix "]" this gives "CREATE TABLE [UUID]([UUID] VARCHAR(36));".
  return FormatSQL("CREATE TABLE {0}UUID{1}({0}UUID{1} VARCHAR(36));", {Prefix, Sufix});
}

std::string TUUIDTableSql::Clear(TDriverOption driver) const {
  // SQLite has no TRUNCATE TABLE, so it gets the plain DELETE of DeleteRows.
  return driver == TDriverOption::drSQLite ? DeleteRows() : FormatSQL("TRUNCATE TABLE {0}UUID{1};", {Prefix, Sufix});
}

std::string TUUIDTableSql::DeleteRows() const {
  return FormatSQL("DELETE FROM {0}UUID{1};", {Prefix, Sufix});
}

std::string TUUIDTableSql::InsertOne() const {
  return FormatSQL("INSERT INTO {0}UUID{1}({0}UUID{1}) VALUES(:UUID)", {Prefix, Sufix});
}

std::string TUUIDTableSql::DeleteListedRows(const std::string& tableName) const {
  // Each string of the list becomes one line; {2}, the table name, is placed between the dialect's
  // quotes.
  return FormatSQL({"DELETE FROM {0}{2}{1} WHERE {0}UUID{1} IN (", "  SELECT {0}UUID{1} FROM {0}UUID{1}", ");"},
                   {Prefix, Sufix, tableName});
}

}  // namespace zant

namespace zant {

namespace {

std::string MarkerList(std::size_t count) {
  std::string markers;
  // For a count of 3 this gives ":P0, :P1, :P2"; a count of 0 gives an empty string.
  for (std::size_t i = 0; i < count; ++i) markers += (i ? ", :P" : ":P") + std::to_string(i);
  return markers;
}

//! How a column holds its values, for telling whether a packet's column holds more.
enum class TColumnClass { Text, Memo, Integer, LargeInt, Float, Date, DateTime, Other };

// Memo is tested before Text, and LargeInt/LongWord before the integer test, so a kind matching
// both tests gets the more specific class.
TColumnClass ClassOf(FieldKind kind) {
  if (IsMemoKind(kind)) return TColumnClass::Memo;
  if (IsTextKind(kind)) return TColumnClass::Text;
  if (kind == FieldKind::LargeInt || kind == FieldKind::LongWord) return TColumnClass::LargeInt;
  if (IsIntegerKind(kind) || kind == FieldKind::Boolean) return TColumnClass::Integer;
  if (IsFloatKind(kind)) return TColumnClass::Float;
  if (kind == FieldKind::Date) return TColumnClass::Date;
  if (kind == FieldKind::DateTime || kind == FieldKind::TimeStamp) return TColumnClass::DateTime;
  return TColumnClass::Other;
}

//! Whether a column of class `to` holds every value a column of class `from` holds.
bool Holds(TColumnClass to, TColumnClass from) {
  // Memo holds every class but Other, and Text holds all but Memo and Other. LargeInt and Float
  // also take Integer, and DateTime also takes Date. Every other class, Other included, holds only
  // itself.
  switch (to) {
    case TColumnClass::Memo:
      return from != TColumnClass::Other;
    case TColumnClass::Text:
      return from != TColumnClass::Other && from != TColumnClass::Memo;
    case TColumnClass::LargeInt:
    case TColumnClass::Float:
      return from == to || from == TColumnClass::Integer;
    case TColumnClass::DateTime:
      return from == to || from == TColumnClass::Date;
    default:
      return from == to;
  }
}

}  // namespace

std::string InsertStatement(const std::string& quotedTable, const std::vector<std::string>& quotedColumns) {
  std::string names;
  // For {"[A]","[B]"} this gives "INSERT INTO t([A], [B]) VALUES(:P0, :P1)".
  for (const std::string& column : quotedColumns) names += (names.empty() ? "" : ", ") + column;
  return "INSERT INTO " + quotedTable + "(" + names + ") VALUES(" + MarkerList(quotedColumns.size()) + ")";
}

std::string UpdateByUUIDStatement(const std::string& quotedTable, const std::vector<std::string>& quotedColumns,
                                  const std::string& quotedKey) {
  std::string assignments;
  // Marker numbers follow column positions, so the caller binds values in column order and the key
  // as :K.
  for (std::size_t i = 0; i < quotedColumns.size(); ++i)
    assignments += (i ? ", " : "") + quotedColumns[i] + "=:P" + std::to_string(i);
  return "UPDATE " + quotedTable + " SET " + assignments + " WHERE " + quotedKey + "=:K";
}

std::string TableHasRowsStatement(const std::string& quotedTable) {
  // CASE WHEN EXISTS always yields exactly one row with 0 or 1, so no dialect-specific LIMIT or
  // TOP is needed.
  return "SELECT CASE WHEN EXISTS (SELECT 1 FROM " + quotedTable + ") THEN 1 ELSE 0 END";
}

std::optional<FieldDef> WiderColumn(const FieldDef& local, const FieldDef& packet, TDriverOption driver) {
  // SQLite keeps any value in any column: a declared type never refuses one.
  if (driver == TDriverOption::drSQLite) return std::nullopt;
  // Local Integer and packet LargeInt give a retyped result. Local Text of size 20 and packet Text
  // of size 50 give a longer one. Local Float and packet Integer give none, because Holds(Integer,
  // Float) is false and a column is never narrowed.
  const TColumnClass have = ClassOf(local.Kind), want = ClassOf(packet.Kind);
  const bool longer = have == TColumnClass::Text && want == TColumnClass::Text && packet.Size > local.Size;
  const bool retyped = have != want && Holds(want, have) && !Holds(have, want);
  if (!longer && !retyped) return std::nullopt;
  // The result takes the packet's kind and size but keeps the local name and nullability.
  FieldDef wider = packet;
  wider.Name = local.Name;
  wider.Required = local.Required;  // only the type changes
  return wider;
}

std::string AlterColumnStatement(const TDataBaseConnection& connection, const std::string& tableName,
                                 const FieldDef& field) {
  const std::string table = connection.Prefix() + tableName + connection.Sufix();
  const std::string column = connection.GetFieldDefStatement(field);
  // Every driver other than MySQL gets the ALTER COLUMN form.
  return connection.Driver() == TDriverOption::drMySQL ? "ALTER TABLE " + table + " MODIFY COLUMN " + column
                                                       : "ALTER TABLE " + table + " ALTER COLUMN " + column;
}

}  // namespace zant
