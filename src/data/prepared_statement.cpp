/*
 * Wraps one driver query. The constructor rewrites the text once through PrepareStatement with the
 * connection's dialect settings and quoting, and each Execute reruns it with whatever values are
 * currently in Params, logging and rethrowing on failure.
 */
#include "data/prepared_statement.h"

#include "common/logging.h"
#include "data/statement_prepare.h"

namespace zant {

TPreparedStatement::TPreparedStatement(TDataBaseConnection& connection, const std::string& sql)
    : query_(connection.CreateDBQuery()) {
  const std::string prepared =
      PrepareStatement(sql, connection.ParseQueryBeforeRun, connection.Driver() == TDriverOption::drMySQL,
                       connection.Prefix(), connection.Sufix());
  if (connection.SQLDebug || SQLDebugEnabled()) LogText(prepared, TLogLevel::llDebug);
  query_->SetSQL(prepared);
  query_->ParamCheck = true;
  query_->AutoPrepare = true;
}

TParams& TPreparedStatement::Params() {
  return query_->Params();
}

std::int64_t TPreparedStatement::Execute() {
  try {
    query_->ExecSQL();
  } catch (const std::exception& e) {
    LogText(query_->SQL(), TLogLevel::llDebug);
    LogText(e.what(), TLogLevel::llError);
    LogParams(query_->Params(), TLogLevel::llError);
    // Rethrown unchanged, so the caller sees the driver's own error.
    throw;
  }
  return query_->RowsAffected();
}

}  // namespace zant
