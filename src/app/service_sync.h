#pragma once
// The service container's side of the synchronization cycle: starting and stopping the
// scheduler, and its state for GET /health and GET /metrics.

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "common/variant.h"
#include "sync/scheduler.h"

namespace zant {

//! Starts the scheduler's timer over the running process: every cycle a TSync whose central
//! calls go through one link to the configured central server. Throws what
//! StartSyncScheduler throws.
void StartServiceSync();
//! Stops the scheduler; returns whether every launcher and worker ended in time.
bool StopServiceSync();

//! The change queue as the database shows it: the rows waiting for upload and the time of
//! the oldest, read under the read pattern; Error set (and nothing else) when the
//! database cannot be read.
struct TSyncQueueState {
  std::optional<std::int64_t> Rows;
  std::optional<TDateTime> Oldest;  //!< none when the queue is empty
  std::string Error;
};
//! Never throws.
TSyncQueueState ReadSyncQueue();

//! in cycle, ended, last activity, last completed cycle (null before the first), restart
//! count, cycle errors, last error and the change queue (null counts when it cannot be
//! read). Never throws.
boost::json::object SyncHealth(const TSyncStatus& status, const TSyncQueueState& queue);
//! Prometheus families (# HELP, # TYPE, sample) of the same state.
std::string SyncMetricsText(const TSyncStatus& status, const TSyncQueueState& queue);

}  // namespace zant
