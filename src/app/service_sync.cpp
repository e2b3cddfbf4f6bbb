/*
 * Connects the synchronization scheduler to the service and reports its state. StartServiceSync
 * gives the scheduler a factory that builds one TSync per cycle over a single shared central link.
 * ReadSyncQueue counts the rows of the Sync table over the request's connection. SyncHealth and
 * SyncMetricsText render a TSyncStatus and that queue state as JSON and as Prometheus text.
 * Date-times are TDateTime values counted in days, and 0 stands for none.
 */
#include "app/service_sync.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "central/central_link.h"
#include "common/date_time.h"
#include "common/util.h"
#include "data/database_connection.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/sync.h"

namespace zant {

namespace {

boost::json::value DateTimeOrNull(TDateTime value) {
  // A zero date-time becomes JSON null, so a cycle that has not yet happened reads as null.
  if (value == 0) return nullptr;
  return boost::json::string(FormatIsoDateTimeMs(value));
}

template <class T>
boost::json::value OrNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  return boost::json::value(*value);
}

constexpr double kSecondsPerDay = 86400.0;

// A local date-time of the recent past (as the service keeps them) in seconds since the Unix
// epoch: measured back from now, so the zone's offset needs no table.
double UnixSeconds(TDateTime value) {
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Example: a value half a day before Now() gives the current Unix seconds minus 43200.
  return now - (Now() - value) * kSecondsPerDay;
}

void Family(std::string& out, const char* name, const char* type, const char* help, const std::string& value) {
  // Appends three lines: "# HELP name help", "# TYPE name type", then "name value".
  out +=
      std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name + ' ' + value + '\n';
}

std::string Number(double value) {
  return FormatGeneralNumber(value);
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

TSyncQueueState ReadSyncQueue() {
  TSyncQueueState queue;
  try {
    TDataBaseConnection& connection = GetRequestConnection();
    TReadScope read(connection);
    // The oldest time is read only when rows wait, so an empty queue leaves Oldest unset.
    queue.Rows = TUtil::VarToInt64(connection.ExecuteScalar("SELECT COUNT(*) FROM [Sync]"));
    if (*queue.Rows > 0)
      queue.Oldest = TUtil::VarToDate(connection.ExecuteScalar("SELECT MIN([LastUpdate]) FROM [Sync]"));
  } catch (const std::exception& e) {
    // Reset so that a count read before the failure is not reported beside the error.
    queue = TSyncQueueState{};
    queue.Error = e.what();
  } catch (...) {
    queue = TSyncQueueState{};
    queue.Error = "unknown error";
  }
  return queue;
}

boost::json::object SyncHealth(const TSyncStatus& status, const TSyncQueueState& queue) {
  boost::json::object sync;
  sync["inCycle"] = status.InCycle;
  sync["ended"] = status.Ended;
  sync["lastActivity"] = DateTimeOrNull(status.LastActivity);
  sync["lastCompletedCycle"] = DateTimeOrNull(status.LastCompletedCycle);
  sync["restartCount"] = status.RestartCount;
  sync["cycleErrors"] = status.CycleErrors;
  sync["lastError"] = status.LastError;
  sync["pendingChanges"] = OrNull(queue.Rows);
  // Null when the queue is empty or unread, and also when the oldest time is zero.
  sync["oldestPendingChange"] = queue.Oldest ? DateTimeOrNull(*queue.Oldest) : boost::json::value(nullptr);
  return sync;
}

std::string SyncMetricsText(const TSyncStatus& status, const TSyncQueueState& queue) {
  std::string out;
  Family(out, "zant_sync_in_cycle", "gauge", "1 while a synchronization cycle runs.", status.InCycle ? "1" : "0");
  Family(out, "zant_sync_ended", "gauge", "1 when no synchronization cycle starts again until the service restarts.",
         status.Ended ? "1" : "0");
  Family(out, "zant_sync_restart_count", "gauge", "Stuck cycles replaced since the last complete cycle.",
         std::to_string(status.RestartCount));
  Family(out, "zant_sync_cycle_errors_total", "counter", "Synchronization cycles ended by an error.",
         std::to_string(status.CycleErrors));
  // Left out before the first complete cycle, when there is no end time to convert.
  if (status.LastCompletedCycle != 0)
    Family(out, "zant_sync_last_completed_cycle_timestamp_seconds", "gauge",
           "Unix time at which the last complete cycle ended.", Number(UnixSeconds(status.LastCompletedCycle)));
  Family(out, "zant_sync_since_completed_cycle_seconds", "gauge",
         "Seconds since the last complete cycle ended (since the start before the first).",
         Number(static_cast<double>(status.SinceCompletedMs) / 1000.0));
  // Tests whether the count was read, not whether it is above zero. An empty queue still gives
  // samples of 0, and after a read error both queue families are left out.
  if (queue.Rows)
    Family(out, "zant_sync_queued_rows", "gauge", "Changed rows waiting for upload to the central server.",
           std::to_string(*queue.Rows));
  if (queue.Rows)
    Family(out, "zant_sync_oldest_queued_row_age_seconds", "gauge",
           "Age of the oldest changed row waiting for upload (0 when none waits).",
           Number(queue.Oldest ? std::max(0.0, (Now() - *queue.Oldest) * kSecondsPerDay) : 0.0));
  return out;
}

}  // namespace zant
