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

std::string FixedSixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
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
  if (IsBinaryKind(kind)) return BinaryLiteral(value.AsBytes(), driver);
  throw Exception("Field data type not supported: \"" + FieldTypeName(kind) + "\"");
}

bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace

std::string FieldTypeName(FieldKind kind) {
  for (const auto& [k, name] : kTypeNames)
    if (k == kind) return std::string(name);
  return "ftUnknown";
}

std::string GetValueFromField(const FieldDef& field, const Variant& value, TDriverOption driver) {
  try {
    return Literal(field, value, driver) + ",";
  } catch (const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    throw Exception("GetValueFromField:\r\nField: " + field.Name + "\r\nType: " + FieldTypeName(field.Kind) +
                    "\r\nSize: " + std::to_string(field.Size) + "\r\n" + (own ? own->ClassName() : "Exception") +
                    "\r\n" + e.what());
  }
}

bool IsPlainIdentifier(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) plain = plain && IsIdentifierChar(c);
  return plain;
}

void CheckIdentifier(const std::string& name, std::string_view what) {
  if (!IsPlainIdentifier(name)) throw Exception("Invalid " + std::string(what) + " name in packet: \"" + name + "\"");
}

std::string TUUIDTableSql::Create() const {
  return FormatSQL("CREATE TABLE {0}UUID{1}({0}UUID{1} VARCHAR(36));", {Prefix, Sufix});
}

std::string TUUIDTableSql::Clear(TDriverOption driver) const {
  return driver == TDriverOption::drSQLite ? DeleteRows() : FormatSQL("TRUNCATE TABLE {0}UUID{1};", {Prefix, Sufix});
}

std::string TUUIDTableSql::DeleteRows() const {
  return FormatSQL("DELETE FROM {0}UUID{1};", {Prefix, Sufix});
}

std::string TUUIDTableSql::InsertScript(const std::vector<std::string>& uuids) const {
  const std::string head = FormatSQL("INSERT INTO {0}UUID{1}({0}UUID{1}) VALUES", {Prefix, Sufix});
  std::string script;
  for (const std::string& uuid : uuids) script.append(head).append("(").append(QuotedLiteral(uuid)).append(");\r\n");
  return script;
}

std::string TUUIDTableSql::DeleteListedRows(const std::string& tableName) const {
  return FormatSQL({"DELETE FROM {0}{2}{1} WHERE {0}UUID{1} IN (", "  SELECT {0}UUID{1} FROM {0}UUID{1}", ");"},
                   {Prefix, Sufix, tableName});
}

}  // namespace zant
