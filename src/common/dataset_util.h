#pragma once
// Free functions over in-memory datasets: field creation and access by name, record
// initialisation and copying, filtering, rounding, date periods, random digit padding and
// datasets carried in ZIP archives. Stateless; any thread (a dataset itself belongs to one).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/variant.h"

struct zip;

namespace zant {

//! Adds a field and returns its index. Supported kinds: String and WideString (`size` in
//! characters), Integer, Float, DateTime, Blob, Extended. Any other kind throws Exception
//! "Field type \"<kind name>\" not supported in CreateField method".
int CreateField(DataSet& dataset, FieldKind kind, std::string_view name, int size = 0);

//! Index of the named field (letter case ignored). Throws Exception "Field '<name>' not found".
int FieldByNameChecked(const DataSet& dataset, std::string_view name);

//! The value of the named field of the current record; with several names separated by
//! ";", a variant array of their values in that order. Throws when a field is missing.
Variant GetFieldValues(const DataSet& dataset, std::string_view names);
//! The reverse: one field from `value`, or several fields from the elements of a variant
//! array. Throws EVariantError when several names meet a non-array, Exception when the
//! array has fewer elements than names.
void SetFieldValues(DataSet& dataset, std::string_view names, const Variant& value);

//! Sets every field of the current record: "RecordStatusID" (any case) to 1, "UUID" (any
//! case) to a new UUID, text fields to "", numeric, Boolean and auto-increment fields to 0,
//! date and time fields to now, all others to null. Puts the dataset in Edit state when it
//! is in Browse state.
void InitDataSetValues(DataSet& dataset);
//! The same with an explicit "now" (for tests and for records stamped together).
void InitDataSetValues(DataSet& dataset, TDateTime now);

//! Copies every field of the current record of `source` that `target` has by name into
//! the current record of `target`. Nested dataset fields are replaced: the target's nested
//! rows are emptied and every source nested row is appended (recursively, by field name).
//! Returns the number of fields copied.
int CopyFieldValues(DataSet& target, const DataSet& source);

//! Calls `action` for the current record and every following one until the end.
void ForEachRecord(DataSet& dataset, const std::function<void(DataSet&)>& action);

//! Switches filtering off, sets the filter to the template filled with `values`
//! (FormatSQL), switches it on. Throws the template's errors and a malformed filter's.
void FilterDataSet(DataSet& dataset, std::string_view filterTemplate, const VariantArray& values);

//! Rounds half away from zero to `decimals` places (a 1e-10 nudge absorbs binary
//! representation: 2.675 -> 2.68).
double RoundDecimals(int decimals, double value);

//! The period of `code` that holds `today`: "DA" the day, "WE" the ISO week (Monday-Sunday),
//! "MO" the month, "AN" the year (these end at 23:59:59.999, "DA" at midnight); "BI" the
//! two-month block, "QU" the quarter, "BA" the half-year (first day to last day, both at
//! midnight); any other code 1900-01-01 to 3000-12-31.
void GetPeriodDates(std::string_view code, TDateTime today, TDateTime& from, TDateTime& to);
//! The same for the current date.
void GetPeriodDates(std::string_view code, TDateTime& from, TDateTime& to);

//! prefix + value, then one pseudo-random digit at a time (drawn from the MD5 of a new
//! UUID) until the text has `length` characters.
std::string PadWithRandomDigits(std::string_view prefix, std::string_view value, int length);

//! Replaces `dataset` with the dataset held by the first entry of a ZIP archive in memory.
//! The entry holds a dataset packet as its JSON text (packet_codec.h). Throws Exception on
//! a malformed archive or an empty one, EPacketError on a malformed packet.
void ZipBytesToDataSet(DataSet& dataset, const Bytes& bytes);

//! A read-only ZIP archive opened from memory or from a file. Owns the libzip handle.
//! Throws Exception "ZIP archive: <reason>" on open and read failures.
class TZipFileEx {
 public:
  explicit TZipFileEx(Bytes archive);
  explicit TZipFileEx(const std::string& fileName);
  ~TZipFileEx();
  TZipFileEx(const TZipFileEx&) = delete;
  TZipFileEx& operator=(const TZipFileEx&) = delete;

  int FileCount() const;
  std::string FileName(int index) const;
  //! The uncompressed bytes of entry `index`.
  Bytes Read(int index) const;
  //! Writes the bytes of entry `index` to `fileName`, creating or replacing the file.
  //! Throws EInOutError when the file cannot be written.
  void ExtractAt(int index, const std::string& fileName) const;

 private:
  void CheckIndex(int index) const;

  Bytes data_;  // the archive bytes that a memory source reads; libzip does not copy them
  zip* archive_ = nullptr;
};

}  // namespace zant
