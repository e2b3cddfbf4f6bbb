/*
 * Helpers that work on a DataSet from outside it: creating fields, reading and writing several
 * fields at once, initialising and copying records, filtering by a formatted template, rounding,
 * period ranges and reading ZIP archives through libzip. TZipFileEx owns an archive opened
 * read-only from memory or from a file and discards it when destroyed. ZipBytesToDataSet decodes
 * the first entry of an archive as a dataset packet. The record helpers act on the current record,
 * and SetValue moves a Browse dataset into Edit, so their writes stay pending until Post.
 */
#include "common/dataset_util.h"

#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/crypto_hash.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "common/util.h"

namespace zant {

namespace {

// Only these kinds may be added through CreateField; any other kind throws there.
constexpr FieldKind kCreatableKinds[] = {FieldKind::String,   FieldKind::Integer, FieldKind::Float,
                                         FieldKind::DateTime, FieldKind::Blob,    FieldKind::WideString,
                                         FieldKind::Extended};

bool IsCreatable(FieldKind kind) {
  for (FieldKind k : kCreatableKinds)
    if (k == kind) return true;
  return false;
}

// The value a freshly initialised record holds in `field`.
Variant InitialValue(const FieldDef& field, TDateTime now) {
  // Names take precedence over kinds, with letter case ignored: a field named RecordStatusID gets
  // 1, and one named UUID gets a new UUID, whatever their kind.
  if (SameText(field.Name, "RecordStatusID")) return Variant(1);
  if (SameText(field.Name, "UUID")) return Variant(TUtil::NewUUID());
  if (IsTextKind(field.Kind)) return Variant(std::string());
  if (IsIntegerKind(field.Kind) || IsFloatKind(field.Kind) || field.Kind == FieldKind::Boolean) return Variant(0);
  if (IsDateKind(field.Kind)) return Variant::FromDateTime(now);
  // Dataset, binary and other kinds start null.
  return Variant::Null();
}

// Replaces the nested rows of `field` in the current record of `target` with copies of
// the rows of `sourceRows`.
void ReplaceNestedRows(DataSet& target, const std::string& field, DataSet sourceRows) {
  // Works on a copy of the nested rows; nothing reaches target until SetNested stores it back.
  DataSet rows = target.Nested(field);
  rows.EmptyDataSet();
  // sourceRows is a by-value parameter, so walking its cursor does not move the caller's dataset.
  // Only rows visible through its filter are copied.
  for (sourceRows.First(); !sourceRows.Eof(); sourceRows.Next()) {
    rows.Append();
    // CopyFieldValues again matches nested fields by name, so deeper levels are copied the same
    // way.
    CopyFieldValues(rows, sourceRows);
    rows.Post();
  }
  target.SetNested(field, rows);
}

// For example, any time on a day gives that day at 23:59:59.999.
TDateTime EndOfDay(TDateTime day) {
  DateParts p = DecodeDateTime(std::trunc(day));
  p.hour = 23;
  p.minute = 59;
  p.second = 59;
  p.millisecond = 999;
  return EncodeDateTime(p);
}

// First and last day of the block of `months` months (aligned on January) holding `date`.
void MonthBlock(TDateTime date, int months, TDateTime& from, TDateTime& to) {
  const DateParts p = DecodeDateTime(date);
  // For example, a May date with months 3 gives first = (5-1)/3*3+1 = 4 and last = 6, so the block
  // runs from April 1 to June 30. to is midnight of the last day; EndOfDay is not applied.
  const int first = (p.month - 1) / months * months + 1;
  const int last = first + months - 1;
  from = EncodeDate(p.year, first, 1);
  to = EncodeDate(p.year, last, DaysInMonth(p.year, last));
}

char RandomDigit() {
  static constexpr std::string_view kAlphabet = "0123456789135792468098765432102468013579";
  // Hashes a new UUID with MD5 and reads the last four hash bytes big-endian as a signed 32-bit
  // value.
  const Bytes hash = HashOf<TMD5>(TUtil::NewUUID());
  const auto last4 =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(hash[12]) << 24 | hash[13] << 16 | hash[14] << 8 | hash[15]);
  // The absolute value taken as long long cannot overflow for a 32-bit input; the value modulo the
  // alphabet length picks one character.
  return kAlphabet[std::llabs(static_cast<long long>(last4)) % kAlphabet.size()];
}

[[noreturn]] void ThrowZipError(const std::string& reason) {
  throw Exception("ZIP archive: " + reason);
}

// Returns the message and then releases the error object.
std::string ErrorText(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

zip* OpenFromBuffer(const Bytes& data) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0, libzip does not take ownership of data, so the buffer must stay alive as long as
  // the archive does.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) ThrowZipError(ErrorText(error));
  zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // When the open fails, the source has not been consumed, so it must be freed here.
    zip_source_free(source);
    ThrowZipError(ErrorText(error));
  }
  zip_error_fini(&error);
  return archive;
}

