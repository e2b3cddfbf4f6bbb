#pragma once
// Hexadecimal text -> bytes in the lenient form shared with the rest of the ERP (encoding:
// BytesToHex of common/text.h).

#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

//! Lenient decoding: the result has (length of `hex` in UTF-16 units) / 2 bytes, all zero at
//! first; pairs of hexadecimal digits (either case) are read from the start, and reading stops
//! at the first pair that is not two hexadecimal digits, leaving the rest zero. A trailing odd
//! character is ignored. Never throws.
Bytes HexTextToBytes(std::string_view hex);

}  // namespace zant
