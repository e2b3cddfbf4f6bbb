#include "data/drivers/sqlite_text_literals.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace zant {

namespace {

constexpr std::size_t npos = std::string_view::npos;

//! The characters that may start a literal, a quoted identifier or a comment.
constexpr const char* kSpecial = "'\"`[-/";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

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
      lifted.integers.push_back(false);
      copied = i = end;
    }
  }
  lifted.sql.append(sql.substr(copied));
  return lifted;
}

// ---- whole numbers of the plain writes ---------------------------------------------------------

namespace {

//! One past the number that starts at `i` (digits, a decimal part, an exponent, and any name
//! characters stuck to it, as in 0x1F).
std::size_t PastNumber(std::string_view s, std::size_t i) {
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  }
  while (i < s.size() && IsIdentifierChar(s[i])) ++i;
  return i;
}

//! A word after which a number may name a column, or that opens a query inside the write.
bool OpensQueryOrColumnNumbers(std::string_view word) {
  for (const char* keyword : {"SELECT", "ORDER", "GROUP", "WITH"})
    if (SameText(word, keyword)) return true;
  return false;
}

//! The first word of `sql` after blanks, comments and opening parentheses.
std::string_view FirstWord(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (static_cast<unsigned char>(c) <= ' ' || c == '(') {
      ++i;
    } else if ((c == '-' || c == '/') && SkipNonLiteral(sql, i) > i + 1) {
      i = SkipNonLiteral(sql, i);
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < sql.size() && IsIdentifierChar(sql[end])) ++end;
  return sql.substr(i, end - i);
}

}  // namespace

bool IsDataChange(std::string_view sql) {
  const std::string_view word = FirstWord(sql);
  for (const char* keyword : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
    if (SameText(word, keyword)) return true;
  return false;
}

TLiftedLiterals LiftWriteLiterals(const std::string& text) {
  TLiftedLiterals texts = LiftTextLiterals(text);
  if (!IsDataChange(texts.sql)) return texts;

  // A second pass over the text with its text literals lifted: each "?" takes the next text
  // value, each whole number becomes one; anything unexpected leaves the texts-only form.
  const std::string_view sql(texts.sql);
  TLiftedLiterals lifted;
  lifted.sql.reserve(sql.size());
  std::size_t copied = 0, nextText = 0, i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'') {  // a blob, or a literal left unterminated
      i = PastClose(sql, i + 1, "'");
    } else if (c == '"' || c == '`' || c == '[' || (c == '-' && next == '-') || (c == '/' && next == '*')) {
      i = SkipNonLiteral(sql, i);
    } else if (c == '?') {
      if (IsDigit(next) || nextText == texts.values.size()) return texts;  // a parameter of the text itself
      lifted.values.push_back(texts.values[nextText++]);
      lifted.integers.push_back(false);
      ++i;
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      const std::size_t end = PastNumber(sql, i);
      const std::string_view number = sql.substr(i, end - i);
      const bool parameterNumber = i > 0 && (sql[i - 1] == ':' || sql[i - 1] == '@' || sql[i - 1] == '#');
      std::int64_t value = 0;
      const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (!parameterNumber && error == std::errc() && stop == number.data() + number.size()) {
        lifted.sql.append(sql.substr(copied, i - copied)).push_back('?');
        lifted.values.emplace_back(number);
        lifted.integers.push_back(true);
        copied = end;
      }
      i = end;
    } else if (IsIdentifierChar(c)) {
      std::size_t end = i;
      while (end < sql.size() && IsIdentifierChar(sql[end])) ++end;
      if (OpensQueryOrColumnNumbers(sql.substr(i, end - i))) return texts;
      i = end;
    } else {
      ++i;
    }
  }
  if (nextText != texts.values.size()) return texts;
  lifted.sql.append(sql.substr(copied));
  return lifted;
}

}  // namespace zant
