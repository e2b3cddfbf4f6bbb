#pragma once
// The rows of one downloaded packet, as the applier reads them: the field definitions, the
// row count, and the rows in order, read as many times as applying the packet needs. A
// packet kept compressed is inflated and decoded again at each reading, so it is never
// held decoded (nor inflated) whole.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant {

class TPacketRows {
 public:
  using RowVisitor = std::function<void(const std::vector<Variant>& cells)>;

  virtual ~TPacketRows() = default;
  virtual const std::vector<FieldDef>& Fields() const = 0;
  virtual std::size_t RowCount() const = 0;
  //! Calls `visit` for every row, in order. Throws what decoding throws.
  virtual void ForEachRow(const RowVisitor& visit) const = 0;
};

//! The rows of a packet already decoded into a DataSet (which must outlive the object).
class TDataSetPacketRows final : public TPacketRows {
 public:
  explicit TDataSetPacketRows(const DataSet& packet) : packet_(packet) {}
  const std::vector<FieldDef>& Fields() const override { return packet_.Fields(); }
  std::size_t RowCount() const override { return packet_.RowCount(); }
  void ForEachRow(const RowVisitor& visit) const override;

 private:
  const DataSet& packet_;
};

//! The rows of a packet held as a zlib stream of its JSON text. The constructor reads it
//! once whole (checking it and counting the rows): it throws zlib's error ("buffer error"
//! for a stream cut short) or EPacketError as DecodePacket would.
class TCompressedPacketRows final : public TPacketRows {
 public:
  explicit TCompressedPacketRows(Bytes stream);
  const std::vector<FieldDef>& Fields() const override { return fields_; }
  std::size_t RowCount() const override { return rows_; }
  void ForEachRow(const RowVisitor& visit) const override;

 private:
  Bytes stream_;
  std::vector<FieldDef> fields_;
  std::size_t rows_ = 0;
};

//! The table a packet's rows come from (ExtractTableName of its first field's origin).
std::string PacketTableName(const TPacketRows& rows);

}  // namespace zant
