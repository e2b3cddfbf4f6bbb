/*
 * Builds and tears down the service's process-wide objects and lets only one TProcessContext be
 * registered at a time through the atomic g_current. The constructor claims g_current, then sets
 * up SQLite, the program folder and the logger before CreateProcessObjects, which logs any
 * std::exception and rethrows it; a failure anywhere releases g_current again. The destructor
 * clears g_current first, then frees the objects and logs a failure instead of throwing. Current()
 * returns the registered instance.
 */
#include "service/process_context.h"

#include <atomic>
#include <exception>
#include <string>

#include "common/deployment_key.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/database_connection.h"
#include "data/drivers/sqlite_process.h"
#include "data/drivers/sqlite_statement_cache.h"
#include "data/statement_time_limit.h"
#include "service/globals.h"
#include "service/ini_file.h"
#include "service/logger.h"
#include "service/program_folder.h"
#include "service/request_context.h"

namespace zant {

namespace {

std::atomic<TProcessContext*> g_current{nullptr};

TDriverOption DefaultDriver(const TConnections& connections) {
  // The connection found under the empty name gives the driver; without it the result is drUnknow.
  const TConnection* connection = connections.Item("");
  return connection ? connection->GetDriverOption() : TDriverOption::drUnknow;
}

// [Local Settings] QueryTimeLimit: milliseconds an ad-hoc query may run (0: no limit); a
// missing or unreadable value keeps the default.
void ApplyQueryTimeLimit(const std::filesystem::path& folder) {
  // The settings file is loaded afresh for each setting; a missing file gives an empty object, so
  // ReadString returns "" and the default stays.
  const std::string text = TIniFile::Load(folder / kConfigFileName).ReadString("Local Settings", "QueryTimeLimit");
  std::int64_t ms = 0;
  if (!text.empty() && TryStrToInt64(text, ms)) SetAdHocQueryTimeLimit(std::chrono::milliseconds(ms));
  // The limit is logged whether it was changed or kept.
  LogText("Ad-hoc query time limit: " + std::to_string(AdHocQueryTimeLimit().count()) + " ms", TLogLevel::llNormal);
}

// [Local Settings] StatementCacheSize: statements each SQLite connection keeps prepared (0: none);
// a missing, negative or unreadable value keeps the default.
void ApplyStatementCacheSize(const std::filesystem::path& folder) {
  const std::string text = TIniFile::Load(folder / kConfigFileName).ReadString("Local Settings", "StatementCacheSize");
  std::int64_t size = 0;
  // The check is needed because a negative value cast to size_t would become a huge count: -1
  // would become SIZE_MAX.
  if (!text.empty() && TryStrToInt64(text, size) && size >= 0)
    SetSqliteStatementCacheSize(static_cast<std::size_t>(size));
}

}  // namespace

bool InstallDeploymentKey(const std::filesystem::path& folder) {
  DeploymentKeyFile file = LoadOrCreateDeploymentKey(folder);
  if (file.generated)
    LogText("The deployment key file " + file.path.string() +
                " was missing: a new key was generated. Values enciphered with another key cannot be read.",
            TLogLevel::llWarning);
  TCryptoServices::InstallDeployment(TCryptoServices(file.key));
  return file.generated;
}

TProcessContext::TProcessContext(int argc, const char* const* argv) {
  TProcessContext* none = nullptr;
  // The exchange succeeds only when no context is registered, so a second one throws before
  // changing any state, and the first stays registered.
  if (!g_current.compare_exchange_strong(none, this)) throw Exception("The process context exists already");
  try {
    ApplySqliteProcessSettings();  // before anything could call SQLite
    SetSQLDebug(false);
    folder_ = InitProgramFolder(argc, argv);
    // The logger is made only after the folder is set, because Logger() reads ProgramFolder() on
    // its first call.
    Logger();
    CreateProcessObjects(argc > 1 && TConnections::IsInstallSwitch(argv[1]));
  } catch (...) {
    // Releasing the slot lets a later attempt build a new context.
    g_current.store(nullptr);
    throw;
  }
}

// Failures are logged here: the logger exists from now on.
void TProcessContext::CreateProcessObjects(bool installing) try {
  Globals();
  // The key must be installed before TConfigIni and TConnections are made, as both take Crypto(),
  // the installed deployment cipher.
  InstallDeploymentKey(folder_);
  config_ = std::make_unique<TConfigIni>(folder_, Crypto());
  ApplyQueryTimeLimit(folder_);
  ApplyStatementCacheSize(folder_);
  connections_ = std::make_unique<TConnections>(folder_, kConfigFileName, Crypto(), installing);
  Globals().SetDriverCnn(DefaultDriver(*connections_));
  InstallRequestEnvironment(*connections_,
                            CreateServiceRID(config_->LocalSettingsStoreID(), config_->LocalSettingsRegister()));
  SetServedStore(config_->LocalSettingsStoreID());
} catch (const std::exception& e) {
  LogText(e.what(), TLogLevel::llError);
  throw;
}

TProcessContext::~TProcessContext() {
  // Cleared first, so Current() throws during and after teardown instead of returning a half-freed
  // context.
  g_current.store(nullptr);
  try {
    FreeProcessObjects();
  } catch (const std::exception& e) {
    LogText("Error al finzalizar la aplicación.", TLogLevel::llError);
    LogText(e.what(), TLogLevel::llError);
  }
}

void TProcessContext::FreeProcessObjects() {
  config_.reset();
  // The request environment is cleared before the connection list it was installed over is freed.
  ClearRequestEnvironment();
  connections_.reset();
  FreeSharedConnection();
}

TProcessContext& TProcessContext::Current() {
  TProcessContext* current = g_current.load();
  if (!current) throw Exception("The process context has not been created");
  return *current;
}

}  // namespace zant
