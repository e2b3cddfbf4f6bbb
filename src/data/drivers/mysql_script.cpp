/*
 * Splits a script into statements in one forward pass over the text. At each position Run first
 * checks for a DELIMITER line, then for the current delimiter, and otherwise copies one token.
 * Quoted runs and comments are copied whole, so a delimiter inside them never ends a statement.
 * current_ collects the statement's text and has_code_ records whether any of it is code. That
 * flag decides whether EndStatement keeps the text and whether a DELIMITER line is still allowed.
 */
#include "data/drivers/mysql_script.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace zant {

namespace {

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

class ScriptSplitter {
 public:
  explicit ScriptSplitter(std::string_view script) : s_(script) {}

  std::vector<std::string> Run() {
    while (i_ < s_.size()) {
      // A DELIMITER line is recognised only before any code of the current statement, with nothing
      // but blanks before it on its line.
      if (!has_code_ && AtLineStart() && TryDelimiterCommand()) continue;
      if (s_.substr(i_).starts_with(delimiter_)) {
        EndStatement();
        i_ += delimiter_.size();
        continue;
      }
      ConsumeToken();
    }
    EndStatement();
    return std::move(statements_);
  }

 private:
  //! Only blanks stand between the line's start and the current position.
  bool AtLineStart() const {
    // Walks back from the position; the script's start counts as a line start.
    for (std::size_t k = i_; k > 0; --k) {
      if (s_[k - 1] == '\n') return true;
      if (!IsBlank(s_[k - 1])) return false;
    }
    return true;
  }

  //! "DELIMITER xx": takes the rest of the line, sets the new delimiter.
  bool TryDelimiterCommand() {
    std::size_t k = i_;
    while (k < s_.size() && IsBlank(s_[k]) && s_[k] != '\n') ++k;
    constexpr std::string_view kWord = "DELIMITER";
    // The word must be followed by a blank, so "DELIMITERS" or a bare "DELIMITER" at the very end
    // stays ordinary text.
    if (!StartsText(kWord, s_.substr(k)) || k + kWord.size() >= s_.size() || !IsBlank(s_[k + kWord.size()]))
      return false;
    const std::size_t eol = std::min(s_.find('\n', k), s_.size());
    const std::string rest = Trim(s_.substr(k + kWord.size(), eol - k - kWord.size()));
    // Only the first word counts: "DELIMITER $$ x" sets "$$".
    const std::string delimiter = rest.substr(0, rest.find_first_of(" \t\r"));
    if (delimiter.empty()) return false;
    delimiter_ = delimiter;
    current_.clear();  // only blanks and comments so far
    // Stops at the newline, leaving it for the next pass.
    i_ = eol;
    return true;
  }

  void ConsumeToken() {
    const std::string_view rest = s_.substr(i_);
    const char c = s_[i_];
    if (c == '\'' || c == '"')
      CopyQuoted(c, true);
    else if (c == '`')
      CopyQuoted(c, false);
    else if (rest.starts_with("/*!") || rest.starts_with("/*M!"))
      CopyUntil("*/", 2, true);
    else if (rest.starts_with("/*"))
      CopyUntil("*/", 2, false);
    else if (c == '#' || (rest.starts_with("--") && (rest.size() == 2 || IsBlank(rest[2]))))
      CopyUntil("\n", 0, false);
    else
      CopyChar();
  }

  void CopyChar() {
    if (!IsBlank(s_[i_])) has_code_ = true;
    current_ += s_[i_++];
  }

  //! A quoted run up to its closing quote; a doubled quote reads as two adjacent runs.
  void CopyQuoted(char quote, bool backslashEscapes) {
    std::size_t k = i_ + 1;
    while (k < s_.size() && s_[k] != quote) k += (backslashEscapes && s_[k] == '\\') ? 2 : 1;
    const std::size_t end = std::min(k + 1, s_.size());
    current_.append(s_.substr(i_, end - i_));
    has_code_ = true;
    i_ = end;
  }

  //! Copies up to `close` (or to the end), plus the first `closeLength` characters of it.
  void CopyUntil(std::string_view close, std::size_t closeLength, bool isCode) {
    // Searching from i_ + 1 keeps the opener from matching itself. With closeLength 0, a line
    // comment stops before its newline.
    const std::size_t at = s_.find(close, i_ + 1);
    const std::size_t end = at == std::string_view::npos ? s_.size() : at + closeLength;
    current_.append(s_.substr(i_, end - i_));
    if (isCode) has_code_ = true;
    i_ = end;
  }

  void EndStatement() {
    // Text of only blanks and comments is dropped here.
    if (has_code_) statements_.push_back(Trim(current_));
    current_.clear();
    has_code_ = false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string delimiter_ = ";";
  std::string current_;
  bool has_code_ = false;
  std::vector<std::string> statements_;
};

}  // namespace

std::vector<std::string> SplitMySQLScript(std::string_view script) {
  return ScriptSplitter(script).Run();
}

}  // namespace zant
