/*
 * Exercises the JSON packet codec: a DataSet is written as an object with "fields", "rows" and an
 * optional "status" array. It is read back either by the whole-text decoder or by
 * TPacketStreamReader fed arbitrary slices of the text. The fixtures EveryKind and WithNested
 * cover every field kind and nested datasets, and their round trips must be exact. Writing
 * directly must equal serializing the JSON tree, and a PackedDataSet must produce the text of the
 * equivalent DataSet. Malformed packets must fail with EPacketError messages that name the row and
 * field, and the streaming reader must reject the same input with the same message.
 */
#include "common/packet_codec.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>
#include <memory>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/packed_dataset.h"

namespace zant {
namespace {

// Each file keeps its own copy inside its anonymous namespace, so the two copies do not clash at
// link time.
FieldDef Field(std::string name, FieldKind kind) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  return f;
}

// One field of every kind with a typical value, so that a packet covers the whole codec.
DataSet EveryKind() {
  // Each pair is a field kind and a value it must round-trip. The integers sit at the ends of
  // their ranges (-32768, 2147483647, 65535, -128, 255, int64 minimum, 4294967295), and the
  // strings include quotes, backslashes, control characters and non-ASCII text.
  const std::vector<std::pair<FieldKind, Variant>> samples = {
      {FieldKind::String, "Añejo \"12\" \\ años\n\t\x01"},
      {FieldKind::FixedChar, "AB"},
      {FieldKind::WideString, "日本"},
      {FieldKind::FixedWideChar, "x"},
      {FieldKind::Memo, "line1\r\nline2"},
      {FieldKind::WideMemo, ""},
      {FieldKind::FmtMemo, "{\\rtf}"},
      {FieldKind::SmallInt, -32768},
      {FieldKind::Integer, 2147483647},
      {FieldKind::Word, 65535},
      {FieldKind::ShortInt, -128},
      {FieldKind::Byte, 255},
      {FieldKind::LargeInt, std::numeric_limits<std::int64_t>::min()},
      {FieldKind::LongWord, 4294967295LL},
      {FieldKind::AutoInc, 57},
      {FieldKind::Boolean, false},
      {FieldKind::Float, 0.1},
      {FieldKind::Currency, Variant::FromCurrency(45000.25)},
      {FieldKind::BCD, 1e-7},
      {FieldKind::FMTBcd, 1e20},
      {FieldKind::Extended, -123456.789},
      {FieldKind::Single, 0.333333333333333},
      {FieldKind::Date, Variant::FromDateTime(EncodeDate(1850, 6, 1))},
      {FieldKind::Time, Variant::FromDateTime(EncodeTime(23, 59, 59, 999))},
      {FieldKind::DateTime, Variant::FromDateTime(EncodeDateTime({2024, 2, 29, 13, 45, 0, 7}))},
      {FieldKind::TimeStamp, Variant::FromDateTime(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}))},
      {FieldKind::Bytes, Bytes{0, 1, 2}},
      {FieldKind::VarBytes, Bytes{}},
      {FieldKind::Blob, Bytes{0xFF, 0xFE, 0x00, 0x7F}},
      {FieldKind::Graphic, Bytes{'G'}},
      {FieldKind::TypedBinary, Bytes{1, 2, 3, 4, 5}},
      {FieldKind::Stream, Bytes{9, 9}},
      {FieldKind::Variant, VariantArray{1, "a", Variant::Null(), VariantArray{2.5}}},
  };
  std::vector<FieldDef> fields;
  std::vector<Variant> values, nulls;
  // fields, values and nulls grow in step, so index c of each refers to the same sample.
  for (const auto& [kind, value] : samples) {
    fields.push_back(Field("F_" + std::string(FieldKindName(kind)), kind));
    values.push_back(value);
    nulls.push_back(Variant::Null());
  }
  // Index 0 is the String field, which gets size, required and origin. Counting from 0, index 19
  // is FMTBcd, which gets precision and scale, so these optional attributes round-trip too.
  fields[0].Size = 40;
  fields[0].Required = true;
  fields[0].Origin = "Item.Description";
  fields[19].Precision = 18;
  fields[19].Scale = 4;
  DataSet ds(fields);
  ds.AppendRow(values);
  // The second row is all nulls with status Inserted, so the packet also carries nulls of every
  // kind and a non-default status.
  ds.AppendRow(nulls, UpdateStatus::Inserted);
  return ds;
}

