#pragma once
// Variant: the one dynamically typed value of the program (SQL template values, dataset
// cells, remote-method arguments and results).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zant {

class DataSet;
class PackedDataSet;
class Variant;

using TDateTime = double;  //!< days since 1899-12-30, fraction = time of day (local time)
using Bytes = std::vector<std::uint8_t>;
using VariantArray = std::vector<Variant>;

enum class VarKind { Unassigned, Null, Boolean, Integer, Double, Currency, Text, DateTime, Bytes, Array, DataSet };

//! Name of a kind, for error messages ("Integer", "String", ...).
const char* VarKindName(VarKind kind);

//! A value of one of the kinds of `VarKind`. Copies are cheap for scalars; arrays and byte
//! arrays copy their contents; a dataset value is shared (treat it as immutable). A dataset
//! value holds a DataSet, or a PackedDataSet (a large result only passed on).
class Variant {
 public:
  Variant() = default;  // unassigned
  Variant(bool v);
  Variant(int v);
  Variant(unsigned v);
  Variant(long v);
  Variant(long long v);
  Variant(unsigned long v);
  Variant(unsigned long long v);
  Variant(double v);
  Variant(const char* v);
  Variant(std::string v);
  Variant(std::string_view v);
  Variant(Bytes v);
  Variant(VariantArray v);
  Variant(std::shared_ptr<const DataSet> v);
  Variant(std::shared_ptr<const PackedDataSet> v);

  static Variant Null();
  static Variant FromDateTime(TDateTime v);
  static Variant FromCurrency(double v);

  VarKind Kind() const { return kind_; }
  bool IsUnassigned() const { return kind_ == VarKind::Unassigned; }
  bool IsNull() const { return kind_ == VarKind::Null; }
  //! Null or unassigned.
  bool IsEmpty() const { return kind_ == VarKind::Null || kind_ == VarKind::Unassigned; }
  bool IsNumeric() const;  //!< Integer, Double, Currency (not Boolean, not DateTime)

  // Strict conversions (the platform's variant conversion): throw EVariantError when the
  // value cannot be converted (null, unassigned, a text that is not a number, ...).
  std::int64_t AsInt64() const;
  int AsInt() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;  //!< numbers as days; texts as a number or a "yyyy-mm-dd[ hh:nn:ss[.zzz]]" date

  //! Default text form: text as is; null/unassigned ""; integers decimal; doubles general
  //! format (up to 15 significant digits, "." separator); Booleans "True"/"False";
  //! date-times "yyyy-mm-dd hh:nn:ss" (with ".zzz" when there are milliseconds).
  std::string AsString() const;

  const std::string& AsText() const;   //!< throws unless Text (no copy)
  const Bytes& AsBytes() const;         //!< throws unless Bytes
  const VariantArray& AsArray() const;  //!< throws unless Array
  VariantArray& AsArray();              //!< throws unless Array
  //! Throws unless DataSet. A packed dataset is unpacked into a new DataSet on every call.
  std::shared_ptr<const DataSet> AsDataSet() const;
  //! The packed dataset of a dataset value that holds one; null for any other value.
  std::shared_ptr<const PackedDataSet> AsPackedDataSet() const;

  //! Structural equality: same kind and same value (datasets compare by content).
  bool operator==(const Variant& other) const;

 private:
  VarKind kind_ = VarKind::Unassigned;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, VariantArray,
               std::shared_ptr<const DataSet>, std::shared_ptr<const PackedDataSet>>
      value_;
};

//! General number text of a double: up to 15 significant digits, "." separator, no
//! exponent, no trailing zeros ("12.5", "0.1", "3").
std::string FormatGeneralNumber(double v);

}  // namespace zant
