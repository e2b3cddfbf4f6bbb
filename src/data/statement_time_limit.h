#pragma once
// The time limit of ad-hoc queries: statement texts a workstation writes itself (the generic
// query methods, filter conditions). Inside a TAdHocQueryScope the drivers stop a statement
// of the calling thread when the process-wide limit has run out or when the call's client
// went away (common/call_cancellation.h): SQLite through its progress handler, MariaDB with
// max_statement_time, SQL Server with the statement's query time-out. A stopped statement
// throws EDatabaseError (StatementStopMessage() on SQLite, the server's message otherwise).

#include <chrono>
#include <optional>
#include <string>

namespace zant {

//! The process-wide limit (default 30 s); zero or less: no limit.
void SetAdHocQueryTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds AdHocQueryTimeLimit();

//! Statements of the calling thread run under the limit (counted from now) until the scope
//! ends. Scopes nest; the earliest deadline applies. An inactive scope changes nothing.
class TAdHocQueryScope {
 public:
  explicit TAdHocQueryScope(bool active = true);
  ~TAdHocQueryScope();
  TAdHocQueryScope(const TAdHocQueryScope&) = delete;
  TAdHocQueryScope& operator=(const TAdHocQueryScope&) = delete;

 private:
  int previousDepth_;
  std::optional<std::chrono::steady_clock::time_point> previousDeadline_;
};

//! True inside a TAdHocQueryScope of the calling thread.
bool InAdHocQuery();
//! Inside a scope: the time left before the deadline (zero when passed), nullopt without a
//! limit. Outside a scope: nullopt.
std::optional<std::chrono::milliseconds> StatementTimeRemaining();
//! Inside a scope: true when the deadline passed or the call was cancelled.
bool StatementShouldStop();
//! Why the current statement was stopped, for the error it raises.
std::string StatementStopMessage();

}  // namespace zant
