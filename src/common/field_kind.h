#pragma once
// Field data types of datasets and parameters, with their dataset-packet names.

#include <optional>
#include <string_view>

namespace zant {

enum class FieldKind {
  Unknown,
  String,
  FixedChar,
  WideString,
  FixedWideChar,
  Memo,
  WideMemo,
  FmtMemo,
  SmallInt,
  Integer,
  Word,
  ShortInt,
  Byte,
  LargeInt,
  LongWord,
  AutoInc,
  Boolean,
  Float,
  Currency,
  BCD,
  FMTBcd,
  Extended,
  Single,
  Date,
  Time,
  DateTime,
  TimeStamp,
  Bytes,
  VarBytes,
  Blob,
  Graphic,
  TypedBinary,
  Stream,
  DataSet,
  Variant,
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

//! The client-dataset platform's field type number of a kind (0 Unknown, 1 String,
//! 2 SmallInt, 3 Integer, ... 51 Single), as data type maps and error messages give it.
int PlatformFieldTypeNumber(FieldKind kind);
//! The kind of a platform field type number; Unknown for numbers without a kind here.
FieldKind FieldKindFromPlatformNumber(int number);

}  // namespace zant
