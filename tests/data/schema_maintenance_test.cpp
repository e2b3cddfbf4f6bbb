// Dialect texts, dump scripts and the data type map (no server needed), then table and
// index upkeep and script files against each database of the suite.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/field_kind.h"
#include "common/text.h"
#include "data/database_connection.h"
#include "data/store_db_fixture.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

using test::StoreDbTest;

using ::testing::HasSubstr;

// A connection object of a driver that never reaches a server: Prefix, Sufix and
// ServerVersion answer as the real driver would; every database operation throws.
class TDialectConnection final : public TDataBaseConnection {
 public:
  //! driver: "MySQL", "MSSQL" or "SQLite".
  explicit TDialectConnection(const std::string& driver, std::string serverVersion = "")
      : TDataBaseConnection(Settings(driver)), server_version_(std::move(serverVersion)) {}

  // The quoting characters follow the driver: a backtick for MySQL, square brackets for the other
  // drivers. The expected SQL texts below depend on this.
  bool InTransaction() const override { return false; }
  std::string Prefix() const override { return Driver() == TDriverOption::drMySQL ? "`" : "["; }
  std::string Sufix() const override { return Driver() == TDriverOption::drMySQL ? "`" : "]"; }
  // Returns the version given to the constructor. The CREATE INDEX cases use it to pick the SQL
  // Server rules.
  std::string ServerVersion() override { return server_version_; }
  // Operations that need a server throw. Close does nothing, so closing an unopened object is
  // harmless.
  void Open() override { NoServer(); }
  void Close() override {}
  bool Connected() const override { return false; }
  void StartTransaction() override { NoServer(); }
  void Commit() override { NoServer(); }
  void Rollback() override { NoServer(); }
  // NoServer is [[noreturn]], so these overrides that return values need no return statement.
  std::unique_ptr<TDataBaseQuery> CreateDBQuery() override { NoServer(); }
  std::unique_ptr<TDataBaseConnection> CreateSeparateConnection() const override { NoServer(); }
  std::string GetSQLStatementFromColumns(const std::string&) const override { NoServer(); }
  std::string GetSQLStatementCheckIndex(const std::string&, const std::string&) const override { NoServer(); }
  std::string GetSQLStatementCheckTrigger(const std::string&, const std::string&) const override { NoServer(); }
  std::string GetSQLStatementIndexSchema(const std::string&) const override { NoServer(); }
  void ExecuteScript(std::string_view) override { NoServer(); }
  std::vector<std::string> GetDatabaseNames() override { NoServer(); }
  std::vector<std::string> GetTableNames() override { NoServer(); }

 private:
  // Only the name and driver are set, and the name is derived from the driver, for example
  // "dialect-MySQL".
  static ConnectionSettings Settings(const std::string& driver) {
    ConnectionSettings settings;
    settings.Name = "dialect-" + driver;
    settings.Driver = driver;
    return settings;
  }
  [[noreturn]] static void NoServer() { throw Exception("TDialectConnection has no server"); }
  std::string server_version_;
};

// Size 0 and not required unless the caller says otherwise.
FieldDef Field(std::string name, FieldKind kind, int size = 0, bool required = false) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  f.Size = size;
  f.Required = required;
  return f;
}

// ---- platform field type numbers -----------------------------------------------------------

TEST(PlatformFieldTypeNumber, FollowsTheClientDatasetOrdinals) {
  // Each pair ties a kind to its platform number. The numbers missing between these anchors are
  // checked in the next test.
  const std::vector<std::pair<FieldKind, int>> anchors{
      {FieldKind::Unknown, 0},        {FieldKind::String, 1},       {FieldKind::SmallInt, 2},
      {FieldKind::Integer, 3},        {FieldKind::Word, 4},         {FieldKind::Boolean, 5},
      {FieldKind::Float, 6},          {FieldKind::Currency, 7},     {FieldKind::BCD, 8},
      {FieldKind::Date, 9},           {FieldKind::Time, 10},        {FieldKind::DateTime, 11},
      {FieldKind::Bytes, 12},         {FieldKind::VarBytes, 13},    {FieldKind::AutoInc, 14},
      {FieldKind::Blob, 15},          {FieldKind::Memo, 16},        {FieldKind::Graphic, 17},
      {FieldKind::FmtMemo, 18},       {FieldKind::TypedBinary, 21}, {FieldKind::FixedChar, 23},
      {FieldKind::WideString, 24},    {FieldKind::LargeInt, 25},    {FieldKind::DataSet, 29},
      {FieldKind::Variant, 32},       {FieldKind::TimeStamp, 36},   {FieldKind::FMTBcd, 37},
      {FieldKind::FixedWideChar, 38}, {FieldKind::WideMemo, 39},    {FieldKind::LongWord, 42},
      {FieldKind::ShortInt, 43},      {FieldKind::Byte, 44},        {FieldKind::Extended, 45},
      {FieldKind::Stream, 48},        {FieldKind::Single, 51},
  };
  // Both directions are checked, so the mapping must round-trip for every anchor.
  for (const auto& [kind, number] : anchors) {
    EXPECT_EQ(PlatformFieldTypeNumber(kind), number) << FieldKindName(kind);
    EXPECT_EQ(FieldKindFromPlatformNumber(number), kind) << number;
  }
}

