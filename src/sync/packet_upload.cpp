// Upload of the change queue [Sync] to the central server.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "central/server_methods_client.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/prepared_statement.h"
#include "service/write_pattern.h"
#include "sync/background_call.h"
#include "sync/packet_exchange.h"
#include "sync/packet_exchange_status.h"
#include "sync/packet_sql.h"

namespace zant {

namespace {

constexpr std::size_t kRowsPerPacket = 10;
//! What the delete of carried entries filters by; the baseline schema creates it too.
constexpr const char* kSyncIndex = "IX_SYNC_UUID";
//! The alias of the queue entry's LastUpdate read beside each row (never sent).
constexpr const char* kStampColumn = "ZantSyncEntryStamp";

// Parents before children: the central server needs the referenced rows first.
constexpr std::array<const char*, 32> kUploadRank = {
    "STATE",
    "COUNTY",
    "CITY",
    "ZIPCODE",
    "NEIGHBORHOOD",
    "ADDRESS",
    "PERSON",
    "CUSTOMER",
    "REGISTER",
    "SALEDOCUMENT",
    "LAYAWAYDOCUMENT",
    "STORECREDIT",
    "INVENTORYONHAND",
    "INVENTORYONHANDDETAIL",
    "INVENTORYONHANDUNITDETAIL",
    "INVENTORYDOCUMENTORDER",
    "INVENTORYDOCUMENT",
    "BENEFICIARY",
    "LAYAWAYDOCUMENTDETAIL",
    "SALEDOCUMENTDETAIL",
    "INVENTORYDOCUMENTDETAIL",
    "RINKTIME",
    "RINKTIMEPAUSE",
    "TIMECLOCKCLOSEOUT",
    "REGISTERACTIVITY",
    "REGISTERCLOSEOUT",
    "REGISTERCLOSEOUTDETAIL",
    "WITHDRAWAL",
    "WITHDRAWALDETAIL",
    "ONACCOUNTPAYMENT",
    "SALEDISPATCH",
    "STORECREDITPAYMENT",
};

std::vector<std::string> PendingTablesStatement() {
  std::vector<std::string> lines = {"SELECT", "  DISTINCT TableName,", "  CASE"};
  for (std::size_t rank = 0; rank < kUploadRank.size(); ++rank)
    lines.push_back("    WHEN TableName='" + std::string(kUploadRank[rank]) + "' THEN " + std::to_string(rank));
  for (const char* line : {"    ELSE 100", "  END AS Ord", "FROM Sync", "WHERE Status = 'P'", "ORDER BY 2"})
    lines.emplace_back(line);
  return lines;
}

std::string ExtraOrdering(const std::string& table) {
  if (SameText(table, "SaleDocumentDetail")) return "{0}SaleDocumentDetail{1}.{0}Line{1},";
  if (SameText(table, "InventoryDocument")) return "{0}InventoryDocument{1}.{0}CreationDate{1},";
  return "";
}

//! The queue entries a batch carried: for each UUID the newest entry time that was read
//! (null when an entry had none).
std::map<std::string, Variant> CarriedEntries(const DataSet& rows, std::size_t first, std::size_t count) {
  const int uuid = rows.FieldIndex("UUID");
  const int stamp = rows.FieldIndex(kStampColumn);
  std::map<std::string, Variant> carried;
  for (std::size_t row = first; row < first + count; ++row) {
    const Variant& time = rows.Row(row)[stamp];
    auto [it, added] = carried.emplace(rows.Row(row)[uuid].AsString(), time);
    if (added || it->second.IsEmpty()) continue;
    if (time.IsEmpty() || time.AsDateTime() > it->second.AsDateTime()) it->second = time;
  }
  return carried;
}

// Deletes the pending entries of one UUID that a sent batch carried: those not newer than
// the entry that was read, so a change logged after the read stays queued.
constexpr const char* kDeleteCarriedRead =
    "DELETE FROM Sync WHERE TableName=:TableName AND [Status]='P' AND [UUID]=:UUID "
    "AND ([LastUpdate] IS NULL OR [LastUpdate]<=:ReadTime)";
// The same when the entry that was read had no time: every pending entry of the UUID.
constexpr const char* kDeleteCarriedAll =
    "DELETE FROM Sync WHERE TableName=:TableName AND [Status]='P' AND [UUID]=:UUID";

//! The number of rows in the batch that starts at row `first`.
std::size_t BatchSize(const DataSet& rows, std::size_t first) {
  return std::min(kRowsPerPacket, rows.RowCount() - first);
}

//! Rows [first, first+count) of `rows` without the stamp column, as a packet.
Variant BatchPacket(const DataSet& rows, std::size_t first, std::size_t count) {
  const int stamp = rows.FieldIndex(kStampColumn);
  std::vector<FieldDef> fields = rows.Fields();
  fields.erase(fields.begin() + stamp);
  DataSet batch(fields);
  for (std::size_t row = first; row < first + count; ++row) {
    std::vector<Variant> cells = rows.Row(row);
    cells.erase(cells.begin() + stamp);
    batch.AppendRow(std::move(cells));
  }
  return ToPacket(batch);
}

//! While alive (under the write lock), commits on an SQLite connection do not wait for the
//! disk: WAL mode keeps them atomic and safe from a crash of the process; only a power
//! failure may lose the last ones.
class TUnsyncedCommits {
 public:
  explicit TUnsyncedCommits(TDataBaseConnection& connection) : connection_(connection) {
    if (connection_.Driver() != TDriverOption::drSQLite) return;
    const int level = connection_.ExecuteScalar("PRAGMA synchronous").AsInt();
    if (level <= kNormal) return;
    connection_.Execute("PRAGMA synchronous = " + std::to_string(kNormal));
    restore_ = level;
  }
  ~TUnsyncedCommits() {
    if (restore_ < 0) return;
    try {
      connection_.Execute("PRAGMA synchronous = " + std::to_string(restore_));
    } catch (const std::exception& e) {
      LogText(std::string("Could not restore the commit synchronisation: ") + e.what(), TLogLevel::llError);
    }
  }
  TUnsyncedCommits(const TUnsyncedCommits&) = delete;
  TUnsyncedCommits& operator=(const TUnsyncedCommits&) = delete;

