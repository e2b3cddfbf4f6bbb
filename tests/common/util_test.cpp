/*
 * Tests the TUtil helpers by their observable results. These cover amounts written out in Spanish
 * or English words, padding and other text helpers, UUID shape, and lenient Variant conversions
 * that give zero or false instead of throwing. They also cover repairing double-encoded UTF-8,
 * filling a DataSet from a JSON object, and reading versions and bytes from files. The amount
 * cases run as value-parameterized tests with one instantiation per language. The file tests write
 * into a temporary folder per test, and the version tests build small Windows images in memory
 * with PeImage so that every header offset is under the test's control.
 */
#include "common/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

namespace fs = std::filesystem;

// ---- amounts in words ----------------------------------------------------------------------

struct AmountCase {
  double amount;
  const char* currency;
  const char* language;
  std::string expected;
};

// gtest calls PrintTo to show a parameter in failure messages, so a failing case prints its
// amount, currency and language instead of raw bytes.
void PrintTo(const AmountCase& c, std::ostream* os) {
  *os << c.amount << " " << c.currency << " [" << c.language << "]";
}

class CantidadConLetraCases : public ::testing::TestWithParam<AmountCase> {};

TEST_P(CantidadConLetraCases, Words) {
  const AmountCase& c = GetParam();
  EXPECT_EQ(TUtil::CantidadConLetra(c.amount, c.currency, c.language), c.expected);
}

// The Spanish cases check that UN is shortened before nouns and MIL (VEINTIUN, CIENTO UN), that
// CIEN stands alone while CIENTO takes units, and that DE follows an exact MILLON or BILLON. MXN
// ends in M.N. and the other currencies in M.E.; GBP has no name here, leaving two spaces, and an
// empty currency gets neither name nor suffix. For example, 0.995 rounds to 100 cents and becomes
// UN PESO 00/100.
INSTANTIATE_TEST_SUITE_P(
    Spanish, CantidadConLetraCases,
    ::testing::Values(
        AmountCase{1, "MXN", "", "UN PESO 00/100 M.N."}, AmountCase{0, "MXN", "", "CERO PESOS 00/100 M.N."},
        AmountCase{15, "MXN", "ESP", "QUINCE PESOS 00/100 M.N."},
        AmountCase{21, "MXN", "", "VEINTIUN PESOS 00/100 M.N."},
        AmountCase{29, "MXN", "", "VEINTINUEVE PESOS 00/100 M.N."},
        AmountCase{30, "MXN", "", "TREINTA PESOS 00/100 M.N."},
        AmountCase{31, "MXN", "", "TREINTA Y UN PESOS 00/100 M.N."},
        AmountCase{99, "MXN", "", "NOVENTA Y NUEVE PESOS 00/100 M.N."},
        AmountCase{100, "MXN", "", "CIEN PESOS 00/100 M.N."}, AmountCase{101, "MXN", "", "CIENTO UN PESOS 00/100 M.N."},
        AmountCase{200, "MXN", "", "DOSCIENTOS PESOS 00/100 M.N."},
        AmountCase{250, "MXN", "", "DOSCIENTOS CINCUENTA PESOS 00/100 M.N."},
        AmountCase{555, "MXN", "", "QUINIENTOS CINCUENTA Y CINCO PESOS 00/100 M.N."},
        AmountCase{700, "MXN", "", "SETECIENTOS PESOS 00/100 M.N."},
        AmountCase{999, "MXN", "", "NOVECIENTOS NOVENTA Y NUEVE PESOS 00/100 M.N."},
        AmountCase{1000, "MXN", "", "UN MIL PESOS 00/100 M.N."},
        AmountCase{21000, "MXN", "", "VEINTIUN MIL PESOS 00/100 M.N."},
        AmountCase{100001, "MXN", "", "CIEN MIL UN PESOS 00/100 M.N."},
        AmountCase{1000000, "MXN", "", "UN MILLON DE PESOS 00/100 M.N."},
        AmountCase{1234567.89, "MXN", "",
                   "UN MILLON DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS 89/100 M.N."},
        AmountCase{2000000, "MXN", "", "DOS MILLONES DE PESOS 00/100 M.N."},
        AmountCase{3000021, "MXN", "", "TRES MILLONES VEINTIUN PESOS 00/100 M.N."},
        AmountCase{1e12, "MXN", "", "UN BILLON DE PESOS 00/100 M.N."},
        AmountCase{2e12, "MXN", "", "DOS BILLONES DE PESOS 00/100 M.N."},
        AmountCase{1000001000000, "MXN", "", "UN BILLON UN MILLON DE PESOS 00/100 M.N."},
        AmountCase{-5, "MXN", "", "MENOS CINCO PESOS 00/100 M.N."},
        AmountCase{12.5, "USD", "", "DOCE DÓLARES 50/100 M.E."}, AmountCase{1, "USD", "", "UN DÓLAR 00/100 M.E."},
        AmountCase{1, "EUR", "", "UN EURO 00/100 M.E."}, AmountCase{2, "PEN", "", "DOS SOLES 00/100 M.E."},
        AmountCase{1, "PEN", "", "UN SOL 00/100 M.E."}, AmountCase{3, "GBP", "", "TRES  00/100 M.E."},
        AmountCase{3, "", "", "TRES  00/100 "},
        // cents round half away from zero and carry into the units
        AmountCase{10.255, "MXN", "", "DIEZ PESOS 26/100 M.N."}, AmountCase{0.995, "MXN", "", "UN PESO 00/100 M.N."},
        // the zero of an exact million is replaced for negative amounts as well
        AmountCase{-2000000, "MXN", "", "MENOS DOS MILLONES DE PESOS 00/100 M.N."}));

