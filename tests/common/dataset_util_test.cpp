/*
 * Tests pin the behaviour of the dataset helpers: creating fields, finding them by name, reading
 * and writing several fields at once, giving new records default values, copying values into
 * nested datasets, walking and filtering records, rounding, period dates, random digit padding,
 * loading a dataset from ZIP bytes and the fixed schemas of the dataset builders. Most tests build
 * a DataSet from FieldDef lists made with Def. They then compare whole field lists or row vectors,
 * so size, kind and nested children all count. The helpers act on the current record, so tests
 * position the cursor with First and Next and call Post before reading rows back.
 */
#include "common/dataset_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/packet_codec.h"
#include "common/util.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zant {
namespace {

namespace fs = std::filesystem;

// Builds a FieldDef with size 0 and no children by default, so expected lists can be compared with
// FieldDef equality, which includes Size and the nested Children.
FieldDef Def(std::string name, FieldKind kind, int size = 0, std::vector<FieldDef> children = {}) {
  FieldDef d;
  d.Name = std::move(name);
  d.Kind = kind;
  d.Size = size;
  d.Children = std::move(children);
  return d;
}

// ---- fields -------------------------------------------------------------------------------

TEST(CreateField, SupportedKindsKeepTheirSize) {
  DataSet ds;
  // CreateField returns the index of the new field: the first call gives 0 and the seventh
  // (Extended) gives 6, so each call appends at the end of the field list.
  EXPECT_EQ(CreateField(ds, FieldKind::String, "Code", 20), 0);
  CreateField(ds, FieldKind::WideString, "Name", 100);
  CreateField(ds, FieldKind::Integer, "Qty");
  CreateField(ds, FieldKind::Float, "Price");
  CreateField(ds, FieldKind::DateTime, "When");
  CreateField(ds, FieldKind::Blob, "Data");
  EXPECT_EQ(CreateField(ds, FieldKind::Extended, "Rate"), 6);
  // Sizes given for String and WideString are kept, while the numeric, date and blob kinds compare
  // against Def's default size of 0.
  const std::vector<FieldDef> expected = {Def("Code", FieldKind::String, 20), Def("Name", FieldKind::WideString, 100),
                                          Def("Qty", FieldKind::Integer),     Def("Price", FieldKind::Float),
                                          Def("When", FieldKind::DateTime),   Def("Data", FieldKind::Blob),
                                          Def("Rate", FieldKind::Extended)};
  EXPECT_EQ(ds.Fields(), expected);
}

// Boolean and Currency are refused; the message names the kind in lower case inside double quotes.
TEST(CreateField, OtherKindsAreRefused) {
  DataSet ds;
  try {
    CreateField(ds, FieldKind::Boolean, "Flag");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field type \"boolean\" not supported in CreateField method");
  }
  EXPECT_THROW(CreateField(ds, FieldKind::Currency, "Money"), Exception);
  // A refused kind adds nothing, so the field list is still empty after two failed calls.
  EXPECT_EQ(ds.FieldCount(), 0);
}

// One row (1, "x", 2.5) with the cursor put on it by First, because the helpers under test read
// and write the current record.
class OneRecord : public ::testing::Test {
 protected:
  OneRecord() : ds_({Def("A", FieldKind::Integer), Def("B", FieldKind::String, 10), Def("C", FieldKind::Float)}) {
    ds_.AppendRow({Variant(1), Variant("x"), Variant(2.5)});
    ds_.First();
  }
  DataSet ds_;
};

