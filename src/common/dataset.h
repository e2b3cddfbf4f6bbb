#pragma once
// DataSet: the in-memory client dataset. Field definitions, rows of cells, a cursor,
// edit/insert/post with a per-row update status, field access by name (letter case
// ignored), a filter, and nested dataset fields. Its serialised form is the dataset
// packet (packet_codec.h).
//
// Not thread-safe: a dataset belongs to one operation on one thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/field_kind.h"
#include "common/variant.h"

namespace zant {

struct FieldDef {
  std::string Name;
  FieldKind Kind = FieldKind::String;
  int Size = 0;       //!< characters for text kinds, bytes for fixed binary
  int Precision = 0;  //!< BCD kinds
  int Scale = 0;      //!< BCD kinds
  bool Required = false;
  std::string Origin;              //!< "Table.Column" the value came from, or empty
  std::vector<FieldDef> Children;  //!< fields of a nested dataset field

  bool operator==(const FieldDef&) const = default;
};

//! Field definitions, fixed once made. Datasets of one shape can share one list (the results
//! of one kept statement do), so that what is derived from the definitions, their packet
//! text, is made once for all of them.
//!
//! Thread-safe: the definitions never change; the packet text is made once, under its own
//! flag, by whichever thread asks first.
class TFieldList {
 public:
  explicit TFieldList(std::vector<FieldDef> defs) : defs_(std::move(defs)) {}
  TFieldList(const TFieldList&) = delete;
  TFieldList& operator=(const TFieldList&) = delete;

  const std::vector<FieldDef>& Defs() const { return defs_; }

  //! The packet text of the definitions: `write(Defs())` at the first call (a call that
  //! throws leaves it unmade), the same text at every later one.
  template <class Write>
  const std::string& PacketText(Write write) const {
    std::call_once(packet_text_made_, [&] { packet_text_ = write(defs_); });
    return packet_text_;
  }

 private:
  const std::vector<FieldDef> defs_;
  mutable std::once_flag packet_text_made_;
  mutable std::string packet_text_;
};

using TFieldListPtr = std::shared_ptr<const TFieldList>;

enum class UpdateStatus { Unmodified, Inserted, Modified, Deleted };
enum class DataSetState { Browse, Insert, Edit };

class DataSet {
 public:
  DataSet();
  explicit DataSet(std::vector<FieldDef> fields);
  //! A dataset whose fields are the shared `fields` (not null).
  explicit DataSet(TFieldListPtr fields);

  // ---- definition --------------------------------------------------------------
  //! Adds a field; existing rows get a null cell for it. The dataset gets a list of its own
  //! (datasets that shared the old one keep it).
  void AddField(FieldDef field);
  const std::vector<FieldDef>& Fields() const { return fields_.list->Defs(); }
  const TFieldListPtr& FieldList() const { return fields_.list; }
  int FieldCount() const { return static_cast<int>(Fields().size()); }
  //! Index of a field by name (letter case ignored); -1 when missing.
  int FindField(std::string_view name) const;
  //! Throws Exception "Field '<name>' not found" when missing.
  int FieldIndex(std::string_view name) const;
  const FieldDef& FieldDefByName(std::string_view name) const;

  // ---- rows (all rows, ignoring the filter) -----------------------------------------
  std::size_t RowCount() const { return rows_.size(); }
  const std::vector<Variant>& Row(std::size_t i) const { return rows_[i].cells; }
  UpdateStatus RowStatus(std::size_t i) const { return rows_[i].status; }
  void SetRowStatus(std::size_t i, UpdateStatus s) { rows_[i].status = s; }
  //! Appends a finished row (cells in field order; a short row is padded with nulls,
  //! a longer one throws EPacketError). Cells are converted to their field's kind as by
  //! SetValue. Does not move the cursor (a cursor at Eof stays at Eof; on a dataset that
  //! had no rows it lands on the first).
  void AppendRow(std::vector<Variant> cells, UpdateStatus status = UpdateStatus::Unmodified);
  //! Removes every row; keeps the fields.
  void EmptyDataSet();

  // ---- cursor (over the rows the filter lets through) -------------------------------
  // Moving the cursor posts a pending insert or edit first (and so may throw as Post).
  //! Rows visible through the filter.
  std::size_t RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  void First();
  void Next();
  void Last();
  bool Eof() const;
  //! Index in Row() of the current record; throws when there is none.
  std::size_t CurrentRow() const;
  //! Moves to the visible row with this index in Row(); false when not visible.
  bool GotoRow(std::size_t row);

