#pragma once
// What an ad-hoc query on SQLite may do: read tables and views, recurse in a common table
// expression, and call the SQL functions of an allow-list (core scalar, aggregate, window,
// date and math functions). Anything else (writes, ATTACH, PRAGMA, transaction control,
// and functions that load code or touch process memory such as load_extension or
// fts3_tokenizer) is denied while the statement is prepared.

#include <sqlite3.h>

#include <string_view>

namespace zant {

//! True when an ad-hoc query may call the SQL function `name` (letter case ignored).
bool IsAllowedQueryFunction(std::string_view name);

//! Installs the read-only authorizer on `db` for its lifetime (one prepare); every denied
//! action is noted. Removes the authorizer when it ends.
class TReadOnlyAuthorizer {
 public:
  explicit TReadOnlyAuthorizer(sqlite3* db);
  ~TReadOnlyAuthorizer();
  TReadOnlyAuthorizer(const TReadOnlyAuthorizer&) = delete;
  TReadOnlyAuthorizer& operator=(const TReadOnlyAuthorizer&) = delete;

  bool Denied() const { return denied_; }

 private:
  static int Check(void* self, int action, const char* arg1, const char* arg2, const char*, const char*);

  sqlite3* const db_;
  bool denied_ = false;
};

}  // namespace zant