// The three parent rows cover a nested packet with rows, a null nested value and an empty nested
// packet, with the statuses unmodified, modified and deleted.
DataSet WithNested() {
  FieldDef lines = Field("Conceptos", FieldKind::DataSet);
  lines.Children = {Field("cantidad", FieldKind::Float), Field("descripcion", FieldKind::String)};
  lines.Children[1].Size = 255;
  DataSet ds({Field("ID", FieldKind::Integer), lines});
  DataSet nested(lines.Children);
  nested.AppendRow({2.0, "Uno"});
  nested.AppendRow({0.5, Variant::Null()});
  ds.AppendRow({1, ToPacket(nested)});
  ds.AppendRow({2, Variant::Null()}, UpdateStatus::Modified);
  ds.AppendRow({3, ToPacket(DataSet(lines.Children))}, UpdateStatus::Deleted);
  return ds;
}

// Returns the EPacketError message, or "(accepted)" when decoding succeeds; any other exception
// type propagates and fails the test.
std::string PacketError(std::string_view text) {
  try {
    DecodePacket(text);
  } catch (const EPacketError& e) {
    return e.what();
  }
  return "(accepted)";
}

//! What a streamed read hands over, the text written `piece` characters at a time.
struct Streamed {
  std::vector<FieldDef> fields;
  std::vector<std::vector<Variant>> rows;
  std::size_t counted = 0;
  bool skipped = false;
};

Streamed ReadStreamed(std::string_view text, std::size_t piece, const std::vector<FieldDef>* fields = nullptr) {
  Streamed out;
  // The callback copies every row handed over. fields may be given so that rows appearing before
  // the "fields" member can be read, as the two-pass test below does.
  TPacketStreamReader reader(fields, [&](std::vector<Variant>& cells) { out.rows.push_back(cells); });
  // The text is written in slices of piece characters, and substr shortens the last one: 10
  // characters at piece 4 are written as 4, 4 and 2.
  for (std::size_t at = 0; at < text.size(); at += piece) reader.Write(text.substr(at, piece));
  // Finish comes after the last slice; any EPacketError from Write or Finish leaves this function
  // for StreamError to catch.
  reader.Finish();
  out.fields = reader.Fields();
  out.counted = reader.RowCount();
  out.skipped = reader.SkippedRows();
  return out;
}

