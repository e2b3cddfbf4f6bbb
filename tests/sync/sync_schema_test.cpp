// CheckLocalSchema: the schema script and the central table definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "sync/sync.h"
#include "sync/sync_fixture.h"

namespace zant::test {
namespace {

// Central column definitions served for every table. The Item table made in SetUp lacks Price and
// has a narrower Name, so the schema step must rebuild it to match.
const std::vector<FieldDef> kCentralColumns = {
    {"UUID", FieldKind::String, 36}, {"Name", FieldKind::String, 50}, {"Price", FieldKind::Float}};

// Before each test, a local Item table holds one row, and the fake central gives the same schema
// and index answer for every table.
class LocalSchemaTest : public SyncStepTest {
 protected:
  void SetUp() override {
    SyncStepTest::SetUp();
    Exec("CREATE TABLE [Item] ([UUID] VARCHAR(36), [Name] VARCHAR(20))");
    Exec("INSERT INTO [Item] ([UUID], [Name]) VALUES ('I-1', 'Patines')");
    // One answer serves every GL_GetSchema call, whatever table is asked for, so each synchronized
    // table receives these three columns.
    server.Answer("GL_GetSchema", PacketJson(kCentralColumns, {}));
    // The index answer has two rows, Name and UUID. The first test expects an index on Name only,
    // so no separate UUID index results.
    server.Answer("GL_GetIndexSchema", PacketJson({{"Column_name", FieldKind::String, 64}}, {{"Name"}, {"UUID"}}));
  }
  // Names are upper-cased and sorted so comparisons do not depend on the case or order the
  // connection returns.
  static std::vector<std::string> Tables() {
    std::vector<std::string> names = Cnn().GetTableNames();
    for (std::string& name : names) name = UpperCase(name);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> names;
    // WHERE 1=0 returns no rows but still carries the field definitions, which give the column
    // names in table order.
    const DataSet empty = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const FieldDef& f : empty.Fields()) names.push_back(f.Name);
    return names;
  }
  static bool IndexExists(const std::string& name) {
    // Scalar returns text, so the count is compared with the string "1".
    return Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='" + name + "'") == "1";
  }
  std::filesystem::path Script() const { return folder.Path() / kSchemaScriptFileName; }
};

TEST_F(LocalSchemaTest, EveryTableTakesTheCentralColumnsAndIndexes) {
  Sync().CheckLocalSchema();

  // One schema request per synchronized table. The first names Address and the last names ZipCode.
  const auto schemaCalls = Calls("GL_GetSchema");
  ASSERT_EQ(schemaCalls.size(), TSync::SynchronizedTables().size());
  EXPECT_EQ(schemaCalls.front().params[0].as_string(), "Address");
  EXPECT_EQ(schemaCalls.back().params[0].as_string(), "ZipCode");
  EXPECT_EQ(Calls("GL_GetIndexSchema").size(), TSync::SynchronizedTables().size());

  EXPECT_EQ(Tables().size(), TSync::SynchronizedTables().size());
  // Customer did not exist locally, so it was created with exactly the central columns, in their
  // order.
  EXPECT_EQ(Columns("Customer"), (std::vector<std::string>{"UUID", "Name", "Price"}));
  // The existing table was rebuilt with the new column and kept its row.
  EXPECT_EQ(Columns("Item"), (std::vector<std::string>{"UUID", "Name", "Price"}));
  EXPECT_EQ(Scalar("SELECT Name FROM Item WHERE UUID='I-1'"), "Patines");
  EXPECT_TRUE(IndexExists("IX_ITEM_NAME"));
  EXPECT_FALSE(IndexExists("IX_ITEM_UUID"));
  EXPECT_TRUE(Globals().SchemaChecked());

  // SchemaChecked is already set, so this call makes no new central request and the count stays at
  // one per table.
  Sync().CheckLocalSchema();  // once per process
  EXPECT_EQ(Calls("GL_GetSchema").size(), TSync::SynchronizedTables().size());
}

TEST_F(LocalSchemaTest, TheScriptRunsOnceWithEveryStatementAndIsDeleted) {
  const std::string script =
      "CREATE TABLE [Extra] ([ID] INTEGER);\n"
      "INSERT INTO [Extra] ([ID]) VALUES (7);\n"
      "CREATE TABLE [Other] ([Code] VARCHAR(5));\n";
  // The script file sits in the program folder before the step runs.
  WriteFile(Script(), script);
  Sync().CheckLocalSchema();
  EXPECT_FALSE(std::filesystem::exists(Script()));
  EXPECT_EQ(Columns("Extra"), std::vector<std::string>{"ID"});
  EXPECT_EQ(Scalar("SELECT ID FROM Extra"), "7");
  EXPECT_EQ(Columns("Other"), std::vector<std::string>{"Code"});
  // The log entry holds the whole script text after a fixed prefix.
  EXPECT_TRUE(LoggedNormal("Executing: \u051E" + script));
  EXPECT_TRUE(Globals().SchemaChecked());
}

TEST_F(LocalSchemaTest, AFailingScriptIsSetAsideLoggedAndTheSchemaCheckGoesOn) {
  // The first statement is valid and the second is not.
  WriteFile(Script(), "CREATE TABLE [Extra] ([ID] INTEGER);\nTHIS IS NOT SQL;\n");
  Sync().CheckLocalSchema();
  EXPECT_FALSE(std::filesystem::exists(Script()));
  // The failed script is renamed with a ".failed" suffix and its text is unchanged, so it is not
  // run again on the next cycle.
  EXPECT_EQ(test::ReadFile(Script().string() + ".failed"), "CREATE TABLE [Extra] ([ID] INTEGER);\nTHIS IS NOT SQL;\n");
  EXPECT_NE(Errors().back().find("set aside as " + Script().string() + ".failed"), std::string::npos);
  // A failing script does not stop the per-table schema requests.
  EXPECT_EQ(Calls("GL_GetSchema").size(), TSync::SynchronizedTables().size());
  EXPECT_TRUE(Globals().SchemaChecked());
}

TEST_F(LocalSchemaTest, ACentralTableWithoutColumnsLeavesTheLocalTableAlone) {
  // Replaces the SetUp answer with a packet that has no fields. With no central columns, the step
  // neither creates nor alters a table.
  server.Answer("GL_GetSchema", PacketJson({}, {}));
  Sync().CheckLocalSchema();
  EXPECT_EQ(Columns("Item"), (std::vector<std::string>{"UUID", "Name"}));
  EXPECT_EQ(Scalar("SELECT Name FROM Item WHERE UUID='I-1'"), "Patines");
  // Only the pre-existing Item table exists, so no synchronized table was created.
  EXPECT_EQ(Tables(), std::vector<std::string>{"ITEM"});
}

TEST_F(LocalSchemaTest, ACentralFailureEndsTheCycleAndTheStepRunsAgain) {
  // The index request fails after the schema request succeeds. The exception reaches the caller
  // and SchemaChecked stays false, so the next cycle runs the step again.
  server.Fail("GL_GetIndexSchema", "central schema unavailable", "Exception");
  EXPECT_THROW(Sync().CheckLocalSchema(), std::exception);
  EXPECT_EQ(Errors().back(), "Error in CheckLocalSchema");
  EXPECT_FALSE(Globals().SchemaChecked());
}

}  // namespace
}  // namespace zant::test
