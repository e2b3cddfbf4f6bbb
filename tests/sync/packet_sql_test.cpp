// SQL literals of packet values, packet table names and zlib streams.

#include "sync/packet_sql.h"

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/zlib_stream.h"

namespace zant {
namespace {

// One row of the table below: a value of a given kind, rendered for a given driver, and the exact
// text expected, trailing comma included.
struct LiteralCase {
  FieldKind kind;
  Variant value;
  TDriverOption driver;
  std::string expected;
};

TEST(GetValueFromFieldTest, RendersEachKindAsItsLiteral) {
  // A leap day with milliseconds: the Date, Time and DateTime cases show each kind keeping only
  // its own part and the milliseconds dropped.
  const TDateTime moment = EncodeDateTime({2024, 2, 29, 17, 5, 9, 730});
  // Cases cover the driver-dependent parts: blobs are X'..' hex on MySQL and SQLite but 0x.. on
  // MSSQL, the empty blob included; both a null and an unassigned Variant give NULL; single quotes
  // are doubled; Float, Currency and BCD print six decimals, so 2.0000004 gives 2.000000; booleans
  // print True or False.
  const LiteralCase cases[] = {
      {FieldKind::String, Variant::Null(), TDriverOption::drMySQL, "NULL,"},
      {FieldKind::Blob, Variant(), TDriverOption::drMSSQL, "NULL,"},
      {FieldKind::String, "O'Brien", TDriverOption::drSQLite, "'O''Brien',"},
      {FieldKind::WideMemo, "", TDriverOption::drSQLite, "'',"},
      {FieldKind::Integer, -42, TDriverOption::drMySQL, "-42,"},
      {FieldKind::LargeInt, 9007199254740993LL, TDriverOption::drMySQL, "9007199254740993,"},
      {FieldKind::Boolean, true, TDriverOption::drMySQL, "True,"},
      {FieldKind::Boolean, false, TDriverOption::drSQLite, "False,"},
      {FieldKind::Float, 1234567.5, TDriverOption::drMySQL, "1234567.500000,"},
      {FieldKind::Currency, Variant::FromCurrency(-0.1), TDriverOption::drMySQL, "-0.100000,"},
      {FieldKind::BCD, 2.0000004, TDriverOption::drMySQL, "2.000000,"},
      {FieldKind::Date, Variant::FromDateTime(moment), TDriverOption::drMySQL, "'2024-02-29',"},
      {FieldKind::Time, Variant::FromDateTime(moment), TDriverOption::drMySQL, "'17:05:09',"},
      {FieldKind::DateTime, Variant::FromDateTime(moment), TDriverOption::drMySQL, "'2024-02-29 17:05:09',"},
      {FieldKind::TimeStamp, Variant::FromDateTime(moment), TDriverOption::drSQLite, "'2024-02-29 17:05:09',"},
      {FieldKind::Blob, Bytes{0x00, 0xAB, 0x1F}, TDriverOption::drMySQL, "X'00AB1F',"},
      {FieldKind::VarBytes, Bytes{0xFF}, TDriverOption::drMSSQL, "0xFF,"},
      {FieldKind::Blob, Bytes{}, TDriverOption::drMSSQL, "0x,"},
      {FieldKind::Blob, Bytes{}, TDriverOption::drSQLite, "X'',"},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.expected);
    FieldDef field;
    field.Name = "F";
    field.Kind = c.kind;
    EXPECT_EQ(GetValueFromField(field, c.value, c.driver), c.expected);
  }
}

TEST(GetValueFromFieldTest, FailureNamesFieldTypeSizeAndCause) {
  // Returns the exception text, or "no error" when the call returns normally, so the whole message
  // can be compared.
  const auto message = [](const std::string& name, FieldKind kind, int size, const Variant& value) {
    FieldDef field;
    field.Name = name;
    field.Kind = kind;
    field.Size = size;
    try {
      GetValueFromField(field, value, TDriverOption::drMySQL);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The message is joined by CRLF: the field name, type name and size, then the exception class
  // and its own text.
  EXPECT_EQ(message("Payload", FieldKind::DataSet, 0, "x"),
            "GetValueFromField:\r\nField: Payload\r\nType: ftDataSet\r\nSize: 0\r\nException\r\n"
            "Field data type not supported: \"ftDataSet\"");
  // A value that does not convert to the field's kind carries the conversion error.
  const std::string conversion = message("Amount", FieldKind::Float, 8, "abc");
  // Only the prefix is fixed: rfind at position 0 returns 0 just when the message starts with it,
  // leaving the conversion error's own wording free.
  EXPECT_EQ(conversion.rfind("GetValueFromField:\r\nField: Amount\r\nType: ftFloat\r\nSize: 8\r\nEVariantError\r\n", 0),
            0u)
      << conversion;
}

TEST(WiderColumnTest, WidensOrRetypesOnlyWhereThePacketsColumnHoldsMore) {
  struct Case {
    FieldKind local;
    int localSize;
    FieldKind packet;
    int packetSize;
    bool altered;
  };
  // Each case gives the local column, the packet column and whether WiderColumn returns a
  // replacement; a replacement takes the packet's kind and size but keeps the local name and
  // Required flag, e.g. String(250) against String(300) gives a required String(300) named "Code".
  const Case cases[] = {
      {FieldKind::String, 250, FieldKind::String, 300, true},
      {FieldKind::String, 300, FieldKind::String, 250, false},  // never narrowed
      {FieldKind::String, 50, FieldKind::String, 50, false},
      {FieldKind::String, 50, FieldKind::Memo, 0, true},
      {FieldKind::Memo, 0, FieldKind::String, 4000, false},
      {FieldKind::Integer, 0, FieldKind::String, 20, true},
      {FieldKind::String, 20, FieldKind::Integer, 0, false},
      {FieldKind::Integer, 0, FieldKind::LargeInt, 0, true},
      {FieldKind::LargeInt, 0, FieldKind::Integer, 0, false},
      {FieldKind::Integer, 0, FieldKind::Float, 0, true},
      {FieldKind::LargeInt, 0, FieldKind::Float, 0, false},  // a double would round large values
      {FieldKind::Float, 0, FieldKind::Currency, 0, false},
      {FieldKind::Date, 0, FieldKind::DateTime, 0, true},
      {FieldKind::DateTime, 0, FieldKind::Date, 0, false},
      {FieldKind::Blob, 0, FieldKind::String, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.local) + "(" + std::to_string(c.localSize) + ") -> " + FieldTypeName(c.packet) + "(" +
                 std::to_string(c.packetSize) + ")");
    FieldDef local, packet;
    local.Name = "Code";
    local.Kind = c.local;
    local.Size = c.localSize;
    local.Required = true;
    // Spelled differently from the local name; the replacement must still carry the local
    // spelling.
    packet.Name = "CODE";
    packet.Kind = c.packet;
    packet.Size = c.packetSize;
    const std::optional<FieldDef> wider = WiderColumn(local, packet, TDriverOption::drMySQL);
    ASSERT_EQ(wider.has_value(), c.altered);
    if (wider) {
      EXPECT_EQ(wider->Kind, c.packet);
      EXPECT_EQ(wider->Size, c.packetSize);
      EXPECT_EQ(wider->Name, "Code");
      EXPECT_TRUE(wider->Required);
    }
    // SQLite columns take any value: nothing is altered there.
    EXPECT_FALSE(WiderColumn(local, packet, TDriverOption::drSQLite).has_value());
  }
}

TEST(ExtractTableNameTest, TakesTheOriginsTableWithoutQuotes) {
  // Only the first dotted part counts, so "[dbo].[Folio].[UUID]" gives "dbo"; brackets, backticks,
  // double quotes and surrounding spaces are removed, an origin without a dot is itself the table,
  // and an empty origin gives an empty name.
  const std::pair<std::string, std::string> cases[] = {
      {"Folio.UUID", "Folio"},
      {"[dbo].[Folio].[UUID]", "dbo"},
      {"`SaleDocument`.`ID`", "SaleDocument"},
      {" \"Person\" .Name", "Person"},
      {"Store", "Store"},
      {"", ""},
  };
  for (const auto& [origin, table] : cases) {
    FieldDef field;
    field.Name = "UUID";
    field.Origin = origin;
    DataSet packet({field});
    EXPECT_EQ(ExtractTableName(packet), table) << origin;
  }
  // A packet without fields has no origin to read and gives an empty name.
  EXPECT_EQ(ExtractTableName(DataSet()), "");
}

TEST(CheckIdentifierTest, RefusesAnythingButPlainNames) {
  EXPECT_NO_THROW(CheckIdentifier("Sale_Document$2", "table"));
  // The empty name and names holding a space, semicolon, bracket, backtick or quote are refused,
  // while letters, digits, underscore and $ pass.
  for (const char* bad : {"", "a b", "x;DROP", "t]", "t`", "n'"}) {
    EXPECT_THROW(CheckIdentifier(bad, "table"), Exception) << bad;
  }
}

TEST(ZlibInflateTest, RoundTripsAndNamesTheDamage) {
  std::string big(300000, 'x');
  // Every seventh byte becomes a cycling letter, so the text compresses yet is not uniform and a
  // mistake in chunk order would show.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(ZlibInflate(ZlibDeflate(big)), big);
  EXPECT_EQ(ZlibInflate(ZlibDeflate("")), "");

  Bytes truncated = ZlibDeflate(big);
  // Dropping the stream's tail leaves inflate short of input, which zlib reports as a buffer
  // error, the same as empty input; bytes without a zlib header fail at the header check instead.
  truncated.resize(truncated.size() - 5);
  const auto error = [](const Bytes& bytes) {
    try {
      ZlibInflate(bytes);
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(error(truncated), "buffer error");
  EXPECT_EQ(error({}), "buffer error");
  EXPECT_EQ(error({'h', 'e', 'l', 'l', 'o'}), "incorrect header check");
}

TEST(ZlibInflateTest, StopsWhenTheReaderHasSeenEnough) {
  std::string big(300000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  Bytes truncated = ZlibDeflate(big);
  truncated.resize(truncated.size() - 5);  // a damage past the point where reading stops
  std::string head;
  // The reader returns false once 1000 characters are gathered; the call then stops and returns
  // false without reaching the damaged tail, so nothing is thrown.
  EXPECT_FALSE(ZlibInflateWhile(truncated, [&](std::string_view piece) {
    head.append(piece);
    return head.size() < 1000;
  }));
  // What was read is an exact prefix of the original text.
  EXPECT_EQ(big.substr(0, head.size()), head);
  EXPECT_LT(head.size(), big.size());

  std::string whole;
  // A reader that always continues gets the whole text, and the call returns true.
  EXPECT_TRUE(ZlibInflateWhile(ZlibDeflate(big), [&](std::string_view piece) {
    whole.append(piece);
    return true;
  }));
  EXPECT_EQ(whole, big);
}

}  // namespace
}  // namespace zant
