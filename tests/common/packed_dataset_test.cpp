/*
 * Checks that PackedRows and PackedDataSet hand back exactly the cells appended to them, comparing
 * each cell by kind and, for numbers, bit for bit. Rows are appended and then read with ForEach,
 * which leaves them in place, or with Drain, which empties the store; after a drain the store must
 * accept rows again. PackedDataSet is held against a DataSet fed the same rows. Both must give the
 * same converted cells, the same Unpack result and the same packet value. For rows a DataSet
 * refuses, both must throw the same exception class and message.
 */
#include "common/packed_dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/date_time.h"
#include "common/exception.h"

namespace zant {
namespace {

// Builds a FieldDef with only the name and kind set; every other member keeps its default.
FieldDef Field(std::string name, FieldKind kind) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  return f;
}

//! Every row, read back in order.
template <class Rows>
std::vector<std::vector<Variant>> ReadAll(const Rows& rows) {
  std::vector<std::vector<Variant>> all;
  // Each row is copied out, so the result does not depend on what happens to the vector passed to
  // the callback after it returns.
  rows.ForEach([&](std::vector<Variant>& cells) { all.push_back(cells); });
  return all;
}

//! Same kind and same value; numbers bit for bit (so -0 is not 0 and a NaN is itself).
void ExpectSameCell(const Variant& got, const Variant& want, const std::string& what) {
  ASSERT_EQ(got.Kind(), want.Kind()) << what;
  const bool number =
      want.Kind() == VarKind::Double || want.Kind() == VarKind::Currency || want.Kind() == VarKind::DateTime;
  if (!number) {
    EXPECT_EQ(got, want) << what;
    return;
  }
  // Comparing the raw bytes of the doubles tells 0.0 from -0.0 and lets a NaN match a NaN with the
  // same bits, which operator== on doubles would not.
  const double a = got.AsDouble(), b = want.AsDouble();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": " << a << " vs " << b;
}

TEST(PackedRowsTest, KeepsTheKindAndExactValueOfEveryCell) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  DataSet nested({Field("N", FieldKind::Integer)});
  nested.AppendRow({7});
  // The values sit at edges: 63 and -64 are the ends of a 7-bit signed range and 64 is one past
  // it, 0x1p53 and 0x1p53-1 bound the integers a double holds exactly, and 5e-324 is the smallest
  // subnormal. There are also signed zeros, infinities, a NaN, an embedded NUL, a 300-byte string,
  // empty and high-bit bytes, a nested array and a nested packet.
  const std::vector<Variant> cells = {
      Variant(),
      Variant::Null(),
      true,
      false,
      0,
      -1,
      63,
      -64,
      64,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      0.0,
      -0.0,
      0.5,
      -3.0,
      0x1p53,
      0x1p53 - 1,
      -(0x1p53 - 1),
      1e300,
      5e-324,
      kInf,
      -kInf,
      std::nan(""),
      Variant::FromCurrency(12.5),
      Variant::FromCurrency(-7),
      Variant::FromDateTime(45000),
      Variant::FromDateTime(45000.123456789),
      Variant::FromDateTime(-0.5),
      "",
      "texto con ñ y \"comillas\"",
      std::string("nul\0inside", 10),
      std::string(300, 'x'),
      Bytes{},
      Bytes{0, 0xFF, 0x80},
      VariantArray{1, "a", Variant::Null()},
      ToPacket(nested),
  };
  // The constructor takes the number of cells per row, here one per sample.
  PackedRows rows(cells.size());
  rows.AppendRow(cells);
  // The same row appended twice must come back exactly both times.
  rows.AppendRow(cells);
  const auto back = ReadAll(rows);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t r = 0; r < back.size(); ++r) {
    ASSERT_EQ(back[r].size(), cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c)
      ExpectSameCell(back[r][c], cells[c], "row " + std::to_string(r) + " cell " + std::to_string(c));
  }
}

