#pragma once
// TSyncDataBaseLock: the local database lock of a synchronization step, held for the
// object's life. It follows the write pattern's order: the process-wide write section
// (taken only for per-thread connections), then the connection's monitor (taken only for
// the shared connection). Both are re-entrant, so TWriteScope may be used inside it.

#include "data/database_connection.h"
#include "service/write_pattern.h"

namespace zant {

class TSyncDataBaseLock {
 public:
  explicit TSyncDataBaseLock(TDataBaseConnection& connection) : section_(connection), lock_(connection) {}
  TSyncDataBaseLock(const TSyncDataBaseLock&) = delete;
  TSyncDataBaseLock& operator=(const TSyncDataBaseLock&) = delete;

 private:
  TWriteSectionGuard section_;
  TConnectionLock lock_;
};

}  // namespace zant
