// Upload of the change queue [Sync] to the central server.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "central/server_methods_client.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/packed_dataset.h"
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

// Deletes the pending entries of one UUID that a sent batch carried: those not newer than
// the entry that was read, so a change logged after the read stays queued.
constexpr const char* kDeleteCarriedRead =
    "DELETE FROM Sync WHERE TableName=:TableName AND [Status]='P' AND [UUID]=:UUID "
    "AND ([LastUpdate] IS NULL OR [LastUpdate]<=:ReadTime)";
// The same when the entry that was read had no time: every pending entry of the UUID.
constexpr const char* kDeleteCarriedAll =
    "DELETE FROM Sync WHERE TableName=:TableName AND [Status]='P' AND [UUID]=:UUID";

//! The queue entries a batch carried: for each UUID the newest entry time that was read
//! (null when an entry had none).
using TCarriedEntries = std::map<std::string, Variant>;

void AddCarried(TCarriedEntries& carried, const std::string& uuid, const Variant& time) {
  auto [it, added] = carried.emplace(uuid, time);
  if (added || it->second.IsEmpty()) return;
  if (time.IsEmpty() || time.AsDateTime() > it->second.AsDateTime()) it->second = time;
}

std::size_t IndexOf(const std::vector<FieldDef>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameText(fields[i].Name, name)) return i;
  throw Exception("Field '" + std::string(name) + "' not found");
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
  void Run(const TCarriedEntries& carried) {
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

//! One table's rows on their way up, 10 to a packet, one call at a time and in order. While
//! the central server takes a batch, the entries of the batch it accepted before are deleted
//! here and the next packet is made.
class TPacketExchange::TBatchUpload {
 public:
  TBatchUpload(TPacketExchange& exchange, TUploadSession& session, const std::string& table,
               const std::vector<FieldDef>& fields)
      : exchange_(exchange),
        session_(session),
        table_(table),
        uuid_(IndexOf(fields, "UUID")),
        stamp_(IndexOf(fields, kStampColumn)),
        sentFields_(WithoutStamp(fields)),
        batch_(sentFields_),
        deletion_(exchange.connection_, table) {}

  //! Takes a row read for upload (its cells may be moved away); sends a full batch.
  void Add(std::vector<Variant>& cells) {
    AddCarried(carried_, cells[uuid_].AsString(), cells[stamp_]);
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(stamp_));
    batch_.AppendRow(std::move(cells));
    ++rows_;
    if (batch_.RowCount() == kRowsPerPacket) Send();
  }

  //! Sends the last rows and settles the last batch. Returns the rows sent.
  std::size_t Finish() {
    if (batch_.RowCount() > 0) Send();
    if (inFlight_) Settle();
    return rows_;
  }

 private:
  struct TSent {
    TCarriedEntries carried;
    std::size_t rows = 0;
  };

  static std::vector<FieldDef> WithoutStamp(std::vector<FieldDef> fields) {
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(IndexOf(fields, kStampColumn)));
    return fields;
  }

  void Send() {
    TSent sent{std::exchange(carried_, {}), batch_.RowCount()};
    Variant packet = ToPacket(std::exchange(batch_, DataSet(sentFields_)));
    std::optional<TSent> accepted;
    if (inFlight_) {
      call_.Wait();  // throws when the central server refused the batch
      accepted = std::exchange(inFlight_, std::nullopt);
    }
    exchange_.Beat();
    call_.Start([this, packet = std::move(packet)] {
      session_.Server().POS_SendPacket(exchange_.options_.RID, table_, packet);
    });
    inFlight_ = std::move(sent);
    if (accepted) exchange_.DeleteCarried(deletion_, accepted->carried, accepted->rows);
  }

  void Settle() {
    call_.Wait();
    exchange_.Beat();
    const TSent accepted = std::move(*std::exchange(inFlight_, std::nullopt));
    exchange_.DeleteCarried(deletion_, accepted.carried, accepted.rows);
  }

  TPacketExchange& exchange_;
  TUploadSession& session_;
  const std::string table_;
  const std::size_t uuid_, stamp_;
  const std::vector<FieldDef> sentFields_;
  DataSet batch_;
  TCarriedEntries carried_;  // of batch_
  TCarriedEntriesDelete deletion_;
  std::optional<TSent> inFlight_;
  std::size_t rows_ = 0;
  TBackgroundCall call_;  // last: ended first, waiting for a call still running
};

void TPacketExchange::SendTable(TUploadSession& session, const std::string& tableName, bool tableExists) {
  Beat();
  if (!tableExists) {
    DiscardPending(tableName, false);
    return;
  }
  const std::string prefix = connection_.Prefix(), sufix = connection_.Sufix();
  const std::string ordering = FormatSQL(ExtraOrdering(tableName), {prefix, sufix});
  Variant pending;  // kept packed: a long queue costs about the size of its rows' text
  {
    TReadScope read(connection_);
    pending = connection_.SelectPacked(FormatSQL(
        {"SELECT {1}{0}{2}.*, Sync.LastUpdate AS " + std::string(kStampColumn) + " FROM {1}{0}{2}",
         "INNER JOIN Sync ON Sync.UUID={1}{0}{2}.UUID", "WHERE Sync.Status='P' ", "ORDER BY {3:nfq} Sync.LastUpdate"},
        {tableName, prefix, sufix, ordering}));
  }
  const std::shared_ptr<const PackedDataSet> rows = pending.AsPackedDataSet();
  TBatchUpload upload(*this, session, tableName, rows->Fields());
  rows->ForEach([&](std::vector<Variant>& cells) { upload.Add(cells); });
  const std::size_t sent = upload.Finish();
  DiscardPending(tableName, true);
  if (sent > 0) LogText("Uploaded " + tableName + ": " + std::to_string(sent) + " rows sent", TLogLevel::llNormal);
}

void TPacketExchange::DeleteCarried(TCarriedEntriesDelete& deletion, const std::map<std::string, Variant>& carried,
                                    std::size_t rows) {
  TWriteLock lock(connection_);
  const TUnsyncedCommits unsynced(connection_);
  TWriteScope write(connection_);
  deletion.Run(carried);
  write.Commit();
  RecordRowsSent(static_cast<std::int64_t>(rows));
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
