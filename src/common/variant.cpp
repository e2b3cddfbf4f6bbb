/*
 * Implements Variant's constructors, strict conversions and equality, plus the general number
 * formatter. Each value keeps a kind tag beside a std::variant payload. DateTime and Currency
 * share the double alternative and differ only by kind_, so every conversion switches on kind_
 * before calling std::get. Failed conversions go through two local helpers that throw
 * EVariantError, naming the kinds with VarKindName. AsString uses FormatGeneralNumber for doubles
 * and currency.
 */
#include "common/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/packed_dataset.h"
#include "common/text.h"

namespace zant {

// These names appear inside conversion error messages; Integer reads "Int64" because integers are
// stored in 64 bits.
const char* VarKindName(VarKind kind) {
  switch (kind) {
    case VarKind::Unassigned:
      return "Empty";
    case VarKind::Null:
      return "Null";
    case VarKind::Boolean:
      return "Boolean";
    case VarKind::Integer:
      return "Int64";
    case VarKind::Double:
      return "Double";
    case VarKind::Currency:
      return "Currency";
    case VarKind::Text:
      return "String";
    case VarKind::DateTime:
      return "Date";
    case VarKind::Bytes:
      return "Array of Byte";
    case VarKind::Array:
      return "Array of Variant";
    case VarKind::DataSet:
      return "DataSet";
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "Unknown";
}

Variant::Variant(bool v) : kind_(VarKind::Boolean), value_(v) {}
Variant::Variant(int v) : kind_(VarKind::Integer), value_(std::int64_t{v}) {}
Variant::Variant(unsigned v) : kind_(VarKind::Integer), value_(std::int64_t{v}) {}
Variant::Variant(long v) : kind_(VarKind::Integer), value_(std::int64_t{v}) {}
Variant::Variant(long long v) : kind_(VarKind::Integer), value_(std::int64_t{v}) {}
Variant::Variant(unsigned long v) : kind_(VarKind::Integer), value_(static_cast<std::int64_t>(v)) {}
Variant::Variant(unsigned long long v) : kind_(VarKind::Integer), value_(static_cast<std::int64_t>(v)) {}
Variant::Variant(double v) : kind_(VarKind::Double), value_(v) {}
// A null char pointer gives an empty Text, not Null.
Variant::Variant(const char* v) : kind_(VarKind::Text), value_(std::string(v ? v : "")) {}
Variant::Variant(std::string v) : kind_(VarKind::Text), value_(std::move(v)) {}
Variant::Variant(std::string_view v) : kind_(VarKind::Text), value_(std::string(v)) {}
Variant::Variant(Bytes v) : kind_(VarKind::Bytes), value_(std::move(v)) {}
Variant::Variant(VariantArray v) : kind_(VarKind::Array), value_(std::move(v)) {}
// A null dataset pointer turns the value into Null, so a DataSet kind always holds a non-null
// pointer.
Variant::Variant(std::shared_ptr<const DataSet> v) : kind_(VarKind::DataSet), value_(std::move(v)) {
  if (!std::get<std::shared_ptr<const DataSet>>(value_)) kind_ = VarKind::Null, value_ = std::monostate{};
}
// Same rule as the DataSet constructor: a null packed pointer gives Null.
Variant::Variant(std::shared_ptr<const PackedDataSet> v) : kind_(VarKind::DataSet), value_(std::move(v)) {
  if (!std::get<std::shared_ptr<const PackedDataSet>>(value_)) kind_ = VarKind::Null, value_ = std::monostate{};
}

// Null holds the same monostate payload as unassigned; only kind_ tells them apart.
Variant Variant::Null() {
  Variant v;
  v.kind_ = VarKind::Null;
  return v;
}

// Built through the double constructor and then relabelled, so the converters' std::get<double>
// works for DateTime and Currency.
Variant Variant::FromDateTime(TDateTime d) {
  Variant v(d);
  v.kind_ = VarKind::DateTime;
  return v;
}

Variant Variant::FromCurrency(double c) {
  Variant v(c);
  v.kind_ = VarKind::Currency;
  return v;
}

bool Variant::IsNumeric() const {
  return kind_ == VarKind::Integer || kind_ == VarKind::Double || kind_ == VarKind::Currency;
}

namespace {

// Example message: AsInt64 on Null throws "Could not convert variant of type (Null) into type
// (Int64)".
[[noreturn]] void CannotConvert(VarKind from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + VarKindName(from) + ") into type (" + to +
                      ")");
}

[[noreturn]] void CannotConvertText(const std::string& text, const char* to) {
  throw EVariantError("Could not convert variant of type (String) into type (" + std::string(to) + "): '" + text + "'");
}

}  // namespace

std::int64_t Variant::AsInt64() const {
  switch (kind_) {
    case VarKind::Boolean:
      // True converts to -1 and false to 0, here and in AsDouble.
      return std::get<bool>(value_) ? -1 : 0;
    case VarKind::Integer:
      return std::get<std::int64_t>(value_);
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime: {
      double d = std::get<double>(value_);
      // NaN, infinities and magnitudes above 9.2e18 (just under the int64 limit of about 9.22e18)
      // throw before llround. Halves round away from zero, so 2.5 gives 3.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) CannotConvert(kind_, "Int64");
      return static_cast<std::int64_t>(std::llround(d));  // banker's rounding aside, nearest
    }
    case VarKind::Text: {
      const auto& s = std::get<std::string>(value_);
      std::int64_t i;
      // The integer parse runs first to keep full 64-bit precision. Text such as "12.7" falls
      // through to the float parse and gives 13.
      if (TryStrToInt64(s, i)) return i;
      double d;
      if (TryStrToFloat(s, d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(std::llround(d));
      CannotConvertText(s, "Int64");
    }
    default:
      CannotConvert(kind_, "Int64");
  }
}

int Variant::AsInt() const {
  std::int64_t v = AsInt64();
  // The range check runs after the 64-bit conversion, so 3000000000 throws; the message names the
  // stored kind, not Int64.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) CannotConvert(kind_, "Integer");
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  switch (kind_) {
    case VarKind::Boolean:
      return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarKind::Integer:
      return static_cast<double>(std::get<std::int64_t>(value_));
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime:
      return std::get<double>(value_);
    case VarKind::Text: {
      const auto& s = std::get<std::string>(value_);
      double d;
      if (TryStrToFloat(s, d)) return d;
      CannotConvertText(s, "Double");
    }
    default:
      CannotConvert(kind_, "Double");
  }
}

bool Variant::AsBoolean() const {
  switch (kind_) {
    case VarKind::Boolean:
      return std::get<bool>(value_);
    case VarKind::Integer:
      return std::get<std::int64_t>(value_) != 0;
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime:
      // Any non-zero double is true, including a DateTime.
      return std::get<double>(value_) != 0.0;
    case VarKind::Text: {
      const auto& s = std::get<std::string>(value_);
      // "TRUE" and "False" match without regard to case before the numeric parse. "0.0" gives
      // false and "abc" throws.
      if (SameText(s, "true")) return true;
      if (SameText(s, "false")) return false;
      double d;
      if (TryStrToFloat(s, d)) return d != 0.0;
      CannotConvertText(s, "Boolean");
    }
    default:
      CannotConvert(kind_, "Boolean");
  }
}

TDateTime Variant::AsDateTime() const {
  switch (kind_) {
    case VarKind::Integer:
      // An integer counts as whole days. A Boolean is not accepted and reaches the default case.
      return static_cast<double>(std::get<std::int64_t>(value_));
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime:
      return std::get<double>(value_);
    case VarKind::Text: {
      const auto& s = std::get<std::string>(value_);
      TDateTime d;
      // The date parse gets the trimmed text, while the numeric fallback gets the text as stored.
      if (TryParseDateTime(Trim(s), d)) return d;
      if (TryStrToFloat(s, d)) return d;
      CannotConvertText(s, "Date");
    }
    default:
      CannotConvert(kind_, "Date");
  }
}

std::string Variant::AsString() const {
  switch (kind_) {
    case VarKind::Unassigned:
    case VarKind::Null:
      return {};
    case VarKind::Boolean:
      return std::get<bool>(value_) ? "True" : "False";
    case VarKind::Integer:
      return std::to_string(std::get<std::int64_t>(value_));
    case VarKind::Double:
    case VarKind::Currency:
      return FormatGeneralNumber(std::get<double>(value_));
    case VarKind::DateTime: {
      TDateTime d = std::get<double>(value_);
      DateParts p = DecodeDateTime(d);
      // The ".zzz" suffix is added only when the decoded milliseconds are non-zero.
      return p.millisecond ? FormatDateTimeMs(d) : FormatDateTime(d);
    }
    case VarKind::Text:
      return std::get<std::string>(value_);
    case VarKind::Bytes: {
      const auto& b = std::get<Bytes>(value_);
      // Bytes are copied one to one into the text, with no encoding applied.
      return std::string(b.begin(), b.end());
    }
    // Arrays and datasets have no text form and throw.
    default:
      CannotConvert(kind_, "String");
  }
}

const std::string& Variant::AsText() const {
  if (kind_ != VarKind::Text) CannotConvert(kind_, "String");
  return std::get<std::string>(value_);
}

const Bytes& Variant::AsBytes() const {
  if (kind_ != VarKind::Bytes) CannotConvert(kind_, "Array of Byte");
  return std::get<Bytes>(value_);
}

const VariantArray& Variant::AsArray() const {
  if (kind_ != VarKind::Array) CannotConvert(kind_, "Array of Variant");
  return std::get<VariantArray>(value_);
}

VariantArray& Variant::AsArray() {
  if (kind_ != VarKind::Array) CannotConvert(kind_, "Array of Variant");
  return std::get<VariantArray>(value_);
}

std::shared_ptr<const DataSet> Variant::AsDataSet() const {
  if (kind_ != VarKind::DataSet) CannotConvert(kind_, "DataSet");
  // Both dataset alternatives share the DataSet kind, so get_if tells a packed value from a plain
  // one.
  if (const auto* packed = std::get_if<std::shared_ptr<const PackedDataSet>>(&value_))
    return std::make_shared<const DataSet>((*packed)->Unpack());
  return std::get<std::shared_ptr<const DataSet>>(value_);
}

std::shared_ptr<const PackedDataSet> Variant::AsPackedDataSet() const {
  // There is no kind check here: any value without a packed pointer gives nullptr.
  const auto* packed = std::get_if<std::shared_ptr<const PackedDataSet>>(&value_);
  return packed ? *packed : nullptr;
}

bool Variant::operator==(const Variant& other) const {
  if (kind_ != other.kind_) return false;
  // Datasets compare by content through AsDataSet, which unpacks either side. A packed and a plain
  // dataset with the same content can therefore be equal.
  if (kind_ == VarKind::DataSet) return *AsDataSet() == *other.AsDataSet();
  // Other kinds compare payloads, but the kind check has already run. Integer 1 and Double 1.0
  // differ, and so do a Double and a DateTime holding the same number.
  return value_ == other.value_;
}

std::string FormatGeneralNumber(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  // to_chars writes as printf's %.15g and %.14e do in the "C" locale, without its cost.
  char buf[64];
  // General format with 15 significant digits. For example, 12.5 gives "12.5", while 1e20 gives
  // "1e+20" and is rewritten below.
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr);
  if (s.find_first_of("eE") == std::string::npos) return s;
  // Rewrite exponent form as plain decimals.
  int exponent = 0;
  const int digits = 15;
  // Scientific format with 14 fractional digits keeps 15 significant digits. For example, 1e20
  // gives "1.00000000000000e+20", so the exponent is 20.
  std::string e(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1).ptr);
  auto epos = e.find('e');
  exponent = std::atoi(e.c_str() + epos + 1);
  std::string mant = e.substr(0, epos);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  // The mantissa is now the bare digit string. For 1e20, trailing zeros are trimmed down to "1".
  mant.erase(1, 1);  // drop the '.'
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  std::string out;
  if (exponent < 0) {
    // A negative exponent puts -exponent-1 zeros after "0.". For 1.5e-7 the digits are "15" and
    // the exponent is -7, giving "0.00000015".
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mant;
  } else if (static_cast<std::size_t>(exponent) + 1 >= mant.size()) {
    // If the digits do not reach past the units place, zeros are appended. For 1e20 this gives "1"
    // followed by 20 zeros.
    out = mant + std::string(static_cast<std::size_t>(exponent) + 1 - mant.size(), '0');
  } else {
    // Otherwise the point goes after exponent+1 digits.
    out = mant.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
          mant.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return neg ? "-" + out : out;
}

}  // namespace zant
