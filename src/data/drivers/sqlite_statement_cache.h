#pragma once
// TSqliteStatementCache: the statements of one SQLite handle kept prepared between calls, by
// statement text, so that a text run again is not prepared again.
//
// What is kept (the driver decides, sqlite_connection.h): statements without ":Name"
// parameters that are queries or data changes (INSERT, UPDATE, DELETE, REPLACE), under their
// text with its literals lifted out (sqlite_text_literals.h), so that one statement serves
// every text that differs only in those values; each run binds all of its own values and
// the statement is reset and its values cleared when the run ends, also when it fails. A
// text whose literals cannot be lifted is stored without a statement (it is then prepared
// at every run, and not kept once per value). Statements with ":Name" parameters,
// transaction control, PRAGMAs and scripts are not kept here.
//
// When a statement is dropped: when the cache is full, the least recently used one is
// finalized to make room; all are finalized when the handle is closed. A schema change
// drops nothing: SQLite prepares a kept statement again by itself at its next step (it is
// prepared with sqlite3_prepare_v3), against the tables as they are then, and counts that in
// SQLITE_STMTSTATUS_REPREPARE, by which the user of an entry tells that what it learned
// about the statement's columns is out of date. A statement that no longer prepares (a
// column it names is gone) fails at each run as the text would.
//
// Size: kDefaultSqliteStatementCacheSize statements per handle, set for the process by
// "[Local Settings] StatementCacheSize" (SetSqliteStatementCacheSize; 0 keeps none). Each
// connection object takes the size in force when it is made.
//
// Thread-safety: none; the cache belongs to its handle and is used by whichever thread may
// use that handle at the time. It must be cleared before the handle is closed.

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/dataset.h"

namespace zant {

//! The process-wide number of statements each SQLite handle keeps prepared; 0 keeps none
//! (every statement is prepared at every run). Applies to caches created afterwards.
void SetSqliteStatementCacheSize(std::size_t size);
std::size_t SqliteStatementCacheSize();
//! A sale save runs 31 distinct texts on the writer's handle: 20 that recur from sale to sale
//! and 11 that name one item. With 16 the recurring ones were pushed out before they came
//! back (sales-bench: as much CPU per sale as with none); from 32 they stay; 64 leaves room for
//! other work on the same handle and for the variants of a generated write (NULL or a decimal
//! in place of a bound value). See bench/README.md.
constexpr std::size_t kDefaultSqliteStatementCacheSize = 64;

struct TSqliteStatementFinalizer {
  void operator()(sqlite3_stmt* st) const noexcept { sqlite3_finalize(st); }
};
using TSqliteStatementPtr = std::unique_ptr<sqlite3_stmt, TSqliteStatementFinalizer>;

//! What a result column says about itself, read once per preparation of its statement.
struct TSqliteColumnInfo {
  FieldDef def;           //!< name and origin; kind and size when the column has a declared type
  bool declared = false;  //!< the kind comes from the declared type (else from the values)
  bool notNull = false;   //!< the origin column is declared NOT NULL
};

struct TSqliteCachedStatement {
  //! Null for a text whose literals cannot be lifted (see TDataBaseQuerySQLite).
  TSqliteStatementPtr statement;
  //! True for a text with its literals lifted ("?" for each), false for a text without any.
  bool lifted = false;
  std::vector<TSqliteColumnInfo> columns;
  //! SQLITE_STMTSTATUS_REPREPARE when `columns` were read; -1 before.
  int columnsRead = -1;
  //! The fields of the last result, which the next results share while they are the same:
  //! made from `columns` as read at `fieldsColumnsRead`, with NOT NULL columns required or
  //! not by `fieldsRequired`, and kinds from the values for the columns without declared type.
  TFieldListPtr fields;
  int fieldsColumnsRead = -1;
  bool fieldsRequired = false;
};

class TSqliteStatementCache {
 public:
  //! Holds at most SqliteStatementCacheSize() statements.
  TSqliteStatementCache();
  TSqliteStatementCache(const TSqliteStatementCache&) = delete;
  TSqliteStatementCache& operator=(const TSqliteStatementCache&) = delete;

  bool Enabled() const { return capacity_ > 0; }
  //! The entry of `sql`, now the most recently used; null when there is none.
  TSqliteCachedStatement* Find(const std::string& sql);
  //! Stores `entry` as the one of `sql` (replacing the one there), finalizing the least
  //! recently used when the cache is full. REQUIRES: Enabled().
  TSqliteCachedStatement& Put(const std::string& sql, TSqliteCachedStatement entry);
  //! Finalizes every statement.
  void Clear();
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Slot {
    std::string sql;
    TSqliteCachedStatement entry;
  };
  using Order = std::list<Slot>;  // most recently used first

  std::size_t capacity_;
  Order order_;
  std::unordered_map<std::string_view, Order::iterator> entries_;  // keys view Slot::sql
};

}  // namespace zant