zip* OpenFromFile(const std::string& fileName) {
  int code = 0;
  zip* archive = zip_open(fileName.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    // zip_open reports only an error code, which is wrapped in a zip_error_t to get its text; the
    // file name is then appended.
    zip_error_init_with_code(&error, code);
    ThrowZipError(ErrorText(error) + " (" + fileName + ")");
  }
  return archive;
}

}  // namespace

// ---- fields -------------------------------------------------------------------------------

int CreateField(DataSet& dataset, FieldKind kind, std::string_view name, int size) {
  if (!IsCreatable(kind))
    throw Exception("Field type \"" + std::string(FieldKindName(kind)) + "\" not supported in CreateField method");
  FieldDef field;
  field.Name = std::string(name);
  field.Kind = kind;
  // Size is kept only for text kinds; for every other kind it is forced to 0.
  field.Size = IsTextKind(kind) ? size : 0;
  dataset.AddField(std::move(field));
  // AddField appends, so the new field's index is the last one.
  return dataset.FieldCount() - 1;
}

int FieldByNameChecked(const DataSet& dataset, std::string_view name) {
  return dataset.FieldIndex(name);
}

Variant GetFieldValues(const DataSet& dataset, std::string_view names) {
  // A name without ';' reads one value; A;B returns an array of the two values, in that order.
  if (names.find(';') == std::string_view::npos) return dataset.Value(names);
  VariantArray values;
  for (const std::string& name : Split(names, ';')) values.push_back(dataset.Value(name));
  return Variant(std::move(values));
}

void SetFieldValues(DataSet& dataset, std::string_view names, const Variant& value) {
  // A single name writes value as it is; several names need value to be an array.
  if (names.find(';') == std::string_view::npos) return dataset.SetValue(names, value);
  const std::vector<std::string> fields = Split(names, ';');
  const VariantArray& values = value.AsArray();
  // Fewer values than names throws before any field is written; extra values are ignored.
  if (values.size() < fields.size())
    throw Exception("SetFieldValues: " + std::to_string(fields.size()) + " fields but " +
                    std::to_string(values.size()) + " values");
  // Each SetValue converts on its own, so a failure midway leaves the earlier fields already
  // written.
  for (std::size_t i = 0; i < fields.size(); ++i) dataset.SetValue(fields[i], values[i]);
}

// ---- records ------------------------------------------------------------------------------

void InitDataSetValues(DataSet& dataset) {
  InitDataSetValues(dataset, Now());
}

void InitDataSetValues(DataSet& dataset, TDateTime now) {
  // Writes every field of the current record, so a Browse dataset enters Edit state at the first
  // SetValue.
  for (int i = 0; i < dataset.FieldCount(); ++i) dataset.SetValue(i, InitialValue(dataset.Fields()[i], now));
}

// Copies the source's current record into the target's current record, matching fields by name
// with letter case ignored. Returns the number of fields that matched.
int CopyFieldValues(DataSet& target, const DataSet& source) {
  int copied = 0;
  for (int i = 0; i < source.FieldCount(); ++i) {
    const FieldDef& field = source.Fields()[i];
    const int t = target.FindField(field.Name);
    if (t < 0) continue;
    // Nested rows are copied row by row only when both fields are dataset fields. Otherwise the
    // value goes through SetValue, which converts it or throws.
    if (field.Kind == FieldKind::DataSet && target.Fields()[t].Kind == FieldKind::DataSet)
      ReplaceNestedRows(target, target.Fields()[t].Name, source.Nested(field.Name));
    else
      target.SetValue(t, source.Value(i));
    ++copied;
  }
  return copied;
}

void ForEachRecord(DataSet& dataset, const std::function<void(DataSet&)>& action) {
  // Starts from the current record, not the first; call First beforehand to visit every visible
  // row. Next posts any edit the action left pending.
  for (; !dataset.Eof(); dataset.Next()) action(dataset);
}

void FilterDataSet(DataSet& dataset, std::string_view filterTemplate, const VariantArray& values) {
  // Because the filter is switched off first, the new text is compiled by SetFiltered(true), and a
  // malformed expression throws from there rather than from SetFilter.
  dataset.SetFiltered(false);
  dataset.SetFilter(FormatSQL(filterTemplate, values));
  dataset.SetFiltered(true);
}

// ---- numbers and dates --------------------------------------------------------------------

double RoundDecimals(int decimals, double value) {
  const double factor = std::pow(10.0, decimals);
  // Halves round away from zero, and the small extra over 0.5 absorbs binary error. For example,
  // 2.345 with 2 decimals scales to 234.49999999999997; adding the constant gives
  // 235.00000000999997, which truncates to 235, giving 2.35.
  const double magnitude = std::trunc(std::fabs(value) * factor + 0.5000000001);
  // copysign restores the sign, so -2.345 gives -2.35.
  return std::copysign(magnitude, value) / factor;
}

