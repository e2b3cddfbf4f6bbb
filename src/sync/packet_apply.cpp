/*
 * Applies a synchronization packet to the local database, one packet at a time across the process.
 * A SYNCSTANDBY packet deletes the rows whose UUIDs it lists from the table its first row names.
 * Any other packet first brings the local table up to the packet's columns (create, add, widen),
 * then writes its rows in one TWriteScope transaction. FOLIO and INVENTORYDOCUMENTORDER always go
 * row by row, selecting by UUID and then updating or inserting; other tables stay in row mode up
 * to RecordsToBatchInsert rows and switch to TBatchWriter beyond. Batch and deletion modes stage
 * UUIDs in the UUID table and delete the matching local rows with one statement.
 */
#include "sync/packet_apply.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/prepared_statement.h"
#include "data/statement_prepare.h"
#include "service/write_pattern.h"
#include "sync/packet_sql.h"

namespace zant {

namespace {

constexpr const char* kDeletionTable = "SYNCSTANDBY";
constexpr const char* kFolioTable = "FOLIO";
constexpr const char* kInventoryDocumentOrderTable = "INVENTORYDOCUMENTORDER";
constexpr const char* kPersonTable = "PERSON";
// Row mode leaves an existing INVENTORYDOCUMENTORDER row untouched when its RecordStatusID has
// this value.
constexpr int kProtectedOrderStatus = 7;
//! Rows between two heartbeats of a long batch.
constexpr std::size_t kRowsPerBeat = 1000;

//! Packets are applied one at a time in the whole process.
std::mutex& PacketMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsRowModeTable(const std::string& table) {
  const std::string upper = UpperCase(table);
  return upper == kFolioTable || upper == kInventoryDocumentOrderTable;
}

// Case-insensitive linear search; returns -1 when the name is absent.
int FieldIndexOf(const std::vector<FieldDef>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameText(fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

//! The index of the packet's field `name`; throws DataSet's "Field '...' not found" error.
std::size_t RequiredFieldIndex(const std::vector<FieldDef>& fields, const std::string& name) {
  const int index = FieldIndexOf(fields, name);
  // DataSet's own lookup is called only to throw its standard not-found error.
  if (index < 0) DataSet(fields).FieldIndex(name);  // raises the not-found error
  return static_cast<std::size_t>(index);
}

//! The local columns that the packet also has, in the local table's order, with the packet
//! field that fills each.
struct TSharedColumn {
  std::string Name;
  std::size_t PacketIndex;
};

// PrepareTable has already added every packet column the table lacked, so normally each packet
// field appears here. Local-only columns are left out of the statements.
std::vector<TSharedColumn> SharedColumns(const std::vector<FieldDef>& local, const std::vector<FieldDef>& packet) {
  std::vector<TSharedColumn> shared;
  for (const FieldDef& field : local) {
    const int index = FieldIndexOf(packet, field.Name);
    if (index >= 0) shared.push_back({field.Name, static_cast<std::size_t>(index)});
  }
  return shared;
}

//! Sets parameter `param` to a packet value of `field` (checked as GetValueFromField checks it).
void BindPacketValue(TParam& param, const FieldDef& field, Variant value) {
  CheckValueHasSqlForm(field, value);
  param.DataType = field.Kind;
  param.Size = field.Size;
  param.Value = std::move(value);
}

//! The first rows of a packet, held back while its mode is not yet known.
class THeldRows final : public TPacketRows {
 public:
  explicit THeldRows(const std::vector<FieldDef>& fields) : fields_(fields) {}
  const std::vector<FieldDef>& Fields() const override { return fields_; }
  // Rows are handed out as mutable references, so a visitor may move cells out; the switch to
  // batch mode replays them once.
  void ForEachRow(const RowVisitor& visit) const override {
    for (std::vector<Variant>& cells : rows_) visit(cells);
  }
  std::size_t Count() const { return rows_.size(); }
  void Add(std::vector<Variant>& cells) { rows_.push_back(std::move(cells)); }

 private:
  const std::vector<FieldDef>& fields_;
  mutable std::vector<std::vector<Variant>> rows_;  // handed to visitors, who may move cells away
};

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
  // Reached only for a value outside the enum's three names.
  return "";
}

void ExecutePreparedScript(TDataBaseConnection& connection, const std::string& script) {
  // The MySQL flag, the ParseQueryBeforeRun setting and the quoting prefix and suffix shape the
  // script before it runs.
  const std::string prepared =
      PrepareStatement(script, connection.ParseQueryBeforeRun, connection.Driver() == TDriverOption::drMySQL,
                       connection.Prefix(), connection.Sufix());
  if (connection.SQLDebug || SQLDebugEnabled()) LogText(prepared, TLogLevel::llDebug);
  try {
    connection.ExecuteScript(prepared);
  } catch (const std::exception& e) {
    // On failure the script is logged again at debug level next to the error, and the exception
    // passes on.
    LogText(prepared, TLogLevel::llDebug);
    LogText(e.what(), TLogLevel::llError);
    throw;
  }
}

TPacketApplier::TPacketApplier(TDataBaseConnection& connection, TPacketApplySettings settings)
    : connection_(connection), settings_(std::move(settings)) {}

TPacketApplyResult TPacketApplier::Apply(DataSet& packet) {
  return Apply(TDataSetPacketRows(packet));
}

TPacketApplyResult TPacketApplier::Apply(const TPacketRows& packet) {
  // Held for the whole apply, schema changes included.
  std::lock_guard serial(PacketMutex());
  const std::string table = PacketTableName(packet);
  CheckIdentifier(table, "table");
  if (UpperCase(table) == kDeletionTable) return ApplyDeletions(packet);
  return ApplyTablePacket(table, packet);
}

TPacketApplyResult TPacketApplier::ApplyTablePacket(const std::string& table, const TPacketRows& packet) {
  for (const FieldDef& field : packet.Fields()) CheckIdentifier(field.Name, "field");
  // Called only for its throw when the packet lacks a UUID field.
  RequiredFieldIndex(packet.Fields(), "UUID");  // a table packet must carry UUIDs
  PrepareTable(table, packet.Fields());
  // The UUID table is needed only by batch mode, which row-mode tables never use.
  if (!IsRowModeTable(table)) PrepareUUIDTable();
  // Opened after the schema work, so the table changes run outside the transaction under their own
  // TWriteLock.
  TWriteScope write(connection_);
  const TPacketApplyResult result = IsRowModeTable(table) ? ApplyRows(table, packet) : ApplyByRowCount(table, packet);
  // Not committed when interrupted: the packet is applied again, whole, by a later cycle.
  if (!result.Interrupted) write.Commit();
  return result;
}

// ---- batch mode ------------------------------------------------------------------------

//! The statements of batch mode for one packet, inside the caller's transaction, each
//! prepared once: into an empty table the rows are inserted as they come; otherwise they
//! only list their UUIDs, and Finish deletes the listed local rows and inserts the packet's
//! rows by reading it again.
class TPacketApplier::TBatchWriter {
 public:
  // Whether the table already has rows is decided once, before the first row: an empty table gets
  // plain inserts and no UUID staging.
  TBatchWriter(TPacketApplier& applier, const std::string& table, const std::vector<FieldDef>& fields)
      : applier_(applier),
        table_(table),
        fields_(fields),
        uuidIndex_(RequiredFieldIndex(fields, "UUID")),
        uuidTable_{applier.connection_.Prefix(), applier.connection_.Sufix()},
        columns_(SharedColumns(applier.LocalFields(table), fields)),
        listing_(applier.TableHasRows(table)) {
    if (listing_)
      list_ = std::make_unique<TPreparedStatement>(applier_.connection_, uuidTable_.InsertOne());
    else
      insert_ = InsertRows();
  }

  //! Inserts the row, or lists its UUID.
  void Add(std::vector<Variant>& cells) {
    ++rows_;
    if (!listing_) return Insert(*insert_, cells);
    TParam& uuid = list_->Params()[0];
    uuid.DataType = FieldKind::String;
    // Only the UUID is staged; Finish reads the other values from the packet again.
    uuid.Value = std::move(cells[uuidIndex_]);
    list_->Execute();
  }

  //! The rows written. REQUIRES: every row of `packet` went through Add.
  std::size_t Finish(const TPacketRows& packet) {
    if (!listing_) return rows_;
    TDataBaseConnection& connection = applier_.connection_;
    // Removing the listed local rows first turns each existing row into a delete plus an insert,
    // so no UUID ends up twice.
    connection.Execute(uuidTable_.DeleteListedRows(table_));
    const std::unique_ptr<TPreparedStatement> insert = InsertRows();
    applier_.ForEachRowWithBeat(packet, [&](std::vector<Variant>& cells) { Insert(*insert, cells); });
    // Empties the staging table so its UUIDs cannot affect a later packet.
    connection.Execute(uuidTable_.DeleteRows());
    return rows_;
  }

 private:
  std::unique_ptr<TPreparedStatement> InsertRows() const {
    std::vector<std::string> names;
    for (const TSharedColumn& column : columns_) names.push_back(column.Name);
    return columns_.empty()
               ? nullptr
               : std::make_unique<TPreparedStatement>(
                     applier_.connection_, InsertStatement(applier_.QuotedName(table_), applier_.QuotedNames(names)));
  }

  void Insert(TPreparedStatement& insert, std::vector<Variant>& cells) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const std::size_t at = columns_[i].PacketIndex;
      // Parameter i belongs to columns_[i], the order in which the INSERT's column list was built.
      BindPacketValue(insert.Params()[i], fields_[at], std::move(cells[at]));
    }
    insert.Execute();
  }