TEST(PlatformFieldTypeNumber, NumbersWithoutAKindGiveUnknown) {
  // Out-of-range values (-1, 1000) and every gap between the anchored numbers must map back to
  // Unknown.
  for (int number : {-1, 19, 20, 22, 26, 27, 28, 30, 31, 33, 34, 35, 40, 41, 46, 47, 49, 50, 52, 1000})
    EXPECT_EQ(FieldKindFromPlatformNumber(number), FieldKind::Unknown) << number;
}

// ---- column definitions --------------------------------------------------------------------

struct ColumnCase {
  std::string driver;
  FieldDef field;
  std::string expected;
};

TEST(GetFieldDefStatement, TypeByKindAndDriver) {
  FieldDef bcd = Field("Rate", FieldKind::BCD);
  bcd.Precision = 10;  // below the minimum: DECIMAL(20,6)
  bcd.Scale = 2;
  // Precision 28 and scale 8 are kept as given, so MSSQL writes DECIMAL(28,8). SQLite writes
  // NUMERIC for both decimals.
  FieldDef wideBcd = Field("Big", FieldKind::FMTBcd);
  wideBcd.Precision = 28;
  wideBcd.Scale = 8;
  // Required gives NOT NULL and anything else gives NULL. AutoInc produces a plain INT with no
  // auto-increment clause. Time precision is 3 on MySQL and 7 on MSSQL.
  const std::vector<ColumnCase> cases{
      {"MySQL", Field("ID", FieldKind::Integer, 0, true), "`ID` INT NOT NULL"},
      {"MSSQL", Field("ID", FieldKind::AutoInc, 0, true), "[ID] INT NOT NULL"},
      {"SQLite", Field("ID", FieldKind::SmallInt), "[ID] INTEGER NULL"},
      {"MySQL", Field("Name", FieldKind::WideString, 40), "`Name` VARCHAR(40) NULL"},
      {"SQLite", Field("Code", FieldKind::FixedChar, 3, true), "[Code] VARCHAR(3) NOT NULL"},
      {"MySQL", Field("Amount", FieldKind::Float), "`Amount` DOUBLE NULL"},
      {"MSSQL", Field("Amount", FieldKind::Currency), "[Amount] DECIMAL(20,6) NULL"},
      {"SQLite", Field("Amount", FieldKind::Extended), "[Amount] NUMERIC NULL"},
      {"MySQL", bcd, "`Rate` DECIMAL(20,6) NULL"},
      {"MSSQL", wideBcd, "[Big] DECIMAL(28,8) NULL"},
      {"SQLite", bcd, "[Rate] NUMERIC NULL"},
      {"MySQL", Field("Day", FieldKind::Date), "`Day` DATE NULL"},
      {"MySQL", Field("At", FieldKind::Time), "`At` TIME(3) NULL"},
      {"MSSQL", Field("At", FieldKind::Time), "[At] TIME(7) NULL"},
      {"SQLite", Field("At", FieldKind::Time), "[At] TIME NULL"},
      {"MySQL", Field("When", FieldKind::DateTime), "`When` DATETIME(3) NULL"},
      {"MSSQL", Field("When", FieldKind::TimeStamp), "[When] DATETIME NULL"},
      {"MySQL", Field("Img", FieldKind::Graphic), "`Img` LONGBLOB NULL"},
      {"MSSQL", Field("Img", FieldKind::Blob), "[Img] VARBINARY(MAX) NULL"},
      {"SQLite", Field("Img", FieldKind::VarBytes), "[Img] BLOB NULL"},
      {"MySQL", Field("Notes", FieldKind::Memo), "`Notes` TEXT NULL"},
      {"MSSQL", Field("Notes", FieldKind::WideMemo), "[Notes] VARCHAR(MAX) NULL"},
      {"SQLite", Field("Big", FieldKind::LargeInt), "[Big] BIGINT NULL"},
      {"MSSQL", Field("Big", FieldKind::LongWord), "[Big] BIGINT NULL"},
      // Kinds without a column type leave the type empty (the database refuses it).
      {"MySQL", Field("Flag", FieldKind::Boolean), "`Flag`  NULL"},
  };
  // A fresh connection is built for each case because the driver changes from case to case.
  for (const auto& c : cases) {
    TDialectConnection cnn(c.driver);
    EXPECT_EQ(cnn.GetFieldDefStatement(c.field), c.expected) << c.driver << " " << FieldKindName(c.field.Kind);
  }
}

// ---- CREATE TABLE ------------------------------------------------------------------------------

TEST(GetSqlCreateTableStatement, MySqlTableWithUuidKeyAndEngine) {
  TDialectConnection cnn("MySQL");
  const std::vector<FieldDef> fields{Field("ID", FieldKind::Integer, 0, true), Field("UUID", FieldKind::String, 36),
                                     Field("Amount", FieldKind::Float)};
  // Field lines are joined with CR LF. The primary key clause follows the field list, and only
  // MySQL appends ENGINE=InnoDB.
  EXPECT_EQ(cnn.GetSqlCreateTableStatement("Payment", fields),
            "CREATE TABLE `Payment` (\r\n"
            "`ID` INT NOT NULL,\r\n"
            "`UUID` VARCHAR(36) NULL,\r\n"
            "`Amount` DOUBLE NULL\r\n"
            ", PRIMARY KEY (UUID)) ENGINE=InnoDB");
}

