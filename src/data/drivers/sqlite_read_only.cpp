#include "data/drivers/sqlite_read_only.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace zant {

namespace {

// Lower case. Only functions without side effects whose output is bounded by their input:
// no randomblob/zeroblob/printf/format (one call can allocate up to the length limit), no
// sqlite_* introspection, no extension loading, no tokenizer registration.
constexpr std::string_view kAllowedFunctions[] = {
    "abs",
    "acos",
    "asin",
    "atan",
    "atan2",
    "avg",
    "ceil",
    "ceiling",
    "char",
    "coalesce",
    "cos",
    "count",
    "cume_dist",
    "date",
    "datetime",
    "degrees",
    "dense_rank",
    "exp",
    "first_value",
    "floor",
    "glob",
    "group_concat",
    "hex",
    "iif",
    "ifnull",
    "instr",
    "json",
    "json_array",
    "json_array_length",
    "json_extract",
    "json_object",
    "json_type",
    "json_valid",
    "julianday",
    "lag",
    "last_value",
    "lead",
    "length",
    "like",
    "likelihood",
    "likely",
    "ln",
    "log",
    "log10",
    "log2",
    "lower",
    "ltrim",
    "max",
    "min",
    "mod",
    "nth_value",
    "ntile",
    "nullif",
    "percent_rank",
    "pi",
    "pow",
    "power",
    "quote",
    "radians",
    "random",
    "rank",
    "replace",
    "round",
    "row_number",
    "rtrim",
    "sign",
    "sin",
    "sqrt",
    "strftime",
    "substr",
    "substring",
    "sum",
    "tan",
    "time",
    "total",
    "trim",
    "trunc",
    "typeof",
    "unhex",
    "unicode",
    "unixepoch",
    "unlikely",
    "upper",
    "string_agg",
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

bool IsAllowedQueryFunction(std::string_view name) {
  const std::string lower = Lower(name);
  return std::find(std::begin(kAllowedFunctions), std::end(kAllowedFunctions), lower) != std::end(kAllowedFunctions);
}

TReadOnlyAuthorizer::TReadOnlyAuthorizer(sqlite3* db) : db_(db) {
  sqlite3_set_authorizer(db_, &Check, this);
}

TReadOnlyAuthorizer::~TReadOnlyAuthorizer() {
  sqlite3_set_authorizer(db_, nullptr, nullptr);
}

// For SQLITE_FUNCTION the function's name is the second text argument (the first is null).
int TReadOnlyAuthorizer::Check(void* self, int action, const char*, const char* arg2, const char*, const char*) {
  const bool allowed = action == SQLITE_SELECT || action == SQLITE_READ || action == SQLITE_RECURSIVE ||
                       (action == SQLITE_FUNCTION && arg2 != nullptr && IsAllowedQueryFunction(arg2));
  if (allowed) return SQLITE_OK;
  static_cast<TReadOnlyAuthorizer*>(self)->denied_ = true;
  return SQLITE_DENY;
}

}  // namespace zant
