#include "sync/packet_rows.h"

#include "common/packet_codec.h"
#include "common/zlib_stream.h"

namespace zant {

void TDataSetPacketRows::ForEachRow(const RowVisitor& visit) const {
  for (std::size_t row = 0; row < packet_.RowCount(); ++row) visit(packet_.Row(row));
}

TCompressedPacketRows::TCompressedPacketRows(Bytes stream) : stream_(std::move(stream)) {
  TPacketStreamReader reader(nullptr, nullptr);
  ZlibInflateChunks(stream_, [&](std::string_view piece) { reader.Write(piece); });
  reader.Finish();
  fields_ = reader.Fields();
  rows_ = reader.RowCount();
  // Rows written before the field definitions were only counted: decode them once now, so
  // that a fault in them shows before anything is applied.
  if (reader.SkippedRows()) ForEachRow([](const std::vector<Variant>&) {});
}

void TCompressedPacketRows::ForEachRow(const RowVisitor& visit) const {
  TPacketStreamReader reader(&fields_, [&](std::vector<Variant>& cells) { visit(cells); });
  ZlibInflateChunks(stream_, [&](std::string_view piece) { reader.Write(piece); });
  reader.Finish();
}

std::string PacketTableName(const TPacketRows& rows) {
  return ExtractTableName(DataSet(rows.Fields()));
}

}  // namespace zant
