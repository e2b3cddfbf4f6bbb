/*
 * Translates FieldKind to and from its packet name and its platform field type number, using two
 * fixed tables that are searched one entry at a time. It also sorts kinds into families by
 * checking whether a kind falls in a stretch of the enum's declaration order. So the enum's order
 * is part of how the family tests behave.
 */
#include "common/field_kind.h"

#include <array>
#include <utility>

namespace zant {

namespace {
// Lists each kind once with its lower-case packet name. Unknown has an entry here so that
// FieldKindName can return "unknown" for it.
constexpr std::array<std::pair<FieldKind, std::string_view>, 35> kNames{{
    {FieldKind::Unknown, "unknown"},
    {FieldKind::String, "string"},
    {FieldKind::FixedChar, "fixedchar"},
    {FieldKind::WideString, "widestring"},
    {FieldKind::FixedWideChar, "fixedwidechar"},
    {FieldKind::Memo, "memo"},
    {FieldKind::WideMemo, "widememo"},
    {FieldKind::FmtMemo, "fmtmemo"},
    {FieldKind::SmallInt, "smallint"},
    {FieldKind::Integer, "integer"},
    {FieldKind::Word, "word"},
    {FieldKind::ShortInt, "shortint"},
    {FieldKind::Byte, "byte"},
    {FieldKind::LargeInt, "largeint"},
    {FieldKind::LongWord, "longword"},
    {FieldKind::AutoInc, "autoinc"},
    {FieldKind::Boolean, "boolean"},
    {FieldKind::Float, "float"},
    {FieldKind::Currency, "currency"},
    {FieldKind::BCD, "bcd"},
    {FieldKind::FMTBcd, "fmtbcd"},
    {FieldKind::Extended, "extended"},
    {FieldKind::Single, "single"},
    {FieldKind::Date, "date"},
    {FieldKind::Time, "time"},
    {FieldKind::DateTime, "datetime"},
    {FieldKind::TimeStamp, "timestamp"},
    {FieldKind::Bytes, "bytes"},
    {FieldKind::VarBytes, "varbytes"},
    {FieldKind::Blob, "blob"},
    {FieldKind::Graphic, "graphic"},
    {FieldKind::TypedBinary, "typedbinary"},
    {FieldKind::Stream, "stream"},
    {FieldKind::DataSet, "dataset"},
    {FieldKind::Variant, "variant"},
}};

// Platform field type numbers of the kinds we have; the numbers in between (ADT, Cursor,
// Oracle kinds, ...) have no kind here.
constexpr std::array<std::pair<FieldKind, int>, 35> kPlatformNumbers{{
    {FieldKind::Unknown, 0},    {FieldKind::String, 1},      {FieldKind::SmallInt, 2},  {FieldKind::Integer, 3},
    {FieldKind::Word, 4},       {FieldKind::Boolean, 5},     {FieldKind::Float, 6},     {FieldKind::Currency, 7},
    {FieldKind::BCD, 8},        {FieldKind::Date, 9},        {FieldKind::Time, 10},     {FieldKind::DateTime, 11},
    {FieldKind::Bytes, 12},     {FieldKind::VarBytes, 13},   {FieldKind::AutoInc, 14},  {FieldKind::Blob, 15},
    {FieldKind::Memo, 16},      {FieldKind::Graphic, 17},    {FieldKind::FmtMemo, 18},  {FieldKind::TypedBinary, 21},
    {FieldKind::FixedChar, 23}, {FieldKind::WideString, 24}, {FieldKind::LargeInt, 25}, {FieldKind::DataSet, 29},
    {FieldKind::Variant, 32},   {FieldKind::TimeStamp, 36},  {FieldKind::FMTBcd, 37},   {FieldKind::FixedWideChar, 38},
    {FieldKind::WideMemo, 39},  {FieldKind::LongWord, 42},   {FieldKind::ShortInt, 43}, {FieldKind::Byte, 44},
    {FieldKind::Extended, 45},  {FieldKind::Stream, 48},     {FieldKind::Single, 51},
}};

// Compares by the kinds' underlying values, so the IsXKind tests below stay correct only while
// each family is declared in one unbroken run. For example, IsMemoKind(WideMemo) holds because
// WideMemo is declared between Memo and FmtMemo.
bool Between(FieldKind k, FieldKind lo, FieldKind hi) {
  return static_cast<int>(k) >= static_cast<int>(lo) && static_cast<int>(k) <= static_cast<int>(hi);
}
}  // namespace

std::string_view FieldKindName(FieldKind kind) {
  for (const auto& [k, n] : kNames)
    if (k == kind) return n;
  // Reached only for a value that is not in kNames, such as an integer cast to FieldKind.
  return "unknown";
}

std::optional<FieldKind> FieldKindFromName(std::string_view name) {
  // Unknown is skipped, so the name "unknown" yields nullopt rather than a kind.
  for (const auto& [k, n] : kNames)
    if (n == name && k != FieldKind::Unknown) return k;
  return std::nullopt;
}

bool IsTextKind(FieldKind k) {
  return Between(k, FieldKind::String, FieldKind::FmtMemo);
}
bool IsMemoKind(FieldKind k) {
  return Between(k, FieldKind::Memo, FieldKind::FmtMemo);
}
bool IsIntegerKind(FieldKind k) {
  return Between(k, FieldKind::SmallInt, FieldKind::AutoInc);
}
bool IsFloatKind(FieldKind k) {
  // This range also takes in Currency, BCD, FMTBcd and Extended. Boolean is declared before Float,
  // so it belongs to no family.
  return Between(k, FieldKind::Float, FieldKind::Single);
}
bool IsDateKind(FieldKind k) {
  return Between(k, FieldKind::Date, FieldKind::TimeStamp);
}
bool IsBinaryKind(FieldKind k) {
  // This range also takes in Blob, Graphic and TypedBinary. DataSet and Variant come after Stream,
  // so no test here claims them.
  return Between(k, FieldKind::Bytes, FieldKind::Stream);
}

int PlatformFieldTypeNumber(FieldKind kind) {
  for (const auto& [k, n] : kPlatformNumbers)
    if (k == kind) return n;
  // Unknown's own number is also 0, so a kind missing from the table cannot be told apart from
  // Unknown by its number.
  return 0;
}

FieldKind FieldKindFromPlatformNumber(int number) {
  // Gaps in the numbering, such as 22, find no entry and fall through to Unknown.
  for (const auto& [k, n] : kPlatformNumbers)
    if (n == number) return k;
  return FieldKind::Unknown;
}

}  // namespace zant