// Sync and SyncStandby, and their _tmp copies in any letter case, get no primary key. Any other
// name gets one, including SyncLog and Item_tmp.
TEST(GetSqlCreateTableStatement, UuidKeyRuleByTableName) {
  const std::vector<FieldDef> fields{Field("UUID", FieldKind::String, 36), Field("TableName", FieldKind::String, 50)};
  struct Case {
    std::string table;
    bool keyed;
  };
  for (const Case& c : std::vector<Case>{{"Sync", false},
                                         {"sync", false},
                                         {"SyncStandby", false},
                                         {"Sync_tmp", false},
                                         {"SYNCSTANDBY_TMP", false},
                                         {"SyncLog", true},
                                         {"Item_tmp", true}}) {
    TDialectConnection cnn("SQLite");
    const std::string sql = cnn.GetSqlCreateTableStatement(c.table, fields);
    EXPECT_EQ(sql.find("PRIMARY KEY") != std::string::npos, c.keyed) << c.table;
    EXPECT_EQ(sql.find("ENGINE"), std::string::npos) << "only MySQL has table options";
  }
}

// A field named uuid in any case triggers the key, which is always written as UUID. "UUIDs" is not
// an exact match, so no key clause is added.
TEST(GetSqlCreateTableStatement, KeyFollowsAUuidFieldInAnyLetterCaseOnly) {
  TDialectConnection cnn("MSSQL");
  EXPECT_EQ(cnn.GetSqlCreateTableStatement("T", {Field("uuid", FieldKind::String, 36, true)}),
            "CREATE TABLE [T] (\r\n[uuid] VARCHAR(36) NOT NULL\r\n, PRIMARY KEY (UUID))");
  EXPECT_EQ(cnn.GetSqlCreateTableStatement("T", {Field("UUIDs", FieldKind::Memo)}),
            "CREATE TABLE [T] (\r\n[UUIDs] VARCHAR(MAX) NULL\r\n)");
}

// ---- ALTER TABLE -------------------------------------------------------------------------------

TEST(GetSqlAlterTable, AddColumnAlwaysAllowsNullAndDropNamesTheColumn) {
  // The field is required, yet ADD COLUMN always writes NULL. MSSQL also leaves out the COLUMN
  // keyword when adding.
  const FieldDef required = Field("Code", FieldKind::String, 10, true);
  struct Case {
    std::string driver, add, drop;
  };
  for (const Case& c : std::vector<Case>{
           {"MySQL", "ALTER TABLE `Item` ADD COLUMN `Code` VARCHAR(10) NULL", "ALTER TABLE `Item` DROP COLUMN `Code`"},
           {"MSSQL", "ALTER TABLE [Item] ADD [Code] VARCHAR(10) NULL", "ALTER TABLE [Item] DROP COLUMN [Code]"},
           {"SQLite", "ALTER TABLE [Item] ADD COLUMN [Code] VARCHAR(10) NULL", "ALTER TABLE [Item] DROP COLUMN [Code]"},
       }) {
    TDialectConnection cnn(c.driver);
    EXPECT_EQ(cnn.GetSqlAlterTableAddColumnStatement("Item", required), c.add);
    EXPECT_EQ(cnn.GetSqlAlterTableDropColumnStatement("Item", "Code"), c.drop);
  }
}

// ---- CREATE INDEX --------------------------------------------------------------------------------

TEST(GetSqlCreateIndexStatement, UniqueRulesByDialectAndServerVersion) {
  struct Case {
    std::string driver, version;
    bool unique, asc;
    std::string expected;
  };
  // For a non-unique index the space where UNIQUE would stand stays, which gives a double space.
  // From MSSQL 10.50 on, a unique index gets WHERE [C] IS NOT NULL.
  for (const Case& c : std::vector<Case>{
           {"MySQL", "10.11.6-MariaDB", true, true, "CREATE UNIQUE INDEX `IX_T_C` on `T`( `C` ASC )"},
           {"SQLite", "3.40.1", false, false, "CREATE  INDEX [IX_T_C] on [T]( [C] DESC )"},
           // SQL Server 2005 has no filtered indexes: the index is made non-unique.
           {"MSSQL", "9.0", true, true, "CREATE  INDEX [IX_T_C] on [T]( [C] ASC )"},
           {"MSSQL", "10.50.1600", true, true, "CREATE UNIQUE INDEX [IX_T_C] on [T]( [C] ASC ) WHERE [C] IS NOT NULL"},
           {"MSSQL", "15.0.2000.5", false, true, "CREATE  INDEX [IX_T_C] on [T]( [C] ASC )"},
       }) {
    TDialectConnection cnn(c.driver, c.version);
    EXPECT_EQ(cnn.GetSqlCreateIndexStatement("T", "IX_T_C", "C", c.unique, c.asc), c.expected)
        << c.driver << " " << c.version;
  }
}

