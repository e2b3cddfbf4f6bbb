/*
 * Exercises the Variant value type, the general number formatter, the day-number date and time
 * helpers and the strict text conversions, all through their public calls. Each test builds
 * values, converts or formats them, and compares either the result or the type of exception
 * thrown. Table-driven tests loop over a vector of cases and stream the case name or input into
 * the failure message, so a failing row can be identified. Dates are day counts: the whole part is
 * the day counted from 1899-12-30 and the fraction is the time of day, as the DayNumbers test pins
 * down.
 */
#include "common/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {
namespace {

// Every strict As* call must throw EVariantError rather than return a default. Null, unassigned,
// malformed text, a date that does not exist (2023 is not a leap year), bytes and an Int64 too
// large for AsInt are all rejected.
TEST(VariantTest, StrictConversionsThrowOnValuesThatDoNotConvert) {
  // Each case pairs a value with a lambda, so one loop can drive conversions that return different
  // types. The lambda discards the result and serves only to trigger the throw.
  struct Case {
    const char* name;
    Variant value;
    std::function<void(const Variant&)> convert;
  };
  const std::vector<Case> cases = {
      {"null to Int64", Variant::Null(), [](const Variant& v) { v.AsInt64(); }},
      {"unassigned to Double", Variant(), [](const Variant& v) { v.AsDouble(); }},
      {"word to Int64", Variant("abc"), [](const Variant& v) { v.AsInt64(); }},
      {"trailing junk to Double", Variant("12x"), [](const Variant& v) { v.AsDouble(); }},
      {"double sign to Int64", Variant("+-5"), [](const Variant& v) { v.AsInt64(); }},
      {"hex to Double", Variant("0x10"), [](const Variant& v) { v.AsDouble(); }},
      {"word to Boolean", Variant("maybe"), [](const Variant& v) { v.AsBoolean(); }},
      {"bad date", Variant("2023-02-29"), [](const Variant& v) { v.AsDateTime(); }},
      {"bytes to Int64", Variant(Bytes{1, 2}), [](const Variant& v) { v.AsInt64(); }},
      {"text to bytes", Variant("ab"), [](const Variant& v) { v.AsBytes(); }},
      {"Int64 beyond Integer", Variant(std::int64_t{1} << 40), [](const Variant& v) { v.AsInt(); }},
      {"null to Boolean", Variant::Null(), [](const Variant& v) { v.AsBoolean(); }},
  };
  // The case name is streamed into the failure, so the message shows which row did not throw.
  for (const auto& c : cases) EXPECT_THROW(c.convert(c.value), EVariantError) << c.name;
}

// Accepted inputs: surrounding spaces are trimmed, a leading plus sign is allowed, true converts
// to -1, upper-case TRUE is read as true and "0" as false. DateTime accepts both date text and a
// numeric day count, where 45000.5 is noon of day 45000.
TEST(VariantTest, ConversionsOfConvertibleValues) {
  EXPECT_EQ(Variant(" 42 ").AsInt64(), 42);
  EXPECT_EQ(Variant("+7").AsInt(), 7);
  EXPECT_EQ(Variant("2.5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(true).AsInt64(), -1);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_EQ(Variant("2024-03-05 10:20:30").AsDateTime(), EncodeDateTime({2024, 3, 5, 10, 20, 30, 0}));
  EXPECT_EQ(Variant("45000.5").AsDateTime(), 45000.5);
  // The Int64 maximum must come back exactly, so the conversion cannot pass through a double,
  // which could not hold it exactly.
  EXPECT_EQ(Variant(std::numeric_limits<std::int64_t>::max()).AsInt64(), std::numeric_limits<std::int64_t>::max());
}

// Default text forms: whole currency drops its fraction, False is capitalised and null gives empty
// text. A date-time prints milliseconds only when they are non-zero, and then as three digits, so
// 60 ms becomes .060.
TEST(VariantTest, DefaultTextForms) {
  EXPECT_EQ(Variant(12.5).AsString(), "12.5");
  EXPECT_EQ(Variant::FromCurrency(3.0).AsString(), "3");
  EXPECT_EQ(Variant(-57).AsString(), "-57");
  EXPECT_EQ(Variant(false).AsString(), "False");
  EXPECT_EQ(Variant::Null().AsString(), "");
  EXPECT_EQ(Variant::FromDateTime(EncodeDateTime({2024, 1, 2, 3, 4, 5, 0})).AsString(), "2024-01-02 03:04:05");
  EXPECT_EQ(Variant::FromDateTime(EncodeDateTime({2024, 1, 2, 3, 4, 5, 60})).AsString(), "2024-01-02 03:04:05.060");
}

// Equality needs the same kind as well as the same value. 1 and 1L land on the same kind, but
// integer versus double, double versus currency, and null versus unassigned all differ. Arrays
// compare element by element.
TEST(VariantTest, EqualityComparesKindAndValue) {
  EXPECT_EQ(Variant(1), Variant(1L));
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_NE(Variant(1.5), Variant::FromCurrency(1.5));
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_EQ(Variant(VariantArray{1, "a"}), Variant(VariantArray{1, "a"}));
  EXPECT_NE(Variant(VariantArray{1, "a"}), Variant(VariantArray{1, "b"}));
}

// Output is always plain decimal with at most 15 significant digits. 123456789012345678 rounds to
// ...346 followed by zeros, 1/3 stops after fifteen 3s and 0.1+0.2 rounds back to 0.3. Negative
// zero prints as 0. The 16-digit 9.999999999999999e22 rounds up to a 1 followed by 23 zeros.
TEST(FormatGeneralNumberTest, PlainDecimalWithAtMostFifteenDigits) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {45000.25, "45000.25"},
      {-3.75, "-3.75"},
      {1e-7, "0.0000001"},
      {-1.5e-7, "-0.00000015"},
      {0.0001, "0.0001"},
      {2.5e-5, "0.000025"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {123456789012345.0, "123456789012345"},
      {123456789012345678.0, "123456789012346000"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0 * 1e-10, "0.0000000000666666666666667"},
      {0.1 + 0.2, "0.3"},
      {9.999999999999999e22, "100000000000000000000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatGeneralNumber(value), text) << value;
}

// Encoding and then decoding must give back every part at millisecond precision. The cases cover
// the epoch, a time before it, year 1, year 9999 and a leap day.
TEST(DateTimeTest, EncodeDecodeRoundTrip) {
  const std::vector<DateParts> cases = {
      {1899, 12, 30, 0, 0, 0, 0}, {1899, 12, 29, 6, 0, 0, 0},      {1800, 1, 1, 23, 59, 59, 999},
      {1, 1, 1, 0, 0, 0, 1},      {9999, 12, 31, 23, 59, 59, 999}, {2000, 2, 29, 12, 30, 15, 500},
      {2024, 3, 31, 0, 0, 0, 1},  {1970, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& p : cases) {
    DateParts back = DecodeDateTime(EncodeDateTime(p));
    // std::tie compares all seven parts in one assertion, and the streamed date names the failing
    // case.
    EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.millisecond),
              std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond))
        << p.year << "-" << p.month << "-" << p.day;
  }
}

// Day 0 is 1899-12-30, so 2000-01-01 falls on day 36526.
TEST(DateTimeTest, DayNumbersAndNegativeDates) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // Before the epoch the time of day moves away from zero: 1899-12-29 06:00 is -1.25.
  EXPECT_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  // The whole part picks the day and the magnitude of the fraction gives the time, so -1.25 is
  // 06:00 on 1899-12-29. The whole part of -0.5 is zero, so it is noon on day 0 itself.
  EXPECT_EQ(FormatDateTime(-1.25), "1899-12-29 06:00:00");
  EXPECT_EQ(FormatDateTime(-0.5), "1899-12-30 12:00:00");
  EXPECT_EQ(ISODayOfWeek(EncodeDate(2024, 5, 20)), 1);  // a Monday
  // ISO numbering runs from Monday as 1 to Sunday as 7, so day 0 is a Saturday.
  EXPECT_EQ(ISODayOfWeek(0), 6);
  EXPECT_EQ(ISODayOfWeek(-1.25), 5);  // 1899-12-29 was a Friday, whatever the time
  // The ISO form uses a T separator and always prints three millisecond digits, here .006.
  EXPECT_EQ(FormatIsoDateTimeMs(EncodeDateTime({2024, 1, 2, 3, 4, 5, 6})), "2024-01-02T03:04:05.006");
}

// Each field is range-checked: February 29 outside a leap year, month 13, hour 24 and millisecond
// 1000 all throw EConvertError, while 2024's leap day passes.
TEST(DateTimeTest, InvalidPartsThrow) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

// The value lies 1e-10 day before midnight, about 8.64 microseconds short. Decoding must round to
// the nearest millisecond and carry into the next day instead of reporting 23:59:59.999 on the
// previous day.
TEST(DateTimeTest, DecodeRoundsToTheNearestMillisecondAcrossMidnight) {
  DateParts p = DecodeDateTime(EncodeDate(2024, 1, 1) - 1e-10);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 0);
  EXPECT_EQ(FormatDateTimeMs(EncodeDate(2024, 1, 1) - 1e-10), "2024-01-01 00:00:00.000");
}

