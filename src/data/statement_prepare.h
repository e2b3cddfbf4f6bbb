#pragma once
// Statement preparation: the last rewriting of a filled SQL text before the driver runs it.
// Literal tracking is a flag that flips at every single quote, so a doubled quote inside a
// literal flips it twice and leaves it set. Pure functions; any thread.

#include <string>
#include <string_view>

namespace zant {

//! Replaces every "[" outside literals by `prefix` and every "]" by `sufix`; brackets inside
//! literals stay.
std::string RewriteBrackets(std::string_view sql, std::string_view prefix, std::string_view sufix);

//! Doubles every backslash inside a literal (MySQL reads a backslash as an escape).
std::string DoubleBackslashesInLiterals(std::string_view sql);

//! Bracket rewriting when `parseQueryBeforeRun` is set, then backslash doubling when the
//! connection is MySQL (whatever the flag).
std::string PrepareStatement(std::string_view sql, bool parseQueryBeforeRun, bool isMySQL, std::string_view prefix,
                             std::string_view sufix);

}  // namespace zant
