#pragma once
// TTransactionGuard: a scope that starts a transaction on a connection and rolls it back
// when the scope ends without Commit (an exception, an early return). Transactions never
// nest: a guard made while one is running joins it and leaves its end to the guard that
// started it — its Commit commits nothing and its end rolls nothing back, so an operation
// called inside another one's transaction (a tax document or a loyalty ticket inside a sale)
// can neither commit the caller's work early nor undo it half-way.
//
// Take the connection's Lock (and the write section) before the guard, not after: the
// guard must end while the locks are still held.

#include <exception>
#include <mutex>
#include <string>

#include "common/logging.h"
#include "data/database_connection.h"

namespace zant {

class TTransactionGuard {
 public:
  //! Starts the transaction, or joins the one running. Throws what StartTransaction throws.
  explicit TTransactionGuard(TDataBaseConnection& connection)
      : connection_(connection), owner_(!connection.InTransaction()) {
    if (owner_) connection_.StartTransaction();
  }
  //! Takes charge of the transaction the caller has just started itself (one that
  //! StartTransaction cannot start, such as a read-only one): it ends with this guard.
  TTransactionGuard(TDataBaseConnection& connection, std::adopt_lock_t) : connection_(connection), owner_(true) {}

  //! Rolls back unless committed; a failing rollback is logged, never raised, so the error
  //! that caused it is the one that travels on.
  ~TTransactionGuard() {
    if (done_ || !owner_) return;
    try {
      connection_.Rollback();
    } catch (const std::exception& e) {
      LogText(std::string("Rollback failed: ") + e.what(), TLogLevel::llError);
    }
  }

  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;

  //! Commits the transaction this guard started; a joining guard only marks its work done.
  //! After a failing commit the destructor still rolls back.
  void Commit() {
    if (owner_) connection_.Commit();
    done_ = true;
  }

 private:
  TDataBaseConnection& connection_;
  const bool owner_;
  bool done_ = false;
};

}  // namespace zant
