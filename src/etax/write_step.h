#pragma once
// One database step of an e-POS operation, written between exchanges with the gateway.

#include "data/transaction_guard.h"
#include "service/write_pattern.h"

namespace zant {

//! Runs `write()` under the write pattern's locks. When the calling thread already runs a
//! transaction on `connection` the statements join it (the caller commits or rolls back);
//! otherwise they run in a transaction of their own that commits before the locks are
//! released. Throws what the statements throw (an own transaction is rolled back).
template <class Write>
void WriteStep(TDataBaseConnection& connection, Write&& write) {
  TWriteLock lock(connection);
  if (connection.InTransaction()) {
    write();
    return;
  }
  TTransactionGuard transaction(connection);
  write();
  transaction.Commit();
}

}  // namespace zant
