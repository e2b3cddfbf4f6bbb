#pragma once
// Bytes <-> hexadecimal text in the forms shared with the rest of the ERP.

#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

//! Two upper-case hexadecimal digits per byte, high nibble first, no separators.
std::string BytesToHexText(const Bytes& bytes);
std::string BytesToHexText(const void* data, std::size_t size);

//! Lenient decoding: the result has (length of `hex` in UTF-16 units) / 2 bytes, all zero at
//! first; pairs of hexadecimal digits (either case) are read from the start, and reading stops
//! at the first pair that is not two hexadecimal digits, leaving the rest zero. A trailing odd
//! character is ignored. Never throws.
Bytes HexTextToBytes(std::string_view hex);

}  // namespace zant
