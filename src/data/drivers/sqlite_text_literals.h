#pragma once
// The text literals of a filled SQL text, lifted out as bound values: statements that differ
// only in the values their templates were filled with ("... WHERE Barcode='750...'") then
// share one prepared statement ("... WHERE Barcode=?").
//
// The text is read as SQLite's tokenizer reads it: single-quoted literals (a doubled quote
// inside one), quoted identifiers ("..", `..`, [..]) and comments (-- to the end of the line,
// /* .. */). Only text literals are lifted; blob literals (X'..') and numbers stay in the
// text. Pure function; any thread.

#include <string>
#include <vector>

namespace zant {

struct TLiftedLiterals {
  std::string sql;                  //!< the text, each lifted literal replaced by "?"
  std::vector<std::string> values;  //!< the literals' values (quotes undoubled), in text order
};

//! Lifts the text literals of `sql`. An unterminated literal and everything after it stay as
//! they are (the statement fails to prepare either way).
TLiftedLiterals LiftTextLiterals(const std::string& sql);

}  // namespace zant
