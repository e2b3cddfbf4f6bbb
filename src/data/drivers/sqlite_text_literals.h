#pragma once
// The text literals of a filled SQL text, lifted out as bound values: statements that differ
// only in the values their templates were filled with ("... WHERE Barcode='750...'") then
// share one prepared statement ("... WHERE Barcode=?").
//
// The text is read as SQLite's tokenizer reads it: single-quoted literals (a doubled quote
// inside one), quoted identifiers ("..", `..`, [..]) and comments (-- to the end of the line,
// /* .. */). Text literals are lifted; in the plain writes (LiftWriteLiterals) whole numbers
// too, so that the generated INSERT and UPDATE texts of one table share a statement. Blob
// literals (X'..') and numbers with a decimal point or an exponent stay in the text: SQLite
// reads those itself. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zant {

struct TLiftedLiterals {
  std::string sql;                  //!< the text, each lifted literal replaced by "?"
  std::vector<std::string> values;  //!< the literals' values (quotes undoubled), in text order
  //! Per value: a whole number that fits in 64 bits (bound as an integer), else a text.
  std::vector<bool> integers;
};

//! Lifts the text literals of `sql`. An unterminated literal and everything after it stay as
//! they are (the statement fails to prepare either way).
TLiftedLiterals LiftTextLiterals(const std::string& sql);

//! True when the first word of `sql` (after blanks, comments and opening parentheses) is
//! INSERT, UPDATE, DELETE or REPLACE, letter case ignored.
bool IsDataChange(std::string_view sql);

//! LiftTextLiterals, and in a data change (IsDataChange) that holds no SELECT, ORDER BY,
//! GROUP BY or WITH (where a number may name a column) also the whole numbers that fit in 64
//! bits: SQLite reads those as integers, so bound as integers they give the same values.
//! Numbers that are part of a name (T1) or follow a parameter sign stay in the text.
TLiftedLiterals LiftWriteLiterals(const std::string& sql);

}  // namespace zant
