/*
 * Tests CodePage, which converts between UTF-8 and a single-byte code page named at construction,
 * WINDOWS-1252 when none is given. ToUtf8 maps every byte to a code point, including bytes the
 * page leaves undefined, and FromUtf8 maps them back, so any byte string survives a round trip.
 * FromUtf8 throws EConvertError for invalid UTF-8 and for characters the page cannot hold, and an
 * unknown page name fails at construction.
 */
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "common/exception.h"

namespace zant {
namespace {

// The same text in both encodings. Every case is checked in both directions.
struct Pair {
  std::string utf8;
  std::string ansi;
};

TEST(CodePageTest, ConvertsBothWaysInWindows1252) {
  const CodePage page;
  ASSERT_EQ(page.Name(), "WINDOWS-1252");
  const Pair cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"Contrase\xC3\xB1"
       "a",
       "Contrase\xF1"
       "a"},
      {"\xE2\x82\xAC", "\x80"},                          // euro sign
      {"\xC5\xB8", "\x9F"},                              // Y with diaeresis, top of the 0x80-0x9F block
      {"\xC3\xBF", "\xFF"},                              // y with diaeresis
      {"\xC2\xA0", "\xA0"},                              // no-break space
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // zero passes through
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(page.FromUtf8(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(page.ToUtf8(c.ansi), c.utf8) << c.utf8;
  }
}

TEST(CodePageTest, UndefinedBytesMapToTheSameCodePointAndBack) {
  const CodePage page;
  // An undefined byte maps to the code point of equal value, which UTF-8 encodes as 0xC2 followed
  // by the byte.
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    const std::string byte(1, static_cast<char>(b));
    const std::string expected{static_cast<char>(0xC2), static_cast<char>(b)};  // U+0081 ...
    EXPECT_EQ(page.ToUtf8(byte), expected) << int(b);
    EXPECT_EQ(page.FromUtf8(expected), byte) << int(b);
  }
}

TEST(CodePageTest, EveryByteStringSurvivesARoundTrip) {
  const CodePage page;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string text;
  // Twenty copies of all 256 byte values make 5120 bytes, so chunk boundaries fall inside the
  // text.
  for (int i = 0; i < 20; ++i) text += all;  // longer than one conversion chunk
  EXPECT_EQ(page.FromUtf8(page.ToUtf8(text)), text);
}

TEST(CodePageTest, CharactersOutsideTheCodePageAreErrors) {
  const CodePage page;
  const struct {
    const char* utf8;
    const char* codePoint;
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", "U+65E5"},  // Japanese
      {"ok \xF0\x9F\x98\x80", "U+1F600"},      // emoji after valid text
      {"\xC4\x80", "U+0100"},                  // just past Latin-1
      {"\xC2\x80", "U+0080"},                  // a C1 control the code page gives a glyph byte
  };
  for (const auto& c : cases) {
    try {
      page.FromUtf8(c.utf8);
      ADD_FAILURE() << "no error for " << c.codePoint;
    } catch (const EConvertError& e) {
      // The message names the offending code point in U+ form and also names the code page.
      EXPECT_NE(std::string(e.what()).find(c.codePoint), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("WINDOWS-1252"), std::string::npos) << e.what();
    }
  }
}

TEST(CodePageTest, InvalidUtf8IsAnError) {
  const CodePage page;
  // None of these byte strings is well-formed UTF-8. All give one fixed message that names no code
  // point.
  for (const char* bad : {"\xC3", "abc\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\x80"}) {
    EXPECT_THROW(
        {
          try {
            page.FromUtf8(bad);
          } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 text");
            throw;
          }
        },
        EConvertError);
  }
}

TEST(CodePageTest, OtherCodePagesAndUnknownNames) {
  const CodePage latin9("ISO-8859-15");
  // The character that WINDOWS-1252 stores as 0x80 is 0xA4 here, showing the name selects the
  // table.
  EXPECT_EQ(latin9.FromUtf8("\xE2\x82\xAC"), "\xA4");
  EXPECT_EQ(latin9.ToUtf8("\xA4"), "\xE2\x82\xAC");
  EXPECT_THROW(CodePage("NO-SUCH-CODE-PAGE"), EConvertError);
}

}  // namespace
}  // namespace zant
