/*
 * Converts between date-times stored as a double count of days since 1899-12-30 (the fraction
 * being the time of day), calendar parts and fixed text forms. Encoding checks the parts, turns
 * the date into a day number through the civil-day helpers and adds the time as a fraction of
 * kMsPerDay; decoding splits the number back and rounds to the millisecond. The formatters all go
 * through DecodeDateTime, and the parser reads fixed-width digits into DateParts and encodes them
 * through TryEncodeDateTime. No state is shared between calls.
 */
#include "common/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/exception.h"

namespace zant {

namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 0001-01-01 to the given date (proleptic Gregorian), as the platform counts.
constexpr long DaysFromCivil(int y, int m, int d) {
  // Moving January and February to the end of the previous year puts the leap day last, so the
  // month-day formula below needs no leap test; 146097 is the day count of a 400-year Gregorian
  // cycle.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;  // days since 1970-01-01
}

// Inverse of DaysFromCivil: `z` counts days from 1970-01-01 and may be negative; the era
// arithmetic floors toward minus infinity so negative days still land in the right cycle.
void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Evaluates to -25569, so subtracting it turns a 1970-based day count into the 1899-12-30-based
// day number; for example, 2000-01-01 gives 10957 + 25569 = 36526.
constexpr long kEpochOffset = DaysFromCivil(1899, 12, 30);  // 1899-12-30 relative to 1970-01-01

std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  // The month is checked before DaysInMonth is called, so its table index is always in range here.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Expects `month` in 1..12; callers outside IsValidDate must ensure this themselves.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool TryEncodeDateTime(const DateParts& p, TDateTime& out) {
  if (!IsValidDate(p.year, p.month, p.day)) return false;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    return false;
  double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpochOffset);
  double frac = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  frac /= kMsPerDay;
  // Negative day numbers carry the time as a positive fraction away from zero.
  out = days >= 0 ? days + frac : days - frac;
  return true;
}

TDateTime EncodeDateTime(const DateParts& p) {
  TDateTime v;
  if (!TryEncodeDateTime(p, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeDate(int year, int month, int day) {
  return EncodeDateTime({year, month, day});
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  DateParts p;
  p.hour = hour, p.minute = minute, p.second = second, p.millisecond = millisecond;
  return EncodeDateTime(p);
}

DateParts DecodeDateTime(TDateTime value) {
  double whole = std::trunc(value);
  // Taking the absolute fraction after truncating toward zero mirrors the encoding, so -1.25
  // decodes as day -1 at 06:00.
  double frac = std::fabs(value - whole);
  long long ms = std::llround(frac * kMsPerDay);
  // A fraction such as 0.9999999999 rounds to 86400000 ms; without this carry the hour would come
  // out as 24.
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounding reached the next day
    ms -= static_cast<long long>(kMsPerDay);
    whole += value >= 0 ? 1 : -1;
  }
  DateParts p;
  CivilFromDays(static_cast<long>(whole) + kEpochOffset, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  p.second = static_cast<int>((ms / 1000) % 60);
  p.minute = static_cast<int>((ms / 60000) % 60);
  p.hour = static_cast<int>(ms / 3600000);
  return p;
}

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Converts through the local time zone, so the result is local wall-clock time; the milliseconds
  // come from the same clock reading as the seconds.
  localtime_r(&secs, &tm);
  DateParts p{tm.tm_year + 1900,          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
              static_cast<int>(ms % 1000)};
  return EncodeDateTime(p);
}

TDateTime Today() {
  // Truncation drops the time of day; this matches midnight for dates on or after 1899-12-30.
  return std::trunc(Now());
}

int ISODayOfWeek(TDateTime value) {
  long days = static_cast<long>(std::trunc(value));  // the time of a negative date moves away from zero
  // 1899-12-30 was a Saturday (ISO 6).
  long dow = ((days % 7) + 7 + 5) % 7;  // 0 = Monday
  return static_cast<int>(dow) + 1;
}

std::string FormatDate(TDateTime v) {
  DateParts p = DecodeDateTime(v);
  return Pad(p.year, 4) + "-" + Pad(p.month, 2) + "-" + Pad(p.day, 2);
}

std::string FormatTime(TDateTime v) {
  DateParts p = DecodeDateTime(v);
  return Pad(p.hour, 2) + ":" + Pad(p.minute, 2) + ":" + Pad(p.second, 2);
}

std::string FormatTimeMs(TDateTime v) {
  return FormatTime(v) + "." + Pad(DecodeDateTime(v).millisecond, 3);
}
std::string FormatDateTime(TDateTime v) {
  return FormatDate(v) + " " + FormatTime(v);
}
std::string FormatDateTimeMs(TDateTime v) {
  return FormatDate(v) + " " + FormatTimeMs(v);
}
std::string FormatIsoDateTimeMs(TDateTime v) {
  return FormatDate(v) + "T" + FormatTimeMs(v);
}

namespace {

bool ReadInt(std::string_view s, std::size_t& pos, std::size_t digits, int& out) {
  // Requires exactly `digits` decimal digits; `pos` advances only on success.
  if (pos + digits > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool ParseTimePart(std::string_view s, std::size_t& pos, DateParts& p) {
  if (!ReadInt(s, pos, 2, p.hour) || pos >= s.size() || s[pos++] != ':' || !ReadInt(s, pos, 2, p.minute)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!ReadInt(s, pos, 2, p.second)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      std::size_t start = pos;
      int ms = 0, n = 0;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Only the first three fractional digits count and later digits are skipped, so ".12345"
        // gives 123 ms (truncated, not rounded), while the padding below turns ".5" into 500.
        if (n < 3) ms = ms * 10 + (s[pos] - '0'), ++n;
        ++pos;
      }
      if (pos == start) return false;
      while (n < 3) ms *= 10, ++n;
      p.millisecond = ms;
    }
  }
  return true;
}

}  // namespace

bool TryParseDateTime(std::string_view s, TDateTime& out) {
  DateParts p;
  std::size_t pos = 0;
  // A colon at index 2 marks a time without a date; the DateParts defaults then give day 0, so the
  // result is the time fraction alone.
  if (s.size() >= 5 && s[2] == ':') {  // time only
    p = DateParts{};
    if (!ParseTimePart(s, pos, p) || pos != s.size()) return false;
    return TryEncodeDateTime(p, out);
  }
  if (!ReadInt(s, pos, 4, p.year) || pos >= s.size() || s[pos++] != '-' || !ReadInt(s, pos, 2, p.month) ||
      pos >= s.size() || s[pos++] != '-' || !ReadInt(s, pos, 2, p.day))
    return false;
  // A date may stand alone; otherwise exactly one ' ' or 'T' must follow, and then a time must run
  // to the end of the text.
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    if (!ParseTimePart(s, pos, p) || pos != s.size()) return false;
  }
  return TryEncodeDateTime(p, out);
}

TDateTime ParseDateTime(std::string_view text) {
  TDateTime v;
  if (!TryParseDateTime(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return v;
}

}  // namespace zant
