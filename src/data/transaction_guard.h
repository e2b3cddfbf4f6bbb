#pragma once
// TTransactionGuard: a scope that starts a transaction on a connection and rolls it back
// when the scope ends without Commit (an exception, an early return). Transactions never
// nest: when one is already running, StartTransaction does nothing and Commit ends that one.
//
// Take the connection's Lock (and the write section) before the guard, not after: the
// guard must end while the locks are still held.

#include <exception>
#include <string>

#include "common/logging.h"
#include "data/database_connection.h"

namespace zant {

class TTransactionGuard {
 public:
  //! Starts (or joins) the transaction. Throws what StartTransaction throws.
  explicit TTransactionGuard(TDataBaseConnection& connection) : connection_(connection) {
    connection_.StartTransaction();
  }

  //! Rolls back unless committed; a failing rollback is logged, never raised, so the error
  //! that caused it is the one that travels on.
  ~TTransactionGuard() {
    if (done_) return;
    try {
      connection_.Rollback();
    } catch (const std::exception& e) {
      LogText(std::string("Rollback failed: ") + e.what(), TLogLevel::llError);
    }
  }

  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;

  //! Commits. After a failing commit the destructor still rolls back.
  void Commit() {
    connection_.Commit();
    done_ = true;
  }

 private:
  TDataBaseConnection& connection_;
  bool done_ = false;
};

}  // namespace zant
