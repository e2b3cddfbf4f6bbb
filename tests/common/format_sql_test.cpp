/*
 * Tests for FormatSQL, which replaces {index:modifier} placeholders in a template with text made
 * from an array of values. A parameterised table covers the text that each modifier produces for a
 * single value at {0}. Separate tests cover repeated and out-of-order indexes, braces, the
 * vector-of-lines overload, independence from the process locale and the exact exception type and
 * message for each kind of malformed placeholder. UpperCaseUtf8, which the su and lk modifiers
 * appear to rely on, is tested directly at the end.
 */
#include "common/format_sql.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {
namespace {

// The value always goes in at index 0, so each template here uses only {0}.
struct RenderCase {
  const char* name;
  std::string fmt;
  Variant value;
  std::string expected;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

class FormatSQLRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FormatSQLRender, RendersValue) {
  const auto& c = GetParam();
  // Wraps the single value in a one-element array.
  EXPECT_EQ(FormatSQL(c.fmt, {c.value}), c.expected);
}

// 2024-03-05 14:07:09 and 14:07:09.045 as day numbers; literal so that the table does not
// depend on the initialisation order of other translation units.
constexpr TDateTime kStamp = 45356 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
constexpr TDateTime kStampMs = 45356 + (14 * 3600 + 7 * 60 + 9.045) / 86400.0;

// Without a modifier, quotes are doubled and the text is not enclosed. s encloses the text; sn
// turns empty or null into NULL but keeps a blank or a 0 as quoted text. su upper-cases, and lk
// also adds % on both sides. dt and dtz turn a zero value into NULL. n rounds half away from zero,
// with two decimals by default and no grouping, and prints true as -1. nfq inserts the text
// unchanged, and xml writes specials and Spanish accented letters as numeric entities.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, FormatSQLRender,
    ::testing::Values(
        // none: quote doubling, no enclosing; default text of each kind
        RenderCase{"plain_text", "x={0}", "O'Brien", "x=O''Brien"}, RenderCase{"plain_int", "{0}", 42, "42"},
        RenderCase{"plain_negative_int64", "{0}", -9007199254740993LL, "-9007199254740993"},
        RenderCase{"plain_double", "{0}", 12.5, "12.5"}, RenderCase{"plain_double_15_digits", "{0}", 0.1 + 0.2, "0.3"},
        RenderCase{"plain_bool_true", "{0}", true, "True"}, RenderCase{"plain_bool_false", "{0}", false, "False"},
        RenderCase{"plain_null", "[{0}]", Variant::Null(), "[]"},
        RenderCase{"plain_unassigned", "[{0}]", Variant(), "[]"},
        RenderCase{"plain_datetime", "{0}", Variant::FromDateTime(kStamp), "2024-03-05 14:07:09"},
        RenderCase{"empty_modifier_is_none", "{0:}", "a'b", "a''b"},
        // s, sn, su, lk
        RenderCase{"s_quote", "Code={0:s}", "O'Brien", "Code='O''Brien'"}, RenderCase{"s_empty", "{0:s}", "", "''"},
        RenderCase{"s_null", "{0:s}", Variant::Null(), "''"}, RenderCase{"s_digits_ignored", "{0:s9}", "a", "'a'"},
        RenderCase{"sn_empty", "{0:sn}", "", "NULL"}, RenderCase{"sn_null", "{0:sn}", Variant::Null(), "NULL"},
        RenderCase{"sn_blank_is_text", "{0:sn}", " ", "' '"}, RenderCase{"sn_zero_is_text", "{0:sn}", 0, "'0'"},
        RenderCase{"sn_text", "{0:sn}", "it's", "'it''s'"},
        RenderCase{"su_ascii_and_spanish", "{0:su}", "peña o'neil ávila ü", "'PEÑA O''NEIL ÁVILA Ü'"},
        RenderCase{"lk", "{0:lk}", "abc", "'%ABC%'"}, RenderCase{"lk_quote_and_accent", "{0:lk}", "d'añ", "'%D''AÑ%'"},
        // dates
        RenderCase{"d", "{0:d}", Variant::FromDateTime(kStamp), "'2024-03-05'"},
        RenderCase{"t", "{0:t}", Variant::FromDateTime(kStamp), "'14:07:09'"},
        RenderCase{"tz", "{0:tz}", Variant::FromDateTime(kStampMs), "'14:07:09.045'"},
        RenderCase{"dt", "{0:dt}", Variant::FromDateTime(kStamp), "'2024-03-05 14:07:09'"},
        RenderCase{"dt_zero", "{0:dt}", 0, "NULL"}, RenderCase{"dt_zero_double", "{0:dt}", 0.0, "NULL"},
        RenderCase{"dt_from_text", "{0:dt}", "2024-03-05 14:07:09", "'2024-03-05 14:07:09'"},
        RenderCase{"dtz", "{0:dtz}", Variant::FromDateTime(kStampMs), "'2024-03-05 14:07:09.045'"},
        RenderCase{"dtz_zero", "{0:dtz}", 0, "NULL"}, RenderCase{"d_from_number", "{0:d}", 1.5, "'1899-12-31'"},
        // n
        RenderCase{"n6", "{0:n6}", 12.5, "12.500000"}, RenderCase{"n6_null", "{0:n6}", Variant::Null(), "0.000000"},
        RenderCase{"n6_empty_text", "{0:n6}", "", "0.000000"}, RenderCase{"n_default_two", "{0:n}", 2.5, "2.50"},
        RenderCase{"n2_binary_half", "{0:n2}", 2.675, "2.68"},
        RenderCase{"n2_binary_half_1005", "{0:n2}", 1.005, "1.01"},
        RenderCase{"n2_negative_half", "{0:n2}", -2.675, "-2.68"}, RenderCase{"n0_half_up", "{0:n0}", 2.5, "3"},
        RenderCase{"n0_negative_half", "{0:n0}", -2.5, "-3"}, RenderCase{"n0_below_half", "{0:n0}", 2.4999, "2"},
        RenderCase{"n2_carry", "{0:n2}", 9.999, "10.00"}, RenderCase{"n2_small", "{0:n2}", 0.004, "0.00"},
        RenderCase{"n2_small_half", "{0:n2}", 0.005, "0.01"},
        RenderCase{"n2_negative_to_zero", "{0:n2}", -0.001, "0.00"},
        RenderCase{"n4_tiny", "{0:n4}", 0.00012345, "0.0001"},
        RenderCase{"n2_large", "{0:n2}", 123456789012.345, "123456789012.35"},
        RenderCase{"n2_no_grouping", "{0:n2}", 1234567.0, "1234567.00"},
        RenderCase{"n2_huge", "{0:n2}", 1e20, "100000000000000000000.00"},
        RenderCase{"n2_integer", "{0:n2}", 7, "7.00"},
        RenderCase{"n0_int64_exact", "{0:n0}", 9007199254740993LL, "9007199254740993"},
        RenderCase{"n2_text_number", "{0:n2}", "3.14159", "3.14"},
        RenderCase{"n2_currency", "{0:n2}", Variant::FromCurrency(10.125), "10.13"},
        RenderCase{"n2_bool_true", "{0:n2}", true, "-1.00"},
        // nfq, xml, json
        RenderCase{"nfq_unchanged", "WHERE 1=1 {0:nfq}", "AND Name='x'", "WHERE 1=1 AND Name='x'"},
        RenderCase{"xml_specials", "{0:xml}", "<a href=\"x\">&'</a>",
                   "&#60;a href=&#34;x&#34;&#62;&#38;&#39;&#60;/a&#62;"},
        RenderCase{"xml_spanish", "{0:xml}", "ÁÉÍÑÓÚáéíñóú",
                   "&#193;&#201;&#205;&#209;&#211;&#218;&#225;&#233;&#237;&#241;&#243;&#250;"},
        RenderCase{"xml_other_letters_kept", "{0:xml}", "ü€ç", "ü€ç"},
        RenderCase{"json_text", "{0:json}", "say \"hi\"", "\"say hi\""},
        RenderCase{"json_null", "{0:json}", Variant::Null(), "\"null\""},
        RenderCase{"json_number", "{0:json}", 5, "\"5\""},
        RenderCase{"json_backslash_and_newline", "{0:json}", "a\\b\nc", "\"a\\\\b\\u000ac\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that the literals above match the calendar; DOUBLE_EQ allows the last-bit difference that
// the division by 86400 can leave.
TEST(FormatSQL, DateStampsMatchTheCalendar) {
  EXPECT_DOUBLE_EQ(kStampMs, EncodeDateTime({2024, 3, 5, 14, 7, 9, 45}));
}

// One index can be used any number of times and in any order; {0} to {2} go in raw, while each
// {3:s} is enclosed.
TEST(FormatSQL, FillsSeveralPlaceholdersInOrderAndRepeats) {
  EXPECT_EQ(FormatSQL("SELECT * FROM {0}{1}{2} WHERE UUID={3:s} OR UUID={3:s}", {"`", "Item", "`", "A-1"}),
            "SELECT * FROM `Item` WHERE UUID='A-1' OR UUID='A-1'");
}

// Only '{' starts a placeholder, so stray closing braces and brackets pass through as text.
TEST(FormatSQL, TemplatesWithoutPlaceholdersAreUnchanged) {
  EXPECT_EQ(FormatSQL("", {}), "");
  EXPECT_EQ(FormatSQL("x", {}), "x");
  EXPECT_EQ(FormatSQL("SELECT 1 } ]", {}), "SELECT 1 } ]");
}

TEST(FormatSQL, PlaceholderEndsAtFirstClosingBrace) {
  // "{0}}" is a placeholder followed by a literal brace.
  EXPECT_EQ(FormatSQL("{0}}", {"v"}), "v}");
}

// Inserted text is not scanned again, so "{1}" inside the value stays literal within its quotes.
TEST(FormatSQL, ValueTextIsNotReparsed) {
  EXPECT_EQ(FormatSQL("{0:s}{1}", {"{1}", "b"}), "'{1}'b");
}

// Every line, the last one included, ends with CRLF; an empty vector gives an empty string.
TEST(FormatSQL, LineArrayIsJoinedWithCrLf) {
  EXPECT_EQ(FormatSQL(std::vector<std::string>{"SELECT *", "FROM [Item]", "WHERE ID={0}"}, {7}),
            "SELECT *\r\nFROM [Item]\r\nWHERE ID=7\r\n");
  EXPECT_EQ(FormatSQL(std::vector<std::string>{}, {}), "");
}

// Switches LC_NUMERIC to a comma-decimal locale, if one is installed, and expects a point anyway.
// The old locale is restored before the check, so a failing assertion leaves the process locale as
// it was.
TEST(FormatSQL, NumbersIgnoreTheProcessLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "es_ES.UTF-8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  const std::string n6 = FormatSQL("{0:n6}", {12.5});
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(n6, "12.500000");
}

// Conversion and variant errors are caught first and counted as failures, so only the remaining
// Exception types reach the message comparison.
void ExpectMessage(const std::string& fmt, const VariantArray& values, const std::string& message) {
  try {
    FormatSQL(fmt, values);
    ADD_FAILURE() << fmt << " did not throw";
  } catch (const EConvertError&) {
    ADD_FAILURE() << fmt << " threw a conversion error";
  } catch (const EVariantError&) {
    ADD_FAILURE() << fmt << " threw a variant error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message) << fmt;
  }
}

TEST(FormatSQL, MalformedPlaceholdersFailWithTheirMessages) {
  // An unclosed placeholder quotes everything after '{' to the end of the template.
  ExpectMessage("SELECT {0:s", {"a"}, "Parameter not valid \"0:s\".");
  ExpectMessage("a { b", {}, "Parameter not valid \" b\".");
  ExpectMessage("x{", {}, "Parameter not valid \"\".");
  // A modifier that starts with a digit is "invalid"; an unknown modifier, an upper-case S or "nf"
  // is "not supported".
  ExpectMessage("{0:1s}", {"a"}, "Param data type invalid.");
  ExpectMessage("{x:9}", {"a"}, "Param data type invalid.");  // checked before the index
  ExpectMessage("{0:q}", {"a"}, "Param data type not supported.");
  ExpectMessage("{0:S}", {"a"}, "Param data type not supported.");
  ExpectMessage("{0:nf}", {"a"}, "Param data type not supported.");
}

TEST(FormatSQL, JsonLiteralInTemplateIsTakenForAPlaceholder) {
  // A brace inside a quoted SQL literal still opens a placeholder. With a text modifier, the index
  // "\"a\"" fails to convert; with the modifier 1, the digit check, which runs before the index is
  // read, fails first.
  EXPECT_THROW(FormatSQL("SELECT '{\"a\":\"b\"}'", {}), EConvertError);
  ExpectMessage("SELECT '{\"a\":1}'", {}, "Param data type invalid.");
}

TEST(FormatSQL, NonIntegerIndexIsAConversionError) {
  // The index must be a plain decimal integer: empty, letters, fractions and hex all raise
  // EConvertError.
  for (const char* fmt : {"{}", "{a}", "{1.5:s}", "{:s}", "{0x1}"})
    EXPECT_THROW(FormatSQL(fmt, {"v", "w"}), EConvertError) << fmt;
}

TEST(FormatSQL, IndexBeyondTheValuesIsRejected) {
  // The message gives the index and the number of values given; a negative index is refused as
  // well.
  ExpectMessage("{5}", {"a", "b"}, "FormatSQL: placeholder {5} refers to value 5 but only 2 values were given");
  ExpectMessage("{0:s}", {}, "FormatSQL: placeholder {0} refers to value 0 but only 0 values were given");
  EXPECT_THROW(FormatSQL("{-1}", {"a"}), Exception);
}

TEST(FormatSQL, UnconvertibleValuesFailWithTheVariantError) {
  // The date modifiers raise EVariantError for null or non-date text, and n2 does the same for
  // non-numeric text, whereas n6 turns null into zeros and dt turns 0 into NULL.
  for (const char* fmt : {"{0:d}", "{0:t}", "{0:tz}", "{0:dt}", "{0:dtz}"}) {
    EXPECT_THROW(FormatSQL(fmt, {Variant::Null()}), EVariantError) << fmt;
    EXPECT_THROW(FormatSQL(fmt, {"not a date"}), EVariantError) << fmt;
  }
  EXPECT_THROW(FormatSQL("{0:n2}", {"abc"}), EVariantError);
}

TEST(FormatSQL, DigitsAfterOtherModifiersAreIgnored) {
  // Digits after json and nfq are accepted and ignored, rather than treated as an error as they
  // are for a leading digit.
  EXPECT_EQ(FormatSQL("{0:json2}{0:nfq7}", {"a"}), "\"a\"a");
}

TEST(FormatSQL, PrecisionMustBeANumber) {
  // The precision must be all digits and is bounded: 999 is refused while 30 gives thirty zeros.
  EXPECT_THROW(FormatSQL("{0:n2x}", {1}), EConvertError);
  EXPECT_THROW(FormatSQL("{0:n999}", {1}), Exception);
  EXPECT_EQ(FormatSQL("{0:n30}", {1}), "1." + std::string(30, '0'));
}

TEST(UpperCaseUtf8, UpperCasesAsciiAndLatin1LettersOnly) {
  // Only ASCII and Latin-1 letters whose capitals are also in Latin-1 change, so ÿ stays lower
  // case.
  EXPECT_EQ(UpperCaseUtf8("abc xyz ñandú çüöÿ"), "ABC XYZ ÑANDÚ ÇÜÖÿ");
  EXPECT_EQ(UpperCaseUtf8("÷ €"), "÷ €");    // division sign and other code points kept
  EXPECT_EQ(UpperCaseUtf8("\xC3"), "\xC3");  // a truncated sequence is left alone
}

}  // namespace
}  // namespace zant
