// Upload of the change queue [Sync] to the central server.

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "central/server_methods_client.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "service/write_pattern.h"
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

//! Deletes the pending entries of `table` that a sent batch carried: per UUID those not
//! newer than the entry that was read, so a change logged after the read stays queued.
std::string DeleteCarriedStatement(const std::string& table, const std::map<std::string, Variant>& carried) {
  std::string conditions;
  for (const auto& [uuid, time] : carried) {
    if (!conditions.empty()) conditions += " OR ";
    conditions += time.IsEmpty() ? FormatSQL("([UUID]={0:s})", {uuid})
                                 : FormatSQL("([UUID]={0:s} AND ([LastUpdate] IS NULL OR [LastUpdate]<={1:dtz}))",
                                             {uuid, Variant::FromDateTime(time.AsDateTime())});
  }
  return FormatSQL("DELETE FROM Sync WHERE TableName={0:s} AND [Status]='P' AND ({1:nfq})", {table, conditions});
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

}  // namespace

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
  for (std::size_t first = 0; first < rows.RowCount(); first += kRowsPerPacket)
    SendBatch(session, tableName, rows, first, std::min(kRowsPerPacket, rows.RowCount() - first));
  DiscardPending(tableName, true);
  if (rows.RowCount() > 0) {
    LogText("Uploaded " + tableName + ": " + std::to_string(rows.RowCount()) + " rows sent", TLogLevel::llNormal);
  }
}

void TPacketExchange::SendBatch(TUploadSession& session, const std::string& tableName, const DataSet& rows,
                                std::size_t first, std::size_t count) {
  Beat();
  const Variant packet = BatchPacket(rows, first, count);
  session.Server().POS_SendPacket(options_.RID, tableName, packet);
  Beat();
  TWriteScope write(connection_);
  connection_.Execute(DeleteCarriedStatement(tableName, CarriedEntries(rows, first, count)));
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