// The English cases put no suffix after /100 but keep its trailing space, join tens and units with
// a space (TWENTY ONE), and use no AND after HUNDRED.
INSTANTIATE_TEST_SUITE_P(English, CantidadConLetraCases,
                         ::testing::Values(AmountCase{12.5, "USD", "ENU", "TWELVE DOLLARS 50/100 "},
                                           AmountCase{1, "USD", "ENU", "ONE DOLLAR 00/100 "},
                                           AmountCase{21, "USD", "ENU", "TWENTY ONE DOLLARS 00/100 "},
                                           AmountCase{45, "EUR", "ENU", "FORTY FIVE EUROS 00/100 "},
                                           AmountCase{101, "USD", "ENU", "ONE HUNDRED ONE DOLLARS 00/100 "},
                                           AmountCase{300, "USD", "ENU", "THREE HUNDRED DOLLARS 00/100 "},
                                           AmountCase{1000, "MXN", "ENU", "ONE THOUSAND PESOS 00/100 "},
                                           AmountCase{1500000, "USD", "ENU",
                                                      "ONE MILLION FIVE HUNDRED THOUSAND DOLLARS 00/100 "},
                                           AmountCase{-5, "USD", "ENU", "MINUS FIVE DOLLARS 00/100 "},
                                           // only exactly "ENU" selects English
                                           AmountCase{1, "USD", "enu", "UN DÓLAR 00/100 M.E."}));

// ---- text ----------------------------------------------------------------------------------

