#pragma once
// Field data types of datasets and parameters, with their dataset-packet names.

#include <optional>
#include <string_view>

namespace zant {

enum class FieldKind {
  Unknown,
  String, FixedChar, WideString, FixedWideChar, Memo, WideMemo, FmtMemo,
  SmallInt, Integer, Word, ShortInt, Byte, LargeInt, LongWord, AutoInc,
  Boolean,
  Float, Currency, BCD, FMTBcd, Extended, Single,
  Date, Time, DateTime, TimeStamp,
  Bytes, VarBytes, Blob, Graphic, TypedBinary, Stream,
  DataSet, Variant,
};

//! The packet name ("string", "integer", ...); "unknown" for Unknown.
std::string_view FieldKindName(FieldKind kind);
//! The kind of a packet name (exact, lower case); nullopt when unknown.
std::optional<FieldKind> FieldKindFromName(std::string_view name);

bool IsTextKind(FieldKind k);     //!< String .. FmtMemo
bool IsMemoKind(FieldKind k);     //!< Memo, WideMemo, FmtMemo
bool IsIntegerKind(FieldKind k);  //!< SmallInt .. AutoInc
bool IsFloatKind(FieldKind k);    //!< Float .. Single
bool IsDateKind(FieldKind k);     //!< Date, Time, DateTime, TimeStamp
bool IsBinaryKind(FieldKind k);   //!< Bytes .. Stream

}  // namespace zant