 private:
  static constexpr int kNormal = 1;
  TDataBaseConnection& connection_;
  int restore_ = -1;
};

}  // namespace

//! The deletion of the entries that sent batches of one table carried, each statement
//! prepared once for the table.
class TPacketExchange::TCarriedEntriesDelete {
 public:
  TCarriedEntriesDelete(TDataBaseConnection& connection, const std::string& table)
      : connection_(connection), table_(table) {}

  //! REQUIRES: the caller's write transaction.
  void Run(const std::map<std::string, Variant>& carried) {
    for (const auto& [uuid, time] : carried) {
      TPreparedStatement& statement =
          time.IsEmpty() ? Prepared(all_, kDeleteCarriedAll) : Prepared(read_, kDeleteCarriedRead);
      statement.Params()[0] = {"TableName", FieldKind::String, 0, Variant(table_)};
      statement.Params()[1] = {"UUID", FieldKind::String, 0, Variant(uuid)};
      if (!time.IsEmpty())
        statement.Params()[2] = {"ReadTime", FieldKind::DateTime, 0, Variant::FromDateTime(time.AsDateTime())};
      statement.Execute();
    }
  }

 private:
  TPreparedStatement& Prepared(std::unique_ptr<TPreparedStatement>& statement, const char* sql) {
    if (!statement) statement = std::make_unique<TPreparedStatement>(connection_, sql);
    return *statement;
  }