TEST_F(OneRecord, FieldByNameChecked) {
  // Lookup ignores case: "b" finds field B at index 1; an unknown name raises with the name
  // quoted.
  EXPECT_EQ(FieldByNameChecked(ds_, "b"), 1);
  try {
    FieldByNameChecked(ds_, "Nope");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
}

TEST_F(OneRecord, GetAndSetSeveralFieldsAtOnce) {
  EXPECT_EQ(GetFieldValues(ds_, "B"), Variant("x"));
  // Names joined by ';' return a VariantArray in the order named, not in field order, so "C;A"
  // gives (2.5, 1); a single name returns the bare value, not a one-element array.
  EXPECT_EQ(GetFieldValues(ds_, "C;A"), Variant(VariantArray{Variant(2.5), Variant(1)}));

  // Writing mirrors reading: a name list takes an array with one element per name. The edits stay
  // on the current record until Post writes them into row 0.
  SetFieldValues(ds_, "A;B", Variant(VariantArray{Variant(7), Variant("y")}));
  SetFieldValues(ds_, "C", Variant(9.0));
  ds_.Post();
  EXPECT_EQ(ds_.Row(0), (std::vector<Variant>{Variant(7), Variant("y"), Variant(9.0)}));

  // A name list with a scalar raises EVariantError, an array shorter than the name list raises
  // Exception, and an unknown name inside a list raises as well.
  EXPECT_THROW(SetFieldValues(ds_, "A;B", Variant(1)), EVariantError);
  EXPECT_THROW(SetFieldValues(ds_, "A;B;C", Variant(VariantArray{Variant(1)})), Exception);
  EXPECT_THROW(GetFieldValues(ds_, "A;Nope"), Exception);
}

// ---- records ------------------------------------------------------------------------------

TEST(InitDataSetValues, SetsEachKindOfField) {
  // One field per kind shows the default each kind receives; the names use mixed case because the
  // later lookups ignore case.
  DataSet ds({Def("recordstatusid", FieldKind::Integer), Def("Uuid", FieldKind::String, 36),
              Def("Name", FieldKind::String, 20), Def("Notes", FieldKind::Memo), Def("Qty", FieldKind::Float),
              Def("Count", FieldKind::Integer), Def("ID", FieldKind::AutoInc), Def("Active", FieldKind::Boolean),
              Def("When", FieldKind::DateTime), Def("Day", FieldKind::Date), Def("Data", FieldKind::Blob)});
  // A fixed time lets the DateTime field be compared exactly and the Date field be checked against
  // the day part alone (15 May 2024, no time).
  const TDateTime now = EncodeDateTime({2024, 5, 15, 10, 30, 0});
  ds.Append();
  // Data is set before initialising and is null afterwards, so initialisation clears blob fields
  // rather than leaving an earlier value in place.
  ds.SetValue("Data", Bytes{1});
  InitDataSetValues(ds, now);
  ds.Post();
  ds.First();
  // recordstatusid gets 1 where the other integers get 0, UUID gets 36 characters of text, and the
  // AutoInc ID gets 0.
  EXPECT_EQ(ds.Value("RecordStatusID").AsInt(), 1);
  EXPECT_EQ(ds.Value("UUID").AsString().size(), 36u);
  EXPECT_EQ(ds.Value("Name"), Variant(""));
  EXPECT_EQ(ds.Value("Notes"), Variant(""));
  EXPECT_EQ(ds.Value("Qty").AsDouble(), 0);
  EXPECT_EQ(ds.Value("Count").AsInt(), 0);
  EXPECT_EQ(ds.Value("ID").AsInt(), 0);
  EXPECT_EQ(ds.Value("Active"), Variant(false));
  EXPECT_EQ(ds.Value("When").AsDateTime(), now);
  EXPECT_EQ(ds.Value("Day").AsDateTime(), EncodeDate(2024, 5, 15));
  EXPECT_TRUE(ds.Value("Data").IsNull());
}

TEST(InitDataSetValues, EveryRecordGetsItsOwnUUID) {
  DataSet ds({Def("UUID", FieldKind::String, 36)});
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    // Called without a time argument; each call must produce a new UUID, so three records give
    // three distinct strings in the set.
    InitDataSetValues(ds);
    seen.insert(ds.Value("UUID").AsString());
    ds.Post();
  }
  EXPECT_EQ(seen.size(), 3u);
}

// Header with lines, each line with taxes: two levels of nesting.
std::vector<FieldDef> TaxFields() {
  return {Def("Rate", FieldKind::Float)};
}
std::vector<FieldDef> LineFields() {
  return {Def("Item", FieldKind::String, 10), Def("Taxes", FieldKind::DataSet, 0, TaxFields())};
}