std::string StreamError(std::string_view text) {
  try {
    // Slices of 3 characters split tokens and keys, so errors must be found across slice
    // boundaries.
    ReadStreamed(text, 3);
  } catch (const EPacketError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(PacketCodecTest, EveryFieldKindRoundTripsExactly) {
  const DataSet ds = EveryKind();
  const std::string text = EncodePacket(ds);
  const DataSet back = DecodePacket(text);
  // Fields are compared first and then cell by cell, so a failure names the field and row before
  // the whole-dataset comparison.
  EXPECT_EQ(back.Fields(), ds.Fields());
  for (std::size_t r = 0; r < ds.RowCount(); ++r)
    for (int c = 0; c < ds.FieldCount(); ++c)
      EXPECT_EQ(back.Row(r)[c], ds.Row(r)[c]) << ds.Fields()[c].Name << " row " << r;
  EXPECT_EQ(back, ds);
  // Encoding the decoded dataset must give identical text, so nothing in the format is lost or
  // reordered.
  EXPECT_EQ(EncodePacket(back), text);
}

TEST(PacketCodecTest, NestedDataSetsRoundTrip) {
  const DataSet ds = WithNested();
  const std::string text = EncodePacket(ds);
  // A nested packet is written inside the cell as an array of row arrays, a null nested value
  // stays null, and an empty nested dataset becomes [].
  EXPECT_NE(text.find(R"("rows":[[1,[[2,"Uno"],[0.5,null]]],[2,null],[3,[]]])"), std::string::npos) << text;
  // The status array holds one entry per row, unmodified rows included; packets whose rows are all
  // unmodified, as in the tests below, carry no status member.
  EXPECT_NE(text.find(R"("status":["unmodified","modified","deleted"])"), std::string::npos) << text;
  EXPECT_EQ(DecodePacket(text), ds);
}

TEST(PacketCodecTest, DirectWritingGivesTheTextOfTheTree) {
  // EncodePacket writes text directly while PacketToJson builds a boost::json tree, and both
  // fixtures must give identical text either way.
  for (const DataSet& ds : {EveryKind(), WithNested()}) EXPECT_EQ(EncodePacket(ds), SerializeJson(PacketToJson(ds)));
}

TEST(PacketCodecTest, DataSetsSharingTheirFieldsAreWrittenByTheirOwnRowsAndFields) {
  // Both datasets share one TFieldList, yet each must write only its own rows.
  const auto shared = std::make_shared<const TFieldList>(std::vector<FieldDef>{Field("ID", FieldKind::Integer)});
  DataSet first(shared), second(shared);
  first.AppendRow({1});
  second.AppendRow({2});
  EXPECT_EQ(EncodePacket(first), R"({"fields":[{"name":"ID","type":"integer"}],"rows":[[1]]})");
  EXPECT_EQ(EncodePacket(second), R"({"fields":[{"name":"ID","type":"integer"}],"rows":[[2]]})");

  // A field added after the text was written: the dataset gets a list (and a text) of its own.
  second.AddField(Field("Name", FieldKind::String));
  EXPECT_EQ(second.FieldList()->Defs().size(), 2u);
  // The added field's cell in the existing row is written as null.
  EXPECT_EQ(EncodePacket(second),
            R"({"fields":[{"name":"ID","type":"integer"},{"name":"Name","type":"string"}],"rows":[[2,null]]})");
  EXPECT_EQ(EncodePacket(first), R"({"fields":[{"name":"ID","type":"integer"}],"rows":[[1]]})");
  EXPECT_EQ(shared->Defs().size(), 1u);

  // Field names that cannot be written fail every time, not once.
  DataSet bad(std::vector<FieldDef>{Field("\xff", FieldKind::Integer)});
  EXPECT_THROW(EncodePacket(bad), EPacketError);
  EXPECT_THROW(EncodePacket(bad), EPacketError);

  // A dataset moved from is left with no fields.
  DataSet moved = std::move(first);
  EXPECT_EQ(first.FieldCount(), 0);  // NOLINT(bugprone-use-after-move): the state it is left in
  // Even with no fields, the packet keeps both members, written as empty arrays.
  EXPECT_EQ(EncodePacket(first), R"({"fields":[],"rows":[]})");
  EXPECT_EQ(moved.FieldCount(), 1);
}

TEST(PacketCodecTest, APackedDataSetIsWrittenAsTheDataSetOfTheSameRows) {
  // A query answer keeps its rows packed; the workstation must get the very same text.
  for (const DataSet& source : {EveryKind(), WithNested()}) {
    DataSet ds(source.Fields());  // query results: every row Unmodified
    // The packed copy gets the same rows in the same order as ds.
    auto packed = std::make_shared<PackedDataSet>(source.Fields());
    for (std::size_t r = 0; r < source.RowCount(); ++r) {
      ds.AppendRow(source.Row(r));
      packed->AppendRow(source.Row(r));
    }
    const Variant plain = ToPacket(ds);
    // The PackedDataSet is wrapped as const, so the Variant holds the packed form rather than a
    // DataSet.
    const Variant kept(std::shared_ptr<const PackedDataSet>(std::move(packed)));
    // Each case gives a label, the value to write, and the plain-DataSet value whose text it must
    // match; the second case nests both in an array next to 5.
    for (const auto& [what, value, expected] :
         {std::tuple{"packet", kept, plain},
          std::tuple{"inside an array", Variant(VariantArray{kept, 5}), Variant(VariantArray{plain, 5})}}) {
      SCOPED_TRACE(what);
      std::string text, want;
      // AppendVariantJson writes straight into a string while VariantToJson builds a tree, and
      // both must give the text of the plain packet.
      AppendVariantJson(text, value);
      AppendVariantJson(want, expected);
      EXPECT_EQ(text, want);
      EXPECT_EQ(SerializeJson(VariantToJson(value)), want);
    }
  }
}

TEST(PacketCodecTest, CellsAreWrittenInTheirProtocolForms) {
  DataSet ds({Field("ID", FieldKind::Integer), Field("Price", FieldKind::Float), Field("D", FieldKind::Date),
              Field("T", FieldKind::Time), Field("DT", FieldKind::DateTime), Field("B", FieldKind::Blob),
              Field("OK", FieldKind::Boolean)});
  ds.AppendRow({57, 12.5, Variant::FromDateTime(EncodeDate(2024, 3, 5)),
                Variant::FromDateTime(EncodeTime(8, 9, 10, 11)),
                Variant::FromDateTime(EncodeDateTime({2024, 3, 5, 8, 9, 10, 0})), Bytes{'M', 'a', 'n'}, true});
  // The expected forms are: a date as yyyy-mm-dd, a time with milliseconds, a datetime with T and
  // milliseconds even when zero, a blob as Base64 (Man gives TWFu) and a boolean as a JSON
  // literal.
  EXPECT_EQ(EncodePacket(ds),
            R"({"fields":[{"name":"ID","type":"integer"},{"name":"Price","type":"float"},)"
            R"({"name":"D","type":"date"},{"name":"T","type":"time"},{"name":"DT","type":"datetime"},)"
            R"({"name":"B","type":"blob"},{"name":"OK","type":"boolean"}],)"
            R"("rows":[[57,12.5,"2024-03-05","08:09:10.011","2024-03-05T08:09:10.000","TWFu",true]]})");
}

TEST(PacketCodecTest, DecodesTheDocumentedExampleAndDayNumbers) {
  // A datetime may arrive as a day number (45000.5 here) and a nested dataset as an array of row
  // arrays; the single status entry makes the row Inserted.
  const DataSet ds = DecodePacket(R"({
    "fields": [
      {"name":"ID","type":"integer","required":true,"origin":"Item.ID"},
      {"name":"Code","type":"string","size":20},
      {"name":"Price","type":"float"},
      {"name":"When","type":"datetime"},
      {"name":"Conceptos","type":"dataset","fields":[{"name":"cantidad","type":"float"}]}
    ],
    "rows": [[1, "A-1", 10.5, 45000.5, [[2.0]]]],
    "status": ["inserted"]
  })");
  ASSERT_EQ(ds.RowCount(), 1u);
  EXPECT_EQ(ds.Fields()[0].Origin, "Item.ID");
  EXPECT_TRUE(ds.Fields()[0].Required);
  EXPECT_EQ(ds.Fields()[1].Size, 20);
  EXPECT_EQ(ds.RowStatus(0), UpdateStatus::Inserted);
  EXPECT_EQ(ds.Value("ID"), Variant(1));
  EXPECT_EQ(ds.Value("Price"), Variant(10.5));
  EXPECT_EQ(ds.Value("When"), Variant::FromDateTime(45000.5));
  DataSet lines = ds.Nested("Conceptos");
  EXPECT_EQ(lines.Value("cantidad"), Variant(2.0));
}

TEST(PacketCodecTest, MalformedPacketsNameWhatIsWrong) {
  // The four fields are ID, Price, Code and Data in that order, so a cell's position in a row
  // decides which field a message names.
  const std::string fields = R"("fields":[{"name":"ID","type":"integer"},{"name":"Price","type":"float"},)"
                             R"({"name":"Code","type":"string"},{"name":"Data","type":"blob"}])";
  // Messages number rows and fields from 1, field type names are case-sensitive ('Integer' is
  // unknown), and errors inside a nested dataset are prefixed by the parent row and field.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"fields":[)", "Invalid JSON: "},
      {"[1,2]", "Packet: expected an object"},
      {R"({"rows":[]})", "Packet: missing \"fields\""},
      {R"({"fields":[]})", "Packet: missing \"rows\""},
      {R"({"fields":{},"rows":[]})", "Packet: \"fields\" must be an array"},
      {R"({"fields":[{"name":"F","type":"xyz"}],"rows":[]})", "Unknown field type 'xyz' in field 'F'"},
      {R"({"fields":[{"name":"F","type":"Integer"}],"rows":[]})", "Unknown field type 'Integer' in field 'F'"},
      {R"({"fields":[{"type":"integer"}],"rows":[]})", "Field 1: missing \"name\""},
      {R"({"fields":[{"name":"F","type":"string","size":-1}],"rows":[]})",
       "Field 'F': \"size\" must be a non-negative integer"},
      {R"({"fields":[{"name":"F","type":"dataset"}],"rows":[]})", "Field 'F': missing \"fields\""},
      {"{" + fields + R"(,"rows":[[1,2,"a",""],[1,2,"a",""],[1,2]]})", "Row 3 has 2 cells, expected 4"},
      {"{" + fields + R"(,"rows":[7]})", "Row 1 is not an array"},
      {"{" + fields + R"(,"rows":[[1,"9.5","a",""]]})", "Row 1, field 'Price': expected a number"},
      {"{" + fields + R"(,"rows":[[1.5,1,"a",""]]})", "Row 1, field 'ID': expected an integer"},
      {"{" + fields + R"(,"rows":[[1,1,5,""]]})", "Row 1, field 'Code': expected a string"},
      {"{" + fields + R"(,"rows":[[1,1,"a","TWF*"]]})",
       "Row 1, field 'Data': Invalid base64 text: unexpected character at position 4"},
      {"{" + fields + R"(,"rows":[[1,1,"a","TWF"]]})",
       "Row 1, field 'Data': Invalid base64 text: length 3 is not a multiple of 4"},
      {"{" + fields + R"(,"rows":[[1,1,"a",""]],"status":["inserted","deleted"]})",
       "Packet: \"status\" has 2 entries, expected 1"},
      {"{" + fields + R"(,"rows":[[1,1,"a",""]],"status":["new"]})", "Row 1: unknown row status \"new\""},
      {R"({"fields":[{"name":"D","type":"date"}],"rows":[["2024-02-30"]]})",
       "Row 1, field 'D': invalid date '2024-02-30'"},
      {R"({"fields":[{"name":"B","type":"boolean"}],"rows":[[1]]})", "Row 1, field 'B': expected true or false"},
      {R"({"fields":[{"name":"L","type":"dataset","fields":[{"name":"Q","type":"float"}]}],"rows":[[[["x"]]]]})",
       "Row 1, field 'L': nested Row 1, field 'Q': expected a number"},
  };
  for (const auto& [text, message] : cases) {
    const std::string got = PacketError(text);
    // Each message is compared as a prefix, so details appended after it, such as the parser's own
    // text after "Invalid JSON: ", are allowed; "(accepted)" matches no expected prefix and fails.
    EXPECT_EQ(got.substr(0, message.size()), message) << text;
  }
}

