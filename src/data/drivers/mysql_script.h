#pragma once
// Splitting a MySQL script into statements, as the mysql command-line client does:
// statements end at the current delimiter (";" at first) outside quoted texts, quoted
// identifiers and comments; a "DELIMITER xx" line between statements changes it. Pure
// function; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zant {

//! The statements of a script in order, trimmed, without their delimiters. Parts that
//! hold only blanks and comments are dropped. Executable comments ("/*! ... */") count as
//! code.
std::vector<std::string> SplitMySQLScript(std::string_view script);

}  // namespace zant
