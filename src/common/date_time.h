#pragma once
// Date-time values: double days since 1899-12-30, fraction = time of day, local time.
// The text forms are fixed (they do not follow any locale).

#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

//! Current local date-time.
TDateTime Now();
//! Today at midnight.
TDateTime Today();

//! Throws EConvertError when the date or time is not valid.
TDateTime EncodeDateTime(const DateParts& p);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
//! false (and no change) when not valid.
bool TryEncodeDateTime(const DateParts& p, TDateTime& out);
//! Splits a date-time into its parts (milliseconds rounded to the nearest).
DateParts DecodeDateTime(TDateTime value);
bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);
//! 1 = Monday ... 7 = Sunday.
int ISODayOfWeek(TDateTime value);

std::string FormatDate(TDateTime v);           //!< yyyy-mm-dd
std::string FormatTime(TDateTime v);           //!< hh:nn:ss
std::string FormatTimeMs(TDateTime v);         //!< hh:nn:ss.zzz
std::string FormatDateTime(TDateTime v);       //!< yyyy-mm-dd hh:nn:ss
std::string FormatDateTimeMs(TDateTime v);     //!< yyyy-mm-dd hh:nn:ss.zzz
std::string FormatIsoDateTimeMs(TDateTime v);  //!< yyyy-mm-ddThh:nn:ss.zzz (dataset packets)

//! Parses "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]", "yyyy-mm-ddThh:nn:ss[.zzz]" and
//! "hh:nn[:ss[.zzz]]". Throws EConvertError naming the text when it is none of these.
TDateTime ParseDateTime(std::string_view text);
bool TryParseDateTime(std::string_view text, TDateTime& out);

}  // namespace zant
