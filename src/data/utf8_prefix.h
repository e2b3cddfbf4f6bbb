#pragma once
// Cutting UTF-8 text to a number of characters (not bytes).

#include <cstddef>
#include <string_view>

namespace zant {

//! The first `chars` characters of UTF-8 text (the whole text when shorter). Continuation
//! bytes (10xxxxxx) belong to the character before them, so a character is never split.
inline std::string_view Utf8Prefix(std::string_view text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_char && count++ == chars) return text.substr(0, i);
  }
  return text;
}

}  // namespace zant
