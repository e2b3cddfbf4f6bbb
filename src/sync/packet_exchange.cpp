/*
 * Builds the exchange's options from the service settings, checks the central link, runs a cycle
 * as download then upload, and holds the helpers the download and upload code share. These helpers
 * are the packet applier made from the options, central calls wrapped in heartbeats, the stop
 * check and the [Sync] row count. Heartbeat and Terminated may be empty, and each use checks for
 * that first.
 */
#include "sync/packet_exchange.h"

#include <mutex>

#include "common/exception.h"
#include "service/config_ini.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/packet_exchange_status.h"
#include "sync/sync_activity.h"

namespace zant {

TPacketExchangeOptions ServicePacketExchangeOptions(const TConfigIni& config, TCentralLinkPtr central) {
  TPacketExchangeOptions options;
  options.RID = GetServiceRID();
  options.StoreID = config.LocalSettingsStoreID();
  // A setting of 0 falls back to 100; for example, 0 gives 100 and 250 stays 250.
  options.RecordsToBatchInsert = config.RecordsToBatchInsert() == 0 ? 100 : config.RecordsToBatchInsert();
  options.SQLDebug = config.SQLDebug();
  options.Central = std::move(central);
  options.Heartbeat = &MarkSyncActivity;
  options.Terminated = [] { return Globals().ServiceTerminated(); };
  return options;
}

TPacketExchange::TPacketExchange(TDataBaseConnection& connection, TPacketExchangeOptions options)
    : connection_(connection), options_(std::move(options)) {
  // Rejecting a missing link here is what lets WithCentral use Central without checking it.
  if (!options_.Central) throw Exception("The packet exchange needs the central server link");
}

void TPacketExchange::Synchronize() {
  GetPackets();
  SendPackets();
}

TPacketApplyResult TPacketExchange::ProccessPacket(DataSet& packet) {
  return Applier().Apply(packet);
}

TPacketApplier TPacketExchange::Applier() const {
  // A new applier is made on each call with copies of the threshold, debug flag and both
  // callbacks. It keeps a reference to connection_.
  return TPacketApplier(connection_,
                        {options_.RecordsToBatchInsert, options_.SQLDebug, options_.Heartbeat, options_.Terminated});
}

void TPacketExchange::WithCentral(const std::function<void(TZantServerMethodsClient&)>& call) {
  Beat();
  options_.Central->Run(call);
  Beat();
}

void TPacketExchange::Beat() const {
  if (options_.Heartbeat) options_.Heartbeat();
}

bool TPacketExchange::Terminated() const {
  // An empty stop callback counts as not stopping.
  return options_.Terminated && options_.Terminated();
}

std::int64_t PendingSyncCount(TDataBaseConnection& connection) {
  TReadScope read(connection);
  const Variant count = connection.ExecuteScalar("SELECT COUNT(*) FROM Sync");
  // An empty scalar result counts as 0 pending rows.
  return count.IsEmpty() ? 0 : count.AsInt64();
}

}  // namespace zant