void GetPeriodDates(std::string_view code, TDateTime today, TDateTime& from, TDateTime& to) {
  // Only the date part counts. DA gives the same midnight for both ends.
  const TDateTime day = std::trunc(today);
  const DateParts p = DecodeDateTime(day);
  if (code == "DA") {
    from = to = day;
  } else if (code == "WE") {
    // ISO weekdays run from Monday 1 to Sunday 7. A Wednesday (3) gives the Monday two days
    // earlier, and to is the following Sunday at 23:59:59.999.
    from = day - (ISODayOfWeek(day) - 1);
    to = EndOfDay(from + 6);
  } else if (code == "MO") {
    from = EncodeDate(p.year, p.month, 1);
    to = EndOfDay(EncodeDate(p.year, p.month, DaysInMonth(p.year, p.month)));
  } else if (code == "BI") {
    // Two-, three- and six-month blocks, aligned on January, ending at midnight of their last day.
    MonthBlock(day, 2, from, to);
  } else if (code == "QU") {
    MonthBlock(day, 3, from, to);
  } else if (code == "BA") {
    MonthBlock(day, 6, from, to);
  } else if (code == "AN") {
    from = EncodeDate(p.year, 1, 1);
    to = EndOfDay(EncodeDate(p.year, 12, 31));
  } else {
    // Any unrecognised code gives the fixed range encoded here.
    from = EncodeDate(1900, 1, 1);
    to = EncodeDate(3000, 12, 31);
  }
}

void GetPeriodDates(std::string_view code, TDateTime& from, TDateTime& to) {
  GetPeriodDates(code, Today(), from, to);
}

// prefix and value are kept whole, and digits are added only while the result is shorter than
// length, so input that is already long enough comes back unchanged. For example, prefix 7, value
// 12 and length 6 add three digits.
std::string PadWithRandomDigits(std::string_view prefix, std::string_view value, int length) {
  std::string result = std::string(prefix) + std::string(value);
  while (static_cast<int>(result.size()) < length) result += RandomDigit();
  return result;
}

// ---- ZIP ------------------------------------------------------------------------------------

void ZipBytesToDataSet(DataSet& dataset, const Bytes& bytes) {
  // The archive keeps its own copy of bytes for as long as it is read.
  const TZipFileEx archive(bytes);
  if (archive.FileCount() == 0) ThrowZipError("the archive has no entries");
  // Only the first entry is decoded; any others are ignored.
  const Bytes packet = archive.Read(0);
  // Replaces the whole dataset, fields included, with the decoded packet.
  dataset = DecodePacket(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
}

// The archive is opened over data_, the object's own buffer, so the bytes stay alive while this
// object exists.
TZipFileEx::TZipFileEx(Bytes archive) : data_(std::move(archive)), archive_(OpenFromBuffer(data_)) {}

// A file-backed archive leaves data_ empty, and libzip reads the file itself.
TZipFileEx::TZipFileEx(const std::string& fileName) : archive_(OpenFromFile(fileName)) {}

// zip_discard closes the archive without writing anything back, which fits the read-only open.
TZipFileEx::~TZipFileEx() {
  zip_discard(archive_);
}

int TZipFileEx::FileCount() const {
  return static_cast<int>(zip_get_num_entries(archive_, 0));
}

// Every entry accessor checks its index first, so an index out of range throws a ZIP archive
// Exception before reaching libzip.
void TZipFileEx::CheckIndex(int index) const {
  if (index < 0 || index >= FileCount()) ThrowZipError("entry index " + std::to_string(index) + " out of range");
}

std::string TZipFileEx::FileName(int index) const {
  CheckIndex(index);
  const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), 0);
  if (name == nullptr) ThrowZipError(zip_strerror(archive_));
  return name;
}

Bytes TZipFileEx::Read(int index) const {
  CheckIndex(index);
  zip_stat_t stat;
  // The entry's size must be known to allocate the buffer up front; without it the read throws.
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
    ThrowZipError(zip_strerror(archive_));
  // zip_fclose closes the entry handle on every path, including throws.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0), &zip_fclose);
  if (!file) ThrowZipError(zip_strerror(archive_));
  Bytes bytes(stat.size);
  zip_uint64_t done = 0;
  // zip_fread may return fewer bytes than asked for, so reading loops; a return of 0 before the
  // declared size means the entry ended early.
  while (done < stat.size) {
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, stat.size - done);
    if (n <= 0)
      ThrowZipError(n < 0 ? zip_file_strerror(file.get()) : "entry " + std::to_string(index) + " is truncated");
    done += static_cast<zip_uint64_t>(n);
  }
  return bytes;
}

void TZipFileEx::ExtractAt(int index, const std::string& fileName) const {
  const Bytes bytes = Read(index);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  // The target file is truncated first. A failed open throws EInOutError, and so does a failed
  // write, which shows up at flush.
  if (!out) throw EInOutError("Cannot create file \"" + fileName + "\"");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw EInOutError("Cannot write file \"" + fileName + "\"");
}

}  // namespace zant
