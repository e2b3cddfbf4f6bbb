/*
 * Gives two row sources for applying a packet. One walks a decoded DataSet row by row. The other
 * holds a compressed stream, reads only its field definitions when constructed, and inflates and
 * decodes the stream again from the start on every ForEachRow.
 */
#include "sync/packet_rows.h"

#include "common/packet_codec.h"
#include "common/zlib_stream.h"

namespace zant {

void TDataSetPacketRows::ForEachRow(const RowVisitor& visit) const {
  std::vector<Variant> cells;
  for (std::size_t row = 0; row < packet_.RowCount(); ++row) {
    // Each row is copied into the reused buffer, so a visitor that edits its cells leaves the
    // packet unchanged.
    cells = packet_.Row(row);
    visit(cells);
  }
}

TCompressedPacketRows::TCompressedPacketRows(Bytes stream) : stream_(std::move(stream)) {
  TPacketStreamReader reader(nullptr, nullptr);
  const bool whole = ZlibInflateWhile(stream_, [&](std::string_view piece) {
    reader.Write(piece);
    // Inflating stops once the field definitions are known, so construction does not decode the
    // rows.
    return !reader.HasFields();
  });
  if (whole) reader.Finish();  // no field definitions before the end: Finish names the fault
  fields_ = reader.Fields();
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