// Accepted forms are a date with zero-padded fields, optionally followed by a space or T and a
// time. The time has minutes, optional seconds and an optional fractional second, where .5 means
// 500 ms. A time on its own lands on day 0, 1899-12-30.
TEST(DateTimeTest, ParseDateTimeForms) {
  const std::vector<std::pair<std::string, DateParts>> good = {
      {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0}},
      {"2024-03-05 10:20", {2024, 3, 5, 10, 20, 0, 0}},
      {"2024-03-05 10:20:30", {2024, 3, 5, 10, 20, 30, 0}},
      {"2024-03-05 10:20:30.5", {2024, 3, 5, 10, 20, 30, 500}},
      {"2024-03-05T10:20:30.123", {2024, 3, 5, 10, 20, 30, 123}},
      {"10:20", {1899, 12, 30, 10, 20, 0, 0}},
      {"10:20:30.007", {1899, 12, 30, 10, 20, 30, 7}},
  };
  for (const auto& [text, p] : good) EXPECT_EQ(ParseDateTime(text), EncodeDateTime(p)) << text;

  // Rejected forms: empty text, unpadded fields, a wrong separator, an impossible date or hour or
  // minute, a trailing colon or dot with nothing after it, slashes and plain words. Each must
  // throw from ParseDateTime and return false from TryParseDateTime.
  for (const char* bad : {"", "2024-3-5", "2024-03-05X10:20", "2024-02-30", "2024-03-05 25:00", "10:60",
                          "2024-03-05 10:20:", "2024-03-05 10:20:30.", "2024/03/05", "hello"}) {
    EXPECT_THROW(ParseDateTime(bad), EConvertError) << bad;
    TDateTime untouched = 7;
    EXPECT_FALSE(TryParseDateTime(bad, untouched)) << bad;
  }
}