TEST(UtilText, ConcatLnEndsEveryLineWithCrLf) {
  // Every element, including the last and the empty one, is followed by CRLF, and an empty list
  // gives an empty string.
  EXPECT_EQ(TUtil::ConcatLn({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(TUtil::ConcatLn({}), "");
}

TEST(UtilText, FixQuoteDoublesEveryQuote) {
  // Each single quote is doubled on its own, so an existing pair becomes four quotes.
  EXPECT_EQ(TUtil::FixQuote("O'Brien''s"), "O''Brien''''s");
}

TEST(UtilText, ReplaceIsCaseSensitive) {
  EXPECT_EQ(TUtil::Replace("aAaA", "a", "x"), "xAxA");
}

// left and right are the expected LPad and RPad results for the same text, length and pad.
struct PadCase {
  Variant text;
  int len;
  std::string pad;
  std::string left, right;
};

TEST(UtilText, PadsAndCuts) {
  // LPad keeps the rightmost len characters and RPad the leftmost, so 123456 to 4 gives 3456 and
  // 1234. For "ab" to 5 with "xy", the pad repeats to xyxy; LPad gives xyxyab cut to yxyab, and
  // RPad gives abxyxy cut to abxyx.
  const std::vector<PadCase> cases = {
      {Variant(123456), 4, "0", "3456", "1234"},  {Variant("7"), 3, "0", "007", "700"},
      {Variant("ab"), 5, "xy", "yxyab", "abxyx"},  // multi-character pad overshoots, then cut
      {Variant("abc"), 3, "0", "abc", "abc"},     {Variant("abc"), 0, "0", "", ""},
      {Variant("12"), 4, "", "12", "12"},        // nothing to pad with: no endless loop
      {Variant("ñandú"), 3, "0", "ndú", "ñan"},  // characters, not bytes
      {Variant::Null(), 2, " ", "  ", "  "},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(c.text.AsString() + " to " + std::to_string(c.len));
    EXPECT_EQ(TUtil::LPad(c.text, c.len, c.pad), c.left);
    EXPECT_EQ(TUtil::RPad(c.text, c.len, c.pad), c.right);
  }
  // A std::string and a plain string literal are accepted as well as a Variant.
  EXPECT_EQ(TUtil::LPad(std::string("5"), 2, "0"), "05");
  EXPECT_EQ(TUtil::RPad("5", 2, "0"), "50");
}

TEST(UtilUUID, ShapeIsUpperCaseVersion4WithoutBraces) {
  // The third group must start with 4, the fourth with 8, 9, A or B, and all hex must be upper
  // case with no braces.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string uuid = TUtil::NewUUID();
    ASSERT_EQ(uuid.size(), 36u);
    ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
    seen.insert(uuid);
  }
  // There are 2000 draws with no duplicates; a repeat would shrink the set.
  EXPECT_EQ(seen.size(), 2000u);
}

// ---- lenient conversions -----------------------------------------------------------------

TEST(UtilVarTo, IntegerRules) {
  struct Case {
    Variant v;
    int asInt;
    std::int64_t asInt64;
  };
  // Text converts only when it is a whole integer, so "12.5" and "12a" give 0. 99999999999 fits
  // int64 but not int, so VarToInt gives 0 while VarToInt64 gives the value. A double is rounded,
  // so 12.6 gives 13.
  const std::vector<Case> cases = {
      {Variant(), 0, 0},       {Variant::Null(), 0, 0},
      {Variant("12"), 12, 12}, {Variant("-7"), -7, -7},
      {Variant("12a"), 0, 0},  {Variant("12.5"), 0, 0},
      {Variant(""), 0, 0},     {Variant("99999999999"), 0, 99999999999},
      {Variant(12.6), 13, 13}, {Variant(41), 41, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VarKindName(c.v.Kind())) + " " + c.v.AsString());
    EXPECT_EQ(TUtil::VarToInt(c.v), c.asInt);
    EXPECT_EQ(TUtil::VarToInt64(c.v), c.asInt64);
  }
}

TEST(UtilVarTo, ExtendedDateAndBooleanRules) {
  EXPECT_EQ(TUtil::VarToExtended(Variant::Null()), 0);
  // Only a dot works as the decimal separator; "3,25" gives 0.
  EXPECT_EQ(TUtil::VarToExtended(Variant("3.25")), 3.25);
  EXPECT_EQ(TUtil::VarToExtended(Variant("3,25")), 0);
  EXPECT_EQ(TUtil::VarToExtended(Variant("abc")), 0);
  EXPECT_EQ(TUtil::VarToExtended(Variant(7)), 7);

  EXPECT_EQ(TUtil::VarToDate(Variant()), 0);
  // Text dates are read as yyyy-mm-dd, and a date-time Variant passes through with its time part
  // kept.
  EXPECT_EQ(TUtil::VarToDate(Variant("2024-03-05")), EncodeDate(2024, 3, 5));
  EXPECT_EQ(TUtil::VarToDate(Variant("not a date")), 0);
  EXPECT_EQ(TUtil::VarToDate(Variant::FromDateTime(45000.5)), 45000.5);

  EXPECT_FALSE(TUtil::VarToBoolean(Variant::Null()));
  // TRUE and "1" are true; "false", "0" and "yes" are false; the number 2 is true.
  EXPECT_TRUE(TUtil::VarToBoolean(Variant("TRUE")));
  EXPECT_FALSE(TUtil::VarToBoolean(Variant("false")));
  EXPECT_TRUE(TUtil::VarToBoolean(Variant("1")));
  EXPECT_FALSE(TUtil::VarToBoolean(Variant("0")));
  EXPECT_FALSE(TUtil::VarToBoolean(Variant("yes")));
  EXPECT_TRUE(TUtil::VarToBoolean(Variant(2)));
}

TEST(UtilVarTo, ValuesThatAreNoNumberStillThrow) {
  // The leniency covers nulls and text only: an array or bytes still raise EVariantError.
  EXPECT_THROW(TUtil::VarToInt(Variant(VariantArray{Variant(1)})), EVariantError);
  EXPECT_THROW(TUtil::VarToExtended(Variant(Bytes{1, 2})), EVariantError);
}

TEST(UtilNumbers, SecureDivGivesZeroForZeroDenominator) {
  // A zero denominator always gives 0, even 0/0, instead of infinity or NaN.
  EXPECT_EQ(TUtil::SecureDiv(10, 4), 2.5);
  EXPECT_EQ(TUtil::SecureDiv(10, 0), 0);
  EXPECT_EQ(TUtil::SecureDiv(0, 0), 0);
}

TEST(UtilNumbers, MayorFromVersion) {
  // The part before the first dot must be all digits and fit an int, so "v1.0", "99999999999.1"
  // and empty text all give 0.
  EXPECT_EQ(TUtil::GetMayorFromVersion("12.3.4.5"), 12);
  EXPECT_EQ(TUtil::GetMayorFromVersion("7"), 7);
  EXPECT_EQ(TUtil::GetMayorFromVersion("v1.0"), 0);
  EXPECT_EQ(TUtil::GetMayorFromVersion(""), 0);
  EXPECT_EQ(TUtil::GetMayorFromVersion("99999999999.1"), 0);
}

TEST(UtilText, DecodeStringRepairsDoubleEncodedUtf8) {
  // Text whose UTF-8 bytes were read as 8-bit characters and encoded again is turned back, so
  // JosÃ© becomes José.
  EXPECT_EQ(TUtil::DecodeString("JosÃ© PÃ©rez"), "José Pérez");
  EXPECT_EQ(TUtil::DecodeString("plain"), "plain");
  // Not representable in the 8-bit code page, or not UTF-8 once converted: left alone.
  EXPECT_EQ(TUtil::DecodeString("Ωmega"), "Ωmega");
  EXPECT_EQ(TUtil::DecodeString("José"), "José");
  // "€" read as WINDOWS-1252 text; ISO-8859-1 has no "‚" (0x82), so it cannot repair it.
  EXPECT_EQ(TUtil::DecodeString("â‚¬"), "€");
  EXPECT_EQ(TUtil::DecodeString("â‚¬", CodePage("ISO-8859-1")), "â‚¬");
}

// ---- JSON -----------------------------------------------------------------------------------

TEST(UtilJson, DateTimeReadsDigitsAndIgnoresTheZone) {
  // The zone suffix, Z or -06:00, is ignored, so both give the same value.
  const TDateTime expected = EncodeDateTime({2024, 3, 5, 14, 7, 9, 123});
  EXPECT_EQ(TUtil::JSONToDateTime("2024-03-05T14:07:09.123Z"), expected);
  EXPECT_EQ(TUtil::JSONToDateTime("2024-03-05T14:07:09.123-06:00"), expected);
  EXPECT_EQ(TUtil::JSONToDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  // Missing seconds and a space in place of T are accepted.
  EXPECT_EQ(TUtil::JSONToDateTime("2024-03-05 14:07"), EncodeDateTime({2024, 3, 5, 14, 7}));
  // Impossible dates or hours, and incomplete or empty text, give 0.
  EXPECT_EQ(TUtil::JSONToDateTime("2024-02-30"), 0);
  EXPECT_EQ(TUtil::JSONToDateTime("2024-03-05T25:00:00"), 0);
  EXPECT_EQ(TUtil::JSONToDateTime("2024"), 0);
  EXPECT_EQ(TUtil::JSONToDateTime(""), 0);
}

DataSet JsonTarget() {
  // This local builder also sets Size, which the String fields use.
  auto f = [](const char* name, FieldKind kind, int size = 0) {
    FieldDef d;
    d.Name = name;
    d.Kind = kind;
    d.Size = size;
    return d;
  };
  // Case is spelled with a capital C, so the lower-case "case" member in the JSON misses it.
  return DataSet({f("Count", FieldKind::Integer), f("Big", FieldKind::LargeInt), f("Bad", FieldKind::SmallInt),
                  f("Amount", FieldKind::Float), f("Price", FieldKind::Currency), f("Rate", FieldKind::Extended),
                  f("When", FieldKind::DateTime), f("Data", FieldKind::Blob), f("Name", FieldKind::String, 20),
                  f("Active", FieldKind::Boolean), f("NullText", FieldKind::String, 10),
                  f("NullJson", FieldKind::Integer), f("Kept", FieldKind::String, 10),
                  f("Case", FieldKind::String, 10)});
}

TEST(UtilJson, FillsEachFieldKind) {
  // Count is numeric text, Bad is not numeric, Price is empty text, Data is hex, Name is a number
  // for a string field, NullText is the text null, and Unknown matches no field.
  const auto obj = boost::json::parse(R"({
      "Count": "42", "Big": 12345678901, "Bad": "4x", "Amount": 12.5, "Price": "", "Rate": "3.5",
      "When": "2024-03-05T14:07:09.123Z", "Data": "0aff10", "Name": 77, "Active": true,
      "NullText": "null", "NullJson": null, "case": "wrong case", "Unknown": 1})")
                       .as_object();
  DataSet ds = JsonTarget();
  // The row is put in insert state with three fields preset, so the test can tell which fields
  // JSONToDataSet leaves alone.
  ds.Append();
  ds.SetValue("Kept", "before");
  ds.SetValue("Case", "before");
  ds.SetValue("NullText", "before");
  TUtil::JSONToDataSet(obj, ds);
  // Post stores the row and First moves to it, so Value reads the filled record.
  ds.Post();
  ds.First();

  EXPECT_EQ(ds.Value("Count").AsInt64(), 42);
  EXPECT_EQ(ds.Value("Big").AsInt64(), 12345678901);
  // Unconvertible text and empty text give 0 instead of an error.
  EXPECT_EQ(ds.Value("Bad").AsInt64(), 0);
  EXPECT_EQ(ds.Value("Amount").AsDouble(), 12.5);
  EXPECT_EQ(ds.Value("Price").AsDouble(), 0);
  EXPECT_EQ(ds.Value("Rate").AsDouble(), 3.5);
  EXPECT_EQ(ds.Value("When").AsDateTime(), EncodeDateTime({2024, 3, 5, 14, 7, 9, 123}));
  // Blob text is read as hex pairs, so 0aff10 becomes the bytes 0A FF 10.
  EXPECT_EQ(ds.Value("Data").AsBytes(), (Bytes{0x0A, 0xFF, 0x10}));
  EXPECT_EQ(ds.Value("Name").AsString(), "77");
  EXPECT_TRUE(ds.Value("Active").AsBoolean());
  // The text null clears a field just as a JSON null does.
  EXPECT_TRUE(ds.Value("NullText").IsNull());
  EXPECT_TRUE(ds.Value("NullJson").IsNull());
  // Kept has no JSON member, so its preset value survives.
  EXPECT_EQ(ds.Value("Kept").AsString(), "before");
  EXPECT_EQ(ds.Value("Case").AsString(), "before");  // member names match exactly
}

// ---- files ----------------------------------------------------------------------------------

// A minimal Windows image: DOS stub header, PE header, one ".rsrc" section holding a
// version resource (type 16 -> name 1 -> language 0x409 -> VS_VERSIONINFO).
class PeImage {
 public:
  // Lays out a 0x400-byte image: headers fill the first 0x200 bytes, and the single section's raw
  // data starts at file offset 0x200 and is mapped at address 0x1000. That data holds three
  // chained resource directories, one data entry and the version record.
  PeImage(bool pe32Plus, std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build)
      : bytes_(0x400, 0) {
    // The optional header's size depends on the format: 240 bytes for PE32+ and 224 for PE32.
    const std::size_t optionalSize = pe32Plus ? 240 : 224;
    Put16(0, 0x5A4D);
    // Offset 0x3C holds where the PE header starts, here 0x80.
    Put32(0x3C, kPeHeader);
    Put32(kPeHeader, 0x00004550);
    Put16(kPeHeader + 4, pe32Plus ? 0x8664 : 0x14C);
    Put16(kPeHeader + 6, 1);
    Put16(kPeHeader + 20, static_cast<std::uint16_t>(optionalSize));
    // The optional header follows the 4-byte signature and the 20-byte file header: 0x80 + 24 =
    // 0x98.
    const std::size_t optional = kPeHeader + 24;
    Put16(optional, pe32Plus ? 0x20B : 0x10B);
    // The directory count sits 92 bytes into a PE32 optional header and 108 into a PE32+ one. The
    // 8-byte directory entries follow it, and entry 2 (count + 4 + 16) gets address 0x1000 and
    // size 0x58 + 92 = 0xB4.
    const std::size_t count = optional + (pe32Plus ? 108 : 92);
    Put32(count, 16);
    Put32(count + 4 + 2 * 8, kRsrcRva);
    Put32(count + 4 + 2 * 8 + 4, kVersionInfo + kVersionInfoSize);
    // The section header follows the optional header, at 0x98 + 224 = 0x178 for PE32.
    const std::size_t section = optional + optionalSize;
    const std::string name = ".rsrc";
    std::copy(name.begin(), name.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(section));
    // These are the section's virtual size, address, raw size and raw offset. Address 0x1000 maps
    // to file offset 0x200, so address A lies at file offset A - 0x1000 + 0x200.
    Put32(section + 8, 0x200);
    Put32(section + 12, kRsrcRva);
    Put32(section + 16, 0x200);
    Put32(section + 20, kRsrcOffset);
    // A high bit on a target marks it as another directory's offset. The third directory has no
    // high bit and points at the data entry at 0x48.
    Directory(0x00, 16, 0x80000000u | 0x18);
    Directory(0x18, 1, 0x80000000u | 0x30);
    Directory(0x30, 0x409, 0x48);
    // The data entry gives the record's address 0x1058 and its size; the reader must map that
    // address back to file offset 0x258.
    Put32(kRsrcOffset + 0x48, kRsrcRva + kVersionInfo);
    Put32(kRsrcOffset + 0x4C, kVersionInfoSize);
    // The record holds a 16-bit total length, a 16-bit value length of 52, a type word left at 0,
    // and the UTF-16 key from offset 6. The key's terminator and padding stay zero up to offset
    // 40, where the fixed value begins.
    const std::size_t vi = kRsrcOffset + kVersionInfo;
    Put16(vi, kVersionInfoSize);
    Put16(vi + 2, 52);
    const std::u16string key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) Put16(vi + 6 + 2 * i, key[i]);
    Put32(vi + 40, 0xFEEF04BD);
    Put32(vi + 44, 0x00010000);
    // Major and minor share one 32-bit word with major in the high half, so 1.2 becomes
    // 0x00010002; release and build fill the next word the same way.
    Put32(vi + 48, static_cast<std::uint32_t>(major) << 16 | minor);
    Put32(vi + 52, static_cast<std::uint32_t>(release) << 16 | build);
  }

  // Overwrites the first word of the fixed value, so the record no longer carries the expected
  // signature.
  void CorruptSignature() { Put32(kRsrcOffset + kVersionInfo + 40, 0x12345678); }
  void Truncate(std::size_t size) { bytes_.resize(size); }

  void Write(const fs::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  static constexpr std::size_t kPeHeader = 0x80;
  static constexpr std::uint32_t kRsrcRva = 0x1000;
  static constexpr std::size_t kRsrcOffset = 0x200;
  static constexpr std::uint32_t kVersionInfo = 0x58;
  static constexpr std::uint16_t kVersionInfoSize = 92;

  // Values are little-endian, with the low byte first.
  void Put16(std::size_t at, std::uint16_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v));
    Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // A resource directory with one id entry.
  void Directory(std::size_t at, std::uint32_t id, std::uint32_t target) {
    // The count at +14 is set to 1 and the bytes before it stay zero; the single entry, an id
    // followed by a target, starts at +16.
    Put16(kRsrcOffset + at + 14, 1);
    Put32(kRsrcOffset + at + 16, id);
    Put32(kRsrcOffset + at + 20, target);
  }

  Bytes bytes_;
};

