/*
 * Tests DataSet, an in-memory table of typed fields with a cursor, edit states, per-row update
 * statuses, nested datasets, packet conversion and a filter expression language. Items() builds a
 * four-row fixture that most tests start from, and each test builds its own copy, so no state
 * carries between tests. VisibleIds walks the cursor from First to Eof and collects IDs, so the
 * filter tests see only the rows a filter leaves visible.
 */
#include "common/dataset.h"

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/exception.h"

namespace zant {
namespace {

// Required defaults to false, so in Items only ID is required.
FieldDef Field(std::string name, FieldKind kind, bool required = false) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  f.Required = required;
  return f;
}

// Items: ID, Code, Price, Active, Sold (a date).
DataSet Items() {
  DataSet ds({Field("ID", FieldKind::Integer, true), Field("Code", FieldKind::String), Field("Price", FieldKind::Float),
              Field("Active", FieldKind::Boolean), Field("Sold", FieldKind::DateTime)});
  // Row 4 is null in every column but ID, which the IS NULL and "= NULL" filter cases rely on. Row
  // 2's lower-case "b-2" sorts after 'B', while "A-1" sorts before it.
  ds.AppendRow({1, "A-1", 10.5, true, Variant::FromDateTime(EncodeDateTime({2024, 1, 15, 10, 0, 0, 0}))});
  ds.AppendRow({2, "b-2", 2.25, false, Variant::Null()});
  ds.AppendRow({3, "It's", 100, true, Variant::FromDateTime(EncodeDate(2023, 12, 31))});
  ds.AppendRow({4, Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  return ds;
}

// Leaves the cursor at Eof, which the AppendRow test depends on.
std::vector<std::int64_t> VisibleIds(DataSet& ds) {
  std::vector<std::int64_t> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.Value("ID").AsInt64());
  return ids;
}

// Name lookup ignores case. FindField reports a missing name as -1, while Value, SetValue and
// FieldDefByName throw an Exception that names the field.
TEST(DataSetTest, FieldLookupIgnoresCaseAndNamesTheMissingField) {
  DataSet ds = Items();
  EXPECT_EQ(ds.FindField("price"), 2);
  EXPECT_EQ(ds.FieldIndex("CODE"), 1);
  EXPECT_EQ(ds.FindField("Cost"), -1);
  ds.First();
  EXPECT_EQ(ds.Value("code").AsString(), "A-1");
  try {
    ds.Value("Cost");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field 'Cost' not found");
  }
  EXPECT_THROW(ds.SetValue("Cost", 1), Exception);
  EXPECT_THROW(ds.FieldDefByName("cost"), Exception);
}

// At Eof, Value throws and Next does nothing. GotoRow returns false for an index past the last
// row.
TEST(DataSetTest, CursorWalksEveryRowAndStopsAtEof) {
  DataSet ds = Items();
  EXPECT_EQ(VisibleIds(ds), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.Value("ID"), Exception);
  ds.Next();  // past the end stays at the end
  EXPECT_TRUE(ds.Eof());
  ds.Last();
  EXPECT_EQ(ds.Value("ID").AsInt64(), 4);
  EXPECT_TRUE(ds.GotoRow(1));
  EXPECT_EQ(ds.Value("ID").AsInt64(), 2);
  EXPECT_FALSE(ds.GotoRow(9));

  // Reuses the fixture's field definitions to build a table with no rows.
  DataSet empty(ds.Fields());
  empty.First();
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.IsEmpty());
}

// Appending while at Eof keeps the cursor at Eof. A one-value row gets nulls for its other four
// cells, while six values for five fields throw EPacketError.
TEST(DataSetTest, AppendRowAtEofDoesNotMoveTheCursorBack) {
  DataSet ds = Items();
  VisibleIds(ds);
  ds.AppendRow({5});
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RowCount(), 5u);
  EXPECT_TRUE(ds.Row(4)[1].IsNull());  // a short row is padded with nulls
  EXPECT_THROW(ds.AppendRow({1, 2, 3, 4, 5, 6}), EPacketError);
}

