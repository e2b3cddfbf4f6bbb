#pragma once
// The read and write patterns every business operation follows on its request connection.
//
//   {
//     TWriteScope write(connection);   // write section, connection monitor, transaction
//     ... statements ...
//     write.Commit();
//   }                                  // not committed: rolled back; then unlock, leave
//
// Lock order is always the process-wide write section first, then the connection's
// monitor, taken in one place (TWriteLock). Both are re-entrant for the holding thread, so
// scopes may nest (transactions do not: an inner scope joins the running transaction, and
// only the outermost scope commits or rolls back).

#include "data/database_connection.h"
#include "data/transaction_guard.h"
#include "service/request_context.h"

namespace zant {

//! Holds the write section while `connection` has CanLock false (per-thread connections).
class TWriteSectionGuard {
 public:
  explicit TWriteSectionGuard(const TDataBaseConnection& connection) : entered_(EnterWriteSection(connection)) {}
  ~TWriteSectionGuard() { LeaveWriteSection(entered_); }
  TWriteSectionGuard(const TWriteSectionGuard&) = delete;
  TWriteSectionGuard& operator=(const TWriteSectionGuard&) = delete;

 private:
  const bool entered_;
};

//! The write pattern's locks in their one order: the process-wide write section (held only
//! for per-thread connections), then the connection's monitor (held only for the shared
//! connection); released in reverse order. Both are re-entrant, so a TWriteScope may run
//! inside it. For a step that writes several statements without one transaction of its own.
class TWriteLock {
 public:
  explicit TWriteLock(TDataBaseConnection& connection) : section_(connection), lock_(connection) {}
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  // Declaration order is the lock order; destruction runs it backwards.
  TWriteSectionGuard section_;
  TConnectionLock lock_;
};

//! A read: holds the connection's monitor when it is shared (CanLock true); on a
//! per-thread connection it takes no lock. On an SQLite per-thread connection the
//! statements of the outermost read scope see one committed state (one read transaction),
//! so a read never sees half of a concurrent write's commits.
class TReadScope {
 public:
  explicit TReadScope(TDataBaseConnection& connection) : lock_(connection), snapshot_(connection) {}
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  class Snapshot {
   public:
    explicit Snapshot(TDataBaseConnection& connection) : connection_(connection) { connection_.EnterRead(); }
    ~Snapshot() { connection_.LeaveRead(); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

   private:
    TDataBaseConnection& connection_;
  };

  TConnectionLock lock_;
  Snapshot snapshot_;
};

//! A writing transaction: enters the write section (per-thread connections), takes the
//! connection's monitor (shared connection) and starts or joins a transaction. The
//! destructor rolls back unless Commit() was called, then releases both locks in reverse
//! order. Throws what StartTransaction throws (the locks are released again).
class TWriteScope {
 public:
  explicit TWriteScope(TDataBaseConnection& connection)
      : lock_(connection), transaction_(connection), connection_(connection) {}
  TWriteScope(const TWriteScope&) = delete;
  TWriteScope& operator=(const TWriteScope&) = delete;

  //! Commits. Throws the database's error (the destructor then rolls back).
  void Commit() { transaction_.Commit(); }

  TDataBaseConnection& Connection() const { return connection_; }

 private:
  TWriteLock lock_;  // before the transaction, so it is released after the rollback
  TTransactionGuard transaction_;
  TDataBaseConnection& connection_;
};

}  // namespace zant
