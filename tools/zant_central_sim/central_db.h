#pragma once
// The simulator's own database: one SQLite file holding the store baseline schema, the
// central-only tables and the simulator's bookkeeping tables (Sim*). One writer connection
// and one read-only connection (for the statements that callers send), serialised by one
// mutex: the simulator favours simplicity over parallel database work.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "data/database_connection.h"

namespace zant::sim {

class TCentralDatabase {
 public:
  //! Opens (creating) the file and installs whatever tables are missing. Throws the
  //! database's error.
  explicit TCentralDatabase(const std::string& fileName);
  ~TCentralDatabase();
  TCentralDatabase(const TCentralDatabase&) = delete;
  TCentralDatabase& operator=(const TCentralDatabase&) = delete;

  //! Runs `work` on the writer connection under the database mutex.
  template <class F>
  auto Write(F&& work) {
    const std::lock_guard lock(mutex_);
    return work(*writer_);
  }

  //! Runs a caller's statement on the read-only connection: only SELECT or WITH statements,
  //! and the connection itself refuses any change. Throws Exception for another statement,
  //! the database's error otherwise.
  //! `dataTypeMaps` (JSON field-type rules, may be empty) shapes the result's columns.
  DataSet ReadOnlyQuery(const std::string& sql, const std::string& dataTypeMaps = {});

  //! The table's name as the database spells it; empty when there is no such table.
  std::string CanonicalTableName(const std::string& name);

  //! Whether the database holds no row of the store tables yet (a fresh file).
  bool IsEmpty();

 private:
  void InstallSimTables();

  std::mutex mutex_;
  std::unique_ptr<TDataBaseConnection> writer_;
  std::unique_ptr<TDataBaseConnection> reader_;
  std::vector<std::string> tables_;  // protected by mutex_
};

//! Whether `sql` is a single statement that starts with SELECT or WITH.
bool IsReadOnlyStatementText(const std::string& sql);

}  // namespace zant::sim
