/*
 * Converts between UTF-8 and a single-byte code page through iconv, opening a new handle for each
 * conversion so a CodePage holds no iconv state. The constructor probes all 256 bytes once and
 * records which ones the code page leaves undefined. ToUtf8 lets iconv convert until it stops on a
 * byte, writes that byte as the code point of the same value, then resumes. FromUtf8 does the
 * reverse and accepts only such code points in place of characters iconv refuses.
 */
#include "common/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "common/exception.h"

namespace zant {
namespace {

// Owns one iconv conversion descriptor and closes it when destroyed. The error message names
// whichever side of the conversion is not UTF-8.
class IconvHandle {
 public:
  IconvHandle(const std::string& to, const std::string& from) : fHandle(iconv_open(to.c_str(), from.c_str())) {
    if (fHandle == Invalid()) throw EConvertError("Unknown code page '" + (to == "UTF-8" ? from : to) + "'");
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  ~IconvHandle() { iconv_close(fHandle); }

  struct Step {
    bool ok;    // all input consumed
    int error;  // errno of the stop otherwise
  };

  //! Converts as much of [in, in + inLeft) as possible, appending to `out`; on return `in` and
  //! `inLeft` point at the first byte that was not converted.
  Step Convert(const char*& in, std::size_t& inLeft, std::string& out) {
    while (true) {
      char chunk[1024];
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      char* inPtr = const_cast<char*>(in);
      const std::size_t rc = iconv(fHandle, &inPtr, &inLeft, &outPtr, &outLeft);
      // errno is read at once, because the append below may overwrite it.
      const int error = errno;
      in = inPtr;
      out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
      if (rc != static_cast<std::size_t>(-1)) return {true, 0};
      // E2BIG only means the 1024-byte chunk filled up. Its bytes are already appended, so the
      // loop resumes with the input that is left.
      if (error != E2BIG) {
        iconv(fHandle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return {false, error};
      }
    }
  }

 private:
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t fHandle;
};

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence (no overlong forms, no surrogates, <= U+10FFFF).
std::optional<CodePoint> DecodeUtf8(std::string_view text) {
  // text must be non-empty, because byte 0 is read without a size check.
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) return CodePoint{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byteAt(i) & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (byteAt(i) & 0x3F);
  }
  // Rejects overlong forms by minimum value. For example, C0 80 decodes to 0, which is below 0x80,
  // so it is refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return CodePoint{value, length};
}

// Writes a byte value as the code point of the same number. For example, 0x81 gives C2 81: 0xC0 |
// 0x81 >> 6 is 0xC2, and 0x80 | 0x01 is 0x81.
void AppendUtf8(unsigned char latin1, std::string& out) {
  if (latin1 < 0x80) {
    out.push_back(static_cast<char>(latin1));
  } else {
    out.push_back(static_cast<char>(0xC0 | latin1 >> 6));
    out.push_back(static_cast<char>(0x80 | (latin1 & 0x3F)));
  }
}

std::string CodePointName(char32_t value) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(value));
  return name;
}

}  // namespace

CodePage::CodePage(std::string name) : fName(std::move(name)) {
  [[maybe_unused]] const IconvHandle encoder(fName, "UTF-8");  // both directions must exist
  IconvHandle decoder("UTF-8", fName);
  // Each byte is converted on its own. A failed Convert resets the handle, so one undefined byte
  // cannot affect the next probe.
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const char* in = &byte;
    std::size_t inLeft = 1;
    std::string out;
    fUndefined[b] = !decoder.Convert(in, inLeft, out).ok;
  }
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
  IconvHandle decoder("UTF-8", fName);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const char* in = bytes.data();
  std::size_t inLeft = bytes.size();
  // After each failure `in` points at the byte iconv refused, whether invalid or incomplete. That
  // byte is emitted by value and skipped, so every pass advances and the loop ends.
  while (!decoder.Convert(in, inLeft, out).ok) {
    AppendUtf8(static_cast<unsigned char>(*in), out);  // undefined byte: keep its value
    ++in;
    --inLeft;
  }
  return out;
}

std::string CodePage::FromUtf8(std::string_view utf8) const {
  IconvHandle encoder(fName, "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  const char* in = utf8.data();
  std::size_t inLeft = utf8.size();
  while (!encoder.Convert(in, inLeft, out).ok) {
    const std::optional<CodePoint> point = DecodeUtf8(std::string_view(in, inLeft));
    // Any sequence DecodeUtf8 rejects is reported as invalid UTF-8, including a sequence cut off
    // at the end of the text.
    if (!point) throw EConvertError("Invalid UTF-8 text");
    // Only a code point below 256 whose byte is undefined may stand in for that byte. In
    // WINDOWS-1252, U+0081 becomes byte 0x81, while U+0100 throws.
    if (point->value >= fUndefined.size() || !fUndefined[point->value]) {
      throw EConvertError("Character " + CodePointName(point->value) + " cannot be represented in code page " + fName);
    }
    out.push_back(static_cast<char>(point->value));  // the undefined byte of the same value
    in += point->length;
    inLeft -= point->length;
  }
  return out;
}

}  // namespace zant