// A failed required-field check leaves the dataset in Insert so the row can still be completed. A
// successful Post returns to Browse, puts the cursor on the new row (index 4) and marks it
// Inserted.
TEST(DataSetTest, AppendPostMarksInsertedAndChecksRequiredFields) {
  DataSet ds = Items();
  ds.Append();
  EXPECT_EQ(ds.State(), DataSetState::Insert);
  ds.SetValue("Code", "NEW");
  try {
    ds.Post();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
  }
  EXPECT_EQ(ds.State(), DataSetState::Insert);
  ds.SetValue("id", 9);
  ds.Post();
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  ASSERT_EQ(ds.RowCount(), 5u);
  EXPECT_EQ(ds.RowStatus(4), UpdateStatus::Inserted);
  EXPECT_EQ(ds.CurrentRow(), 4u);
  EXPECT_EQ(ds.Value("Code").AsString(), "NEW");

  // Editing an inserted row keeps it inserted.
  ds.SetValue("Code", "NEWER");
  // Posting an edit to an Inserted row keeps it Inserted, not Modified.
  ds.Post();
  EXPECT_EQ(ds.RowStatus(4), UpdateStatus::Inserted);
  EXPECT_EQ(ds.Row(4)[1].AsString(), "NEWER");
}

// In Browse, SetValue begins Edit on its own. Value shows the pending 3.5 while Row(1) still holds
// 2.25 until Post, and Cancel drops the pending value.
TEST(DataSetTest, EditPostMarksModifiedAndCancelRestores) {
  DataSet ds = Items();
  ds.GotoRow(1);
  ds.SetValue("Price", 3.5);  // assignment starts editing
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  EXPECT_EQ(ds.Value("Price").AsDouble(), 3.5);
  EXPECT_EQ(ds.Row(1)[2].AsDouble(), 2.25);  // not stored before Post
  ds.Cancel();
  EXPECT_EQ(ds.Value("Price").AsDouble(), 2.25);
  EXPECT_EQ(ds.RowStatus(1), UpdateStatus::Unmodified);

  ds.Edit();
  ds.SetValue("Price", 3.5);
  // Moving the cursor posts the pending edit, marks row 1 Modified, and then lands on ID 3.
  ds.Next();  // moving posts the pending change
  EXPECT_EQ(ds.Row(1)[2].AsDouble(), 3.5);
  EXPECT_EQ(ds.RowStatus(1), UpdateStatus::Modified);
  EXPECT_EQ(ds.Value("ID").AsInt64(), 3);
}

// With no rows, an assignment starts an append rather than an edit, so Post inserts row 0 as
// Inserted.
TEST(DataSetTest, EditOnAnEmptyDataSetAppends) {
  DataSet ds({Field("ID", FieldKind::Integer)});
  ds.SetValue("ID", 1);
  ds.Post();
  EXPECT_EQ(ds.RowCount(), 1u);
  EXPECT_EQ(ds.RowStatus(0), UpdateStatus::Inserted);
}

// Deleting ID 2 leaves the cursor on the row that followed it (ID 3). The loop needs no Next,
// because each Delete advances until Eof.
TEST(DataSetTest, DeleteRemovesTheRowAndMovesToTheNext) {
  DataSet ds = Items();
  ds.GotoRow(1);
  ds.Delete();
  EXPECT_EQ(ds.RowCount(), 3u);
  EXPECT_EQ(ds.Value("ID").AsInt64(), 3);
  for (ds.First(); !ds.Eof();) ds.Delete();
  EXPECT_EQ(ds.RowCount(), 0u);
}

// Each value is converted to its field's kind. For example, "42" becomes 42, 7 becomes "7", 1
// becomes true, Date keeps only the day, Time keeps only the time of day, "ab" becomes bytes, and
// Variant keeps 5 as it is. Text that cannot convert to LargeInt throws EVariantError.
TEST(DataSetTest, AssignedValuesTakeTheKindOfTheField) {
  DataSet ds({Field("I", FieldKind::LargeInt), Field("S", FieldKind::String), Field("F", FieldKind::Float),
              Field("C", FieldKind::Currency), Field("B", FieldKind::Boolean), Field("D", FieldKind::Date),
              Field("T", FieldKind::Time), Field("X", FieldKind::Blob), Field("V", FieldKind::Variant)});
  const TDateTime when = EncodeDateTime({2024, 5, 6, 7, 8, 9, 10});
  ds.AppendRow({"42", 7, 5, 2, 1, Variant::FromDateTime(when), Variant::FromDateTime(when), "ab", 5});
  const auto& row = ds.Row(0);
  EXPECT_EQ(row[0], Variant(42));
  EXPECT_EQ(row[1], Variant("7"));
  EXPECT_EQ(row[2], Variant(5.0));
  EXPECT_EQ(row[3], Variant::FromCurrency(2.0));
  EXPECT_EQ(row[4], Variant(true));
  EXPECT_EQ(row[5], Variant::FromDateTime(EncodeDate(2024, 5, 6)));
  EXPECT_EQ(row[6], Variant::FromDateTime(EncodeTime(7, 8, 9, 10)));
  EXPECT_EQ(row[7], Variant(Bytes{'a', 'b'}));
  EXPECT_EQ(row[8], Variant(5));
  ds.First();
  EXPECT_THROW(ds.SetValue("I", "abc"), EVariantError);
}