// ---- row limits ------------------------------------------------------------------------------------

TEST(GetSqlStatementLimit, OnlyTheClauseOfTheCurrentDialectIsNonEmpty) {
  // A clause is produced only when the connection's driver is in the set passed and the row count
  // is positive. 0 and -3 give empty text.
  const std::set<TDriverOption> top{TDriverOption::drMSSQL};
  const std::set<TDriverOption> limit{TDriverOption::drMySQL, TDriverOption::drSQLite};
  struct Case {
    std::string driver;
    int rows;
    std::string topClause, limitClause;
  };
  for (const Case& c : std::vector<Case>{{"MySQL", 5, "", "LIMIT 5"},
                                         {"SQLite", 12, "", "LIMIT 12"},
                                         {"MSSQL", 5, "TOP 5", ""},
                                         {"MySQL", 0, "", ""},
                                         {"MSSQL", -3, "", ""}}) {
    TDialectConnection cnn(c.driver);
    EXPECT_EQ(cnn.GetSqlStatementLimit(top, c.rows), c.topClause) << c.driver << " " << c.rows;
    EXPECT_EQ(cnn.GetSqlStatementLimit(limit, c.rows), c.limitClause) << c.driver << " " << c.rows;
  }
}

// ---- SQL literals of dump files -------------------------------------------------------------------

class SqlFieldValueTest : public ::testing::Test {
 protected:
  // One record holding a value of every literal family.
  DataSet Record(const Variant& text, const Variant& blob) {
    // Twelve fields, one for each literal family: field 0 is the text and field 11 the blob passed
    // in.
    DataSet ds({Field("Text", FieldKind::String, 20), Field("Memo", FieldKind::Memo), Field("Int", FieldKind::Integer),
                Field("Small", FieldKind::SmallInt), Field("Big", FieldKind::LargeInt),
                Field("Flag", FieldKind::Boolean), Field("Amount", FieldKind::Float), Field("Price", FieldKind::FMTBcd),
                Field("Day", FieldKind::Date), Field("At", FieldKind::Time), Field("When", FieldKind::DateTime),
                Field("Data", FieldKind::Blob)});
    // One timestamp feeds the date, time and date-time fields. Each literal keeps only its own
    // part and drops the 870 milliseconds.
    const TDateTime when = EncodeDateTime({2024, 2, 29, 13, 5, 9, 870});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The expected literal shows
    // the value is written as an integer.
    ds.AppendRow({text, Variant("línea\r\n2"), Variant(-42), Variant(7), Variant(9007199254740993LL), Variant(true),
                  Variant(1234.5), Variant(-0.1234567), Variant::FromDateTime(when), Variant::FromDateTime(when),
                  Variant::FromDateTime(when), blob});
    ds.First();
    return ds;
  }

  static std::vector<std::string> Literals(const TDataBaseConnection& cnn, const DataSet& ds) {
    std::vector<std::string> out;
    for (int i = 0; i < ds.FieldCount(); ++i) out.push_back(cnn.GetSqlFieldValue(ds, i));
    return out;
  }
};

TEST_F(SqlFieldValueTest, LiteralsByFieldKind) {
  const DataSet ds = Record(Variant("O'Brien ñ"), Variant(Bytes{0x00, 0xAB, 0x7F}));
  // Single quotes are doubled and CR LF stays inside the literal. Floats are written with six
  // decimals, so 1234.5 becomes 1234.500000 and -0.1234567 becomes -0.123457. true is written as
  // 1.
  const std::vector<std::string> common{
      "'O''Brien ñ'", "'línea\r\n2'", "-42",          "7",          "9007199254740993",     "1",
      "1234.500000",  "-0.123457",    "'2024-02-29'", "'13:05:09'", "'2024-02-29 13:05:09'"};
  for (const std::string driver : {"MySQL", "SQLite", "MSSQL"}) {
    TDialectConnection cnn(driver);
    std::vector<std::string> expected = common;
    // Blob bytes become hex: 0x... on MSSQL and X'...' on the other drivers.
    expected.push_back(driver == "MSSQL" ? "0x00AB7F" : "X'00AB7F'");
    EXPECT_EQ(Literals(cnn, ds), expected) << driver;
  }
}

TEST_F(SqlFieldValueTest, NullAndEmptyBinaryGiveNull) {
  // A null text and an empty byte array (fields 0 and 11) both produce NULL.
  const DataSet ds = Record(Variant::Null(), Variant(Bytes{}));
  TDialectConnection cnn("MySQL");
  EXPECT_EQ(cnn.GetSqlFieldValue(ds, 0), "NULL");
  EXPECT_EQ(cnn.GetSqlFieldValue(ds, 11), "NULL");
}

// A Variant field (platform number 32) has no literal, and the error message quotes that number. A
// nested DataSet field also throws.
TEST_F(SqlFieldValueTest, KindsWithoutLiteralNameTheirPlatformNumber) {
  DataSet ds({Field("Any", FieldKind::Variant), Field("Nested", FieldKind::DataSet)});
  ds.AppendRow({Variant("y"), Variant(std::make_shared<const DataSet>())});
  ds.First();
  TDialectConnection cnn("SQLite");
  try {
    cnn.GetSqlFieldValue(ds, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field data type not supported: \"32\"");
  }
  EXPECT_THROW(cnn.GetSqlFieldValue(ds, 1), Exception);
}

