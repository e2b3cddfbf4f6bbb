/*
 * Implements DataSet, an in-memory table. It has a shared, immutable field list (fields_), a
 * vector of rows each holding an update status and cells, and a cursor index where rows_.size()
 * means Eof. In Edit and Insert state, buffer_ holds the record being changed; Post stores it and
 * Cancel drops it. The cursor methods, Append and the filter setters call Post first, so pending
 * edits are stored before the cursor moves. Every assigned value is coerced to its field's kind.
 * An optional compiled filter hides rows from the cursor and from RecordCount. The packet
 * functions wrap a dataset in a Variant and unwrap it.
 */
#include "common/dataset.h"

#include <cmath>
#include <utility>

#include "common/dataset_filter.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/packed_dataset.h"
#include "common/text.h"

namespace zant {

namespace {

[[noreturn]] void NoCurrentRecord() {
  throw Exception("No current record");
}

// Keeps only the part of a date-time that the kind stores, at millisecond precision (what
// the packet carries), so that a value reads back as it was stored.
TDateTime NormalizeDate(FieldKind kind, TDateTime v) {
  // Decoding and then re-encoding drops what the kind does not keep. For example, a value with a
  // time of day assigned to a Date field reads back as that day at midnight.
  DateParts p = DecodeDateTime(v);
  if (kind == FieldKind::Date) return EncodeDate(p.year, p.month, p.day);
  if (kind == FieldKind::Time) return EncodeTime(p.hour, p.minute, p.second, p.millisecond);
  return EncodeDateTime(p);
}

// Field counts must be equal, and names (by SameText) and kinds must match in order; other
// attributes are not compared.
bool SameFieldNamesAndKinds(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameText(a[i].Name, b[i].Name) || a[i].Kind != b[i].Kind) return false;
  return true;
}

// A nested dataset stored in a cell always carries the field's own child definitions.
Variant CoerceNested(const FieldDef& field, const Variant& value) {
  std::shared_ptr<const DataSet> nested = value.AsDataSet();
  // Definitions that are already equal are kept as given. Definitions that differ only outside
  // names and kinds are rebuilt: each row is copied under the field's Children, which re-coerces
  // its cells through AppendRow.
  if (nested->Fields() == field.Children) return value;
  if (!SameFieldNamesAndKinds(nested->Fields(), field.Children))
    throw Exception("The nested dataset does not match the fields of '" + field.Name + "'");
  auto copy = std::make_shared<DataSet>(field.Children);
  for (std::size_t i = 0; i < nested->RowCount(); ++i) copy->AppendRow(nested->Row(i), nested->RowStatus(i));
  return Variant(std::shared_ptr<const DataSet>(std::move(copy)));
}

Bytes CoerceBytes(const Variant& value) {
  // Text becomes the bytes of its string form; other kinds go through AsBytes.
  if (value.Kind() == VarKind::Text) {
    std::string s = value.AsString();
    return Bytes(s.begin(), s.end());
  }
  return value.AsBytes();
}

// The value a cell of this field holds for an assigned value (as a client dataset field
// converts on assignment). Throws EVariantError/EConvertError when it does not convert.
Variant CoerceToField(const FieldDef& field, Variant value) {
  const FieldKind k = field.Kind;
  // Any empty value is stored as Null, whatever the kind.
  if (value.IsEmpty()) return Variant::Null();
  if (IsTextKind(k)) return value.Kind() == VarKind::Text ? value : Variant(value.AsString());
  if (IsIntegerKind(k)) return Variant(value.AsInt64());
  if (k == FieldKind::Boolean) return Variant(value.AsBoolean());
  // The tests run in order and the first match wins, so Currency gets FromCurrency before the
  // general float test is reached.
  if (k == FieldKind::Currency) return Variant::FromCurrency(value.AsDouble());
  if (IsFloatKind(k)) return Variant(value.AsDouble());
  if (IsDateKind(k)) return Variant::FromDateTime(NormalizeDate(k, value.AsDateTime()));
  if (IsBinaryKind(k)) return Variant(CoerceBytes(value));
  if (k == FieldKind::DataSet) return CoerceNested(field, value);
  // Kinds that none of the tests cover keep the assigned value unchanged.
  return value;
}

std::vector<Variant> NullRow(std::size_t n) {
  return std::vector<Variant>(n, Variant::Null());
}

//! The list of a dataset without fields. Never destroyed: datasets are made and moved from
//! while the process ends too (in the destructors of other statics and thread-locals).
const TFieldListPtr& NoFields() {
  // A union's empty destructor does not destroy its member, so this list stays valid after static
  // destruction begins.
  union Immortal {
    Immortal() : list(std::make_shared<const TFieldList>(std::vector<FieldDef>())) {}
    ~Immortal() {}
    TFieldListPtr list;
  };
  static const Immortal none;
  return none.list;
}

}  // namespace

