#pragma once
// TPreparedStatement: one statement with ":Name" markers, run many times with values bound
// to its markers (never written into the text). Drivers that can keep a statement prepared
// (SQLite, MySQL) prepare it once, at the first run; the others prepare it at every run.
//
// Used by one thread at a time, under whatever lock the caller holds for the connection.

#include <cstdint>
#include <memory>
#include <string>

#include "common/params.h"
#include "data/database_connection.h"

namespace zant {

class TPreparedStatement {
 public:
  //! `sql` in bracket form or the dialect's quotes (prepared as Execute prepares a text).
  //! Does not run anything. `connection` must outlive the object.
  TPreparedStatement(TDataBaseConnection& connection, const std::string& sql);

  //! The parameters the text names, in order of first appearance; set each one's kind and
  //! value before Execute.
  TParams& Params();

  //! Runs the statement with the current values; returns the rows affected (-1 when the
  //! driver does not tell). A failure logs the statement at llDebug, the message and the
  //! values at llError, and raises the driver's error.
  std::int64_t Execute();

 private:
  std::unique_ptr<TDataBaseQuery> query_;
};

}  // namespace zant
