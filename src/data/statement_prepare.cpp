#include "data/statement_prepare.h"

namespace zant {

namespace {

// Copies `sql`, passing each character with the literal flag to `emit`, which appends its
// replacement.
template <typename Emit>
std::string RewriteWithLiteralFlag(std::string_view sql, Emit emit) {
  std::string out;
  out.reserve(sql.size() + 8);
  bool inLiteral = false;
  for (char c : sql) {
    if (c == '\'') inLiteral = !inLiteral;
    emit(out, c, inLiteral);
  }
  return out;
}

}  // namespace

std::string RewriteBrackets(std::string_view sql, std::string_view prefix, std::string_view sufix) {
  return RewriteWithLiteralFlag(sql, [&](std::string& out, char c, bool inLiteral) {
    if (!inLiteral && c == '[')
      out.append(prefix);
    else if (!inLiteral && c == ']')
      out.append(sufix);
    else
      out += c;
  });
}

std::string DoubleBackslashesInLiterals(std::string_view sql) {
  return RewriteWithLiteralFlag(sql, [](std::string& out, char c, bool inLiteral) {
    out += c;
    if (inLiteral && c == '\\') out += c;
  });
}

std::string PrepareStatement(std::string_view sql, bool parseQueryBeforeRun, bool isMySQL, std::string_view prefix,
                             std::string_view sufix) {
  // Brackets rewritten to brackets change nothing (SQLite, SQL Server).
  const bool rewrite = parseQueryBeforeRun && (prefix != "[" || sufix != "]");
  std::string text = rewrite ? RewriteBrackets(sql, prefix, sufix) : std::string(sql);
  return isMySQL ? DoubleBackslashesInLiterals(text) : text;
}

}  // namespace zant
