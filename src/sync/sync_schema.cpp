// CheckLocalSchema: the one-off schema script, then the columns and indexes of every
// synchronized table from the central definitions.
#include <exception>
#include <filesystem>
#include <string>

#include "common/dataset.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/util.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/sync.h"
#include "sync/sync_activity.h"

namespace zant {

namespace {

//! Puts the connection's RequiredFields back when the scope ends.
class TRequiredFieldsRestore {
 public:
  explicit TRequiredFieldsRestore(TDataBaseConnection& cnn) : cnn_(cnn), saved_(cnn.RequiredFields) {}
  ~TRequiredFieldsRestore() { cnn_.RequiredFields = saved_; }
  TRequiredFieldsRestore(const TRequiredFieldsRestore&) = delete;
  TRequiredFieldsRestore& operator=(const TRequiredFieldsRestore&) = delete;

 private:
  TDataBaseConnection& cnn_;
  const bool saved_;
};

}  // namespace

void TSync::CheckLocalSchema() {
  if (Globals().SchemaChecked()) return;
  try {
    InternalCheckLocalSchema();
  } catch (const std::exception&) {
    LogText("Error in CheckLocalSchema", TLogLevel::llError);
    throw;
  }
}

void TSync::InternalCheckLocalSchema() {
  RunSchemaScript();
  Central().Run([this](TZantServerMethodsClient& server) {
    for (const std::string& table : SynchronizedTables()) UpdateTableSchema(server, table);
  });
  Globals().SetSchemaChecked(true);
}

// The script may hold many statements; they run in order through the script runner. A
// script that fails is set aside as "<name>.failed" so that it cannot stop every later
// cycle; an administrator finds it there and in the ERROR log.
void TSync::RunSchemaScript() {
  const std::filesystem::path script = env_.ProgramFolder / kSchemaScriptFileName;
  if (!std::filesystem::exists(script)) return;
  const Bytes bytes = TUtil::GetBytesFromFile(script.string());
  const std::string text(bytes.begin(), bytes.end());
  LogText("Executing: \u051E" + text);
  try {
    TDataBaseConnection& cnn = GetRequestConnection();
    TWriteLock lock(cnn);
    cnn.ExecuteScript(text);
  } catch (const std::exception& e) {
    SetScriptAside(script, e.what());
    return;
  }
  std::filesystem::remove(script);
}

void TSync::SetScriptAside(const std::filesystem::path& script, const std::string& error) {
  const std::filesystem::path failed = script.string() + ".failed";
  std::error_code ec;
  std::filesystem::rename(script, failed, ec);
  LogText("The schema script " + script.string() + " failed: " + error, TLogLevel::llError);
  if (ec) throw EInOutError("Cannot set the failed schema script aside as " + failed.string() + ": " + ec.message());
  LogText("The schema script was set aside as " + failed.string(), TLogLevel::llError);
}

void TSync::UpdateTableSchema(TZantServerMethodsClient& server, const std::string& tableName) {
  const DataSet columns = FromPacket(server.GL_GetSchema(tableName));
  DataSet indexes = FromPacket(server.GL_GetIndexSchema(tableName));
  // A definition without columns would rebuild the table empty of columns (and data).
  if (columns.Fields().empty()) {
    LogText("No column definitions for table " + tableName + " on the central server", TLogLevel::llWarning);
    MarkSyncActivity();
    return;
  }
  TDataBaseConnection& cnn = GetRequestConnection();
  {
    TWriteLock lock(cnn);
    TRequiredFieldsRestore restore(cnn);
    cnn.UpdateTable(tableName, columns.Fields(), cnn.Driver() != TDriverOption::drSQLite);
    indexes.First();
    cnn.UpdateIndexes(tableName, indexes);
  }
  MarkSyncActivity();
}

}  // namespace zant
