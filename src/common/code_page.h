#pragma once
// Conversion between UTF-8 text and an 8-bit code page (the "ANSI" code page of texts shared
// with the rest of the ERP), over iconv.
//
// Rules:
// - UTF-8 -> 8-bit: a character the code page cannot represent is an error (EConvertError
//   naming the code point); nothing is replaced silently, so a password or user name never
//   changes on its way to the 8-bit form. Invalid UTF-8 is an error too.
// - 8-bit -> UTF-8 never fails: a byte the code page leaves undefined (0x81, 0x8D, 0x8F,
//   0x90, 0x9D in WINDOWS-1252) becomes the code point of the same value (U+0081, ...), and
//   that code point converts back to the same byte, so every byte string survives a round
//   trip.
//
// Thread-safe: a CodePage is immutable; each conversion uses an iconv handle of its own.

#include <bitset>
#include <string>
#include <string_view>

namespace zant {

inline constexpr const char* kDefaultCodePage = "WINDOWS-1252";

class CodePage {
 public:
  //! `name` is an iconv encoding name of a single-byte code page. Throws EConvertError when
  //! iconv does not know it.
  explicit CodePage(std::string name = kDefaultCodePage);

  const std::string& Name() const { return fName; }

  //! UTF-8 -> 8-bit bytes. Throws EConvertError on invalid UTF-8 or an unrepresentable character.
  std::string FromUtf8(std::string_view utf8) const;
  //! 8-bit bytes -> UTF-8. Never throws on content.
  std::string ToUtf8(std::string_view bytes) const;

 private:
  std::string fName;
  std::bitset<256> fUndefined;  // bytes with no character in this code page
};

}  // namespace zant