// Each line row holds its Taxes as a shared_ptr to a const DataSet of rates; an empty rate list
// gives an empty nested set.
DataSet Lines(const std::vector<std::pair<std::string, std::vector<double>>>& rows) {
  DataSet lines(LineFields());
  for (const auto& [item, rates] : rows) {
    DataSet taxes(TaxFields());
    for (double r : rates) taxes.AppendRow({Variant(r)});
    lines.AppendRow({Variant(item), Variant(std::make_shared<const DataSet>(taxes))});
  }
  return lines;
}

// The source and target share Folio (different case) and Lines, and each has one field the other
// lacks; the target starts with three lines so the test can show that they are replaced.
TEST(CopyFieldValues, CopiesMatchingFieldsAndReplacesNestedRowsRecursively) {
  DataSet source({Def("Folio", FieldKind::Integer), Def("OnlyInSource", FieldKind::String, 5),
                  Def("Lines", FieldKind::DataSet, 0, LineFields())});
  source.AppendRow({Variant(10), Variant("s"),
                    Variant(std::make_shared<const DataSet>(Lines({{"A", {0.16}}, {"B", {0.08, 0.03}}})))});
  source.First();

  DataSet target({Def("folio", FieldKind::Integer), Def("OnlyInTarget", FieldKind::String, 5),
                  Def("Lines", FieldKind::DataSet, 0, LineFields())});
  target.AppendRow({Variant(1), Variant("t"),
                    Variant(std::make_shared<const DataSet>(Lines({{"old1", {}}, {"old2", {}}, {"old3", {0.5}}})))});
  target.First();

  // Returns 2 because only Folio and Lines match by name; OnlyInSource and OnlyInTarget are
  // neither copied nor counted.
  EXPECT_EQ(CopyFieldValues(target, source), 2);
  target.Post();
  target.First();
  // The names match regardless of case ("folio" in the target), and the field that exists only in
  // the target keeps its own value "t".
  EXPECT_EQ(target.Value("Folio").AsInt(), 10);
  EXPECT_EQ(target.Value("OnlyInTarget").AsString(), "t");

  DataSet lines = target.Nested("Lines");
  // Two lines remain out of the target's three, so nested rows are replaced and not merged; the
  // second line's two taxes, 0.08 and 0.03, show that the replacement goes down to the second
  // level.
  ASSERT_EQ(lines.RowCount(), 2u);
  EXPECT_EQ(lines.Value("Item").AsString(), "A");
  EXPECT_EQ(lines.Nested("Taxes").RowCount(), 1u);
  lines.Next();
  EXPECT_EQ(lines.Value("Item").AsString(), "B");
  DataSet taxes = lines.Nested("Taxes");
  ASSERT_EQ(taxes.RowCount(), 2u);
  EXPECT_EQ(taxes.Row(0)[0].AsDouble(), 0.08);
  EXPECT_EQ(taxes.Row(1)[0].AsDouble(), 0.03);
}

TEST(ForEachRecord, VisitsFromTheCurrentRecordToTheEnd) {
  DataSet ds({Def("N", FieldKind::Integer)});
  for (int i = 1; i <= 4; ++i) ds.AppendRow({Variant(i)});
  // Cursor moved to N=2 before the walk, so the visit starts there and not at the first row, and
  // it leaves the dataset at Eof.
  ds.First();
  ds.Next();
  std::vector<int> seen;
  ForEachRecord(ds, [&](DataSet& d) { seen.push_back(d.Value("N").AsInt()); });
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(ds.Eof());
}

TEST(FilterDataSet, FillsTheTemplateWithQuotedValues) {
  DataSet ds({Def("Name", FieldKind::String, 20), Def("Qty", FieldKind::Integer)});
  ds.AppendRow({Variant("O'Brien"), Variant(1)});
  ds.AppendRow({Variant("Smith"), Variant(5)});
  ds.AppendRow({Variant("O'Brien"), Variant(9)});
  // {0:s} encloses the text and doubles its apostrophe so that O'Brien compares correctly, and {1}
  // goes in as a bare number; only the third row (O'Brien, 9) meets both conditions.
  FilterDataSet(ds, "Name = {0:s} AND Qty > {1}", {Variant("O'Brien"), Variant(2)});
  EXPECT_TRUE(ds.Filtered());
  ASSERT_EQ(ds.RecordCount(), 1u);
  ds.First();
  EXPECT_EQ(ds.Value("Qty").AsInt(), 9);

  // Qty > 0 matches all three rows, so the earlier Name condition no longer applies.
  FilterDataSet(ds, "Qty > {0}", {Variant(0)});  // a new filter replaces the old one
  EXPECT_EQ(ds.RecordCount(), 3u);
}

