#pragma once
// Text helpers with the program's fixed rules: ASCII letter case, "." as decimal
// separator whatever the locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zant {

std::string UpperCase(std::string_view s);  //!< ASCII letters only; UTF-8 bytes kept
std::string LowerCase(std::string_view s);
//! ASCII letters and the Latin-1 letters of UTF-8 text (á→Á, ñ→Ñ, ü→Ü); every other byte kept.
std::string UpperCaseUtf8(std::string_view s);
bool SameText(std::string_view a, std::string_view b);         //!< equal ignoring ASCII case
bool StartsText(std::string_view prefix, std::string_view s);  //!< ignoring ASCII case
bool ContainsText(std::string_view s, std::string_view sub);   //!< ignoring ASCII case
std::string Trim(std::string_view s);                          //!< drops leading and trailing chars <= ' '
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
//! Every occurrence replaced (case-sensitive).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
//! Splits on a separator character; empty pieces kept.
std::vector<std::string> Split(std::string_view s, char sep);

//! Strict conversions of the whole (trimmed) text; false when it is not a number.
bool TryStrToInt64(std::string_view s, std::int64_t& out);
bool TryStrToFloat(std::string_view s, double& out);
//! Strict integer conversion; throws EConvertError "'<s>' is not a valid integer value".
std::int64_t StrToInt64(std::string_view s);

//! Two upper-case hexadecimal digits per byte, high nibble first, no separators; empty for
//! no bytes.
std::string BytesToHex(const void* data, std::size_t size);
inline std::string BytesToHex(const std::vector<std::uint8_t>& bytes) {
  return BytesToHex(bytes.data(), bytes.size());
}

}  // namespace zant