// A null DataSet cell reads as an empty dataset with the field's Children. SetNested stages the
// value and Post stores it. The copy read back equals the staged one, row statuses included, and
// starts on its first row.
TEST(DataSetTest, NestedDataSetsLiveInTheirCell) {
  FieldDef lines = Field("Lines", FieldKind::DataSet);
  lines.Children = {Field("Qty", FieldKind::Float), Field("Item", FieldKind::String)};
  DataSet ds({Field("ID", FieldKind::Integer), lines});
  ds.Append();
  ds.SetValue("ID", 1);
  DataSet nested = ds.Nested("lines");  // null cell: empty, with the field's children
  EXPECT_EQ(nested.Fields(), lines.Children);
  EXPECT_TRUE(nested.IsEmpty());
  nested.AppendRow({2.0, "X"});
  nested.AppendRow({1.5, "Y"}, UpdateStatus::Inserted);
  ds.SetNested("Lines", nested);
  ds.Post();

  DataSet back = ds.Nested("LINES");
  EXPECT_EQ(back, nested);
  EXPECT_EQ(back.Value("Item").AsString(), "X");  // positioned on its first row

  DataSet other({Field("Qty", FieldKind::Float)});
  // Columns that differ from the field's Children are rejected, and so is reading Nested from a
  // non-DataSet field.
  EXPECT_THROW(ds.SetNested("Lines", other), Exception);
  EXPECT_THROW(ds.Nested("ID"), Exception);

  // A nested dataset built elsewhere with the same columns takes the field's definitions.
  DataSet similar({Field("QTY", FieldKind::Float), Field("item", FieldKind::String)});
  similar.AppendRow({3.0, "Z"});
  ds.SetNested("Lines", similar);
  ds.Post();
  EXPECT_EQ(ds.Nested("Lines").Fields(), lines.Children);
}

// Equality compares field definitions, cell values and row statuses. The c case resets the status,
// so only the single Price value (100 against 100.5) differs.
TEST(DataSetTest, EqualityComparesFieldsCellsAndStatuses) {
  DataSet a = Items();
  DataSet b = Items();
  EXPECT_EQ(a, b);
  b.SetRowStatus(0, UpdateStatus::Modified);
  EXPECT_NE(a, b);
  DataSet c = Items();
  c.GotoRow(2);
  c.SetValue("Price", 100.5);
  c.Post();
  c.SetRowStatus(2, UpdateStatus::Unmodified);
  EXPECT_NE(a, c);
  DataSet d = Items();
  // AddField fills the existing rows with null in the new column.
  d.AddField(Field("Extra", FieldKind::Integer));
  EXPECT_NE(a, d);
  EXPECT_TRUE(d.Row(0)[5].IsNull());
}

// The packet holds a copy, so emptying the source afterwards leaves it intact. FromPacket
// positions on the first row and turns a null packet into a dataset with no fields. A variant that
// is not a packet throws EPacketError.
TEST(DataSetTest, PacketVariantWrapsACopy) {
  DataSet ds = Items();
  Variant packet = ToPacket(ds);
  ds.EmptyDataSet();
  DataSet back = FromPacket(packet);
  EXPECT_EQ(back, Items());
  EXPECT_EQ(back.Value("ID").AsInt64(), 1);
  EXPECT_EQ(FromPacket(Variant::Null()).FieldCount(), 0);
  EXPECT_THROW(FromPacket(Variant(5)), EPacketError);
}

