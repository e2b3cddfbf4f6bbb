#pragma once
// Whether the store database answers: a process-wide signal for /health. Every statement
// that runs records the database as reached; a driver records it as unreachable when it
// cannot open it, loses its link, or cannot read its files (SQLite: a file that cannot be
// opened, read, authenticated or written). Statement errors (bad SQL, constraints) say
// nothing either way. The latest event wins.

#include <string>

namespace zant {

struct TDatabaseReachability {
  bool Reachable = true;  //!< true until a failure is recorded
  std::string LastError;  //!< the message of the latest failure while not reachable
};

void RecordDatabaseReached();
//! Never throws.
void RecordDatabaseUnreachable(const std::string& message) noexcept;
TDatabaseReachability DatabaseReachability();

}  // namespace zant
