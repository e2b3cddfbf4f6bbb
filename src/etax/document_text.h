#pragma once
// Shared pieces of the tax document texts: records of pipe-separated fields and the number
// and date forms the gateway reads.

#include <string>
#include <string_view>
#include <vector>

#include "common/variant.h"

namespace zant {

//! One record: element 0 is the tag, elements 1.. the fields.
using TDocRecord = std::vector<std::string>;

//! A record of `size` elements, all empty but the tag.
TDocRecord NewRecord(const std::string& tag, std::size_t size);

//! The value with TAB, LF and CR removed (they separate messages and records).
std::string DocField(std::string_view value);
inline std::string DocField(const std::string& value) {
  return DocField(std::string_view(value));
}
inline std::string DocField(const char* value) {
  return DocField(std::string_view(value));
}
//! A cell as text for a field: "" for null, numbers in their shortest form.
std::string DocField(const Variant& value);

//! The absolute value rounded to a whole number, halves away from zero.
std::string IntegerAmount(double value);
//! The absolute value with two decimals and '.'.
std::string Amount2(double value);
//! Two decimals and '.', or "" when the value is 0.
std::string Rate2(double value);
//! yyyymmdd / yyyy-mm-dd of a date; "" for a null or zero date.
std::string DateYmd(const Variant& value);
std::string DateIso(const Variant& value);
//! hh:nn:ss of a date-time; "" for a null value.
std::string TimeText(const Variant& value);

//! Record text with a pipe after every field (LF first); "" when every field is empty.
std::string RecordTextTrailingPipes(const TDocRecord& record);
//! Record text with pipes between the fields (CR LF first); "" when every field is empty.
std::string RecordTextSeparated(const TDocRecord& record);

//! A number to six decimals, halves away from zero (the builders' intermediate results).
double R6(double value);

}  // namespace zant
