#include "data/drivers/sqlite_text_literals.h"

#include <cstring>

namespace zant {

namespace {

constexpr std::size_t npos = std::string_view::npos;

//! The characters that may start a literal, a quoted identifier or a comment.
constexpr const char* kSpecial = "'\"`[-/";

bool IsIdentifierChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == '$' ||
         u >= 0x80;
}

//! One past `close` found from `from`; the end of the text when it is not there.
std::size_t PastClose(std::string_view s, std::size_t from, std::string_view close) {
  const std::size_t at = s.find(close, from);
  return at == npos ? s.size() : at + close.size();
}

//! An X'..' blob literal opens at the quote at `i`: an x right before it starts a token.
bool OpensBlob(std::string_view s, std::size_t i) {
  return i > 0 && (s[i - 1] == 'x' || s[i - 1] == 'X') && (i < 2 || !IsIdentifierChar(s[i - 2]));
}

//! The value of the text literal whose opening quote is at `i`, and one past its closing
//! quote; npos when it does not close.
std::size_t ReadLiteral(std::string_view s, std::size_t i, std::string& value) {
  std::size_t from = i + 1;
  for (;;) {
    const std::size_t quote = s.find('\'', from);
    if (quote == npos) return npos;
    value.append(s.substr(from, quote - from));
    if (quote + 1 < s.size() && s[quote + 1] == '\'') {
      value += '\'';
      from = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

//! One past the quoted identifier or comment that starts at `i`; `i` + 1 when none does.
std::size_t SkipNonLiteral(std::string_view s, std::size_t i) {
  const char next = i + 1 < s.size() ? s[i + 1] : '\0';
  switch (s[i]) {
    case '"':
      return PastClose(s, i + 1, "\"");
    case '`':
      return PastClose(s, i + 1, "`");
    case '[':
      return PastClose(s, i + 1, "]");
    case '-':
      return next == '-' ? PastClose(s, i + 2, "\n") : i + 1;
    case '/':
      return next == '*' ? PastClose(s, i + 2, "*/") : i + 1;
    default:
      return i + 1;
  }
}

}  // namespace

TLiftedLiterals LiftTextLiterals(const std::string& text) {
  const std::string_view sql(text);
  TLiftedLiterals lifted;
  lifted.sql.reserve(sql.size());
  std::size_t copied = 0;  // sql before this is in lifted.sql
  std::size_t i = 0;
  while (i < sql.size()) {
    // strcspn finds the next special character fast; it stops early at a NUL in the text.
    i += std::strcspn(text.c_str() + i, kSpecial);
    if (i >= sql.size()) break;
    if (sql[i] == '\0') {
      ++i;
    } else if (sql[i] != '\'') {
      i = SkipNonLiteral(sql, i);
    } else if (OpensBlob(sql, i)) {
      i = PastClose(sql, i + 1, "'");
    } else {
      std::string value;
      const std::size_t end = ReadLiteral(sql, i, value);
      if (end == npos) break;
      lifted.sql.append(sql.substr(copied, i - copied)).push_back('?');
      lifted.values.push_back(std::move(value));
      copied = i = end;
    }
  }
  lifted.sql.append(sql.substr(copied));
  return lifted;
}

}  // namespace zant