// A moved-from reference is given the shared empty list, so it never holds null and reports no
// fields.
DataSet::TFieldsRef::TFieldsRef(TFieldsRef&& other) noexcept : list(std::exchange(other.list, NoFields())) {}

DataSet::TFieldsRef& DataSet::TFieldsRef::operator=(TFieldsRef&& other) noexcept {
  if (this != &other) list = std::exchange(other.list, NoFields());
  return *this;
}

DataSet::DataSet() : fields_(NoFields()) {}

DataSet::DataSet(std::vector<FieldDef> fields) : fields_(std::make_shared<const TFieldList>(std::move(fields))) {}

// A null pointer is replaced by the empty list.
DataSet::DataSet(TFieldListPtr fields) : fields_(fields ? std::move(fields) : NoFields()) {}

// ---- definition ------------------------------------------------------------------------

void DataSet::AddField(FieldDef field) {
  // The list may be shared with other datasets, so a new list is built instead of changing it in
  // place.
  std::vector<FieldDef> defs = Fields();
  defs.push_back(std::move(field));
  fields_.list = std::make_shared<const TFieldList>(std::move(defs));
  // Every stored row, and an open edit buffer, gains a Null cell so that the cells stay aligned
  // with the fields.
  for (auto& row : rows_) row.cells.push_back(Variant::Null());
  if (state_ != DataSetState::Browse) buffer_.cells.push_back(Variant::Null());
}

int DataSet::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < Fields().size(); ++i)
    if (SameText(Fields()[i].Name, name)) return static_cast<int>(i);
  // -1 when no field matches; FieldIndex turns that into a throw.
  return -1;
}

int DataSet::FieldIndex(std::string_view name) const {
  int i = FindField(name);
  if (i < 0) throw Exception("Field '" + std::string(name) + "' not found");
  return i;
}

const FieldDef& DataSet::FieldDefByName(std::string_view name) const {
  return Fields()[static_cast<std::size_t>(FieldIndex(name))];
}

// ---- rows --------------------------------------------------------------------------------

void DataSet::AppendRow(std::vector<Variant> cells, UpdateStatus status) {
  RowData row;
  row.status = status;
  // Short rows are padded with Null and every cell is coerced; more cells than fields throws
  // EPacketError.
  row.cells = RowForFields(Fields(), std::move(cells));
  // With 3 rows and the cursor at 3 (Eof), the append moves the cursor to 4, so it stays Eof. On
  // an empty dataset the cursor stays at 0 and the new row becomes current.
  const bool at_end_of_rows = !rows_.empty() && cursor_ >= rows_.size();
  rows_.push_back(std::move(row));
  if (at_end_of_rows) cursor_ = rows_.size();  // Eof stays Eof
}

void DataSet::EmptyDataSet() {
  // Pending edits are discarded, not posted.
  rows_.clear();
  cursor_ = 0;
  state_ = DataSetState::Browse;
  buffer_ = {};
}

// ---- cursor --------------------------------------------------------------------------------

bool DataSet::Visible(std::size_t row) const {
  // Without filtering or with a blank filter, every row is visible. The compiled filter is stored
  // type-erased and cast back here.
  if (!filtered_ || !compiled_filter_) return true;
  auto filter = std::static_pointer_cast<const DataSetFilter>(compiled_filter_);
  return filter->Matches(rows_[row].cells);
}

// Returns rows_.size() (Eof) when no later row is visible.
std::size_t DataSet::NextVisible(std::size_t from) const {
  while (from < rows_.size() && !Visible(from)) ++from;
  return from;
}

std::size_t DataSet::RecordCount() const {
  std::size_t n = 0;
  // Evaluates the filter on every row on each call.
  for (std::size_t i = 0; i < rows_.size(); ++i) n += Visible(i) ? 1 : 0;
  return n;
}

