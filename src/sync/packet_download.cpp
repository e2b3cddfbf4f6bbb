// Download and apply of the packets the central server prepared for the store.

#include <memory>
#include <optional>

#include "central/server_methods_client.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "common/zlib_stream.h"
#include "service/write_pattern.h"
#include "sync/packet_exchange.h"
#include "sync/packet_exchange_status.h"
#include "sync/packet_rows.h"

namespace zant {

namespace {

constexpr const char* kScriptPrefix = "ZANT.SCRIPT";
constexpr const char* kBufferError = "buffer error";

bool IsScriptPacket(const std::string& packetName) {
  return StartsText(kScriptPrefix, packetName);
}

}  // namespace

struct TPacketExchange::TDownloadedPacket {
  bool IsScript = false;
  std::string Script;  //!< a script packet's text
  //! A table or deletion packet: still compressed, or decoded (a packet sent plain).
  std::unique_ptr<TCompressedPacketRows> Compressed;
  DataSet Packet;

  const TPacketRows& Rows() const {
    if (Compressed) return *Compressed;
    plain_.emplace(Packet);
    return *plain_;
  }

 private:
  mutable std::optional<TDataSetPacketRows> plain_;
};

void TPacketExchange::GetPackets() {
  try {
    Variant list;
    WithCentral(
        [&](TZantServerMethodsClient& server) { list = server.POS_GetPacketList(options_.RID, options_.StoreID); });
    const DataSet packets = FromPacket(list);
    const int nameIndex = packets.RowCount() ? packets.FieldIndex("FileName") : -1;
    for (std::size_t row = 0; row < packets.RowCount(); ++row) {
      if (!DownloadAndApply(packets.Row(row)[nameIndex].AsString())) break;
    }
  } catch (const std::exception& e) {
    LogText("Error in GetPackets", TLogLevel::llError);
    RecordPacketExchangeError(e.what());
    throw;
  }
}

bool TPacketExchange::DownloadAndApply(const std::string& packetName) {
  const Variant compressed = Fetch(packetName, true);
  try {
    ApplyDownloaded(packetName, Decode(packetName, compressed));
  } catch (const std::exception& e) {
    // A stream cut short shows while it is inflated: before its rows are applied, or while
    // they are (none of them is then kept).
    if (LowerCase(e.what()) != kBufferError) throw;
    LogText("Packet " + packetName + ": damaged compressed stream, fetching it uncompressed", TLogLevel::llWarning);
    ApplyDownloaded(packetName, DecodePlain(packetName, Fetch(packetName, false)));
  }
  // A stopping service leaves the packet on the central server; it is fetched again.
  if (Terminated()) return false;
  WithCentral(
      [&](TZantServerMethodsClient& server) { server.POS_DropPacket(options_.RID, options_.StoreID, packetName); });
  RecordPacketApplied();
  // Local changes go up before anything else comes down.
  return PendingSyncCount(connection_) == 0;
}

void TPacketExchange::ApplyDownloaded(const std::string& packetName, const TDownloadedPacket& downloaded) {
  if (downloaded.IsScript) {
    if (!downloaded.Script.empty()) RunScript(downloaded.Script);
    LogText("Packet " + packetName + ": script of " + std::to_string(downloaded.Script.size()) + " characters run",
            TLogLevel::llNormal);
    return;
  }
  const TPacketApplyResult applied = Applier().Apply(downloaded.Rows());
  LogText("Packet " + packetName + ": table " + applied.TableName + ", " +
              std::string(PacketApplyModeName(applied.Mode)) + " mode, " + std::to_string(applied.Rows) +
              " rows applied" + (applied.Interrupted ? " (interrupted, not kept)" : ""),
          TLogLevel::llNormal);
}

Variant TPacketExchange::Fetch(const std::string& packetName, bool compressed) {
  Variant packet;
  WithCentral([&](TZantServerMethodsClient& server) {
    packet = server.POS_GetPacket(options_.RID, options_.StoreID, packetName, compressed);
  });
  return packet;
}

TPacketExchange::TDownloadedPacket TPacketExchange::DecodePlain(const std::string& packetName, const Variant& plain) {
  TDownloadedPacket downloaded;
  if (plain.Kind() == VarKind::DataSet) {
    downloaded.Packet = FromPacket(plain);
  } else if (IsScriptPacket(packetName) && plain.Kind() == VarKind::Bytes) {
    downloaded.IsScript = true;
    downloaded.Script.assign(plain.AsBytes().begin(), plain.AsBytes().end());
  } else if (IsScriptPacket(packetName) && plain.Kind() == VarKind::Text) {
    downloaded.IsScript = true;
    downloaded.Script = plain.AsString();
  } else {
    downloaded.Packet = FromPacket(plain);  // throws for anything else
  }
  return downloaded;
}

TPacketExchange::TDownloadedPacket TPacketExchange::Decode(const std::string& packetName, const Variant& compressed) {
  TDownloadedPacket downloaded;
  if (compressed.Kind() == VarKind::DataSet) {  // a server that sent the packet as it is
    downloaded.Packet = FromPacket(compressed);
    return downloaded;
  }
  if (compressed.Kind() != VarKind::Bytes)
    throw Exception("Packet " + packetName + ": unexpected " + VarKindName(compressed.Kind()) + " value");
  downloaded.IsScript = IsScriptPacket(packetName);
  if (downloaded.IsScript)
    downloaded.Script = ZlibInflate(compressed.AsBytes());
  else  // decoded as its rows are applied
    downloaded.Compressed = std::make_unique<TCompressedPacketRows>(compressed.AsBytes());
  return downloaded;
}

void TPacketExchange::RunScript(const std::string& script) {
  Beat();
  TWriteLock lock(connection_);
  ExecutePreparedScript(connection_, script);
}

}  // namespace zant
