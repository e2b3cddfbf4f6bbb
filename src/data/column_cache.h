#pragma once
// The process-wide column cache: per connection name, per table, the columns as the
// database lists them. A table's entry is loaded once (over a separate link to the
// database, so a running transaction of the caller is not disturbed) and kept for the
// life of the process; a missing table caches an empty column list.
//
// Locking: the schema list is locked during lookup, a schema's table list during
// GetSafeTable, a table's column list while statements are generated from it. The table
// list's monitor is released before a column list's monitor is taken (except when
// GetSafeTable fills the entry of a table that had no columns).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dataset.h"

namespace zant {

class TDataBaseConnection;

struct TDBColumn {
  std::string Name;
  std::string Default;
  std::string Extra;  //!< "auto_increment" for identity columns
  bool IsPrimaryKey = false;
};

class TDBColumns {
 public:
  std::vector<TDBColumn> Items;
  const TDBColumn* Find(std::string_view name) const;  //!< letter case ignored
  void Lock() { mutex_.lock(); }
  void UnLock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

struct TDBTable {
  std::string Name;
  TDBColumns Columns;
};

class TDBTables {
 public:
  TDBTable* Find(std::string_view name);  //!< letter case ignored; REQUIRES: Lock held
  //! The cached table, loading its columns through a separate connection made from `cnn`
  //! when missing. A table without columns (one that does not exist) is listed again at
  //! every call until it has columns; filling it takes its column lock while this lock is
  //! held (the only place the two nest, always in this order). Throws the database's error
  //! when the column listing fails. REQUIRES: Lock held.
  TDBTable& GetSafeTable(const std::string& name, const TDataBaseConnection& cnn);
  void Lock() { mutex_.lock(); }
  void UnLock() { mutex_.unlock(); }

 private:
  std::vector<std::unique_ptr<TDBTable>> items_;
  std::mutex mutex_;
};

//! Holds the Lock of a TDBTables or TDBColumns for a scope.
template <class Monitor>
class TCacheLock {
 public:
  explicit TCacheLock(Monitor& monitor) : monitor_(monitor) { monitor_.Lock(); }
  ~TCacheLock() { monitor_.UnLock(); }
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  Monitor& monitor_;
};

//! Per table, the field definitions of its "SELECT *" result, for building empty records
//! (TDataBaseConnection::EmptyTable). Kept for the life of the process, as the columns are.
class TDBTableFields {
 public:
  //! The fields stored for `name` (letter case ignored); nullopt when none are.
  std::optional<std::vector<FieldDef>> Find(std::string_view name) const;
  void Store(const std::string& name, std::vector<FieldDef> fields);

 private:
  std::vector<std::pair<std::string, std::vector<FieldDef>>> items_;
  mutable std::mutex mutex_;
};

struct TDBSchema {
  std::string Name;
  TDBTables Tables;
  TDBTableFields TableFields;
};

class TDBSchemas {
 public:
  //! The schema of a connection name (letter case ignored), created when missing.
  TDBSchema& Get(std::string_view name);
  //! The process-wide cache.
  static TDBSchemas& Instance();

 private:
  std::vector<std::unique_ptr<TDBSchema>> items_;
  std::mutex mutex_;
};

}  // namespace zant
