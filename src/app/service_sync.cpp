#include "app/service_sync.h"

#include <memory>

#include "central/central_link.h"
#include "common/date_time.h"
#include "common/util.h"
#include "data/database_connection.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/scheduler.h"
#include "sync/sync.h"

namespace zant {

namespace {

boost::json::value DateTimeOrNull(TDateTime value) {
  if (value == 0) return nullptr;
  return boost::json::string(FormatIsoDateTimeMs(value));
}

boost::json::value PendingSyncCount() {
  try {
    TDataBaseConnection& connection = GetRequestConnection();
    TReadScope read(connection);
    return TUtil::VarToInt(connection.ExecuteScalar("SELECT COUNT(*) FROM [Sync]"));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void StartServiceSync() {
  TSyncSchedulerOptions options;
  // One link for the service's life: every cycle reaches the central server through it.
  options.CreateCycle = [central = ProcessCentralLink()] {
    return std::make_unique<TSync>(ProcessSyncEnvironment(central));
  };
  StartSyncScheduler(std::move(options));
}

bool StopServiceSync() {
  return StopSyncScheduler();
}

boost::json::object SyncHealth() {
  boost::json::object sync;
  try {
    const TSyncStatus status = SyncStatus();
    sync["inCycle"] = status.InCycle;
    sync["lastActivity"] = DateTimeOrNull(status.LastActivity);
    sync["lastCompletedCycle"] = DateTimeOrNull(status.LastCompletedCycle);
    sync["restartCount"] = status.RestartCount;
    sync["lastError"] = status.LastError;
  } catch (...) {
    sync["state"] = nullptr;
  }
  sync["pendingChanges"] = PendingSyncCount();
  return sync;
}

std::string SyncMetricsText() {
  const TSyncStatus status = SyncStatus();
  return "# TYPE zant_sync_in_cycle gauge\nzant_sync_in_cycle " + std::to_string(status.InCycle ? 1 : 0) +
         "\n# TYPE zant_sync_restart_count gauge\nzant_sync_restart_count " + std::to_string(status.RestartCount) +
         "\n";
}

}  // namespace zant
