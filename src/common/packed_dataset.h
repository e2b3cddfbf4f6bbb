#pragma once
// Rows kept as their encoded bytes, for large results that are only passed on (the answer of
// an ad-hoc query). A cell costs about as much as its text in a packet (a tag byte, small
// numbers in one to three bytes, text as its bytes) instead of a Variant of 48 bytes plus the
// heap block of a longer text, and the rows lie in a few large blocks instead of a heap block
// each. Rows are appended once and read back by index.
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
  std::size_t RowCount() const { return rows_.size(); }

  //! Appends a row as it is. REQUIRES: cells.size() == Columns().
  void AppendRow(const std::vector<Variant>& cells);
  //! The cells of a row, into `cells` (resized to Columns()). REQUIRES: row < RowCount().
  void ReadRow(std::size_t row, std::vector<Variant>& cells) const;
  //! Hands the cells of each row in order to visit(std::vector<Variant>&), giving back each
  //! block of rows as soon as it is read, so that what visit builds can take its place. No
  //! rows are left.
  template <class Visit>
  void Drain(Visit&& visit);

 private:
  struct RowAt {
    std::uint32_t block;
    std::uint32_t offset;
  };
  //! Room for `bytes` more at the end of the last block, starting a new block when needed.
  std::string& BlockWithRoom(std::size_t bytes);

  std::size_t columns_;
  std::vector<std::string> blocks_;  // each reserved once and never grown past it
  std::vector<RowAt> rows_;
  std::vector<Variant> others_;  // array and dataset cells, kept as they are
  std::string encoded_;          // the row being appended
};

template <class Visit>
void PackedRows::Drain(Visit&& visit) {
  std::vector<Variant> cells;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    ReadRow(r, cells);
    const bool last_of_block = r + 1 == rows_.size() || rows_[r + 1].block != rows_[r].block;
    if (last_of_block) std::string().swap(blocks_[rows_[r].block]);
    visit(cells);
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
  //! The cells of a row, into `cells`. REQUIRES: row < RowCount().
  void ReadRow(std::size_t row, std::vector<Variant>& cells) const { rows_.ReadRow(row, cells); }

  //! The same fields and rows as a DataSet (every row Unmodified), on its first row.
  DataSet Unpack() const;

 private:
  std::vector<FieldDef> fields_;
  PackedRows rows_;
};

//! Calls visit(cells) with the cells of each row in order (a const std::vector<Variant>&):
//! the rows of a DataSet (its filter ignored) or of a PackedDataSet, read back one at a time.
template <class Visit>
void ForEachRow(const DataSet& ds, Visit&& visit) {
  for (std::size_t r = 0; r < ds.RowCount(); ++r) visit(ds.Row(r));
}
template <class Visit>
void ForEachRow(const PackedDataSet& ds, Visit&& visit) {
  std::vector<Variant> cells;
  for (std::size_t r = 0; r < ds.RowCount(); ++r) {
    ds.ReadRow(r, cells);
    visit(std::as_const(cells));
  }
}

}  // namespace zant
