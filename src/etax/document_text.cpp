/*
 * Turns document values into the text of tax document records: cleaned field strings, rounded
 * amounts, dates and times, and whole records joined by pipes. A record starts from NewRecord, its
 * fields are filled with these helpers, and one of the two record writers produces its text,
 * dropping a record whose fields are all empty. Amounts pass through RoundDecimals before
 * printing, so the text follows that rounding rather than printf's.
 */
#include "etax/document_text.h"

#include <cmath>
#include <cstdio>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/text.h"
#include "common/util.h"

namespace zant {

namespace {

bool AllFieldsEmpty(const TDocRecord& record) {
  // Starts at 1 to skip the tag, so a record holding only its tag counts as empty.
  for (std::size_t i = 1; i < record.size(); ++i)
    if (!record[i].empty()) return false;
  return true;
}

std::string Fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", RoundDecimals(2, value));
  return text;
}

}  // namespace

TDocRecord NewRecord(const std::string& tag, std::size_t size) {
  TDocRecord record(size);
  record[0] = tag;
  return record;
}

std::string DocField(std::string_view value) {
  std::string clean;
  for (const char c : value)
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  return clean;
}

std::string DocField(const Variant& value) {
  if (value.IsEmpty()) return {};
  if (value.IsNumeric()) {
    const double number = value.AsDouble();
    // Whole values below 1e15 print without decimals: 12.0 gives "12", while 12.5 falls through to
    // AsString.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) return std::to_string(static_cast<long long>(number));
  }
  return DocField(value.AsString());
}

std::string IntegerAmount(double value) {
  // R6 first, then to a whole number of the absolute value: -2.5 gives "3".
  return std::to_string(static_cast<long long>(RoundDecimals(0, std::fabs(R6(value)))));
}

std::string Amount2(double value) {
  return Fixed2(std::fabs(value));
}

std::string Rate2(double value) {
  if (value == 0) return {};
  return Fixed2(value);
}

std::string DateYmd(const Variant& value) {
  const std::string iso = DateIso(value);
  return ReplaceAll(iso, "-", "");
}

std::string DateIso(const Variant& value) {
  if (value.IsEmpty()) return {};
  const TDateTime date = TUtil::VarToDate(value);
  // A date whose day part is 0 is treated as no date.
  if (std::trunc(date) == 0) return {};
  return FormatDate(date);
}

std::string TimeText(const Variant& value) {
  if (value.IsEmpty()) return {};
  return FormatTime(TUtil::VarToDate(value));
}

std::string RecordTextTrailingPipes(const TDocRecord& record) {
  if (AllFieldsEmpty(record)) return {};
  std::string text = "\n" + record[0] + "|";
  for (std::size_t i = 1; i < record.size(); ++i) text += record[i] + "|";
  return text;
}

std::string RecordTextSeparated(const TDocRecord& record) {
  if (AllFieldsEmpty(record)) return {};
  std::string text = "\r\n" + record[0];
  for (std::size_t i = 1; i < record.size(); ++i) text += "|" + record[i];
  return text;
}

double R6(double value) {
  return RoundDecimals(6, value);
}

}  // namespace zant
