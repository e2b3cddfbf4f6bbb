// Installing the baseline schema into an empty database and into one that has it already.

#include "data/baseline_install.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "data/baseline_schema.h"
#include "data/database_connection.h"
#include "data/store_db_fixture.h"

namespace zant {
namespace {

using test::StoreDbTest;

// Each baseline column's name, kind, size and Required flag must be copied one-to-one and in
// catalogue order, so the field list lines up index by index with the table definition.
TEST(BaselineFieldDefs, CopiesTheColumnsInOrder) {
  const BaselineTable* folio = FindBaselineTable("Folio");
  ASSERT_NE(folio, nullptr);
  const std::vector<FieldDef> fields = BaselineFieldDefs(*folio);
  ASSERT_EQ(fields.size(), folio->Columns.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const BaselineColumn& column = folio->Columns[i];
    EXPECT_EQ(fields[i].Name, column.Name);
    EXPECT_EQ(fields[i].Kind, column.Kind) << column.Name;
    EXPECT_EQ(fields[i].Size, column.Size) << column.Name;
    EXPECT_EQ(fields[i].Required, column.Required) << column.Name;
  }
  // An auto-increment ID stays a plain integer: the DDL is the same and comparing the
  // installed table with its definition must not see a difference.
  EXPECT_EQ(fields[0].Name, "ID");
  EXPECT_EQ(fields[0].Kind, FieldKind::Integer);
}

// cnn, the open connection, and log, the captured messages, come from StoreDbTest, and each test
// starts from that fixture's database.
class BaselineInstallTest : public StoreDbTest {
 protected:
  // Per table (upper case): the columns as the database reports them.
  std::map<std::string, std::vector<FieldDef>> Snapshot() {
    std::map<std::string, std::vector<FieldDef>> tables;
    // A SELECT with WHERE 1=0 returns no rows but still reports the columns in database order.
    // Keys are upper-cased, so lookups match however the driver spells table names.
    for (const auto& name : cnn->GetTableNames())
      tables[UpperCase(name)] =
          cnn->SelectDataSet("SELECT * FROM {0}{1}{2} WHERE 1=0", {cnn->Prefix(), name, cnn->Sufix()}).Fields();
    return tables;
  }

  // Sums the four kinds of log line that signal a schema change, so a run that alters nothing must
  // leave the total at zero.
  std::size_t SchemaChangeLines() {
    return log.Lines(TLogLevel::llNormal, "Creating table").size() +
           log.Lines(TLogLevel::llNormal, "Update schema: ").size() +
           log.Lines(TLogLevel::llNormal, "Table not found").size() +
           log.Lines(TLogLevel::llNormal, "Creating index").size();
  }
};

// Tables without known columns must not be created. Every other table must exist with its columns
// in catalogue order. The index check query returns no rows when an index is missing, so a
// case-insensitive index must be absent on every driver except SQLite, and every other index must
// be present.
TEST_P(BaselineInstallTest, CreatesEveryTableWithItsColumnsAndIndexes) {
  InstallBaselineSchema(*cnn);

  const auto tables = Snapshot();
  std::size_t expected = 0;
  for (const auto& table : BaselineTables()) {
    SCOPED_TRACE(table.Name);
    const auto found = tables.find(UpperCase(table.Name));
    if (table.Columns.empty()) {
      EXPECT_EQ(found, tables.end()) << "a table without known columns cannot be created";
      continue;
    }
    ++expected;
    ASSERT_NE(found, tables.end());
    ASSERT_EQ(found->second.size(), table.Columns.size());
    for (std::size_t i = 0; i < table.Columns.size(); ++i) EXPECT_EQ(found->second[i].Name, table.Columns[i].Name);
    // A case-insensitive index exists only where the column compares case-sensitively.
    for (const auto& index : table.Indexes)
      EXPECT_EQ(cnn->SelectDataSet(cnn->GetSQLStatementCheckIndex(table.Name, index.Name)).IsEmpty(),
                index.CaseInsensitive && cnn->Driver() != TDriverOption::drSQLite)
          << index.Name;
  }
  // Matching the count of created tables proves the database holds no table beyond the baseline.
  EXPECT_EQ(tables.size(), expected);
  // There must be exactly one creation message per created table, and Folio's must appear exactly
  // once.
  EXPECT_EQ(log.Lines(TLogLevel::llNormal, "Creating table ").size(), expected);
  EXPECT_EQ(log.Lines(TLogLevel::llNormal, "Creating table Folio").size(), 1u);
}

// A second install over an installed schema that already holds data must log no schema change,
// leave every column definition as it was, and keep the inserted row.
TEST_P(BaselineInstallTest, SecondRunChangesNothing) {
  InstallBaselineSchema(*cnn);
  cnn->Execute("INSERT INTO [Folio]([UUID], [StoreID], [DocumentTypeID], [Number]) VALUES('F1', 1, 10, 57)");
  const auto before = Snapshot();
  // Clearing the log keeps the first install's messages out of the count.
  log.Clear();

  InstallBaselineSchema(*cnn);

  EXPECT_EQ(SchemaChangeLines(), 0u);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(cnn->ExecuteScalar("SELECT [Number] FROM [Folio] WHERE [UUID] = 'F1'").AsInt(), 57);
}

// A pre-existing Folio with a different column set is updated rather than recreated: the log shows
// one update and no creation, and the columns afterwards match the baseline in order. The row's
// values in the columns it shares with the baseline survive the change.
TEST_P(BaselineInstallTest, BringsADifferingTableToTheBaselineAndKeepsItsRows) {
  cnn->Execute(
      "CREATE TABLE [Folio] ([UUID] VARCHAR(36) NOT NULL, [Number] INTEGER NULL, [Prefix] VARCHAR(5) NULL, "
      "[Obsolete] INTEGER NULL, PRIMARY KEY ([UUID]))");
  cnn->Execute("INSERT INTO [Folio]([UUID], [Number], [Prefix], [Obsolete]) VALUES('F1', 57, 'A', 1)");

  InstallBaselineSchema(*cnn);

  EXPECT_EQ(log.Lines(TLogLevel::llNormal, "Update schema: Folio").size(), 1u);
  EXPECT_TRUE(log.Lines(TLogLevel::llNormal, "Creating table Folio").empty());
  const auto columns = Snapshot().at("FOLIO");
  const std::vector<FieldDef> target = BaselineFieldDefs(*FindBaselineTable("Folio"));
  ASSERT_EQ(columns.size(), target.size());
  for (std::size_t i = 0; i < target.size(); ++i) EXPECT_EQ(columns[i].Name, target[i].Name);
  DataSet row = cnn->SelectDataSet("SELECT * FROM [Folio]");
  ASSERT_EQ(row.RecordCount(), 1u);
  row.First();
  EXPECT_EQ(row.Value("UUID").AsString(), "F1");
  EXPECT_EQ(row.Value("Number").AsInt(), 57);
  EXPECT_EQ(row.Value("Prefix").AsString(), "A");
}

// TEST_P tests run only once they are instantiated, and this fixture macro does that.
INSTANTIATE_STORE_DB_TEST(BaselineInstallTest);

}  // namespace
}  // namespace zant
