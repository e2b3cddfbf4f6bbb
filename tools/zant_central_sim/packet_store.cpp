/*
 * Keeps each store's outgoing packets in the SimPacket table as zlib streams, plus an in-memory
 * cache of those streams keyed by store and file name. Every publish goes through Publish, which
 * numbers the packet, deflates its text, inserts the row and caches the stream. Get, Content and
 * Stored read packets back; Stored also handles rows whose Content holds plain text rather than a
 * blob. Database work runs inside db_.Write, compressed_mutex_ guards only the cache, and Drop
 * clears both.
 */
#include "packet_store.h"

#include <cstdio>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "common/zlib_stream.h"
#include "table_schema.h"

namespace zant::sim {

namespace {

// Zero-padded to six digits, so sequence 42 gives "000042"; a larger sequence just makes the text
// longer, because the 32-byte buffer is wider than any 64-bit number.
std::string SixDigits(std::int64_t sequence) {
  char number[32];
  std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(sequence));
  return number;
}

// A file name counts as a script when it begins with kScriptPacketPrefix; the same test is applied
// to the table name when publishing.
bool IsScript(const std::string& fileName) {
  return StartsText(kScriptPacketPrefix, fileName);
}

[[noreturn]] void UnknownPacket(int storeID, const std::string& fileName) {
  throw Exception("Packet \"" + fileName + "\" not found for store " + std::to_string(storeID));
}

}  // namespace

std::string TPacketStore::Publish(int storeID, const std::string& tableName, const std::string& content) {
  return db_.Write([&](TDataBaseConnection& cnn) {
    // The packet's number is one more than the highest ID, so an empty table starts at 1. It is
    // read in the same Write as the INSERT below.
    const std::int64_t next = cnn.ExecuteScalar("SELECT COALESCE(MAX(ID), 0) + 1 FROM SimPacket").AsInt64();
    const std::string number = SixDigits(next);
    // With number 7, table "Item" gives "000007.Item" and a script gives "ZANT.SCRIPT.000007".
    const std::string fileName =
        IsScript(tableName) ? std::string(kScriptPacketPrefix) + "." + number : number + "." + tableName;
    Bytes stream = ZlibDeflate(content);
    TParams params;
    // The stream is bound as a named blob parameter instead of being formatted into the SQL text,
    // so its binary bytes go in unchanged.
    params.Add({"Content", FieldKind::Blob, 0, Variant(stream)});
    cnn.Execute(FormatSQL("INSERT INTO SimPacket (StoreID, FileName, TableName, Content, CreationDate) "
                          "VALUES ({0}, {1:s}, {2:s}, :Content, {3:s})",
                          {storeID, fileName, tableName, FormatDateTimeMs(Now())}),
                &params);
    // The stream is cached only after the INSERT has run; if the INSERT throws, nothing is cached.
    KeepCompressed(storeID, fileName, std::move(stream));
    return fileName;
  });
}

void TPacketStore::KeepCompressed(int storeID, const std::string& fileName, Bytes stream) {
  std::lock_guard lock(compressed_mutex_);
  compressed_[{storeID, fileName}] = std::make_shared<const Bytes>(std::move(stream));
}

std::shared_ptr<const Bytes> TPacketStore::Compressed(int storeID, const std::string& fileName) {
  {
    std::lock_guard lock(compressed_mutex_);
    const auto kept = compressed_.find({storeID, fileName});
    // The shared pointer handed out keeps the bytes alive even if Drop erases the entry while a
    // caller still uses them.
    if (kept != compressed_.end()) return kept->second;
  }
  // The lock is not held during the database read. A row that holds text is deflated here so the
  // cache always holds a stream.
  const Variant stored = Stored(storeID, fileName);  // an earlier run's packet
  auto stream = std::make_shared<const Bytes>(stored.Kind() == VarKind::Bytes ? stored.AsBytes()
                                                                              : ZlibDeflate(stored.AsString()));
  std::lock_guard lock(compressed_mutex_);
  // Overwrites any entry another thread stored while the lock was released.
  compressed_[{storeID, fileName}] = stream;
  return stream;
}

std::string TPacketStore::PublishDataSet(int storeID, const DataSet& packet) {
  const std::string table = ExtractTableName(packet);
  // The table name comes from the first field's origin, so a packet without one is refused before
  // anything is written.
  if (table.empty()) throw Exception("A packet needs fields, the first with the origin Table.Column");
  return Publish(storeID, table, EncodePacket(packet));
}

std::string TPacketStore::PublishTable(int storeID, const std::string& tableName, const std::string& filter) {
  const std::string table = db_.CanonicalTableName(tableName);
  if (table.empty()) throw Exception("Table \"" + tableName + "\" does not exist");
  std::string sql = "SELECT * FROM [" + table + "]";
  // The filter is appended to the query as SQL exactly as given; a filter of only blanks selects
  // every row.
  if (!Trim(filter).empty()) sql += " WHERE " + filter;
  // The rows are reshaped to the table's schema definitions so the packet carries exactly the
  // fields the schema step sent.
  return PublishDataSet(storeID, InTableShape(table, db_.ReadOnlyQuery(sql)));
}

