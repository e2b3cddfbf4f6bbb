#pragma once
// The rows of one downloaded packet, as the applier reads them: the field definitions, and
// the rows in order, read as many times as applying the packet needs. A packet kept
// compressed is inflated and decoded again at each reading, so it is never held decoded (nor
// inflated) whole; its rows are only checked as they are read.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant {

class TPacketRows {
 public:
  //! `cells` belong to the reading: the visitor may move them away.
  using RowVisitor = std::function<void(std::vector<Variant>& cells)>;

  virtual ~TPacketRows() = default;
  virtual const std::vector<FieldDef>& Fields() const = 0;
  //! Calls `visit` for every row, in order. Throws what decoding throws (then `visit` has
  //! seen the rows before the fault).
  virtual void ForEachRow(const RowVisitor& visit) const = 0;
};

//! The rows of a packet already decoded into a DataSet (which must outlive the object).
class TDataSetPacketRows final : public TPacketRows {
 public:
  explicit TDataSetPacketRows(const DataSet& packet) : packet_(packet) {}
  const std::vector<FieldDef>& Fields() const override { return packet_.Fields(); }
  void ForEachRow(const RowVisitor& visit) const override;

 private:
  const DataSet& packet_;
};

//! The rows of a packet held as a zlib stream of its JSON text. The constructor reads the
//! stream only up to the end of the field definitions (all of it when rows come first) and
//! throws zlib's error ("buffer error" for a stream cut short) or EPacketError for that
//! part; ForEachRow throws them, or DecodePacket's checks of a row, for the rest.
class TCompressedPacketRows final : public TPacketRows {
 public:
  explicit TCompressedPacketRows(Bytes stream);
  const std::vector<FieldDef>& Fields() const override { return fields_; }
  void ForEachRow(const RowVisitor& visit) const override;

 private:
  Bytes stream_;
  std::vector<FieldDef> fields_;
};

//! The table a packet's rows come from (ExtractTableName of its first field's origin).
std::string PacketTableName(const TPacketRows& rows);

}  // namespace zant