// ---- dump files ----------------------------------------------------------------------------------

class DumpFileTest : public ::testing::Test {
 protected:
  // Record i has ID i and Name "n" followed by i. Only binaryRecord gets bytes, so 0 means no
  // record gets any, since IDs start at 1.
  static DataSet Items(int count, int binaryRecord = 0) {
    DataSet ds({Field("ID", FieldKind::Integer, 0, true), Field("Name", FieldKind::String, 20),
                Field("Data", FieldKind::Blob)});
    for (int i = 1; i <= count; ++i)
      ds.AppendRow({Variant(i), Variant(std::to_string(i).insert(0, 1, 'n')),
                    i == binaryRecord ? Variant(Bytes{0xCA, 0xFE}) : Variant(Bytes{})});
    return ds;
  }

  // The dump's lines (split at CR LF; the BOM checked and removed).
  std::vector<std::string> Dump(TDataBaseConnection& cnn, DataSet& ds, bool withCreate = false) {
    // Each call writes the same dump.sql, replacing whatever an earlier call left.
    const std::string file = (dir_ / "dump.sql").string();
    cnn.CreateDumpFile("Item", withCreate, file, ds);
    std::string text = test::ReadFile(file);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    text.erase(0, 3);
    EXPECT_TRUE(text.ends_with("\r\n"));
    std::vector<std::string> lines;
    // The text is split at each CR LF. A trailing fragment without CR LF is reported and ends the
    // loop.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  // Number of records in each INSERT statement of a multi-row dump.
  static std::vector<int> StatementSizes(const std::vector<std::string>& lines) {
    std::vector<int> sizes;
    for (const auto& line : lines) {
      // An INSERT header starts a new count, and each following "(" row line adds one to it.
      if (line.starts_with("INSERT INTO"))
        sizes.push_back(0);
      else if (line.starts_with("("))
        ++sizes.back();
    }
    return sizes;
  }

  test::TempFolder temp_{"zant-dump"};
  // Declared after temp_, so it is initialised after the folder exists and refers to its path.
  const std::filesystem::path& dir_ = temp_.Path();
};

TEST_F(DumpFileTest, MySql351RecordsMakeTwoStatements) {
  TDialectConnection cnn("MySQL");
  DataSet ds = Items(351);
  const auto lines = Dump(cnn, ds);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "TRUNCATE TABLE `Item`;");
  EXPECT_EQ(lines[1], "INSERT INTO `Item` VALUES");
  EXPECT_EQ(lines[2], "(1,'n1',NULL),");
  EXPECT_EQ(lines[351], "(350,'n350',NULL);");
  EXPECT_EQ(lines[352], "INSERT INTO `Item` VALUES");
  EXPECT_EQ(lines.back(), "(351,'n351',NULL);");
  EXPECT_EQ(StatementSizes(lines), (std::vector<int>{350, 1}));
}

// Record 2 carries the bytes CA FE, and its statement ends right after it. That gives statement
// sizes {2, 3}.
TEST_F(DumpFileTest, NonEmptyBinaryValueEndsItsStatement) {
  TDialectConnection cnn("MSSQL");
  DataSet ds = Items(5, 2);
  const auto lines = Dump(cnn, ds);
  EXPECT_EQ(lines[0], "TRUNCATE TABLE [Item];");
  EXPECT_EQ(StatementSizes(lines), (std::vector<int>{2, 3}));
  EXPECT_THAT(lines, ::testing::Contains("(2,'n2',0xCAFE);"));
}

// SQLite clears the table with DELETE FROM instead of TRUNCATE, and each record gets its own
// INSERT between BEGIN TRANSACTION and COMMIT.
TEST_F(DumpFileTest, SqliteWritesOneStatementPerRecordInATransaction) {
  TDialectConnection cnn("SQLite");
  DataSet ds = Items(2);
  ds.Last();  // the dump starts from the first record whatever the cursor
  EXPECT_EQ(Dump(cnn, ds), (std::vector<std::string>{"DELETE FROM [Item];", "BEGIN TRANSACTION;",
                                                     "INSERT INTO [Item] VALUES(1,'n1',NULL);",
                                                     "INSERT INTO [Item] VALUES(2,'n2',NULL);", "COMMIT;"}));
}

// With zero records the dump holds only the CREATE TABLE (split over lines and ending with ";"),
// an empty line and the TRUNCATE, with no INSERT at all.
TEST_F(DumpFileTest, CreateStatementComesFirstFollowedByAnEmptyLine) {
  TDialectConnection cnn("MySQL");
  DataSet ds = Items(0);
  const auto lines = Dump(cnn, ds, true);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"CREATE TABLE `Item` (", "`ID` INT NOT NULL,", "`Name` VARCHAR(20) NULL,",
                                      "`Data` LONGBLOB NULL", ") ENGINE=InnoDB;", "", "TRUNCATE TABLE `Item`;"}));
}