// Surrounding spaces are trimmed, but a decimal point in an integer, one past the Int64 maximum, a
// bare sign, inf, a comma decimal and a double sign all fail. An explicit plus sign and an
// exponent are accepted, so +1.5e3 gives 1500.
TEST(TextTest, StrictNumberConversions) {
  std::int64_t i = 0;
  double d = 0;
  EXPECT_TRUE(TryStrToInt64(" -12 ", i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(TryStrToInt64("12.0", i));
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", i));
  EXPECT_FALSE(TryStrToInt64("+", i));
  EXPECT_FALSE(TryStrToFloat("inf", d));
  EXPECT_FALSE(TryStrToFloat("1,5", d));
  EXPECT_FALSE(TryStrToFloat("+-1.5", d));
  EXPECT_TRUE(TryStrToFloat("+1.5e3", d));
  EXPECT_EQ(d, 1500.0);
  // The throwing form quotes the offending text inside its message.
  try {
    StrToInt64("12a");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

// Only ASCII letters change case: ñ and ß pass through UpperCase unchanged, and SameText does not
// treat ñ and Ñ as the same letter.
TEST(TextTest, CaseRulesTouchAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("año ß"), "AñO ß");
  EXPECT_TRUE(SameText("Price", "pRICE"));
  EXPECT_FALSE(SameText("Año", "AÑO"));
}

}  // namespace
}  // namespace zant