// These cases pin down the filter rules. AND binds tighter than OR. A comparison with a null cell
// fails, so "Price > -1" drops row 4, yet "= NULL" and "<> NULL" act as IS NULL and IS NOT NULL.
// "NOT Active" keeps the null row 4. A doubled quote inside a literal stands for one quote, and
// brackets quote a field name. Date strings compare against DateTime fields, and '100' matches
// Float 100.
TEST(DataSetFilterTest, ExpressionsKeepTheMatchingRows) {
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> cases = {
      {"ID = 2", {2}},
      {"id <> 2", {1, 3, 4}},
      {"Price > 10", {1, 3}},
      {"Price >= 10.5", {1, 3}},
      {"Price < 10.5", {2}},
      {"Price <= -1", {}},
      {"Price > -1", {1, 2, 3}},
      {"Code = 'A-1'", {1}},
      {"Code = 'a-1'", {}},  // texts compare case-sensitively
      {"Code > 'B'", {2, 3}},
      {"Code = 'It''s'", {3}},
      {"[Code] = 'b-2'", {2}},
      {"Code IS NULL", {4}},
      {"Code IS NOT NULL", {1, 2, 3}},
      {"Code = NULL", {4}},
      {"Code <> NULL", {1, 2, 3}},
      {"Active = TRUE", {1, 3}},
      {"Active = false", {2}},
      {"Active", {1, 3}},
      {"NOT Active", {2, 4}},
      {"Active AND Price > 50", {3}},
      {"ID = 1 OR ID = 4 AND Price IS NULL", {1, 4}},
      {"(ID = 1 OR ID = 4) AND Price IS NULL", {4}},
      {"NOT (ID = 1 OR ID = 2)", {3, 4}},
      {"Sold >= '2024-01-01'", {1}},
      {"Sold < '2024-01-15 10:00:01'", {1, 3}},
      {"Sold = '2023-12-31'", {3}},
      {"Price < ID", {}},
      {"Price > ID", {1, 2, 3}},
      {"ID = Price", {}},
      {"Price = 100", {3}},
      {"Price = '100'", {3}},
  };
  // Each case uses a fresh fixture. RecordCount counts only the rows the filter lets through.
  for (const auto& [expression, ids] : cases) {
    DataSet ds = Items();
    ds.SetFilter(expression);
    ds.SetFiltered(true);
    EXPECT_EQ(VisibleIds(ds), ids) << expression;
    EXPECT_EQ(ds.RecordCount(), ids.size()) << expression;
  }
}

// The expression is parsed when filtering is switched on. On failure, Filtered stays false and all
// four rows remain visible. An empty expression is accepted and shows every row.
TEST(DataSetFilterTest, MalformedExpressionsThrowWhenSwitchedOn) {
  for (const char* bad : {"ID =", "ID = 'open", "(ID = 1", "ID = 1)", "ID == 1", "ID = 1 AND", "Code IS 5", "ID = 1 2",
                          "[ID = 1", "ID ! 1", "ID = 1.2.3", "", "AND"}) {
    DataSet ds = Items();
    ds.SetFilter(bad);
    if (std::string(bad).empty()) {
      EXPECT_NO_THROW(ds.SetFiltered(true));  // no expression: everything visible
      EXPECT_EQ(ds.RecordCount(), 4u);
      continue;
    }
    try {
      ds.SetFiltered(true);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid filter expression"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ds.Filtered()) << bad;
    EXPECT_EQ(ds.RecordCount(), 4u);
  }
  DataSet ds = Items();
  ds.SetFilter("Cost > 1");
  try {
    ds.SetFiltered(true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field 'Cost' not found");
  }
  // While filtering is on, SetFilter parses straight away, and a bad expression throws and keeps
  // the previous one.
  ds.SetFilter("ID = 1");
  ds.SetFiltered(true);
  EXPECT_THROW(ds.SetFilter("ID = "), Exception);
  EXPECT_EQ(ds.Filter(), "ID = 1");  // the working filter stays
}

// RowCount counts every stored row, while GotoRow refuses hidden row 1 (ID 2, inactive). Posting a
// change that fails the filter moves the cursor to the next visible row, ID 3. Turning the filter
// off shows all stored rows again.
TEST(DataSetFilterTest, CursorAndEditsFollowTheFilter) {
  DataSet ds = Items();
  ds.SetFilter("Active = TRUE");
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RowCount(), 4u);  // the rows themselves are all kept
  EXPECT_FALSE(ds.GotoRow(1));
  ds.First();
  ds.SetValue("Active", false);  // the current row leaves the filter on Post
  ds.Post();
  EXPECT_EQ(ds.Value("ID").AsInt64(), 3);
  EXPECT_EQ(ds.RecordCount(), 1u);
  ds.SetFiltered(false);
  EXPECT_EQ(VisibleIds(ds), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace zant