class UtilFiles : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return temp_.File(name); }
  void WriteText(const std::string& name, const std::string& text) const { test::WriteFile(PathOf(name), text); }

  test::TempFolder temp_;
  // temp_ is declared first, so it is constructed before dir_ binds to its path.
  const fs::path& dir_ = temp_.Path();
};

TEST_F(UtilFiles, VersionOfWindowsImages) {
  PeImage(false, 1, 2, 3, 4).Write(PathOf("pe32.exe"));
  // 65535 fills the release half of its word completely without spilling into build.
  PeImage(true, 10, 0, 65535, 7).Write(PathOf("pe64.exe"));
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("pe32.exe")), "1.2.3.4");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("pe64.exe")), "10.0.65535.7");
}

TEST_F(UtilFiles, BrokenImagesHaveNoVersion) {
  PeImage badSignature(false, 1, 2, 3, 4);
  badSignature.CorruptSignature();
  badSignature.Write(PathOf("bad.exe"));
  PeImage truncated(false, 1, 2, 3, 4);
  // Cutting the image to 0x260 bytes keeps the data entry and the start of the record at 0x258 but
  // drops the fixed value at 0x280, so no version can be read.
  truncated.Truncate(0x260);
  truncated.Write(PathOf("short.exe"));
  // Two bytes are too few to hold even the PE header offset.
  WriteText("tiny.exe", "MZ");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("bad.exe")), "");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("short.exe")), "");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("tiny.exe")), "");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("missing.exe")), "");
}