std::string TPacketStore::PublishDeletion(int storeID, const std::string& tableName,
                                          const std::vector<std::string>& uuids) {
  const std::string table = db_.CanonicalTableName(tableName);
  if (table.empty()) throw Exception("Table \"" + tableName + "\" does not exist");
  // Every field origin starts with "SyncStandby.", so the packet is filed under that table name.
  const std::string origin = std::string(kDeletionTableName) + ".";
  DataSet packet({FieldDef{.Name = "TableName", .Kind = FieldKind::String, .Size = 100, .Origin = origin + "TableName"},
                  FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36, .Origin = origin + "UUID"}});
  // Each UUID becomes one row carrying the canonical table name; an empty list still publishes a
  // packet, with no rows.
  for (const std::string& uuid : uuids) packet.AppendRow({Variant(table), Variant(uuid)});
  return PublishDataSet(storeID, packet);
}

std::string TPacketStore::PublishScript(int storeID, const std::string& script) {
  if (Trim(script).empty()) throw Exception("A script packet needs a script");
  // Passing the prefix as the table name makes Publish use script naming, and SimPacket's
  // TableName column then holds the prefix.
  return Publish(storeID, kScriptPacketPrefix, script);
}

DataSet TPacketStore::List(int storeID) {
  return db_.Write([&](TDataBaseConnection& cnn) {
    DataSet rows = cnn.SelectDataSet(FormatSQL(
        "SELECT FileName, TableName, Damaged, CreationDate FROM SimPacket WHERE StoreID={0} ORDER BY ID", {storeID}));
    DataSet list({FieldDef{.Name = "FileName", .Kind = FieldKind::String, .Size = 255},
                  FieldDef{.Name = "TableName", .Kind = FieldKind::String, .Size = 100},
                  FieldDef{.Name = "Damaged", .Kind = FieldKind::Boolean},
                  FieldDef{.Name = "CreationDate", .Kind = FieldKind::String, .Size = 30}});
    for (std::size_t i = 0; i < rows.RowCount(); ++i) {
      const auto& r = rows.Row(i);
      // Damaged is stored as an integer; any nonzero value is listed as true.
      list.AppendRow({r[0], r[1], Variant(r[2].AsInt() != 0), r[3]});
    }
    return list;
  });
}

Variant TPacketStore::Get(int storeID, const std::string& fileName, bool compressed) {
  if (compressed) {
    // This one query both confirms the packet exists and reads its Damaged flag before the stream
    // is fetched.
    const DataSet row = db_.Write([&](TDataBaseConnection& cnn) {
      return cnn.SelectDataSet(
          FormatSQL("SELECT Damaged FROM SimPacket WHERE StoreID={0} AND FileName={1:s}", {storeID, fileName}));
    });
    if (row.RowCount() != 1) UnknownPacket(storeID, fileName);
    // Copies the cached bytes so that truncating them below leaves the cache intact.
    Bytes stream = *Compressed(storeID, fileName);
    // A damaged packet whose stream is 1000 bytes is served as its first 500 bytes.
    if (row.Row(0)[0].AsInt() != 0) stream.resize(stream.size() / 2);
    return Variant(std::move(stream));
  }
  const std::string content = Content(storeID, fileName);
  // A script is returned as text; a table packet is decoded and turned back into the packet
  // variant.
  if (IsScript(fileName)) return Variant(content);
  return ToPacket(DecodePacket(content));
}

std::string TPacketStore::Content(int storeID, const std::string& fileName) {
  const Variant stored = Stored(storeID, fileName);
  return stored.Kind() == VarKind::Bytes ? ZlibInflate(stored.AsBytes()) : stored.AsString();
}

Variant TPacketStore::Stored(int storeID, const std::string& fileName) {
  // Read as bytes, whatever the column's declared type makes of them.
  const DataSet row = db_.Write([&](TDataBaseConnection& cnn) {
    return cnn.SelectDataSet(
        FormatSQL("SELECT CAST(Content AS BLOB) AS Stored, typeof(Content) AS StoredAs FROM SimPacket "
                  "WHERE StoreID={0} AND FileName={1:s}",
                  {storeID, fileName}));
  });
  if (row.RowCount() != 1) UnknownPacket(storeID, fileName);
  const Bytes& stored = row.Row(0)[0].AsBytes();
  if (row.Row(0)[1].AsString() == "blob") return Variant(stored);
  return Variant(std::string(stored.begin(), stored.end()));
}

void TPacketStore::Drop(int storeID, const std::string& fileName) {
  db_.Write([&](TDataBaseConnection& cnn) {
    // A name that matches no row deletes nothing and raises no error; the cache entry is erased
    // afterwards either way.
    cnn.Execute(FormatSQL("DELETE FROM SimPacket WHERE StoreID={0} AND FileName={1:s}", {storeID, fileName}));
  });
  std::lock_guard lock(compressed_mutex_);
  compressed_.erase({storeID, fileName});
}

void TPacketStore::SetDamaged(int storeID, const std::string& fileName, bool damaged) {
  const std::int64_t changed = db_.Write([&](TDataBaseConnection& cnn) {
    return cnn.Execute(FormatSQL("UPDATE SimPacket SET Damaged={0} WHERE StoreID={1} AND FileName={2:s}",
                                 {damaged ? 1 : 0, storeID, fileName}));
  });
  // A count of zero changed rows means no packet had that store and name.
  if (changed == 0) UnknownPacket(storeID, fileName);
}

}  // namespace zant::sim
