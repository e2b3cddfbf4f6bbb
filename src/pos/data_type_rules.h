#pragma once
// Field-type rules held on a connection for the duration of one query.

#include <span>

#include "data/database_connection.h"

namespace zant {

//! Adds `rules` to the connection's data type map and clears the whole map when it goes
//! away, also when the query in between failed. With no rules it leaves the map alone.
//! REQUIRES: the caller holds the connection's monitor when the connection is shared (the
//! map belongs to the connection, not to the thread).
class TDataTypeRulesScope {
 public:
  TDataTypeRulesScope(TDataBaseConnection& connection, std::span<const DataTypeRule> rules)
      : connection_(connection), active_(!rules.empty()) {
    if (active_) connection_.DataTypeMap().insert(connection_.DataTypeMap().end(), rules.begin(), rules.end());
  }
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