// ---- numbers and dates --------------------------------------------------------------------

TEST(RoundDecimals, HalfAwayFromZero) {
  // Rounds half away from zero on the decimal value as written: 2.675 and 1.005 are stored just
  // below the half in binary, yet they still round up, and 0.1 + 0.2 comes back as 0.3.
  struct Case {
    int decimals;
    double value, expected;
  };
  const std::vector<Case> cases = {
      {2, 2.675, 2.68}, {2, -2.675, -2.68}, {2, 1.005, 1.01},         {0, 2.5, 3},
      {0, -2.5, -3},    {0, 2.4999, 2},     {6, 1.0000005, 1.000001}, {6, 0.1 + 0.2, 0.3},
      {2, 0, 0},        {3, -0.0004, 0},    {0, 1e19 + 0.4, 1e19},  // beyond 64-bit integers
  };
  for (const Case& c : cases) {
    // Labels each failure with its decimals and value, because the loop runs every case inside one
    // test.
    SCOPED_TRACE(std::to_string(c.decimals) + " " + std::to_string(c.value));
    EXPECT_DOUBLE_EQ(RoundDecimals(c.decimals, c.value), c.expected);
  }
}

// Codes pick the day, the Monday-to-Sunday week, the month, the two-month block, the quarter, the
// half-year or the year that contains the reference date. Codes are matched with case, so "da" and
// the empty code both fall back to the range 1900-01-01 to 3000-12-31.
TEST(GetPeriodDates, EachCodeAroundAWednesdayInMay) {
  const TDateTime ref = EncodeDateTime({2024, 5, 15, 17, 30, 0});  // Wednesday afternoon
  struct Case {
    const char* code;
    TDateTime from, to;
  };
  const std::vector<Case> cases = {
      {"DA", EncodeDate(2024, 5, 15), EncodeDate(2024, 5, 15)},
      {"WE", EncodeDate(2024, 5, 13), EncodeDateTime({2024, 5, 19, 23, 59, 59, 999})},
      {"MO", EncodeDate(2024, 5, 1), EncodeDateTime({2024, 5, 31, 23, 59, 59, 999})},
      {"BI", EncodeDate(2024, 5, 1), EncodeDate(2024, 6, 30)},
      {"QU", EncodeDate(2024, 4, 1), EncodeDate(2024, 6, 30)},
      {"BA", EncodeDate(2024, 1, 1), EncodeDate(2024, 6, 30)},
      {"AN", EncodeDate(2024, 1, 1), EncodeDateTime({2024, 12, 31, 23, 59, 59, 999})},
      {"da", EncodeDate(1900, 1, 1), EncodeDate(3000, 12, 31)},
      {"", EncodeDate(1900, 1, 1), EncodeDate(3000, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Starting from -1 shows that both outputs are written for every code, including the fallback
    // ones.
    TDateTime from = -1, to = -1;
    GetPeriodDates(c.code, ref, from, to);
    // Compares the formatted text with milliseconds, so a mismatch prints readable dates and a
    // difference of one millisecond still fails.
    EXPECT_EQ(FormatDateTimeMs(from), FormatDateTimeMs(c.from));
    EXPECT_EQ(FormatDateTimeMs(to), FormatDateTimeMs(c.to));
  }
}

TEST(GetPeriodDates, BlockBoundaries) {
  TDateTime from, to;
  // Sunday 19 May still belongs to the week starting Monday 13 May; Monday 20 May starts a new
  // week.
  GetPeriodDates("WE", EncodeDate(2024, 5, 19), from, to);  // a Sunday closes its week
  EXPECT_EQ(from, EncodeDate(2024, 5, 13));
  GetPeriodDates("WE", EncodeDate(2024, 5, 20), from, to);  // a Monday opens the next
  EXPECT_EQ(from, EncodeDate(2024, 5, 20));
  // Two-month blocks start in odd months: 10 February 2024 falls in January–February, which ends
  // on the 29th in a leap year, and 31 December falls in November–December.
  GetPeriodDates("BI", EncodeDate(2024, 2, 10), from, to);  // leap February
  EXPECT_EQ(from, EncodeDate(2024, 1, 1));
  EXPECT_EQ(to, EncodeDate(2024, 2, 29));
  // In a non-leap February the month ends on the 28th at 23:59:59.999.
  GetPeriodDates("MO", EncodeDate(2023, 2, 10), from, to);
  EXPECT_EQ(FormatDateTimeMs(to), "2023-02-28 23:59:59.999");
  GetPeriodDates("BI", EncodeDate(2024, 12, 31), from, to);
  EXPECT_EQ(from, EncodeDate(2024, 11, 1));
  // 1 October opens the fourth quarter, which ends 31 December, and 1 July opens the second
  // half-year.
  GetPeriodDates("QU", EncodeDate(2024, 10, 1), from, to);
  EXPECT_EQ(to, EncodeDate(2024, 12, 31));
  GetPeriodDates("BA", EncodeDate(2024, 7, 1), from, to);
  EXPECT_EQ(from, EncodeDate(2024, 7, 1));
  EXPECT_EQ(to, EncodeDate(2024, 12, 31));
}

TEST(GetPeriodDates, CurrentDateFormUsesToday) {
  TDateTime from, to;
  // The overload without a reference date uses Today, so "DA" starts at today's date.
  GetPeriodDates("DA", from, to);
  EXPECT_EQ(from, Today());
}

TEST(PadWithRandomDigits, FillsToTheLengthWithDigits) {
  // Prefix and suffix are joined and then random digits are added up to the length: "0123" + "456"
  // gets 11 more digits to reach 18.
  const std::string folio = PadWithRandomDigits("0123", "456", 18);
  ASSERT_EQ(folio.size(), 18u);
  EXPECT_EQ(folio.substr(0, 7), "0123456");
  std::set<char> digits;
  for (int i = 0; i < 20; ++i) {
    const std::string s = PadWithRandomDigits("", "", 30);
    // Every character of a padded string must be a decimal digit; the streamed string shows which
    // one failed.
    ASSERT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
    digits.insert(s.begin(), s.end());
  }
  EXPECT_EQ(digits.size(), 10u);                                    // 600 draws reach every digit
  EXPECT_EQ(PadWithRandomDigits("12345", "6789", 6), "123456789");  // never cut
}

// ---- ZIP ----------------------------------------------------------------------------------

using test::MakeZip;

// A non-ASCII wide string and a null value make the round trip through the packet check text
// encoding and nulls as well as numbers.
DataSet SampleDataSet() {
  DataSet ds({Def("ID", FieldKind::Integer), Def("Name", FieldKind::WideString, 30), Def("Price", FieldKind::Float)});
  ds.AppendRow({Variant(1), Variant("Café"), Variant(12.5)});
  ds.AppendRow({Variant(2), Variant::Null(), Variant(0.1)});
  return ds;
}

TEST(ZipBytesToDataSet, LoadsThePacketOfTheFirstEntry) {
  const DataSet original = SampleDataSet();
  const Bytes zip = MakeZip({{"items.json", EncodePacket(original)}, {"other.txt", "ignored"}});
  // The target starts with an unrelated field, so equality after loading shows that the packet
  // replaces the schema as well as the rows; the second, plain-text entry is never read.
  DataSet loaded({Def("Stale", FieldKind::Integer)});
  ZipBytesToDataSet(loaded, zip);
  EXPECT_EQ(loaded, original);
}

TEST(ZipBytesToDataSet, RefusesBadArchives) {
  DataSet ds;
  // Non-archive bytes, an empty buffer and an archive with no entries all raise Exception.
  EXPECT_THROW(ZipBytesToDataSet(ds, Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'}), Exception);
  EXPECT_THROW(ZipBytesToDataSet(ds, Bytes{}), Exception);
  Bytes emptyArchive(22, 0);  // only the end-of-central-directory record
  emptyArchive[0] = 'P', emptyArchive[1] = 'K', emptyArchive[2] = 5, emptyArchive[3] = 6;
  EXPECT_THROW(ZipBytesToDataSet(ds, emptyArchive), Exception);
  // A valid archive whose first entry is not a packet fails while decoding, with EPacketError.
  EXPECT_THROW(ZipBytesToDataSet(ds, MakeZip({{"x.json", "{not json"}})), EPacketError);
}

TEST(TZipFileEx, ListsReadsAndExtractsEntries) {
  const test::TempFolder temp;
  const fs::path& dir = temp.Path();
  const std::string target = (dir / "out.bin").string();
  // The file is filled with longer content first; after extraction it holds exactly the five entry
  // bytes, so ExtractAt truncates instead of overwriting in place.
  std::ofstream(target) << "previous content that is longer than the entry";

  // Built with an explicit length of 5 so that the leading NUL byte stays in the string.
  const std::string binary("\x00\x01\xFFzz", 5);
  TZipFileEx archive(MakeZip({{"a.txt", "alpha"}, {"dir/b.bin", binary}}));
  EXPECT_EQ(archive.FileCount(), 2);
  // Entries are indexed from 0 in archive order, and names keep their folder path.
  EXPECT_EQ(archive.FileName(1), "dir/b.bin");
  archive.ExtractAt(1, target);
  EXPECT_EQ(TUtil::GetBytesFromFile(target), Bytes(binary.begin(), binary.end()));
  // Reading past the last entry raises Exception, and extracting into a folder that does not exist
  // raises EInOutError.
  EXPECT_THROW(archive.Read(2), Exception);
  EXPECT_THROW(archive.ExtractAt(0, (dir / "no_such_dir" / "x").string()), EInOutError);

  // The same archive opened from a file.
  const Bytes bytes = MakeZip({{"a.txt", "alpha"}});
  const std::string zipFile = (dir / "a.zip").string();
  // Written in binary mode so that the archive bytes reach the file unchanged.
  std::ofstream(zipFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(TZipFileEx(zipFile).Read(0), (Bytes{'a', 'l', 'p', 'h', 'a'}));
  // The file constructor raises at once when the path is missing.
  EXPECT_THROW(TZipFileEx((dir / "missing.zip").string()), Exception);
}

// ---- builders -----------------------------------------------------------------------------

struct BuilderCase {
  // One case per builder: the name labels the test instance, build makes the dataset and fields is
  // the exact schema expected.
  const char* name;
  DataSet (*build)();
  std::vector<FieldDef> fields;
};

// gtest prints a failing parameter with this function, so a case shows as its name instead of a
// byte dump.
void PrintTo(const BuilderCase& c, std::ostream* os) {
  *os << c.name;
}

class Builders : public ::testing::TestWithParam<BuilderCase> {};

// Each builder must return an empty dataset whose fields match in order, size and nested children,
// and the dataset must come back equal after encoding and decoding as a packet.
TEST_P(Builders, FieldsInOrderAndEmpty) {
  const BuilderCase& c = GetParam();
  const DataSet ds = c.build();
  EXPECT_EQ(ds.Fields(), c.fields);
  EXPECT_EQ(ds.RowCount(), 0u);
  EXPECT_EQ(DecodePacket(EncodePacket(ds)), ds);  // travels as a packet unchanged
}

// Short helpers keep the long expected lists readable: S is String and W is WideString, both with
// a size, while I, F and T have no size.
const auto S = [](const char* n, int size) { return Def(n, FieldKind::String, size); };
const auto W = [](const char* n, int size) { return Def(n, FieldKind::WideString, size); };
const auto I = [](const char* n) { return Def(n, FieldKind::Integer); };
const auto F = [](const char* n) { return Def(n, FieldKind::Float); };
const auto T = [](const char* n) { return Def(n, FieldKind::DateTime); };

// The last argument names each instance after its case, so a failing builder shows up as, for
// example, the RID instance. CFDiPacket is the only case with nested DataSet fields, and each
// nested field carries its own child list; names that contain dots are ordinary field names.
INSTANTIATE_TEST_SUITE_P(
    All, Builders,
    ::testing::Values(
        BuilderCase{
            "RID",
            CreateRIDDataSet,
            {S("ComputerID", 2000), I("StoreID"), S("Machine", 30), I("UserID"), I("UserAuthID"), S("Register", 36)}},
        BuilderCase{"OnAccount",
                    CreateOnAccountDataSet,
                    {S("StoreNumber", 25), S("Workstation", 10), S("CashierUserLogin", 50), S("AccountNumber", 50),
                     S("CardNumber", 50), S("UUID", 36), F("Amount"), F("Balance"), S("Currency", 20),
                     F("OriginalCurrencyAmount"), S("Condition", 10), I("Factor"), S("DocumentTypeCode", 20),
                     T("DueDate"), S("ExternalId", 100)}},
        BuilderCase{"WalletEarned",
                    CreateVirtualWalletEarnedDataSet,
                    {I("VirtualWalletID"), S("SaleDocumentDetailUUID", 36), F("Earned")}},
        BuilderCase{"WalletRedemption",
                    CreateVirtualWalletRedemptionDataSet,
                    {S("IdCard", 50), S("VirtualWalletLogUUID", 36), F("Amount")}},
        BuilderCase{
            "ReturnedLines", CreateReturnedLinesDataSet, {I("ID"), I("ParentID"), S("ParentUUID", 36), F("Quantity")}},
        BuilderCase{
            "LoyaltyResult",
            CreateLoyaltyResultDataSet,
            {W("CardHolder", 100), I("Balance"), W("CurrentLevel", 100), W("NextLevel", 100), W("Message", 100),
             W("PendingConfirmation", 100), W("Authorization", 100), I("PendingRedemption"), W("FolioTicket", 100)}},
        BuilderCase{"CFDiPacket",
                    CreateCFDiPacketDataSet,
                    {I("OriginSaleDocumentID"),
                     W("OriginSaleDocumentUUID", 36),
                     W("SourceIdentifier", 36),
                     W("RegisterUUID", 36),
                     I("DocumentTypeID"),
                     I("CurrencyID"),
                     F("ExchangeRate"),
                     F("StoreExchangeRate"),
                     I("IsOnAccount"),
                     T("StartRequestDate"),
                     T("fecha"),
                     W("formaDePago", 50),
                     W("condicionesDePago", 50),
                     F("subTotal"),
                     F("descuento"),
                     W("motivoDescuento", 100),
                     W("TipoCambio", 20),
                     W("Moneda", 20),
                     F("total"),
                     W("metodoDePago", 50),
                     W("LugarExpedicion", 100),
                     W("NumCtaPago", 50),
                     F("CustomerID"),
                     W("CustomerUUID", 36),
                     W("ReceptorRfc", 13),
                     W("ReceptorNombre", 255),
                     W("ReceptorDomicilioCalle", 120),
                     W("ReceptorDomicilioNoExterior", 20),
                     W("ReceptorDomicilioNoInterior", 20),
                     W("ReceptorDomicilioColonia", 100),
                     W("ReceptorDomicilioLocalidad", 100),
                     W("ReceptorDomicilioReferencia", 100),
                     W("ReceptorDomicilioMunicipio", 100),
                     W("ReceptorDomicilioEstado", 100),
                     W("ReceptorDomicilioPais", 100),
                     W("ReceptorDomicilioCodigoPostal", 5),
                     F("totalImpuestosRetenidos"),
                     F("totalImpuestosTrasladados"),
                     Def("Comments", FieldKind::Memo),
                     Def("Conceptos", FieldKind::DataSet, 0,
                         {F("cantidad"), W("unidad", 25), W("noIdentificacion", 100), W("descripcion", 255),
                          F("valorUnitario"), F("importe"), W("InformacionAduanera.numero", 100),
                          T("InformacionAduanera.fecha"), W("InformacionAduanera.aduana", 256)}),
                     Def("Impuestos", FieldKind::DataSet, 0, {I("Tipo"), I("impuesto"), F("tasa"), F("importe")}),
                     Def("Relations", FieldKind::DataSet, 0, {W("TableUUID", 36), W("TableName", 100)})}}),
    [](const ::testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zant
