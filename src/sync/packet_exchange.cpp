#include "sync/packet_exchange.h"

#include <mutex>

#include "central/remote_connection.h"
#include "common/date_time.h"
#include "service/config_ini.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/packet_exchange_status.h"

namespace zant {

TPacketExchangeOptions ServicePacketExchangeOptions(const TConfigIni& config) {
  TPacketExchangeOptions options;
  options.RID = GetServiceRID();
  options.StoreID = config.LocalSettingsStoreID();
  options.RecordsToBatchInsert = config.RecordsToBatchInsert() == 0 ? 100 : config.RecordsToBatchInsert();
  options.SQLDebug = config.SQLDebug();
  options.CreateRemoteConnection = [&config] { return std::make_unique<TRemoteConnection>(config); };
  options.Heartbeat = [] { Globals().SetLastSyncActivity(Now()); };
  options.Terminated = [] { return Globals().ServiceTerminated(); };
  return options;
}

TPacketExchange::TPacketExchange(TDataBaseConnection& connection, TPacketExchangeOptions options)
    : connection_(connection), options_(std::move(options)) {
  if (!options_.CreateRemoteConnection)
    options_.CreateRemoteConnection = [] { return std::make_unique<TRemoteConnection>(); };
}

void TPacketExchange::Synchronize() {
  GetPackets();
  SendPackets();
}

TPacketApplyResult TPacketExchange::ProccessPacket(DataSet& packet) { return Applier().Apply(packet); }

TPacketApplier TPacketExchange::Applier() const {
  return TPacketApplier(connection_, {options_.RecordsToBatchInsert, options_.SQLDebug, options_.Heartbeat,
                                      options_.Terminated});
}

void TPacketExchange::WithRemote(const std::function<void(TZantServerMethodsClient&)>& call) {
  std::unique_ptr<TRemoteConnection> remote = options_.CreateRemoteConnection();
  remote->EnabledCommunicationTimeout(0);
  Beat();
  remote->Open();
  call(*remote->Server());
  remote->Close();
  Beat();
}

void TPacketExchange::Beat() const {
  if (options_.Heartbeat) options_.Heartbeat();
}

bool TPacketExchange::Terminated() const { return options_.Terminated && options_.Terminated(); }

std::int64_t PendingSyncCount(TDataBaseConnection& connection) {
  TReadScope read(connection);
  const Variant count = connection.ExecuteScalar("SELECT COUNT(*) FROM Sync");
  return count.IsEmpty() ? 0 : count.AsInt64();
}

}  // namespace zant
