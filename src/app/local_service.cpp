/*
 * Runs the local store service. The constructor wires the method table into the dispatcher and the
 * dispatcher into the HTTP server, then ServiceCreate applies the settings, hooks the server's
 * callbacks, starts synchronization and, in per-thread mode, opens the main thread's connection.
 * Start, pause, continue and stop toggle the server and the global terminated flag. The destructor
 * stops the server, flushes the error log, stops synchronization and frees the connection, logging
 * without throwing. The health and metrics reports combine sync status, queue state and database
 * reachability into one verdict.
 */
#include "app/local_service.h"

#include <boost/json.hpp>
#include <cstdlib>
#include <string>

#include "app/service_health.h"
#include "app/service_sync.h"
#include "common/logging.h"
#include "common/util.h"
#include "service/config_check.h"
#include "data/database_reachability.h"
#include "server/open_file_limit.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "sync/local_addresses.h"

namespace zant {

namespace {

void LogStep(const std::string& text) {
  LogText(text, TLogLevel::llNormal);
}

//! Logging inside a destructor or the error handler must not throw.
void LogQuietly(const std::string& text, TLogLevel level) noexcept {
  // Every exception from logging is swallowed, so this can be called from the destructor and the
  // error handler.
  try {
    LogText(text, level);
  } catch (...) {
  }
}

//! Descriptors the service needs besides its connections (logs, databases, central calls).
constexpr std::size_t kReservedDescriptors = 64;

HttpServerOptions TransportOptions(const TConfigIni& config) {
  HttpServerOptions options;
  options.Address = ServiceListenAddress(config);
  options.Port = static_cast<std::uint16_t>(config.ConfigServicePort());
  // A negative buffer size becomes 0, and a configured connection limit of 0 or less becomes 1.
  options.BufferKBSize = static_cast<std::size_t>(std::max(0, config.ConfigServiceBufferKBSize()));
  options.MaxConnections = static_cast<std::size_t>(std::max(1, config.ConfigServiceMaxConnections()));
  return options;
}

//! Every connection holds a descriptor: the usual soft limit of 1024 would run out long
//! before the connection limit does.
void RaiseDescriptorLimit(std::size_t max_connections) {
  const OpenFileLimit limit = RaiseOpenFileLimit();
  LogStep("ServiceCreate: up to " + std::to_string(limit.Soft) + " open files");
  // For example, a soft limit of 1024 and 1000 connections needs 1064 descriptors, so the warning
  // is logged; creation still continues.
  if (limit.Soft < max_connections + kReservedDescriptors)
    LogText("ServiceCreate: the open file limit " + std::to_string(limit.Soft) + " is low for " +
                std::to_string(max_connections) + " connections; raise LimitNOFILE",
            TLogLevel::llWarning);
}

// drUnknow, and any value outside the listed cases, falls through to "Unknown".
const char* DriverName(TDriverOption driver) {
  switch (driver) {
    case TDriverOption::drInterbase:
      return "Interbase";
    case TDriverOption::drMySQL:
      return "MySQL";
    case TDriverOption::drMSSQL:
      return "MSSQL";
    case TDriverOption::drSQLite:
      return "SQLite";
    case TDriverOption::drUnknow:
      break;
  }
  return "Unknown";
}

}  // namespace

std::string ServiceListenAddress(const TConfigIni& config) {
  std::string configured = config.ConfigServiceListenAddress();
  if (!configured.empty()) return configured;
  const char* address = std::getenv("ZANT_LISTEN_ADDRESS");
  // An environment variable that is set but empty is treated as unset.
  return address && *address ? address : "0.0.0.0";
}

// ---- life cycle -------------------------------------------------------------------------------

TKelmZantERPLocalService::TKelmZantERPLocalService(TProcessContext& process)
    : process_(process),
      methods_(RemoteCentralLink(process.Config())),
      dispatcher_(methods_.Registry()),
      server_(dispatcher_) {
  // ServiceCreate runs in the constructor body; if it throws, the destructor does not run, which
  // is why ServiceCreate undoes the synchronization start itself.
  ServiceCreate();
}

TKelmZantERPLocalService::~TKelmZantERPLocalService() {
  ServiceDestroy();
}

void TKelmZantERPLocalService::ServiceCreate() {
  const TConfigIni& config = process_.Config();
  LogStep("ServiceCreate: " + std::to_string(methods_.Registry().Size()) + " server methods");
  SetSQLDebug(config.SQLDebug());
  name_ = config.ConfigServiceName();
  display_name_ = config.ConfigServiceDisplayName();
  server_.SetOptions(TransportOptions(config));
  RaiseDescriptorLimit(server_.Options().MaxConnections);
  // The callbacks capture `this`. server_ is declared last, so it is the first member destroyed,
  // after ServiceDestroy has already stopped it.
  server_.OnConnect = [this] { DSTCPServerTransport1Connect(); };
  server_.OnDisconnect = [this] { DSTCPServerTransport1Disconnect(); };
  server_.HealthProvider = [this] { return HealthJson(); };
  server_.MetricsProvider = [this] { return MetricsText(); };
  dispatcher_.OnError = [this](const std::exception& e) { DSServer1Error(e); };

  // The flags are reset before synchronization starts, so a service created again in the same
  // process does not see the previous run's termination.
  Globals().SetServiceTerminated(false);
  Globals().SetThreadSyncRestartCount(0);
  try {
    // A failure to read the local addresses is only logged; creation continues without the address
    // text.
    SetServiceAddressText(LocalAddressText());
  } catch (const std::exception& e) {
    LogText(std::string("TKelmZantERPLocalService.ServiceCreate: ") + e.what(), TLogLevel::llError);
  }
  StartServiceSync();
  try {
    // In per-thread mode the main thread needs its own connection; every served connection opens
    // its own on connect.
    if (UsesThreadConnections()) CreateThreadConnection();
  } catch (...) {
    StopServiceSync();  // the destructor will not run
    throw;
  }
  LogStep("ServiceCreate: service \"" + name_ + "\" (" + display_name_ + ") created");
}

void TKelmZantERPLocalService::ServiceStart() {
  server_.Start();
  // This must run after Start, because only then does server_.Port() hold the bound port.
  KeepChosenPort();
  LogStep("ServiceStart: Listening on port " + std::to_string(server_.Port()));
}

// Workstations keep the port they found: a restart after a pause binds the same one.
void TKelmZantERPLocalService::KeepChosenPort() {
  HttpServerOptions options = server_.Options();
  // With a configured port of 8080 this returns at once; with 0 and a bound port of 50123, the
  // options are rewritten to 50123, so DoContinue binds the same port.
  if (options.Port != 0) return;
  options.Port = server_.Port();
  server_.SetOptions(options);
}

void TKelmZantERPLocalService::DoPause() {
  // The flag is set before the server stops, and DoContinue does not clear it, so synchronization
  // stays ended after a pause.
  Globals().SetServiceTerminated(true);
  server_.Stop();
  LogStep("DoPause: server stopped, synchronization ended");
}

void TKelmZantERPLocalService::DoContinue() {
  server_.Start();
  LogStep("DoContinue: Listening on port " + std::to_string(server_.Port()));
}

void TKelmZantERPLocalService::DoStop() {
  // DoStop only sets the flag; the server keeps running until destruction.
  Globals().SetServiceTerminated(true);
  LogStep("DoStop: service terminated");
}

void TKelmZantERPLocalService::ServiceDestroy() {
  Globals().SetServiceTerminated(true);
  LogQuietly("ServiceDestroy: service terminated", TLogLevel::llNormal);
  // The server stops before the flush, so no call can add a repeat count after the pending counts
  // are written.
  server_.Stop();
  errors_.Flush();
  LogQuietly("ServiceDestroy: server stopped", TLogLevel::llNormal);
  try {
    // StopServiceSync returns false while a cycle is still running; the service does not wait for
    // it.
    const bool ended = StopServiceSync();
    LogQuietly(ended ? "ServiceDestroy: synchronization stopped"
                     : "ServiceDestroy: synchronization stopped, a cycle is still finishing",
               TLogLevel::llNormal);
    if (UsesThreadConnections()) FreeThreadConnection();
    LogQuietly("ServiceDestroy: thread connection freed", TLogLevel::llNormal);
  } catch (const std::exception& e) {
    LogQuietly(std::string("TKelmZantERPLocalService.ServiceDestroy: ") + e.what(), TLogLevel::llError);
  }
}

// ---- server events --------------------------------------------------------------------------

void TKelmZantERPLocalService::DSTCPServerTransport1Connect() {
  // In per-thread mode each transport connection opens a database connection on connect and frees
  // it on disconnect.
  if (UsesThreadConnections()) CreateThreadConnection();
}

void TKelmZantERPLocalService::DSTCPServerTransport1Disconnect() {
  if (UsesThreadConnections()) FreeThreadConnection();
}

void TKelmZantERPLocalService::DSServer1Error(const std::exception& e) {
  // The peer address is the one of the connection thread that raised the error, so repeats are
  // counted per client.
  errors_.Log(e, CurrentPeerAddress());
}

// ---- reports --------------------------------------------------------------------------------

THealthInputs TKelmZantERPLocalService::HealthInputs(const TSyncStatus& sync, const TSyncQueueState& queue) const {
  THealthInputs in;
  in.MissingSettings = MissingSettings(process_.Config(), process_.Connections());
  // Read after the queue: its statement is what marks the database reached or not. A database
  // that answers but has no change queue (no store schema yet) cannot serve either.
  const TDatabaseReachability database = DatabaseReachability();
  // A database that answers but whose queue read failed counts as unreachable, and then the error
  // reported is the queue's error.
  in.DatabaseReachable = database.Reachable && queue.Error.empty();
  in.DatabaseError = !database.Reachable ? database.LastError : queue.Error;
  in.SyncEnded = sync.Ended;
  in.InCycle = sync.InCycle;
  in.HeartbeatAgeMs = sync.HeartbeatAgeMs;
  in.StuckMs = sync.StuckMs;
  in.LastError = sync.LastError;
  in.SinceCompletedMs = sync.SinceCompletedMs;
  in.IntervalMs = process_.Config().LocalSettingsIntervalSync();
  return in;
}

std::string TKelmZantERPLocalService::HealthJson() const {
  boost::json::object health;
  // A read that throws part-way leaves any fields already set in place, then overwrites status and
  // reasons with the failing verdict.
  try {
    const TSyncStatus sync = SyncStatus();
    const TSyncQueueState queue = ReadSyncQueue();
    const THealthVerdict verdict = AssessHealth(HealthInputs(sync, queue));
    health["status"] = HealthStateName(verdict.State);
    boost::json::array reasons;
    for (const std::string& reason : verdict.Reasons) reasons.emplace_back(reason);
    health["reasons"] = std::move(reasons);
    health["version"] = TUtil::GetVersion();
    health["storeID"] = process_.Config().LocalSettingsStoreID();
    health["driver"] = DriverName(Globals().DriverCnn());
    health["port"] = server_.Port();
    health["sync"] = SyncHealth(sync, queue);
    // Reachability is read again here, after the queue read, for the "database" part.
    const TDatabaseReachability database = DatabaseReachability();
    boost::json::object db{{"reachable", database.Reachable}};
    if (!database.Reachable) db["error"] = database.LastError;
    health["database"] = std::move(db);
  } catch (const std::exception& e) {
    health["status"] = HealthStateName(THealthState::Failing);
    health["reasons"] = boost::json::array{boost::json::string(std::string("the state cannot be read: ") + e.what())};
  }
  return boost::json::serialize(health);
}

std::string TKelmZantERPLocalService::MetricsText() const {
  // Unlike HealthJson, nothing here catches, so a failing read throws to the caller.
  const TSyncStatus sync = SyncStatus();
  const TSyncQueueState queue = ReadSyncQueue();
  const THealthVerdict verdict = AssessHealth(HealthInputs(sync, queue));
  return SyncMetricsText(sync, queue) +
         "# HELP zant_health_status The /health verdict: 0 ok, 1 degraded, 2 failing.\n"
         "# TYPE zant_health_status gauge\n"
         "zant_health_status " +
         std::to_string(static_cast<int>(verdict.State)) + "\n";
}

}  // namespace zant