void DataSet::First() {
  Post();
  cursor_ = NextVisible(0);
}

void DataSet::Next() {
  Post();
  // Stays Eof once the cursor is past the last row.
  if (cursor_ < rows_.size()) cursor_ = NextVisible(cursor_ + 1);
}

void DataSet::Last() {
  Post();
  // Starting at rows_.size() leaves the cursor at Eof when no row is visible.
  cursor_ = rows_.size();
  for (std::size_t i = rows_.size(); i-- > 0;)
    if (Visible(i)) {
      cursor_ = i;
      break;
    }
}

bool DataSet::Eof() const {
  // The cursor can rest on a row that fails the filter; that also counts as Eof.
  return cursor_ >= rows_.size() || !Visible(cursor_);
}

std::size_t DataSet::CurrentRow() const {
  if (Eof()) NoCurrentRecord();
  return cursor_;
}

bool DataSet::GotoRow(std::size_t row) {
  // Rejected targets return false before Post, so a pending edit stays open.
  if (row >= rows_.size() || !Visible(row)) return false;
  Post();
  cursor_ = row;
  return true;
}

// ---- current record ------------------------------------------------------------------------

const Variant& DataSet::Value(std::string_view field) const {
  return Value(FieldIndex(field));
}

const Variant& DataSet::Value(int index) const {
  if (index < 0 || index >= FieldCount()) throw Exception("Field index " + std::to_string(index) + " out of range");
  const auto i = static_cast<std::size_t>(index);
  // While editing or inserting, the values come from the buffer, not from the stored row.
  if (state_ != DataSetState::Browse) return buffer_.cells[i];
  // In Browse state, CurrentRow throws "No current record" at Eof.
  return rows_[CurrentRow()].cells[i];
}

void DataSet::SetValue(std::string_view field, Variant value) {
  SetValue(FieldIndex(field), std::move(value));
}

void DataSet::SetValue(int index, Variant value) {
  // May start Edit, or Append on an empty dataset. The coerced value stays in the buffer until
  // Post, and a failed coercion leaves the buffer as it was.
  Variant& cell = EditCell(index);
  cell = CoerceToField(Fields()[static_cast<std::size_t>(index)], std::move(value));
}

Variant& DataSet::EditCell(int index) {
  // The range is checked before any state change, so a bad index never starts an edit.
  if (index < 0 || index >= FieldCount()) throw Exception("Field index " + std::to_string(index) + " out of range");
  if (state_ == DataSetState::Browse) Edit();
  return buffer_.cells[static_cast<std::size_t>(index)];
}

DataSet DataSet::Nested(std::string_view field) const {
  const FieldDef& def = FieldDefByName(field);
  if (def.Kind != FieldKind::DataSet) throw Exception("Field '" + def.Name + "' is not a dataset field");
  const Variant& cell = Value(field);
  // An empty cell gives an empty dataset with the field's child definitions.
  if (cell.IsEmpty()) return DataSet(def.Children);
  // The result is a copy positioned on its first row; changes reach the parent only through
  // SetNested.
  DataSet nested = *cell.AsDataSet();
  nested.First();
  return nested;
}

void DataSet::SetNested(std::string_view field, const DataSet& nested) {
  const FieldDef& def = FieldDefByName(field);
  if (def.Kind != FieldKind::DataSet) throw Exception("Field '" + def.Name + "' is not a dataset field");
  // SetValue's coercion checks the copy's fields against the field's Children.
  SetValue(field, Variant(std::make_shared<const DataSet>(nested)));
}

// ---- editing ---------------------------------------------------------------------------------

void DataSet::Append() {
  // Posting first can throw on a missing required value, in which case no new record is started.
  Post();
  buffer_.cells = NullRow(Fields().size());
  buffer_.status = UpdateStatus::Inserted;
  state_ = DataSetState::Insert;
}

void DataSet::Edit() {
  if (state_ != DataSetState::Browse) return;
  // Editing an empty dataset starts an insert instead.
  if (IsEmpty()) return Append();  // as a client dataset does on an empty dataset
  // Copies the current row; CurrentRow throws when the cursor is at Eof on a non-empty dataset.
  buffer_ = rows_[CurrentRow()];
  state_ = DataSetState::Edit;
}