TEST(PacketCodecTest, NumbersAreWrittenInPlainDecimal) {
  // Integral values are written with no fraction or exponent, -0.0 is written as 0, and 1e20 and
  // 1e-7 spell out every zero.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {57.0, "57"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {45000.25, "45000.25"},
      {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"},
      {-0.75, "-0.75"},
      {-123456.5, "-123456.5"},
      {-0.0, "0"},
      {-42.0, "-42"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1000000000000000"},
      {-999999999999998.0, "-999999999999998"},
  };
  // Rounded to 15 significant digits, whole or not.
  const std::vector<std::pair<double, std::string>> rounded = {
      {123456789012345.6, "123456789012346"},
      {1e15 + 2, "1000000000000000"},
  };
  // Only the exact cases must parse back to their value. The rounded ones lose a digit:
  // 123456789012345.6 has 16 significant digits and is written 123456789012346, and 1e15 + 2 =
  // 1000000000000002 becomes 1000000000000000.
  for (const auto& [value, text] : cases) EXPECT_EQ(ParseJson(text).to_number<double>(), value) << text;
  for (const auto& list : {cases, rounded}) {
    for (const auto& [value, text] : list) {
      EXPECT_EQ(SerializeJson(boost::json::value(value)), text);
      EXPECT_EQ(FormatGeneralNumber(value), text);  // a cell or a scalar of an answer: the same text
      std::string answer;
      // A double inside a Variant goes through AppendVariantJson to the same text.
      AppendVariantJson(answer, Variant(value));
      EXPECT_EQ(answer, text);
    }
  }
  // JSON integers are written exactly even beyond 15 digits; only doubles are rounded.
  EXPECT_EQ(SerializeJson(boost::json::value(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
  EXPECT_EQ(SerializeJson(boost::json::value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // JSON has no form for infinity, so writing it must throw EPacketError.
  EXPECT_THROW(SerializeJson(boost::json::value(std::numeric_limits<double>::infinity())), EPacketError);
}

TEST(PacketCodecTest, ParsedNumbersAreCorrectlyRounded) {
  // Numbers far from 1 with 15 significant digits need a correctly rounded conversion.
  for (double v : {7.8965196950648294e-12, 2.86041815353181e+23, 4.5121490384453805e-25, 1.3416534604813001e-11}) {
    const std::string text = SerializeJson(boost::json::value(v));
    // Only plain decimal is allowed, so even 2.86e+23 or 4.5e-25 must be written without an
    // exponent, and parsing that long text must give back the same double.
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(ParseJson(text).as_double(), v) << text;
  }
}

TEST(PacketCodecTest, StringsAreEscapedAndUtf8PassesThrough) {
  EXPECT_EQ(SerializeJson(boost::json::value("a\"b\\c\n\r\t\b\f\x01\x1f/ñ€")), R"("a\"b\\c\n\r\t\b\f\u0001\u001f/ñ€")");
  EXPECT_EQ(ParseJson(SerializeJson(boost::json::value("x\x02y"))).as_string(), "x\x02y");
  // Each of these byte sequences must be refused when written.
  for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_THROW(SerializeJson(boost::json::value(bad)), EPacketError) << bad;
}

TEST(PacketCodecTest, ParseJsonRejectsBadText) {
  // Empty text, an unterminated object, a trailing comma, text after a complete value, a truncated
  // literal, and a string holding a byte the writer above also refuses must all be reported with
  // the "Invalid JSON: " prefix.
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul", "\"\xff\""}) {
    try {
      ParseJson(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const EPacketError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON: ", 0), 0u) << e.what();
    }
  }
  // Arrays nested 1000 deep must be refused instead of parsed.
  std::string deep(1000, '[');
  EXPECT_THROW(ParseJson(deep + std::string(1000, ']')), EPacketError);
}

TEST(VariantJsonTest, ValuesRoundTripByShape) {
  DataSet ds = WithNested();
  // There is one value of each Variant shape, including the int64 limits, empty and binary bytes,
  // nested arrays and a nested packet.
  const std::vector<Variant> cases = {
      Variant::Null(),
      Variant(true),
      Variant(std::numeric_limits<std::int64_t>::max()),
      Variant(std::numeric_limits<std::int64_t>::min()),
      Variant(-45000.25),
      Variant("texto"),
      Variant(Bytes{}),
      Variant(Bytes{0, 0xFF, 'x', 0x10}),
      Variant(VariantArray{}),
      Variant(VariantArray{1, "two", Variant::Null(), Variant(Bytes{3}), VariantArray{0.5, false}}),
      ToPacket(ds),
  };
  for (const auto& v : cases) {
    const std::string text = SerializeJson(VariantToJson(v));
    EXPECT_EQ(VariantFromJson(ParseJson(text)), v) << text;
  }
  // Bytes travel as an object with a single "bytes" member holding Base64, which is how they are
  // told apart from strings.
  EXPECT_EQ(SerializeJson(VariantToJson(Variant(Bytes{'M', 'a'}))), R"({"bytes":"TWE="})");
  // Date-times travel as day numbers; integral doubles read back as integers.
  EXPECT_EQ(SerializeJson(VariantToJson(Variant::FromDateTime(45000.5))), "45000.5");
  EXPECT_EQ(VariantFromJson(ParseJson("3")), Variant(3));
  EXPECT_EQ(VariantFromJson(ParseJson("3.5")), Variant(3.5));
  // An integer beyond the int64 range is read as a double.
  EXPECT_EQ(VariantFromJson(ParseJson("18446744073709551615")).Kind(), VarKind::Double);
  // Any other object shape, a non-string bytes member, or Base64 of the wrong length must be
  // refused.
  EXPECT_THROW(VariantFromJson(ParseJson(R"({"a":1})")), EPacketError);
  EXPECT_THROW(VariantFromJson(ParseJson(R"({"bytes":5})")), EPacketError);
  EXPECT_THROW(VariantFromJson(ParseJson(R"({"bytes":"A"})")), EPacketError);
}

TEST(Base64Test, EncodeDecode) {
  // Standard Base64 with = padding: 1 byte gives two characters plus ==, 2 bytes give three plus
  // =, and 3 bytes give four.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : cases) {
    const Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(Base64Encode(bytes), encoded);
    EXPECT_EQ(Base64Decode(encoded), bytes) << encoded;
  }
  // These are refused: a wrong length, too much padding, data after padding, padding alone, a
  // space, and a trailing newline.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm 9", "====", "Zm9v\n"})
    EXPECT_THROW(Base64Decode(bad), EPacketError) << bad;
}

}  // namespace
}  // namespace zant

namespace zant {
namespace {

// Slices of 1 character, 7 characters and the whole text must all give the fixture's fields and
// rows.
TEST(PacketStreamTest, RowsMatchTheWholeDecodeHoweverTheTextIsCut) {
  for (const DataSet& ds : {EveryKind(), WithNested()}) {
    const std::string text = EncodePacket(ds);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
      SCOPED_TRACE(piece);
      const Streamed streamed = ReadStreamed(text, piece);
      EXPECT_EQ(streamed.fields, ds.Fields());
      ASSERT_EQ(streamed.rows.size(), ds.RowCount());
      // RowCount must count every row even though each was also handed to the callback.
      EXPECT_EQ(streamed.counted, ds.RowCount());
      for (std::size_t r = 0; r < ds.RowCount(); ++r) EXPECT_EQ(streamed.rows[r], ds.Row(r)) << "row " << r;
    }
  }
}

// Here "rows" comes before "fields", so the first pass cannot convert cells: it counts 2 rows,
// delivers none and reports the skip. The second pass is given the fields the first pass found at
// the end and delivers both rows.
TEST(PacketStreamTest, RowsBeforeTheFieldsAreCountedThenReadInASecondPass) {
  const std::string text = R"({"rows":[[1,"a"],[2,null]],"status":["inserted","modified"],)"
                           R"("fields":[{"name":"ID","type":"integer"},{"name":"N","type":"string","size":5}]})";
  const Streamed first = ReadStreamed(text, 4);
  EXPECT_TRUE(first.skipped);
  EXPECT_TRUE(first.rows.empty());
  EXPECT_EQ(first.counted, 2u);
  const Streamed second = ReadStreamed(text, 4, &first.fields);
  EXPECT_FALSE(second.skipped);
  EXPECT_EQ(second.rows, (std::vector<std::vector<Variant>>{{1, "a"}, {2, Variant::Null()}}));
}

TEST(PacketStreamTest, RefusesWhatTheWholeDecodeRefusesWithTheSameMessage) {
  const std::string fields = R"("fields":[{"name":"ID","type":"integer"},{"name":"N","type":"string"}])";
  // DecodePacket must refuse each case first, and the stream reader must then give exactly the
  // same message, not just a prefix, including for text cut off after the rows.
  const std::string cases[] = {
      "[]",
      "5",
      R"({"rows":[]})",
      "{" + fields + "}",
      "{" + fields + R"(,"rows":5})",
      "{" + fields + R"(,"rows":[[1]]})",
      "{" + fields + R"(,"rows":[[1,2]]})",
      "{" + fields + R"(,"rows":[[1,"a"]],"status":["inserted","inserted"]})",
      "{" + fields + R"(,"rows":[[1,"a"]],"status":["gone"]})",
      R"({"fields":[{"name":"X","type":"nokind"}],"rows":[]})",
      "{" + fields + R"(,"rows":[[1,"a"])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string expected = PacketError(text);
    ASSERT_NE(expected, "(accepted)");
    EXPECT_EQ(StreamError(text), expected);
  }
}

}  // namespace
}  // namespace zant
