#pragma once
// TPacketApplier: applies one downloaded packet to the local database.
//
// A table packet holds rows of the table named by its first field's origin. The local
// table is created from the packet's fields when it is missing, gains the packet's columns
// it lacks, and its columns narrower than the packet's are widened (never dropped nor
// narrowed). Rows are then replaced by UUID, every value bound to a statement prepared once
// per packet (never written into SQL text, so numbers and times arrive exact):
// - row mode (at most RecordsToBatchInsert rows, and always for FOLIO and
//   INVENTORYDOCUMENTORDER): each row is read locally, then updated or inserted. A local
//   FOLIO row keeps its Number; a local INVENTORYDOCUMENTORDER row with RecordStatusID 7 is
//   left untouched; a PERSON BirthDate before 1899-12-30 is stored as NULL.
// - batch mode (more rows): the local rows with the packet's UUIDs are deleted and the
//   packet's rows inserted. Into an empty table the rows go as they are read; otherwise a
//   first reading lists the UUIDs in the work table [UUID], the listed rows are deleted and
//   a second reading inserts. The rows up to the threshold are held back until the mode is
//   known; a packet read as it is decoded (TCompressedPacketRows) is never held whole.
// A packet of the table SYNCSTANDBY lists rows (TableName, UUID) to delete.
//
// Each packet is one local transaction under the local database lock (DDL runs before it,
// under the lock only). Packets are applied one at a time process-wide. Throws the
// database's error, the packet's decoding error, or the "GetValueFromField:" error of a
// value with no SQL form; none of the packet's rows are then kept.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "data/database_connection.h"
#include "sync/packet_rows.h"

namespace zant {

enum class TPacketApplyMode { Row, Batch, Deletion };
std::string_view PacketApplyModeName(TPacketApplyMode mode);  //!< "row", "batch", "deletion"

struct TPacketApplyResult {
  std::string TableName;
  TPacketApplyMode Mode = TPacketApplyMode::Row;
  std::size_t Rows = 0;      //!< rows inserted or replaced (deleted, for a deletion packet)
  bool Interrupted = false;  //!< stopped because the service is stopping; nothing was kept
};

struct TPacketApplySettings {
  int RecordsToBatchInsert = 100;
  bool SQLDebug = false;
  std::function<void()> Heartbeat;   //!< may be empty
  std::function<bool()> Terminated;  //!< may be empty
};

class TPacketApplier {
 public:
  TPacketApplier(TDataBaseConnection& connection, TPacketApplySettings settings);

  TPacketApplyResult Apply(DataSet& packet);
  TPacketApplyResult Apply(const TPacketRows& packet);

 private:
  struct TRowWriter;
  class TBatchWriter;
  TPacketApplyResult ApplyTablePacket(const std::string& table, const TPacketRows& packet);
  TPacketApplyResult ApplyDeletions(const TPacketRows& packet);
  //! Row mode up to the batch threshold, batch mode above it (inside the caller's transaction).
  TPacketApplyResult ApplyByRowCount(const std::string& table, const TPacketRows& packet);
  //! Row mode inside the caller's transaction; Interrupted when the service is stopping.
  TPacketApplyResult ApplyRows(const std::string& table, const TPacketRows& packet);
  //! Applies one packet row inside the running transaction; false when it was skipped.
  bool ApplyRow(const std::string& table, const std::vector<FieldDef>& fields, const std::vector<Variant>& cells,
                TRowWriter& writer);
  void ForEachRowWithBeat(const TPacketRows& packet, const TPacketRows::RowVisitor& visit) const;
  bool TableHasRows(const std::string& table);

  void PrepareTable(const std::string& table, const std::vector<FieldDef>& fields);
  void PrepareUUIDTable();
  bool TableExists(const std::string& table);
  std::vector<FieldDef> LocalFields(const std::string& table);
  std::string QuotedName(const std::string& name) const;
  std::vector<std::string> QuotedNames(const std::vector<std::string>& names) const;
  void Beat() const;
  bool Terminated() const;

  TDataBaseConnection& connection_;
  TPacketApplySettings settings_;
};

//! Runs a script of several statements on `connection` as its statements would run one by
//! one (bracket rewriting and MySQL backslash doubling first). A failure is logged at
//! llError with the script at llDebug and raised again. REQUIRES: the caller holds the
//! local database lock.
void ExecutePreparedScript(TDataBaseConnection& connection, const std::string& script);

}  // namespace zant
