#pragma once
// Rows kept as their encoded bytes, for large results that are only passed on (the answer of
// an ad-hoc query). A cell costs about as much as its text in a packet (a tag byte, small
// numbers in one to three bytes, text as its bytes) instead of a Variant of 48 bytes plus the
// heap block of a longer text, and the rows lie one after the other in a few large blocks,
// with nothing kept per row. Rows are appended once and read back in order.
//
// Not thread-safe while rows are appended; once built, reading changes nothing, so a
// PackedDataSet shared as a packet variant may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant {

//! Rows of a fixed number of cells, each cell kept with its kind and exact value.
class PackedRows {
 public:
  explicit PackedRows(std::size_t columns = 0) : columns_(columns) {}

  std::size_t Columns() const { return columns_; }
  std::size_t RowCount() const { return rows_; }

  //! Appends a row as it is. REQUIRES: cells.size() == Columns().
  void AppendRow(const std::vector<Variant>& cells);
  //! Calls visit(std::vector<Variant>& cells) with the cells of each row in order (the
  //! vector is reused for the next row).
  template <class Visit>
  void ForEach(Visit&& visit) const;
  //! The same, giving back each block of rows once it is read, so that what visit builds can
  //! take its place. No rows are left.
  template <class Visit>
  void Drain(Visit&& visit);

 private:
  struct Block {
    std::string bytes;  // reserved once and never grown past it
    std::size_t rows = 0;
  };
  //! The block to append `bytes` more to: the last one, or a new one when it has no room.
  Block& BlockWithRoom(std::size_t bytes);
  //! Appends the encoding of one cell to encoded_.
  void Encode(const Variant& v);
  //! Reads the row that starts at `p` into `cells`; returns where the next row starts.
  const char* ReadRow(const char* p, std::vector<Variant>& cells) const;
  //! The cell that starts at `p`, which is moved past it.
  Variant Decode(const char*& p) const;

  std::size_t columns_;
  std::size_t rows_ = 0;
  std::size_t held_ = 0;  // bytes of all rows
  std::vector<Block> blocks_;
  std::vector<Variant> others_;  // array and dataset cells, kept as they are
  std::string encoded_;          // the row being appended
};

template <class Visit>
void PackedRows::ForEach(Visit&& visit) const {
  std::vector<Variant> cells(columns_);
  for (const Block& block : blocks_) {
    const char* p = block.bytes.data();
    for (std::size_t r = 0; r < block.rows; ++r) {
      p = ReadRow(p, cells);
      visit(cells);
    }
  }
}

template <class Visit>
void PackedRows::Drain(Visit&& visit) {
  std::vector<Variant> cells(columns_);
  for (Block& block : blocks_) {
    const std::string bytes = std::move(block.bytes);  // given back after its rows
    const char* p = bytes.data();
    for (std::size_t r = 0; r < block.rows; ++r) {
      p = ReadRow(p, cells);
      visit(cells);
    }
  }
  *this = PackedRows(columns_);
}

//! A read-only dataset of Unmodified rows kept packed. Its cells are what a DataSet with the
//! same fields holds for the same appended rows, so it reads back (and encodes as a packet)
//! the same.
class PackedDataSet {
 public:
  PackedDataSet() = default;
  explicit PackedDataSet(std::vector<FieldDef> fields) : fields_(std::move(fields)), rows_(fields_.size()) {}

  const std::vector<FieldDef>& Fields() const { return fields_; }
  std::size_t RowCount() const { return rows_.RowCount(); }

  //! Appends a row as DataSet::AppendRow does (padded with nulls, converted to the field
  //! kinds; throws as it does).
  void AppendRow(std::vector<Variant> cells);
  //! Calls visit(std::vector<Variant>& cells) with the cells of each row in order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    rows_.ForEach(std::forward<Visit>(visit));
  }

  //! The same fields and rows as a DataSet (every row Unmodified), on its first row.
  DataSet Unpack() const;

 private:
  std::vector<FieldDef> fields_;
  PackedRows rows_;
};

//! Calls visit(cells) with the cells of each row in order (a const std::vector<Variant>&):
//! the rows of a DataSet (its filter ignored) or of a PackedDataSet.
template <class Visit>
void ForEachRow(const DataSet& ds, Visit&& visit) {
  for (std::size_t r = 0; r < ds.RowCount(); ++r) visit(ds.Row(r));
}
template <class Visit>
void ForEachRow(const PackedDataSet& ds, Visit&& visit) {
  ds.ForEach([&](std::vector<Variant>& cells) { visit(std::as_const(cells)); });
}

}  // namespace zant