  // ---- current record ---------------------------------------------------------------
  //! Value of a field of the current record (or of the row being inserted/edited).
  //! Throws when the field is missing or there is no current record.
  const Variant& Value(std::string_view field) const;
  const Variant& Value(int index) const;
  //! Writes a field of the current record. Outside Insert/Edit state this puts the
  //! dataset in Edit state first (as a client dataset does on assignment). The value is
  //! converted to the field's kind (text kinds Text, integer kinds Integer, float kinds
  //! Double or Currency, date kinds DateTime cut to the date or the time and to
  //! milliseconds, binary kinds Bytes, null/unassigned Null; a nested dataset is re-typed
  //! to the field's children and must have their names and kinds); throws EVariantError
  //! or EConvertError when it does not convert.
  void SetValue(std::string_view field, Variant value);
  void SetValue(int index, Variant value);
  //! The nested dataset of a dataset field of the current record (an empty dataset with
  //! the field's children when the cell is null).
  DataSet Nested(std::string_view field) const;
  void SetNested(std::string_view field, const DataSet& nested);

  // ---- editing ----------------------------------------------------------------------
  DataSetState State() const { return state_; }
  //! Starts a new record at the end (cells null); Post appends it as Inserted.
  void Append();
  //! Starts editing the current record (on an empty dataset: Append). Throws when there
  //! is no current record.
  void Edit();
  //! Stores the record being inserted or edited. An edited Unmodified row becomes
  //! Modified; an edited Inserted row stays Inserted. Throws when a required field is
  //! null ("Field '<name>' must have a value"). Nothing to do in Browse state.
  void Post();
  void Cancel();
  //! Removes the current record from the rows (no status is kept).
  void Delete();

  // ---- filter -----------------------------------------------------------------------
  //! Filter expression over field names: comparisons (= <> < > <= >=) with numbers,
  //! 'texts' and NULL, IS [NOT] NULL, AND, OR, NOT, parentheses. Field names may be
  //! bracketed (dataset_filter.h has the grammar). A malformed expression throws when the
  //! filter is switched on (or set while on, keeping the previous filter). An empty
  //! expression lets every row through.
  void SetFilter(std::string expression);
  const std::string& Filter() const { return filter_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  //! Same fields, cells and row statuses (filter and cursor ignored).
  bool operator==(const DataSet& other) const;

 private:
  struct RowData {
    std::vector<Variant> cells;
    UpdateStatus status = UpdateStatus::Unmodified;
  };
  bool Visible(std::size_t row) const;
  std::size_t NextVisible(std::size_t from) const;
  Variant& EditCell(int index);

  //! Never null: a dataset moved from is left with no fields, as before it had any.
  struct TFieldsRef {
    TFieldListPtr list;
    explicit TFieldsRef(TFieldListPtr l) : list(std::move(l)) {}
    TFieldsRef(const TFieldsRef&) = default;
    TFieldsRef(TFieldsRef&& other) noexcept;
    TFieldsRef& operator=(const TFieldsRef&) = default;
    TFieldsRef& operator=(TFieldsRef&& other) noexcept;
  };

  TFieldsRef fields_;
  std::vector<RowData> rows_;
  std::size_t cursor_ = 0;  // index into rows_, rows_.size() = Eof
  DataSetState state_ = DataSetState::Browse;
  RowData buffer_;  // the record being inserted or edited
  std::string filter_;
  bool filtered_ = false;
  std::shared_ptr<const void> compiled_filter_;  // parsed filter (implementation detail)
};

using DataSetPtr = std::shared_ptr<DataSet>;

//! The cells a row of `fields` holds for `cells` (as AppendRow stores them): padded with
//! nulls, each converted to its field's kind as by SetValue. Throws EPacketError when there
//! are more cells than fields, EVariantError or EConvertError when a value does not convert.
std::vector<Variant> RowForFields(const std::vector<FieldDef>& fields, std::vector<Variant> cells);

//! Wraps a copy of a dataset as a packet variant.
Variant ToPacket(const DataSet& ds);
//! Wraps the dataset itself (no copy of its rows).
Variant ToPacket(DataSet&& ds);
//! The dataset of a packet variant; a null or unassigned variant gives an empty dataset;
//! any other kind throws EPacketError.
DataSet FromPacket(const Variant& v);

}  // namespace zant
