#pragma once
// PaperlessLog: one row per exchange with the e-POS gateway, queued for upload after every
// write. With per-thread connections (MySQL, SQL Server) each write runs on a connection of
// its own and commits at once, so the row survives a rollback of the caller's transaction.
// On the shared connection (SQLite) a second connection would have to wait for the
// caller's write transaction to end, so the rows are written on the shared connection:
// committed at once when no transaction runs, part of the caller's transaction otherwise.

#include <functional>
#include <string>

#include "common/params.h"
#include "common/variant.h"

namespace zant {

class TRequestInfo;
class TDataBaseConnection;

class TPaperlessLog {
 public:
  //! Inserts the row of a request: user, store, workstation, document UUID (or null),
  //! message code and the bytes sent. Throws the database's error.
  TPaperlessLog(const TRequestInfo& request, const Variant& documentUUID, int messageId, const std::string& sent);

  //! Stores the bytes received.
  void SetReceived(const std::string& received);
  //! Stores the response code and text (cut to their columns' 100 characters) and
  //! replaces the received bytes with the answer's payload.
  void SetResponse(const std::string& code, const std::string& text, const std::string& payload);

  const std::string& UUID() const { return FUUID; }

 private:
  void Update(TParams changes);
  //! Runs `write` and queues the row, on the log's connection (see above).
  void Write(const std::function<void(TDataBaseConnection&)>& write);

  const TRequestInfo& FRequest;
  std::string FUUID;
};

}  // namespace zant
