/*
 * Implements ASCII-only text helpers. Case mapping changes only the bytes 'a'..'z' and 'A'..'Z',
 * so multi-byte UTF-8 sequences pass through unchanged; UpperCaseUtf8 also maps the two-byte
 * Latin-1 small letters. Comparing, trimming, replacing and splitting all work on bytes. The
 * number parsers trim first and then require std::from_chars to consume the whole rest, so no
 * locale affects them.
 */
#include "common/text.h"

#include <charconv>
#include <cstdlib>

#include "common/exception.h"

namespace zant {

namespace {
// Shifting by 32 moves between an ASCII small letter and its capital; every other byte, 0x80 and
// above included, is returned as is.
char Up(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char Low(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
}  // namespace

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Up(c);
  return r;
}

std::string UpperCaseUtf8(std::string_view s) {
  // Latin-1 small letters U+00E0..U+00FE (except U+00F7, the division sign) are encoded
  // C3 A0..C3 BE; their capitals sit 0x20 lower in the same block.
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = Up(r[i]);
    // The byte after C3 is skipped even when it is left unchanged, so it is never taken for a lead
    // byte. Example: ñ, C3 B1, becomes C3 91, Ñ.
    if (static_cast<unsigned char>(r[i]) != 0xC3 || i + 1 >= r.size()) continue;
    const auto next = static_cast<unsigned char>(r[i + 1]);
    if (next >= 0xA0 && next <= 0xBE && next != 0xB7) r[i + 1] = static_cast<char>(next - 0x20);
    ++i;
  }
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Low(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // Non-ASCII letters are compared byte for byte, so ñ and Ñ differ.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  // The length check comes first so substr never has to cut a shorter text; an empty prefix
  // matches every text.
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool ContainsText(std::string_view s, std::string_view sub) {
  // An empty sub is found in every text, which gives true.
  return UpperCase(s).find(UpperCase(sub)) != std::string::npos;
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  return TrimLeft(TrimRight(s));
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without advancing, so the text comes back
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string r;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos)).append(to);
    // The search resumes after each match, so matches never overlap and the inserted text is never
    // searched again: replacing "aa" with "b" in "aaa" gives "ba".
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s.find(sep, pos);
    // "a,,b" gives "a", "", "b"; an empty text gives one empty piece; a trailing separator adds an
    // empty last piece.
    out.emplace_back(s.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
    if (hit == std::string_view::npos) break;
    pos = hit + 1;
  }
  return out;
}

bool TryStrToInt64(std::string_view s, std::int64_t& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // std::from_chars rejects a leading plus, so one is skipped. A lone "+" or "+-5" keeps its plus,
  // and the parse then fails.
  if (*b == '+' && b + 1 < e && b[1] != '-') ++b;  // "+5" but not "+-5"
  auto [p, ec] = std::from_chars(b, e, out);
  // Leftover text such as "12abc", or a value outside the int64 range, makes the conversion fail.
  return ec == std::errc() && p == e;
}

bool TryStrToFloat(std::string_view s, double& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  for (char c : t)  // the C library would accept hex, inf and nan: numbers only here
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+' && b + 1 < e && b[1] != '-') ++b;  // "+5" but not "+-5"
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  // The message quotes the text as given, before trimming.
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

std::string BytesToHex(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // Bytes 0x0F 0xA0 give "0FA0".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace zant