// The file starts with 10000 bytes. Ending under 200 bytes shows it was replaced, not appended to.
// A path inside a missing folder throws EInOutError.
TEST_F(DumpFileTest, ReplacesAnExistingFileAndFailsOnAnUnwritablePath) {
  TDialectConnection cnn("SQLite");
  const std::string file = (dir_ / "dump.sql").string();
  std::ofstream(file) << std::string(10000, 'x');
  DataSet ds = Items(1);
  cnn.CreateDumpFile("Item", false, file, ds);
  EXPECT_LT(std::filesystem::file_size(file), 200u);
  EXPECT_THROW(cnn.CreateDumpFile("Item", false, (dir_ / "missing" / "dump.sql").string(), ds), EInOutError);
}

// ---- data type map ---------------------------------------------------------------------------------

TEST(AddDataTypeMapFromJSon, AddsOneRulePerElement) {
  TDialectConnection cnn("SQLite");
  // fieldType is accepted either as the string "6" or as the number 1. A missing fieldLength gives
  // 0.
  cnn.AddDataTypeMapFromJSon(
      R"([{"fieldName":"Total","fieldType":"6"},{"fieldName":"Code","fieldType":1,"fieldLength":40}])");
  ASSERT_EQ(cnn.DataTypeMap().size(), 2u);
  EXPECT_EQ(cnn.DataTypeMap()[0].FieldName, "Total");
  EXPECT_EQ(cnn.DataTypeMap()[0].Kind, FieldKind::Float);
  EXPECT_EQ(cnn.DataTypeMap()[0].Length, 0);
  EXPECT_EQ(cnn.DataTypeMap()[1].Kind, FieldKind::String);
  EXPECT_EQ(cnn.DataTypeMap()[1].Length, 40);
}

TEST(AddDataTypeMapFromJSon, AnythingButAnArrayAddsNothing) {
  TDialectConnection cnn("SQLite");
  // An object, empty text, non-JSON, an unfinished array, null and a bare number are all ignored
  // without an error.
  for (const char* json : {R"({"fieldName":"A","fieldType":3})", "", "not json", "[", "null", "3"})
    cnn.AddDataTypeMapFromJSon(json);
  EXPECT_TRUE(cnn.DataTypeMap().empty());
}

TEST(AddDataTypeMapFromJSon, AMalformedOrUnknownEntryRefusesTheWholeMap) {
  // One bad entry throws, and the valid first entry "A" is not kept either. The map stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"fieldName":"A","fieldType":3},{"fieldType":3}])", "needs \"fieldName\" and \"fieldType\""},
      {R"([{"fieldName":"A","fieldType":3},{"fieldName":"B"}])", "needs \"fieldName\" and \"fieldType\""},
      {R"([{"fieldName":"A","fieldType":3},{"fieldName":"Odd","fieldType":"22"}])", "\"Odd\": unknown field type 22"},
      {R"([{"fieldName":"A","fieldType":3},{"fieldName":"B","fieldType":"float"}])", "not a valid integer"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    TDialectConnection cnn("SQLite");
    try {
      cnn.AddDataTypeMapFromJSon(json);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(cnn.DataTypeMap().empty());
  }
}

// ---- against the databases ------------------------------------------------------------------------

class SchemaDbTest : public StoreDbTest {
 protected:
  std::string Q(const std::string& name) const { return cnn->Prefix() + name + cnn->Sufix(); }

  // Table names are compared without regard to letter case, because some servers report them in
  // another case.
  bool HasTable(const std::string& name) {
    const auto names = cnn->GetTableNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
  }

  std::vector<FieldDef> CurrentFields(const std::string& table) {
    // WHERE 1=0 returns no rows, but the result still carries the table's field definitions.
    return cnn->SelectDataSet("SELECT * FROM {0}{1}{2} WHERE 1=0", {cnn->Prefix(), table, cnn->Sufix()}).Fields();
  }

  bool IndexExists(const std::string& table, const std::string& index) {
    // The dialect's check-index query returns at least one row when the index exists.
    return !cnn->SelectDataSet(cnn->GetSQLStatementCheckIndex(table, index)).IsEmpty();
  }

  // Counts the normal-level log lines starting "Update schema: ". In these tests there is one per
  // table rebuild.
  std::size_t SchemaUpdates() { return log.Lines(TLogLevel::llNormal, "Update schema: ").size(); }

  static std::vector<FieldDef> ItemFields() {
    return {Field("ID", FieldKind::Integer, 0, true), Field("UUID", FieldKind::String, 36, true),
            Field("Name", FieldKind::String, 10), Field("Amount", FieldKind::Float)};
  }
};

// Name grows from 10 to 40, Dropped goes away and Added appears. The rebuild copies the shared
// columns of both rows, and Added stays NULL.
TEST_P(SchemaDbTest, UpdateTableRebuildsAGrownVarcharAndKeepsTheRows) {
  cnn->CreateTable("Item", {Field("UUID", FieldKind::String, 36, true), Field("Name", FieldKind::String, 10),
                            Field("Dropped", FieldKind::Integer)});
  cnn->Execute("INSERT INTO [Item]([UUID], [Name], [Dropped]) VALUES('u1', 'O''Brien', 1)");
  cnn->Execute("INSERT INTO [Item]([UUID], [Name], [Dropped]) VALUES('u2', NULL, 2)");

  const std::vector<FieldDef> target{Field("UUID", FieldKind::String, 36, true), Field("Name", FieldKind::String, 40),
                                     Field("Added", FieldKind::Float)};
  cnn->UpdateTable("Item", target, false);

  EXPECT_EQ(SchemaUpdates(), 1u);
  const std::vector<FieldDef> fields = CurrentFields("Item");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].Name, "Name");
  EXPECT_EQ(fields[1].Size, 40);
  EXPECT_EQ(fields[2].Name, "Added");
  DataSet rows = cnn->SelectDataSet("SELECT * FROM [Item] ORDER BY [UUID]");
  ASSERT_EQ(rows.RecordCount(), 2u);
  rows.First();
  EXPECT_EQ(rows.Value("Name").AsString(), "O'Brien");
  EXPECT_TRUE(rows.Value("Added").IsNull());
  rows.Next();
  EXPECT_TRUE(rows.Value("Name").IsNull());
  // Inserting 40 characters checks that the new size is in force. No Item_tmp table may remain
  // afterwards.
  cnn->Execute("INSERT INTO [Item]([UUID], [Name]) VALUES('u3', {0:s})", {std::string(40, 'x')});
  EXPECT_FALSE(HasTable("Item_tmp"));

  cnn->UpdateTable("Item", target, false);  // now up to date
  EXPECT_EQ(SchemaUpdates(), 1u);
}

