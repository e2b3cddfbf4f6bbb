#pragma once
// The packets waiting for each store: table packets (rows of one table, its name in the
// first field's origin), deletion packets (table SyncStandby: TableName and UUID) and
// script packets (names starting "ZANT.SCRIPT"). Packets are kept as the zlib stream of
// their text made when they were published (in the database, and in memory so that serving
// a large packet reads nothing; a small stored row also makes dropping a large packet cheap)
// and listed in the order they were published; a store drops a packet after applying it. A packet marked damaged is
// served compressed as a truncated zlib stream, so that the store's inflation fails with "buffer error"; asked for
// uncompressed it is served intact.
//
// Thread-safe (through the database's mutex).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "central_db.h"
#include "common/variant.h"

namespace zant::sim {

inline constexpr const char* kScriptPacketPrefix = "ZANT.SCRIPT";
inline constexpr const char* kDeletionTableName = "SyncStandby";

class TPacketStore {
 public:
  explicit TPacketStore(TCentralDatabase& db) : db_(db) {}

  //! Publishes a table or deletion packet; returns its name. Throws Exception when the
  //! packet has no fields or its first field names no table.
  std::string PublishDataSet(int storeID, const DataSet& packet);
  //! Publishes the rows of `tableName` that `filter` selects (a condition on the
  //! simulator's database; empty: every row). Throws Exception for an unknown table.
  std::string PublishTable(int storeID, const std::string& tableName, const std::string& filter);
  //! Publishes a deletion packet of `uuids` of `tableName`.
  std::string PublishDeletion(int storeID, const std::string& tableName, const std::vector<std::string>& uuids);
  //! Publishes a script packet. Throws Exception for an empty script.
  std::string PublishScript(int storeID, const std::string& script);

  //! FileName (and TableName, Damaged, CreationDate) of the store's packets, oldest first.
  DataSet List(int storeID);
  //! The packet: compressed, a byte array holding its zlib stream; otherwise the dataset
  //! packet itself (the text for a script). Throws Exception for an unknown packet.
  Variant Get(int storeID, const std::string& fileName, bool compressed);
  //! Removes the packet; an unknown name is ignored (a repeated drop is harmless).
  void Drop(int storeID, const std::string& fileName);
  //! Throws Exception for an unknown packet.
  void SetDamaged(int storeID, const std::string& fileName, bool damaged);

 private:
  std::string Publish(int storeID, const std::string& tableName, const std::string& content);
  //! The packet's text.
  std::string Content(int storeID, const std::string& fileName);
  //! What the database holds for the packet: its zlib stream, or the text itself (a packet
  //! published by an earlier version of the simulator).
  Variant Stored(int storeID, const std::string& fileName);
  void KeepCompressed(int storeID, const std::string& fileName, Bytes stream);
  //! The kept stream, read from the database when there is none (an earlier run's packet).
  std::shared_ptr<const Bytes> Compressed(int storeID, const std::string& fileName);

  TCentralDatabase& db_;
  std::mutex compressed_mutex_;
  std::map<std::pair<int, std::string>, std::shared_ptr<const Bytes>> compressed_;  // guarded by compressed_mutex_
};

}  // namespace zant::sim
