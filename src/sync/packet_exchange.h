#pragma once
// TPacketExchange: the data exchange of a synchronization cycle. GetPackets downloads the
// packets the central server prepared for the store and applies each one locally (table
// rows replaced by UUID, deletions, or an SQL script), dropping a packet on the central
// server only after it was applied; SendPackets uploads the rows queued in [Sync], table by
// table in dependency order, 10 rows per call.
//
// Locks: central calls are made with no local lock held; every local statement runs under
// the local database lock (write section for per-thread connections, the connection's
// monitor for the shared one), taken per statement or per packet, never across a call.
// Applying a table or deletion packet is one local transaction: a failure or a crash leaves
// the table as it was, and the packet, not dropped, is applied again on the next cycle.
//
// One object serves one cycle on the synchronization worker's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "central/central_link.h"
#include "common/dataset.h"
#include "common/variant.h"
#include "data/database_connection.h"
#include "sync/packet_apply.h"

namespace zant {

class TConfigIni;

struct TPacketExchangeOptions {
  Variant RID;      //!< the service's own RID
  int StoreID = 0;  //!< LocalSettingsStoreID
  int RecordsToBatchInsert = 100;
  bool SQLDebug = false;
  //! The central server; required. A session is opened and closed around each call.
  TCentralLinkPtr Central;
  //! Called around long work so that the scheduler's watchdog sees progress.
  std::function<void()> Heartbeat;
  //! True when the service is stopping: the exchange stops after the current row/packet.
  std::function<bool()> Terminated;
};

//! Options over the running service: the settings of `config` (which must outlive the
//! exchange), the service's own RID, the central server `central`, the synchronization
//! heartbeat (MarkSyncActivity) and the stop flag Globals().ServiceTerminated.
TPacketExchangeOptions ServicePacketExchangeOptions(const TConfigIni& config, TCentralLinkPtr central);

//! The one central session of an upload: opened (and authenticated) at the first call,
//! kept alive for every batch, closed when the upload ends or fails.
class TUploadSession {
 public:
  explicit TUploadSession(const ICentralLink& central);
  ~TUploadSession();
  TUploadSession(const TUploadSession&) = delete;
  TUploadSession& operator=(const TUploadSession&) = delete;

  TZantServerMethodsClient& Server();

 private:
  const ICentralLink& central_;
  std::optional<TCentralSession> session_;
};

class TPacketExchange {
 public:
  //! `connection` is the local database connection of the calling thread (not owned). Throws
  //! Exception when `options` has no central link.
  TPacketExchange(TDataBaseConnection& connection, TPacketExchangeOptions options);

  //! GetPackets, then SendPackets.
  void Synchronize();

  //! Downloads and applies the waiting packets in the list's order. Stops early when the
  //! service is stopping (the current packet is not dropped) or when [Sync] holds rows
  //! after a packet (local changes go up first). Any failure is logged as "Error in
  //! GetPackets" and raised again; the failing packet stays on the central server.
  void GetPackets();

  //! Uploads the queued changes: marks every [Sync] entry pending ('P'), then per table in
  //! rank order sends the changed rows in packets of 10 over one central session and
  //! deletes the entries each packet carried (those pending and not newer than the row that
  //! was read) once the central server accepted it. The calls run one at a time on a helper
  //! thread, so that each deletion (its own transaction, committed on SQLite without waiting
  //! for the disk: a deletion lost to a power failure only sends its rows again) and the
  //! next packet's making overlap the next call. Creates the index IX_SYNC_UUID first when
  //! it is missing. Pending entries whose row no longer exists, or whose table does not
  //! exist, are discarded. Any failure is logged as "Error in SendPackets" and raised again;
  //! unsent entries stay queued.
  void SendPackets();

  //! Applies one table or deletion packet (see packet_apply.h). Packets are applied one at
  //! a time process-wide.
  TPacketApplyResult ProccessPacket(DataSet& packet);

 private:
  struct TDownloadedPacket;
  bool DownloadAndApply(const std::string& packetName);
  void ApplyDownloaded(const std::string& packetName, const TDownloadedPacket& downloaded);
  //! POS_GetPacket on a fresh central session.
  Variant Fetch(const std::string& packetName, bool compressed);
  TDownloadedPacket Decode(const std::string& packetName, const Variant& compressed);
  TDownloadedPacket DecodePlain(const std::string& packetName, const Variant& plain);
  void RunScript(const std::string& script);

  void EnsureSyncIndex();
  std::vector<std::string> MarkPendingTables();
  void SendTable(TUploadSession& session, const std::string& tableName, bool tableExists);
  class TCarriedEntriesDelete;
  class TBatchUpload;
  //! Deletes the pending entries that an accepted batch of `rows` rows carried (per UUID the
  //! newest entry time read), in a transaction of its own.
  void DeleteCarried(TCarriedEntriesDelete& deletion, const std::map<std::string, Variant>& carried, std::size_t rows);
  void DiscardPending(const std::string& tableName, bool tableExists);

  //! Runs `call` on a fresh central session; the heartbeat is refreshed before the session
  //! opens and after it closed.
  void WithCentral(const std::function<void(TZantServerMethodsClient&)>& call);
  void Beat() const;
  bool Terminated() const;
  TPacketApplier Applier() const;

  TDataBaseConnection& connection_;
  TPacketExchangeOptions options_;
};

//! The number of rows in [Sync] (read under the connection's read lock).
std::int64_t PendingSyncCount(TDataBaseConnection& connection);

//! Process-wide figures for the service's health report.
struct TPacketExchangeStatus {
  std::string LastError;  //!< message of the last failed GetPackets/SendPackets; "" none
  TDateTime LastErrorTime = 0;
  std::int64_t PacketsApplied = 0;
  std::int64_t RowsSent = 0;
};
TPacketExchangeStatus PacketExchangeStatus();

}  // namespace zant