  TDataBaseConnection& connection_;
  const std::string table_;
  std::unique_ptr<TPreparedStatement> read_, all_;
};

TUploadSession::TUploadSession(const ICentralLink& central) : central_(central) {}

TUploadSession::~TUploadSession() = default;

TZantServerMethodsClient& TUploadSession::Server() {
  if (!session_) session_.emplace(central_.Open());
  return session_->Server();
}

void TPacketExchange::SendPackets() {
  try {
    EnsureSyncIndex();
    const std::vector<std::string> tables = MarkPendingTables();
    std::set<std::string> existing;
    {
      TReadScope read(connection_);
      for (const std::string& name : connection_.GetTableNames()) existing.insert(UpperCase(name));
    }
    TUploadSession session(*options_.Central);
    for (const std::string& table : tables)
      SendTable(session, table, IsPlainIdentifier(table) && existing.count(UpperCase(table)) > 0);
  } catch (const std::exception& e) {
    LogText("Error in SendPackets", TLogLevel::llError);
    RecordPacketExchangeError(e.what());
    throw;
  }
}

std::vector<std::string> TPacketExchange::MarkPendingTables() {
  TWriteScope write(connection_);
  connection_.Execute("UPDATE Sync SET Status='P'");
  const DataSet pending = connection_.SelectDataSet(PendingTablesStatement(), {});
  write.Commit();
  std::vector<std::string> tables;
  const int name = pending.FieldIndex("TableName");
  for (std::size_t row = 0; row < pending.RowCount(); ++row) tables.push_back(pending.Row(row)[name].AsString());
  return tables;
}

void TPacketExchange::EnsureSyncIndex() {
  TWriteLock lock(connection_);
  if (!connection_.SelectDataSet(connection_.GetSQLStatementCheckIndex("Sync", kSyncIndex)).IsEmpty()) return;
  LogText("Creating index " + std::string(kSyncIndex), TLogLevel::llNormal);
  connection_.Execute(connection_.GetSqlCreateIndexStatement("Sync", kSyncIndex, "UUID", false, true));
}

void TPacketExchange::SendTable(TUploadSession& session, const std::string& tableName, bool tableExists) {
  Beat();
  if (!tableExists) {
    DiscardPending(tableName, false);
    return;
  }
  const std::string prefix = connection_.Prefix(), sufix = connection_.Sufix();
  const std::string ordering = FormatSQL(ExtraOrdering(tableName), {prefix, sufix});
  DataSet rows;
  {
    TReadScope read(connection_);
    rows = connection_.SelectDataSet(
        {"SELECT {1}{0}{2}.*, Sync.LastUpdate AS " + std::string(kStampColumn) + " FROM {1}{0}{2}",
         "INNER JOIN Sync ON Sync.UUID={1}{0}{2}.UUID", "WHERE Sync.Status='P' ", "ORDER BY {3:nfq} Sync.LastUpdate"},
        {tableName, prefix, sufix, ordering});
  }
  SendRows(session, tableName, rows);
  DiscardPending(tableName, true);
  if (rows.RowCount() > 0) {
    LogText("Uploaded " + tableName + ": " + std::to_string(rows.RowCount()) + " rows sent", TLogLevel::llNormal);
  }
}

void TPacketExchange::SendRows(TUploadSession& session, const std::string& tableName, const DataSet& rows) {
  // One call at a time, in order; while the central server takes a batch, the entries of
  // the batch it accepted before are deleted here and the next packet is built.
  TBackgroundCall call;
  TCarriedEntriesDelete carried(connection_, tableName);
  std::optional<std::size_t> accepted;  // first row of the batch accepted last
  Variant packet = rows.RowCount() > 0 ? BatchPacket(rows, 0, BatchSize(rows, 0)) : Variant();
  for (std::size_t first = 0; first < rows.RowCount(); first += kRowsPerPacket) {
    Beat();
    call.Start([&, packet = std::move(packet)] { session.Server().POS_SendPacket(options_.RID, tableName, packet); });
    if (accepted) DeleteCarried(carried, rows, *accepted);
    const std::size_t next = first + kRowsPerPacket;
    if (next < rows.RowCount()) packet = BatchPacket(rows, next, BatchSize(rows, next));
    call.Wait();
    accepted = first;
  }
  Beat();
  if (accepted) DeleteCarried(carried, rows, *accepted);
}

void TPacketExchange::DeleteCarried(TCarriedEntriesDelete& carried, const DataSet& rows, std::size_t first) {
  const std::size_t count = BatchSize(rows, first);
  TWriteLock lock(connection_);
  const TUnsyncedCommits unsynced(connection_);
  TWriteScope write(connection_);
  carried.Run(CarriedEntries(rows, first, count));
  write.Commit();
  RecordRowsSent(static_cast<std::int64_t>(count));
}

void TPacketExchange::DiscardPending(const std::string& tableName, bool tableExists) {
  // Entries whose row (or whole table) no longer exists have nothing to send.
  const std::string statement =
      tableExists
          ? FormatSQL(
                "DELETE FROM Sync WHERE TableName={0:s} AND [Status]='P' AND NOT EXISTS "
                "(SELECT 1 FROM {1}{2}{3} WHERE {1}{2}{3}.UUID=Sync.UUID)",
                {tableName, connection_.Prefix(), IsPlainIdentifier(tableName) ? tableName : "", connection_.Sufix()})
          : FormatSQL("DELETE FROM Sync WHERE TableName={0:s} AND [Status]='P'", {tableName});
  std::int64_t discarded = 0;
  {
    TWriteScope write(connection_);
    discarded = connection_.Execute(statement);
    write.Commit();
  }
  if (discarded > 0) {
    LogText("Discarded " + std::to_string(discarded) + " queued changes of " + tableName +
                (tableExists ? " whose rows no longer exist" : ", a table that does not exist"),
            TLogLevel::llWarning);
  }
}

}  // namespace zant