TEST(PackedRowsTest, ManyRowsAndRowsLargerThanABlockReadBackInOrderAndWhenDrained) {
  // Rows of many sizes fill blocks of every size, and two rows of 3 MiB are larger than any
  // block: each must come back whole wherever it lies.
  auto row = [](std::size_t i) {
    // Rows 700 and 701 carry strings of 3 << 20 = 3145728 bytes. The others cycle through sizes 0
    // to 1999; for example, row 100 gets 3700 % 2000 = 1700 bytes.
    const std::size_t size = i == 700 || i == 701 ? 3u << 20 : i * 37 % 2000;
    // Each row depends only on its index, so the check below can rebuild the expected row instead
    // of storing all 5000.
    return std::vector<Variant>{static_cast<long long>(i), std::string(size, static_cast<char>('a' + i % 26))};
  };
  constexpr std::size_t kRows = 5000;
  PackedRows rows(2);
  for (std::size_t i = 0; i < kRows; ++i) rows.AppendRow(row(i));
  ASSERT_EQ(rows.RowCount(), kRows);

  // Reading runs first, so ForEach must leave every row in place for the Drain pass to see all
  // 5000 again.
  for (const bool drain : {false, true}) {
    SCOPED_TRACE(drain ? "drained" : "read");
    std::size_t next = 0;
    auto check = [&](std::vector<Variant>& cells) {
      // An ASSERT inside the lambda only returns from the lambda, so a mismatch is reported, the
      // remaining rows are still walked and next still counts every call.
      ASSERT_EQ(cells, row(next)) << "row " << next;
      ++next;
    };
    if (drain)
      rows.Drain(check);
    else
      rows.ForEach(check);
    EXPECT_EQ(next, kRows);
  }
  // Only the Drain pass empties the store.
  EXPECT_EQ(rows.RowCount(), 0u);
  EXPECT_TRUE(ReadAll(rows).empty());
  rows.AppendRow(row(3));  // usable again
  EXPECT_EQ(ReadAll(rows), std::vector<std::vector<Variant>>{row(3)});
}

TEST(PackedDataSetTest, HoldsWhatADataSetHoldsForTheSameRows) {
  const std::vector<FieldDef> fields = {Field("ID", FieldKind::Integer), Field("Code", FieldKind::String),
                                        Field("Price", FieldKind::Currency), Field("Day", FieldKind::Date),
                                        Field("Pic", FieldKind::Blob)};
  // Values of other kinds are converted on the way in; a short row gets nulls.
  const std::vector<std::vector<Variant>> input = {
      {"12", 345, 19.5, Variant::FromDateTime(EncodeDateTime({2024, 2, 29, 13, 45, 30, 123})), "raw"},
      {Variant::Null(), Variant(), 3},
      {7},
  };
  DataSet ds(fields);
  PackedDataSet packed(fields);
  for (const auto& cells : input) {
    ds.AppendRow(cells);
    packed.AppendRow(cells);
  }
  ASSERT_EQ(packed.RowCount(), ds.RowCount());
  const auto back = ReadAll(packed);
  ASSERT_EQ(back.size(), ds.RowCount());
  // The DataSet's rows are the reference, so cells such as "12" in an Integer field or 345 in a
  // String field are compared after whatever conversion DataSet applied.
  for (std::size_t r = 0; r < ds.RowCount(); ++r)
    for (std::size_t c = 0; c < fields.size(); ++c)
      ExpectSameCell(back[r][c], ds.Row(r)[c], "row " + std::to_string(r) + " " + fields[c].Name);
  EXPECT_EQ(packed.Unpack(), ds);

  // As a packet value it compares, unpacks and reads back as the DataSet's packet does.
  const Variant value(std::make_shared<const PackedDataSet>(std::move(packed)));
  EXPECT_EQ(value.Kind(), VarKind::DataSet);
  EXPECT_NE(value.AsPackedDataSet(), nullptr);
  // A packet made from a plain DataSet carries no packed form, yet it must compare equal to the
  // packed one in both operand orders.
  EXPECT_EQ(ToPacket(ds).AsPackedDataSet(), nullptr);
  EXPECT_EQ(value, ToPacket(ds));
  EXPECT_EQ(ToPacket(ds), value);
  DataSet read = FromPacket(value);
  EXPECT_EQ(read, ds);
  // ID was appended as the text "12" and reads back as the integer 12, so the conversion happened
  // on the way in.
  EXPECT_EQ(read.Value("ID"), Variant(12));
}

TEST(PackedDataSetTest, RefusesARowADataSetRefusesWithTheSameError) {
  const std::vector<FieldDef> fields = {Field("ID", FieldKind::Integer), Field("Day", FieldKind::Date)};
  // There are three refusals: more cells than fields, a non-numeric string for an Integer field,
  // and text that is not a date for a Date field.
  const std::vector<std::vector<Variant>> refused = {{1, Variant::Null(), 3}, {"abc"}, {1, "not a date"}};
  for (const auto& cells : refused) {
    // This stays empty if DataSet accepts the row, and the ASSERT below turns that into a failure
    // instead of comparing against an empty message.
    std::string expected;
    try {
      DataSet(fields).AppendRow(cells);
    } catch (const Exception& e) {
      expected = std::string(e.ClassName()) + ": " + e.what();
    }
    ASSERT_FALSE(expected.empty());
    PackedDataSet packed(fields);
    try {
      packed.AppendRow(cells);
      ADD_FAILURE() << "accepted: " << expected;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.ClassName()) + ": " + e.what(), expected);
    }
    // A refused row must leave no partial row behind.
    EXPECT_EQ(packed.RowCount(), 0u);
  }
}

}  // namespace
}  // namespace zant