TEST_P(SchemaDbTest, UpdateTableCreatesAMissingTable) {
  cnn->CreateTable("Other", {Field("ID", FieldKind::Integer)});
  // A missing table is created without a rebuild. It is logged with its upper-case name and the
  // list of existing tables, such as OTHER.
  cnn->UpdateTable("Fresh", ItemFields(), true);
  const auto notFound = log.Lines(TLogLevel::llNormal, "Table not found: \"FRESH\" in:\r\n");
  ASSERT_EQ(notFound.size(), 1u);
  EXPECT_THAT(notFound[0], HasSubstr("OTHER\r\n"));
  EXPECT_EQ(CurrentFields("Fresh").size(), 4u);
  EXPECT_EQ(SchemaUpdates(), 0u);
}

// Kinds of the same family (text or decimal) and a change in the letter case of a name count as
// equal. A change in size, family or set of columns rebuilds the table. Required matters only when
// checkNotNull is set, and never for ID.
TEST_P(SchemaDbTest, UpdateTableComparesGenericTypesSizesAndOptionallyNullability) {
  struct Case {
    std::string change;
    std::function<void(std::vector<FieldDef>&)> edit;
    bool checkNotNull;
    bool rebuilds;
  };
  const std::vector<Case> cases{
      {"nothing", [](auto&) {}, true, false},
      {"same family of text", [](auto& f) { f[2].Kind = FieldKind::WideString; }, true, false},
      {"same family of decimals", [](auto& f) { f[3].Kind = FieldKind::Currency; }, false, false},
      {"column name letter case", [](auto& f) { f[2].Name = "NAME"; }, false, false},
      {"longer varchar", [](auto& f) { f[2].Size = 12; }, false, true},
      {"decimal to integer", [](auto& f) { f[3].Kind = FieldKind::Integer; }, false, true},
      {"text to memo", [](auto& f) { f[2].Kind = FieldKind::Memo; }, false, true},
      {"required, unchecked", [](auto& f) { f[2].Required = true; }, false, false},
      {"required, checked", [](auto& f) { f[2].Required = true; }, true, true},
      {"ID nullability is never compared", [](auto& f) { f[0].Required = false; }, true, false},
      {"one more column", [](auto& f) { f.push_back(Field("Extra", FieldKind::Integer)); }, false, true},
      {"one column fewer", [](auto& f) { f.pop_back(); }, false, true},
      {"renamed column", [](auto& f) { f[3].Name = "Total"; }, false, true},
  };
  // Each case starts from a freshly created Item and counts only the rebuilds that its own call
  // adds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    cnn->Execute("DROP TABLE IF EXISTS [Item]");
    cnn->CreateTable("Item", ItemFields());
    std::vector<FieldDef> target = ItemFields();
    c.edit(target);
    const std::size_t before = SchemaUpdates();
    cnn->UpdateTable("Item", target, c.checkNotNull);
    EXPECT_EQ(SchemaUpdates() - before, c.rebuilds ? 1u : 0u);
  }
}

