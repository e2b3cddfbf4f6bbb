#pragma once
// The service container's side of the synchronization cycle: starting and stopping the
// scheduler, and its state for GET /health and GET /metrics.

#include <boost/json/object.hpp>
#include <string>

namespace zant {

//! Starts the scheduler's timer over the running process: every cycle a TSync whose central
//! calls go through one link to the configured central server. Throws what
//! StartSyncScheduler throws.
void StartServiceSync();
//! Stops the scheduler; returns whether every launcher and worker ended in time.
bool StopServiceSync();

//! in cycle, last activity, last completed cycle (null before the first), restart count,
//! last error and the rows waiting in the change queue ("SELECT COUNT(*) FROM [Sync]"
//! under the read pattern; null when they cannot be counted). Never throws.
boost::json::object SyncHealth();
//! Prometheus lines of the same state.
std::string SyncMetricsText();

}  // namespace zant