TEST_F(UtilFiles, VersionOfOtherFilesComesFromTheSideFile) {
  // The literal is split so that the hex escape does not swallow the following E as another hex
  // digit.
  WriteText("tool.bin",
            "\x7f"
            "ELF");
  // The side file's name is the file name plus .version; only its first line counts, with the
  // surrounding spaces trimmed.
  WriteText("tool.bin.version", " 5.6.7.8 \nsecond line\n");
  EXPECT_EQ(TUtil::GetVersionFromFile(PathOf("tool.bin")), "5.6.7.8");
}

TEST_F(UtilFiles, BytesFromFile) {
  // The text is built with an explicit length of 3 so that the embedded NUL is kept.
  WriteText("data.bin", std::string("a\0b", 3));
  EXPECT_EQ(TUtil::GetBytesFromFile(PathOf("data.bin")), (Bytes{'a', 0, 'b'}));
  // A missing file throws EInOutError here, whereas GetVersionFromFile returns empty text.
  EXPECT_THROW(TUtil::GetBytesFromFile(PathOf("missing.bin")), EInOutError);
}

TEST(UtilProgram, ModuleFileNameAndFolder) {
  const std::string exe = TUtil::GetModuleFileName();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(fs::exists(exe));
  // GetCurrentDir is expected to be the folder holding the executable, not just any working
  // directory.
  EXPECT_EQ(TUtil::GetCurrentDir(), fs::path(exe).parent_path().string());
  // The program's version must have four dot-separated numbers.
  EXPECT_TRUE(std::regex_match(TUtil::GetVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << TUtil::GetVersion();
}

}  // namespace
}  // namespace zant
