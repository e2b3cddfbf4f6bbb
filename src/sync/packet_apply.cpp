#include "sync/packet_apply.h"

#include <algorithm>
#include <mutex>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/statement_prepare.h"
#include "service/write_pattern.h"
#include "sync/packet_sql.h"

namespace zant {

namespace {

constexpr const char* kDeletionTable = "SYNCSTANDBY";
constexpr const char* kFolioTable = "FOLIO";
constexpr const char* kInventoryDocumentOrderTable = "INVENTORYDOCUMENTORDER";
constexpr const char* kPersonTable = "PERSON";
constexpr int kProtectedOrderStatus = 7;

//! Packets are applied one at a time in the whole process.
std::mutex& PacketMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsRowModeTable(const std::string& table) {
  const std::string upper = UpperCase(table);
  return upper == kFolioTable || upper == kInventoryDocumentOrderTable;
}

//! The local columns that the packet also has, in the local table's order, with the index
//! of each in the packet.
struct TSharedColumn {
  std::string Name;
  int PacketIndex;
};

std::vector<TSharedColumn> SharedColumns(const std::vector<FieldDef>& local, const DataSet& packet) {
  std::vector<TSharedColumn> shared;
  for (const FieldDef& field : local) {
    const int index = packet.FindField(field.Name);
    if (index >= 0) shared.push_back({field.Name, index});
  }
  return shared;
}

std::string DropLastComma(std::string text) {
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

}  // namespace

std::string_view PacketApplyModeName(TPacketApplyMode mode) {
  switch (mode) {
    case TPacketApplyMode::Row:
      return "row";
    case TPacketApplyMode::Batch:
      return "batch";
    case TPacketApplyMode::Deletion:
      return "deletion";
  }
  return "";
}

void ExecutePreparedScript(TDataBaseConnection& connection, const std::string& script) {
  const std::string prepared =
      PrepareStatement(script, connection.ParseQueryBeforeRun, connection.Driver() == TDriverOption::drMySQL,
                       connection.Prefix(), connection.Sufix());
  if (connection.SQLDebug || SQLDebugEnabled()) LogText(prepared, TLogLevel::llDebug);
  try {
    connection.ExecuteScript(prepared);
  } catch (const std::exception& e) {
    LogText(prepared, TLogLevel::llDebug);
    LogText(e.what(), TLogLevel::llError);
    throw;
  }
}

TPacketApplier::TPacketApplier(TDataBaseConnection& connection, TPacketApplySettings settings)
    : connection_(connection), settings_(std::move(settings)) {}

TPacketApplyResult TPacketApplier::Apply(DataSet& packet) {
  std::lock_guard serial(PacketMutex());
  const std::string table = ExtractTableName(packet);
  CheckIdentifier(table, "table");
  if (UpperCase(table) == kDeletionTable) return ApplyDeletions(packet);
  return ApplyTablePacket(table, packet);
}

TPacketApplyResult TPacketApplier::ApplyTablePacket(const std::string& table, DataSet& packet) {
  for (const FieldDef& field : packet.Fields()) CheckIdentifier(field.Name, "field");
  packet.FieldIndex("UUID");  // a table packet must carry UUIDs
  PrepareTable(table, packet.Fields());
  const bool batch = packet.RowCount() > static_cast<std::size_t>(std::max(settings_.RecordsToBatchInsert, 0)) &&
                     !IsRowModeTable(table);
  return batch ? ApplyBatch(table, packet) : ApplyRows(table, packet);
}

// ---- batch mode ------------------------------------------------------------------------

TPacketApplyResult TPacketApplier::ApplyBatch(const std::string& table, const DataSet& packet) {
  const std::vector<TSharedColumn> columns = SharedColumns(LocalFields(table), packet);
  std::string head = "INSERT INTO " + QuotedName(table) + "(";
  for (const TSharedColumn& column : columns) head += QuotedName(column.Name) + ",";
  head = DropLastComma(head) + ") VALUES";

  // Rendered before anything is written: a value without an SQL form leaves the table as is.
  std::string inserts;
  for (std::size_t row = 0; row < packet.RowCount(); ++row) {
    std::string values;
    for (const TSharedColumn& column : columns)
      values += GetValueFromField(packet.Fields()[column.PacketIndex], packet.Row(row)[column.PacketIndex],
                                  connection_.Driver());
    inserts.append(head).append("(").append(DropLastComma(values)).append(");\r\n");
  }

  const TUUIDTableSql uuidTable{connection_.Prefix(), connection_.Sufix()};
  PrepareUUIDTable();
  Beat();
  LogText("Table " + table + ": writing " + std::to_string(packet.RowCount()) + " rows in batch mode",
          TLogLevel::llNormal);
  {
    TWriteScope write(connection_);
    ExecutePreparedScript(connection_, uuidTable.InsertScript(PacketUUIDs(packet)));
    connection_.Execute(uuidTable.DeleteListedRows(table));
    ExecutePreparedScript(connection_, inserts);
    connection_.Execute(uuidTable.DeleteRows());
    write.Commit();
  }
  Beat();
  return {table, TPacketApplyMode::Batch, packet.RowCount(), false};
}

// ---- row mode --------------------------------------------------------------------------

TPacketApplyResult TPacketApplier::ApplyRows(const std::string& table, DataSet& packet) {
  TPacketApplyResult result{table, TPacketApplyMode::Row, 0, false};
  TWriteScope write(connection_);
  for (std::size_t row = 0; row < packet.RowCount(); ++row) {
    Beat();
    if (ApplyRow(table, packet, row)) ++result.Rows;
    if (Terminated()) {
      // Not committed: the packet is applied again, whole, by a later cycle.
      result.Interrupted = true;
      return result;
    }
  }
  write.Commit();
  return result;
}

bool TPacketApplier::ApplyRow(const std::string& table, DataSet& packet, std::size_t row) {
  const std::string upper = UpperCase(table);
  const std::vector<Variant>& cells = packet.Row(row);
  const std::string uuid = cells[packet.FieldIndex("UUID")].AsString();
  const std::string select =
      FormatSQL("SELECT * FROM {2}{0}{3} WHERE UUID={1:s}", {table, uuid, connection_.Prefix(), connection_.Sufix()});
  if (settings_.SQLDebug) {
    LogText(select, TLogLevel::llDebug);
    packet.GotoRow(row);
    LogDataSet(packet, TLogLevel::llDebug);
  }
  const DataSet local = connection_.SelectDataSet(select);
  const bool exists = local.RowCount() > 0;
  if (exists && upper == kInventoryDocumentOrderTable) {
    const Variant& status = local.Row(0)[local.FieldIndex("RecordStatusID")];
    if (!status.IsEmpty() && status.AsInt() == kProtectedOrderStatus) return false;
  }

  std::vector<std::pair<std::string, std::string>> assignments;  // column, literal
  for (const TSharedColumn& column : SharedColumns(local.Fields(), packet)) {
    // The local folio counter survives.
    if (exists && upper == kFolioTable && SameText(column.Name, "Number")) continue;
    Variant value = cells[column.PacketIndex];
    if (upper == kPersonTable && SameText(column.Name, "BirthDate") && !value.IsEmpty() && value.AsDateTime() < 0)
      value = Variant::Null();
    assignments.emplace_back(column.Name, DropLastComma(GetValueFromField(packet.Fields()[column.PacketIndex], value,
                                                                          connection_.Driver())));
  }
  if (assignments.empty()) return false;

  std::string sql;
  if (exists) {
    sql = "UPDATE " + QuotedName(table) + " SET ";
    for (const auto& [name, literal] : assignments) sql += QuotedName(name) + "=" + literal + ",";
    sql = DropLastComma(sql) + " WHERE " + QuotedName("UUID") + "=" + QuotedLiteral(uuid);
  } else {
    std::string names, values;
    for (const auto& [name, literal] : assignments) {
      names += QuotedName(name) + ",";
      values += literal + ",";
    }
    sql = "INSERT INTO " + QuotedName(table) + "(" + DropLastComma(names) + ") VALUES(" + DropLastComma(values) + ")";
  }
  connection_.Execute(sql);
  return true;
}

// ---- deletion packet -------------------------------------------------------------------

TPacketApplyResult TPacketApplier::ApplyDeletions(const DataSet& packet) {
  TPacketApplyResult result{kDeletionTable, TPacketApplyMode::Deletion, 0, false};
  if (packet.RowCount() == 0) return result;
  result.TableName = packet.Row(0)[packet.FieldIndex("TableName")].AsString();
  CheckIdentifier(result.TableName, "table");
  if (!TableExists(result.TableName)) {
    LogText("Deletion packet for missing table " + result.TableName + " ignored", TLogLevel::llWarning);
    return result;
  }
  const TUUIDTableSql uuidTable{connection_.Prefix(), connection_.Sufix()};
  PrepareUUIDTable();
  TWriteScope write(connection_);
  ExecutePreparedScript(connection_, uuidTable.InsertScript(PacketUUIDs(packet)));
  const std::int64_t deleted = connection_.Execute(uuidTable.DeleteListedRows(result.TableName));
  connection_.Execute(uuidTable.DeleteRows());
  write.Commit();
  result.Rows = deleted > 0 ? static_cast<std::size_t>(deleted) : 0;
  return result;
}

// ---- local schema ----------------------------------------------------------------------

void TPacketApplier::PrepareTable(const std::string& table, const std::vector<FieldDef>& fields) {
  TWriteLock lock(connection_);
  if (!TableExists(table)) {
    LogText("Table not found: \"" + UpperCase(table) + "\", created from the packet", TLogLevel::llNormal);
    connection_.CreateTable(table, fields);
    return;
  }
  const std::vector<FieldDef> local = LocalFields(table);
  for (const FieldDef& field : fields) {
    const bool known =
        std::any_of(local.begin(), local.end(), [&](const FieldDef& f) { return SameText(f.Name, field.Name); });
    if (known) continue;
    LogText("Add column " + table + "." + field.Name, TLogLevel::llNormal);
    connection_.Execute(connection_.GetSqlAlterTableAddColumnStatement(table, field));
  }
}

void TPacketApplier::PrepareUUIDTable() {
  const TUUIDTableSql sql{connection_.Prefix(), connection_.Sufix()};
  TWriteLock lock(connection_);
  if (!TableExists("UUID")) connection_.Execute(sql.Create());
  const std::string check = connection_.GetSQLStatementCheckIndex("UUID", "IX_UUID_UUID");
  if (connection_.SelectDataSet(check).RowCount() == 0)
    connection_.Execute(connection_.GetSqlCreateIndexStatement("UUID", "IX_UUID_UUID", "UUID", false, true));
  connection_.Execute(sql.Clear(connection_.Driver()));
}

bool TPacketApplier::TableExists(const std::string& table) {
  TReadScope read(connection_);
  const std::string upper = UpperCase(table);
  for (const std::string& name : connection_.GetTableNames())
    if (UpperCase(name) == upper) return true;
  return false;
}

std::vector<FieldDef> TPacketApplier::LocalFields(const std::string& table) {
  TReadScope read(connection_);
  return connection_.SelectDataSet("SELECT * FROM " + QuotedName(table) + " WHERE 1<>1").Fields();
}

std::string TPacketApplier::QuotedName(const std::string& name) const {
  return connection_.Prefix() + name + connection_.Sufix();
}

std::vector<std::string> TPacketApplier::PacketUUIDs(const DataSet& packet) const {
  const int index = packet.FieldIndex("UUID");
  std::vector<std::string> uuids;
  uuids.reserve(packet.RowCount());
  for (std::size_t row = 0; row < packet.RowCount(); ++row) uuids.push_back(packet.Row(row)[index].AsString());
  return uuids;
}

void TPacketApplier::Beat() const {
  if (settings_.Heartbeat) settings_.Heartbeat();
}

bool TPacketApplier::Terminated() const {
  return settings_.Terminated && settings_.Terminated();
}

}  // namespace zant
