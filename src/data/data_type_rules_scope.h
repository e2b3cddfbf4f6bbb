#pragma once
// Field-type rules held on a connection for the duration of one query.

#include <span>

#include "data/database_connection.h"

namespace zant {

//! Clears the connection's data type map when it goes away, also when the query in between
//! failed. REQUIRES: the caller holds the connection's monitor when the connection is shared
//! (the map belongs to the connection, not to the thread).
class TDataTypeRulesScope {
 public:
  //! Adds `rules` to the map; with no rules it leaves the map alone, also at the end.
  TDataTypeRulesScope(TDataBaseConnection& connection, std::span<const DataTypeRule> rules)
      : connection_(connection), active_(!rules.empty()) {
    if (active_) connection_.DataTypeMap().insert(connection_.DataTypeMap().end(), rules.begin(), rules.end());
  }
  //! Adds nothing itself (the caller adds rules after it, e.g. from a JSON text) and always
  //! clears the map at the end.
  explicit TDataTypeRulesScope(TDataBaseConnection& connection) : connection_(connection), active_(true) {}
  ~TDataTypeRulesScope() {
    if (active_) connection_.DataTypeMap().clear();
  }
  TDataTypeRulesScope(const TDataTypeRulesScope&) = delete;
  TDataTypeRulesScope& operator=(const TDataTypeRulesScope&) = delete;

 private:
  TDataBaseConnection& connection_;
  const bool active_;
};

}  // namespace zant