// A duplicate Name column makes the new table fail. The original table, its row and its four
// columns must survive, and no transaction or Item_tmp table may be left behind.
TEST_P(SchemaDbTest, UpdateTableFailureRollsBackTheRebuild) {
  if (!db->PerThreadConnections()) {
    cnn->CreateTable("Item", ItemFields());
    cnn->Execute("INSERT INTO [Item]([ID], [UUID], [Name]) VALUES(1, 'u1', 'kept')");
    std::vector<FieldDef> target = ItemFields();
    target.push_back(Field("Name", FieldKind::String, 20));  // duplicate column: the new table fails
    EXPECT_ANY_THROW(cnn->UpdateTable("Item", target, false));
    EXPECT_FALSE(cnn->InTransaction());
    EXPECT_EQ(cnn->ExecuteScalar("SELECT [Name] FROM [Item] WHERE [UUID] = 'u1'").AsString(), "kept");
    EXPECT_EQ(CurrentFields("Item").size(), 4u);
    EXPECT_FALSE(HasTable("Item_tmp"));
  } else {
    GTEST_SKIP() << "DDL commits implicitly on this server: a failed rebuild cannot be rolled back";
  }
}

// The cursor is left on record 1 ("UUID"), and only records from there on are used. UUID in any
// case is skipped. Index names are IX_<TABLE>_<COLUMN> in upper case, cut to 64 characters.
TEST_P(SchemaDbTest, UpdateIndexesFromTheCurrentRecordSkippingUuidAndCuttingNames) {
  const std::string table = "InventoryDocumentOrderSerialHistory";
  const std::string longColumn = "WarehouseLocationIdentifierForTransfers";
  cnn->CreateTable(table, {Field("UUID", FieldKind::String, 36, true), Field("StoreID", FieldKind::Integer),
                           Field("Skipped", FieldKind::Integer), Field(longColumn, FieldKind::String, 20)});
  DataSet defs({Field("Key_name", FieldKind::String, 64), Field("Column_name", FieldKind::String, 64)});
  for (const char* column : {"Skipped", "UUID", "uuid", "StoreID", longColumn.c_str()})
    defs.AppendRow({Variant("central"), Variant(column)});
  defs.First();
  defs.Next();

  cnn->UpdateIndexes(table, defs);

  const std::string upper = UpperCase(table);
  const std::string longName = "IX_" + upper + "_" + UpperCase(longColumn);
  ASSERT_GT(longName.size(), 64u);
  EXPECT_TRUE(IndexExists(table, "IX_" + upper + "_STOREID"));
  EXPECT_TRUE(IndexExists(table, longName.substr(0, 64)));
  EXPECT_FALSE(IndexExists(table, "IX_" + upper + "_UUID"));
  EXPECT_FALSE(IndexExists(table, "IX_" + upper + "_SKIPPED")) << "before the current record";

  // Going back to the first record adds IX_..._SKIPPED, while indexes that already exist are left
  // alone without an error.
  defs.First();
  cnn->UpdateIndexes(table, defs);  // existing indexes are left alone
  EXPECT_TRUE(IndexExists(table, "IX_" + upper + "_SKIPPED"));
}

// 400 records exceed the 350-record statement seen on MySQL, and the row with values covers every
// field kind. The dump includes CREATE TABLE, so it can rebuild the dropped table.
TEST_P(SchemaDbTest, DumpFileRunAsScriptRestoresTableAndRows) {
  const std::vector<FieldDef> fields{Field("UUID", FieldKind::String, 36, true),
                                     Field("Name", FieldKind::String, 20),
                                     Field("Amount", FieldKind::Float),
                                     Field("Stamp", FieldKind::DateTime),
                                     Field("Data", FieldKind::Blob),
                                     Field("Qty", FieldKind::Integer)};
  cnn->CreateTable("Item", fields);
  cnn->Execute("INSERT INTO [Item] VALUES('u1', 'It''s', 12.25, '2024-02-29 13:05:09', X'00FF10', 3)");
  cnn->Execute("INSERT INTO [Item] VALUES('u2', NULL, NULL, NULL, NULL, NULL)");
  for (int i = 3; i <= 400; ++i)
    cnn->Execute("INSERT INTO [Item]([UUID], [Qty]) VALUES({0:s}, {1})", {std::to_string(i).insert(0, 1, 'u'), i});
  DataSet original = cnn->SelectDataSet("SELECT * FROM [Item] ORDER BY [UUID]");

  const test::TempFolder temp("zant-dump");
  const std::string file = temp.File("dump.sql");
  cnn->CreateDumpFile("Item", true, file, original);
  cnn->Execute("DROP TABLE [Item]");
  cnn->ExecuteScriptFile(file);

  const DataSet restored = cnn->SelectDataSet("SELECT * FROM [Item] ORDER BY [UUID]");
  ASSERT_EQ(restored.RecordCount(), original.RecordCount());
  // Both sides are ordered by the UUID text (u1, u10, u100, ...), so rows line up by position.
  for (std::size_t row = 0; row < original.RowCount(); ++row)
    EXPECT_EQ(restored.Row(row), original.Row(row)) << "row " << row;
}

TEST_P(SchemaDbTest, ExecuteScriptFileOfAMissingFileFails) {
  // A script file that does not exist throws EInOutError.
  EXPECT_THROW(cnn->ExecuteScriptFile("/nonexistent/zant/script.sql"), EInOutError);
}

// Runs every TEST_P of this fixture against each database of the suite.
INSTANTIATE_STORE_DB_TEST(SchemaDbTest);

}  // namespace
}  // namespace zant