  TPacketApplier& applier_;
  const std::string table_;
  const std::vector<FieldDef>& fields_;
  const std::size_t uuidIndex_;
  const TUUIDTableSql uuidTable_;
  const std::vector<TSharedColumn> columns_;
  const bool listing_;
  std::unique_ptr<TPreparedStatement> list_, insert_;
  std::size_t rows_ = 0;
};

TPacketApplyResult TPacketApplier::ApplyByRowCount(const std::string& table, const TPacketRows& packet) {
  // A negative setting counts as 0, so every row goes to batch mode. With 500, rows 1 to 500 are
  // held; row 501 creates the writer, the 500 held rows are replayed into it, and then row 501
  // follows.
  const auto threshold = static_cast<std::size_t>(std::max(settings_.RecordsToBatchInsert, 0));
  THeldRows held(packet.Fields());
  std::optional<TBatchWriter> batch;
  ForEachRowWithBeat(packet, [&](std::vector<Variant>& cells) {
    if (!batch && held.Count() < threshold) return held.Add(cells);
    if (!batch) {
      LogText("Table " + table + ": more than " + std::to_string(threshold) + " rows, writing in batch mode",
              TLogLevel::llNormal);
      batch.emplace(*this, table, packet.Fields());
      held.ForEachRow([&](std::vector<Variant>& row) { batch->Add(row); });
    }
    batch->Add(cells);
  });
  // Up to the threshold, the held rows are written in row mode, so the packet is read only once.
  if (!batch) return ApplyRows(table, held);
  // Batch mode never checks Terminated, so its result is never marked interrupted.
  return {table, TPacketApplyMode::Batch, batch->Finish(packet), false};
}

void TPacketApplier::ForEachRowWithBeat(const TPacketRows& packet, const TPacketRows::RowVisitor& visit) const {
  std::size_t row = 0;
  packet.ForEachRow([&](std::vector<Variant>& cells) {
    visit(cells);
    // One beat after every 1000th row: 2500 rows give two.
    if (++row % kRowsPerBeat == 0) Beat();
  });
}

bool TPacketApplier::TableHasRows(const std::string& table) {
  // Any nonzero scalar from the row-existence query counts as rows present.
  return connection_.ExecuteScalar(TableHasRowsStatement(QuotedName(table))).AsInt() != 0;
}

// ---- row mode --------------------------------------------------------------------------

//! The statements of row mode for one packet: the local row is read by UUID, then updated
//! or inserted with the packet's values bound (each statement prepared once per packet).
struct TPacketApplier::TRowWriter {
  std::vector<TSharedColumn> Columns;
  std::unique_ptr<TPreparedStatement> Update, Insert;
};

TPacketApplyResult TPacketApplier::ApplyRows(const std::string& table, const TPacketRows& packet) {
  TPacketApplyResult result{table, TPacketApplyMode::Row, 0, false};
  TRowWriter writer;
  writer.Columns = SharedColumns(LocalFields(table), packet.Fields());
  packet.ForEachRow([&](std::vector<Variant>& cells) {
    // ForEachRow cannot be stopped, so after an interruption the remaining rows are passed over
    // unwritten.
    if (result.Interrupted) return;
    Beat();
    // Only rows actually written count; rows left unchanged do not.
    if (ApplyRow(table, packet.Fields(), cells, writer)) ++result.Rows;
    result.Interrupted = Terminated();
  });
  return result;
}

bool TPacketApplier::ApplyRow(const std::string& table, const std::vector<FieldDef>& fields,
                              const std::vector<Variant>& cells, TRowWriter& writer) {
  const std::string upper = UpperCase(table);
  const std::string uuid = cells[RequiredFieldIndex(fields, "UUID")].AsString();
  const std::string select =
      FormatSQL("SELECT * FROM {2}{0}{3} WHERE UUID={1:s}", {table, uuid, connection_.Prefix(), connection_.Sufix()});
  if (settings_.SQLDebug) {
    LogText(select, TLogLevel::llDebug);
    DataSet row(fields);
    row.AppendRow(cells);
    LogDataSet(row, TLogLevel::llDebug);
  }
  // The lookup runs on the same connection, inside the packet's write transaction.
  const DataSet local = connection_.SelectDataSet(select);
  const bool exists = local.RowCount() > 0;
  if (exists && upper == kInventoryDocumentOrderTable) {
    const Variant& status = local.Row(0)[local.FieldIndex("RecordStatusID")];
    if (!status.IsEmpty() && status.AsInt() == kProtectedOrderStatus) return false;
  }

  // The local folio counter survives.
  std::vector<const TSharedColumn*> assigned;
  for (const TSharedColumn& column : writer.Columns)
    if (!(exists && upper == kFolioTable && SameText(column.Name, "Number"))) assigned.push_back(&column);
  // With no column left, the row is skipped and not counted.
  if (assigned.empty()) return false;

  // Each statement is prepared at its first use and then reused. Its column list depends only on
  // the table and on exists, so it fits every later row of the same kind.
  std::unique_ptr<TPreparedStatement>& statement = exists ? writer.Update : writer.Insert;
  if (!statement) {
    std::vector<std::string> names;
    for (const TSharedColumn* column : assigned) names.push_back(column->Name);
    statement = std::make_unique<TPreparedStatement>(
        connection_, exists ? UpdateByUUIDStatement(QuotedName(table), QuotedNames(names), QuotedName("UUID"))
                            : InsertStatement(QuotedName(table), QuotedNames(names)));
  }
  for (std::size_t i = 0; i < assigned.size(); ++i) {
    const std::size_t at = assigned[i]->PacketIndex;
    // Copied, since cells is const here.
    Variant value = cells[at];
    if (upper == kPersonTable && SameText(fields[at].Name, "BirthDate") && !value.IsEmpty() && value.AsDateTime() < 0)
      value = Variant::Null();
    BindPacketValue(statement->Params()[i], fields[at], std::move(value));
  }
  if (exists) {
    // The UUID parameter follows the assigned values.
    TParam& key = statement->Params()[assigned.size()];
    key.DataType = FieldKind::String;
    key.Value = Variant(uuid);
  }
  statement->Execute();
  return true;
}

// ---- deletion packet -------------------------------------------------------------------

TPacketApplyResult TPacketApplier::ApplyDeletions(const TPacketRows& packet) {
  TPacketApplyResult result{kDeletionTable, TPacketApplyMode::Deletion, 0, false};
  const std::size_t tableIndex = RequiredFieldIndex(packet.Fields(), "TableName");
  const std::size_t uuidIndex = RequiredFieldIndex(packet.Fields(), "UUID");
  const TUUIDTableSql uuidTable{connection_.Prefix(), connection_.Sufix()};
  PrepareUUIDTable();
  TWriteScope write(connection_);
  TPreparedStatement listUUID(connection_, uuidTable.InsertOne());
  bool first = true, missing = false;
  // The first row names the table of every row.
  ForEachRowWithBeat(packet, [&](std::vector<Variant>& cells) {
    if (first) {
      result.TableName = cells[tableIndex].AsString();
      CheckIdentifier(result.TableName, "table");
      // Decided from the first row. For a missing table the rows are still read, with heartbeats,
      // but nothing is staged.
      missing = !TableExists(result.TableName);
      first = false;
    }
    if (missing) return;
    listUUID.Params()[0].DataType = FieldKind::String;
    listUUID.Params()[0].Value = std::move(cells[uuidIndex]);
    listUUID.Execute();
  });
  // An empty packet returns the SYNCSTANDBY name and zero rows; nothing was written, so the
  // scope's rollback is empty.
  if (first) return result;  // no rows
  if (missing) {
    LogText("Deletion packet for missing table " + result.TableName + " ignored", TLogLevel::llWarning);
    // Returned uncommitted; nothing was staged for this packet.
    return result;
  }
  const std::int64_t deleted = connection_.Execute(uuidTable.DeleteListedRows(result.TableName));
  connection_.Execute(uuidTable.DeleteRows());
  write.Commit();
  // A negative affected count from the driver is reported as 0.
  result.Rows = deleted > 0 ? static_cast<std::size_t>(deleted) : 0;
  return result;
}

// ---- local schema ----------------------------------------------------------------------

void TPacketApplier::PrepareTable(const std::string& table, const std::vector<FieldDef>& fields) {
  // A lock, not a transaction: each schema statement stands on its own.
  TWriteLock lock(connection_);
  if (!TableExists(table)) {
    LogText("Table not found: \"" + UpperCase(table) + "\", created from the packet", TLogLevel::llNormal);
    // A new table takes the packet's own definitions, so no column needs checking.
    connection_.CreateTable(table, fields);
    return;
  }
  const std::vector<FieldDef> local = LocalFields(table);
  for (const FieldDef& field : fields) {
    const int at = FieldIndexOf(local, field.Name);
    if (at < 0) {
      LogText("Add column " + table + "." + field.Name, TLogLevel::llNormal);
      connection_.Execute(connection_.GetSqlAlterTableAddColumnStatement(table, field));
    } else if (const std::optional<FieldDef> wider =
                   WiderColumn(local[static_cast<std::size_t>(at)], field, connection_.Driver())) {
      LogText("Widen column " + table + "." + field.Name + " to " + connection_.GetFieldDefStatement(*wider),
              TLogLevel::llNormal);
      connection_.Execute(AlterColumnStatement(connection_, table, *wider));
    }
  }
}

void TPacketApplier::PrepareUUIDTable() {
  const TUUIDTableSql sql{connection_.Prefix(), connection_.Sufix()};
  TWriteLock lock(connection_);
  if (!TableExists("UUID")) connection_.Execute(sql.Create());
  const std::string check = connection_.GetSQLStatementCheckIndex("UUID", "IX_UUID_UUID");
  if (connection_.SelectDataSet(check).RowCount() == 0)
    connection_.Execute(connection_.GetSqlCreateIndexStatement("UUID", "IX_UUID_UUID", "UUID", false, true));
  // Emptied before each use, so UUIDs left from an earlier packet never select rows for deletion.
  connection_.Execute(sql.Clear(connection_.Driver()));
}

bool TPacketApplier::TableExists(const std::string& table) {
  TReadScope read(connection_);
  const std::string upper = UpperCase(table);
  // Names are compared case-insensitively.
  for (const std::string& name : connection_.GetTableNames())
    if (UpperCase(name) == upper) return true;
  return false;
}

std::vector<FieldDef> TPacketApplier::LocalFields(const std::string& table) {
  TReadScope read(connection_);
  // 1<>1 selects no rows, so only the column definitions come back.
  return connection_.SelectDataSet("SELECT * FROM " + QuotedName(table) + " WHERE 1<>1").Fields();
}

std::string TPacketApplier::QuotedName(const std::string& name) const {
  return connection_.Prefix() + name + connection_.Sufix();
}

std::vector<std::string> TPacketApplier::QuotedNames(const std::vector<std::string>& names) const {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back(QuotedName(name));
  return quoted;
}

void TPacketApplier::Beat() const {
  // An unset Heartbeat makes the beat a no-op.
  if (settings_.Heartbeat) settings_.Heartbeat();
}

bool TPacketApplier::Terminated() const {
  // An unset callback means never terminated.
  return settings_.Terminated && settings_.Terminated();
}

}  // namespace zant