void DataSet::Post() {
  if (state_ == DataSetState::Browse) return;
  // Throws before anything is stored, leaving the state and buffer as they were.
  for (std::size_t i = 0; i < Fields().size(); ++i)
    if (Fields()[i].Required && buffer_.cells[i].IsEmpty())
      throw Exception("Field '" + Fields()[i].Name + "' must have a value");
  if (state_ == DataSetState::Insert) {
    // An inserted record always goes to the end, whatever the cursor position.
    rows_.push_back(std::move(buffer_));
    cursor_ = rows_.size() - 1;
  } else {
    // Only an Unmodified row becomes Modified; an Inserted row keeps its Inserted status.
    if (buffer_.status == UpdateStatus::Unmodified) buffer_.status = UpdateStatus::Modified;
    rows_[cursor_] = std::move(buffer_);
  }
  buffer_ = {};
  state_ = DataSetState::Browse;
  // A stored row that fails the filter is skipped, and the cursor moves on to the next visible
  // row.
  if (!Visible(cursor_)) cursor_ = NextVisible(cursor_);
}

void DataSet::Cancel() {
  buffer_ = {};
  state_ = DataSetState::Browse;
}

void DataSet::Delete() {
  // An unposted insert has no stored row, so Delete only discards it.
  if (state_ == DataSetState::Insert) return Cancel();
  Cancel();
  const std::size_t row = CurrentRow();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  // The row after the deleted one slides into its index. With rows 0-4 and the cursor on 2, the
  // former row 3 becomes current if it is visible.
  cursor_ = NextVisible(row);
}

// ---- filter ----------------------------------------------------------------------------------

void DataSet::SetFilter(std::string expression) {
  std::shared_ptr<const void> compiled;
  // Compiling before any state change means an invalid expression throws and leaves everything as
  // it was. With filtering off, only the text is stored, and compilation waits for SetFiltered.
  if (filtered_ && !Trim(expression).empty()) compiled = DataSetFilter::Compile(expression, Fields());
  Post();
  filter_ = std::move(expression);
  compiled_filter_ = std::move(compiled);
  if (filtered_) cursor_ = NextVisible(0);
}

void DataSet::SetFiltered(bool on) {
  std::shared_ptr<const void> compiled;
  if (on && !Trim(filter_).empty()) compiled = DataSetFilter::Compile(filter_, Fields());
  Post();
  filtered_ = on;
  compiled_filter_ = std::move(compiled);
  // The cursor always moves to the first row that is visible under the new setting.
  cursor_ = NextVisible(0);
}

bool DataSet::operator==(const DataSet& other) const {
  // The field lists match when they are the same object or have equal definitions. Cursor, state,
  // buffer and filter are not compared.
  if ((FieldList() != other.FieldList() && Fields() != other.Fields()) || rows_.size() != other.rows_.size())
    return false;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].status != other.rows_[i].status || rows_[i].cells != other.rows_[i].cells) return false;
  return true;
}

std::vector<Variant> RowForFields(const std::vector<FieldDef>& fields, std::vector<Variant> cells) {
  // With 3 fields and 2 cells, the third cell is Null; with 4 cells the call throws.
  if (cells.size() > fields.size())
    throw EPacketError("Row has " + std::to_string(cells.size()) + " cells, expected " + std::to_string(fields.size()));
  std::vector<Variant> row = NullRow(fields.size());
  for (std::size_t i = 0; i < cells.size(); ++i) row[i] = CoerceToField(fields[i], std::move(cells[i]));
  return row;
}

// ---- packet variants ---------------------------------------------------------------------------

Variant ToPacket(const DataSet& ds) {
  return Variant(std::make_shared<const DataSet>(ds));
}

Variant ToPacket(DataSet&& ds) {
  return Variant(std::make_shared<const DataSet>(std::move(ds)));
}

DataSet FromPacket(const Variant& v) {
  // An empty value gives a dataset with no fields.
  if (v.IsEmpty()) return DataSet();
  if (v.Kind() != VarKind::DataSet)
    throw EPacketError(std::string("Expected a dataset packet, got a value of type ") + VarKindName(v.Kind()));
  // The packed form is unpacked; otherwise a copy of the shared dataset is made and positioned on
  // its first row.
  if (const auto packed = v.AsPackedDataSet()) return packed->Unpack();
  DataSet ds = *v.AsDataSet();
  ds.First();
  return ds;
}

}  // namespace zant
