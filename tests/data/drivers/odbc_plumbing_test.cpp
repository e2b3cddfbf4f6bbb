// The ODBC layer under the SQL Server driver, run against the ODBC drivers this machine
// has: SQLite3 always, MariaDB when ZANT_TEST_MYSQL names a test server. Connecting,
// statements, every kind of parameter, results with their column metadata, rows affected,
// transactions and the drivers' diagnostics.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/text.h"
#include "data/drivers/odbc_driver_registered.h"
#include "data/drivers/odbc_handles.h"
#include "support/mysql_test_database.h"

namespace zant {
namespace {

namespace fs = std::filesystem;

// Used as the DRIVER value when no driver named SQLite3 is registered; SqliteBackend skips the
// backend when this file is missing too.
constexpr const char* kSqliteOdbcLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

using test::OdbcDriverRegistered;

// Every parameter made here is named "p" with size 0; the statements in this file use positional ?
// markers, so the order of the vector matches values to markers.
TParam P(FieldKind kind, Variant value) {
  return TParam{"p", kind, 0, std::move(value)};
}

// ---- back-ends ---------------------------------------------------------------------------

//! One database reached through an ODBC driver, with what differs between drivers.
struct Backend {
  // Passed to OdbcExecutor by SetUp; for SQLite it names a new database file, for MariaDB a newly
  // created database.
  std::string connection_string;
  std::string create_table;       //!< the Item table
  bool reports_not_null = false;  //!< the driver's nullability metadata is reliable
  bool reports_decimal = false;   //!< DECIMAL columns are described as DECIMAL
  // Run by TearDown after the fixture's link is reset, to remove what the backend made; may be
  // empty.
  std::function<void()> cleanup;
};

// Price is left out, so rows from Items hold eight values with ID at index 0 and Picture at index
// 7.
const char* const kItemColumns = "ID, Code, Note, Qty, Amount, Active, Stamp, Picture";

// Returns nullopt and fills `skip` when neither the registered SQLite3 driver nor the library file
// exists; otherwise returns a backend on a file that does not exist yet.
std::optional<Backend> SqliteBackend(std::string& skip) {
  std::string driver = "SQLite3";
  if (!OdbcDriverRegistered(driver)) driver = kSqliteOdbcLibrary;
  if (driver == kSqliteOdbcLibrary && !fs::exists(driver)) {
    skip = "neither the SQLite3 ODBC driver nor " + driver + " is installed (libsqliteodbc)";
    return std::nullopt;
  }
  // The process id keeps apart files of test processes running at once, and the counter keeps
  // apart files of successive tests in one process, e.g. zant-odbc-4321-1.db then
  // zant-odbc-4321-2.db.
  static std::atomic<int> counter{0};
  const fs::path file =
      fs::temp_directory_path() / ("zant-odbc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".db");
  Backend b;
  // As BuildingBracesWhatNeedsIt shows, the driver name comes out braced, e.g.
  // DRIVER={SQLite3};Database=/tmp/...
  b.connection_string = BuildOdbcConnectionString({{"DRIVER", driver}, {"Database", file.string()}});
  b.create_table =
      "CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, Code VARCHAR(20) NOT NULL, Note TEXT, "
      "Qty BIGINT, Amount DOUBLE, Active BOOLEAN, Stamp DATETIME, Picture BLOB, Price DECIMAL(12,4))";
  // The error_code overload of remove reports failure instead of throwing, so a file that is
  // already gone does not fail TearDown.
  b.cleanup = [file] {
    std::error_code ec;
    fs::remove(file, ec);
  };
  return b;
}

// Needs both a test server from the environment and the MariaDB Unicode driver; each missing piece
// gives its own skip text.
std::optional<Backend> MariaDbBackend(std::string& skip) {
  const std::optional<ConnectionSettings> server = test::MySqlTestServer();
  if (!server) {
    skip = test::kNoMySqlServer;
    return std::nullopt;
  }
  if (!OdbcDriverRegistered("MariaDB Unicode")) {
    skip = "the MariaDB Unicode ODBC driver is not registered (odbc-mariadb)";
    return std::nullopt;
  }
  // Builds the connection string for one database from the server's host, port and login; it is
  // called with "" for the administrative link that creates and drops the database.
  auto attributes = [&](const std::string& database) {
    return BuildOdbcConnectionString({{"DRIVER", "MariaDB Unicode"},
                                      {"SERVER", server->Server},
                                      {"PORT", std::to_string(server->Port)},
                                      {"UID", server->UserName},
                                      {"PWD", server->Password},
                                      {"DATABASE", database},
                                      {"CHARSET", "utf8mb4"}});
  };
  // A random name per test, so tests against one server do not share tables.
  const std::string database = "zant_odbc_" + test::RandomSuffix();
  // This link has no database selected; it is used only for the CREATE DATABASE.
  OdbcExecutor admin(attributes(""));
  admin.Connect();
  admin.Execute("CREATE DATABASE " + database, {});

  Backend b;
  b.connection_string = attributes(database);
  b.create_table =
      "CREATE TABLE Item (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, Code VARCHAR(20) NOT NULL, Note LONGTEXT, "
      "Qty BIGINT, Amount DOUBLE, Active BIT(1), Stamp DATETIME(3), Picture LONGBLOB, Price DECIMAL(12,4))";
  // These two flags turn on the NOT NULL and DECIMAL checks of ColumnMetadataComesFromTheDriver
  // for this backend only.
  b.reports_not_null = true;
  b.reports_decimal = true;
  // The connection string and name are captured by value because `server` is a local of this
  // function and is gone when TearDown runs the cleanup.
  b.cleanup = [admin = attributes(""), database] {
    // A new link for the drop, apart from the fixture's link, which TearDown has already reset.
    OdbcExecutor drop(admin);
    drop.Connect();
    drop.Execute("DROP DATABASE IF EXISTS " + database, {});
  };
  return b;
}

using BackendMaker = std::optional<Backend> (*)(std::string& skip);

class OdbcPlumbingTest : public ::testing::TestWithParam<BackendMaker> {
 protected:
  void SetUp() override {
    std::string skip;
    // A maker that cannot reach its database returns nullopt with the reason in `skip`.
    backend_ = GetParam()(skip);
    // GTEST_SKIP returns from SetUp, so `db` stays null and no table is made; TearDown still runs,
    // which is why it checks backend_ first.
    if (!backend_) GTEST_SKIP() << skip;
    db = std::make_unique<OdbcExecutor>(backend_->connection_string);
    db->Connect();
    // Every test starts with an empty Item table in the backend's own dialect.
    db->Execute(backend_->create_table, {});
  }
  void TearDown() override {
    // The link is closed first, so the file is removed or the database dropped while this
    // connection no longer holds it.
    db.reset();
    if (backend_ && backend_->cleanup) backend_->cleanup();
  }

  //! Inserts an Item row from values in kItemColumns order after ID.
  void InsertItem(const std::vector<TParam>& values) {
    // ID is left to the database's auto-increment; `values` must hold exactly these seven columns
    // in this order.
    db->Execute("INSERT INTO Item (Code, Note, Qty, Amount, Active, Stamp, Picture) VALUES (?, ?, ?, ?, ?, ?, ?)",
                values);
  }
  // `where` is pasted into the SQL text as is and only `params` are bound; ORDER BY ID makes row i
  // the i-th inserted row.
  DataSet Items(const std::string& where = "1 = 1", const std::vector<TParam>& params = {}) {
    return db->Query(std::string("SELECT ") + kItemColumns + " FROM Item WHERE " + where + " ORDER BY ID", params);
  }

  const Backend& backend() const { return *backend_; }
  std::unique_ptr<OdbcExecutor> db;

 private:
  std::optional<Backend> backend_;
};

//! A text of `length` bytes of two-byte characters after one ASCII byte, so that pieces of
//! any even size cut a character in two.
std::string LongUtf8Text(std::size_t pairs) {
  // The result is 1 + 2 × pairs bytes, since é and ñ take two bytes each in UTF-8: pairs = 60000
  // gives 120001 bytes, and after the leading x every character starts at an odd offset.
  std::string s = "x";
  for (std::size_t i = 0; i < pairs; ++i) s += (i % 2 ? "ñ" : "é");
  return s;
}

Bytes LongBytes(std::size_t size) {
  Bytes b(size);
  // Byte i is i × 7 mod 256, e.g. 0, 7, 14, …, 252, then 3 at i = 37, so a shifted or cut-short
  // read changes the content.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 256);
  return b;
}

TEST_P(OdbcPlumbingTest, ValuesOfEveryKindRoundTrip) {
  // A leap day with 789 ms, so date and millisecond handling both show in the round trip.
  const TDateTime stamp = EncodeDateTime({2024, 2, 29, 23, 59, 58, 789});
  const std::string note = LongUtf8Text(60000);
  const Bytes picture = LongBytes(70001);
  // 9007199254740993 is odd and above 2^53, so it would come back changed if the value passed
  // through a double.
  InsertItem({P(FieldKind::String, "ñandú €"), P(FieldKind::Memo, note), P(FieldKind::LargeInt, 9007199254740993LL),
              P(FieldKind::Float, -1234.5678), P(FieldKind::Boolean, true),
              P(FieldKind::DateTime, Variant::FromDateTime(stamp)), P(FieldKind::Blob, picture)});
  // Code is NOT NULL, so this row needs "" bound as text and not as NULL; every other column is
  // NULL.
  InsertItem({P(FieldKind::String, ""), P(FieldKind::Memo, Variant::Null()), P(FieldKind::LargeInt, Variant::Null()),
              P(FieldKind::Float, Variant::Null()), P(FieldKind::Boolean, Variant::Null()),
              P(FieldKind::DateTime, Variant::Null()), P(FieldKind::Blob, Variant::Null())});
  // A date-time given as a number of days, and bytes given as text.
  InsertItem({P(FieldKind::String, "typed"), P(FieldKind::Memo, "n"), P(FieldKind::LargeInt, 0),
              P(FieldKind::Float, 0.0), P(FieldKind::Boolean, false), P(FieldKind::DateTime, stamp),
              P(FieldKind::Blob, std::string("\x01\x02", 2))});

  const DataSet rows = Items();
  ASSERT_EQ(rows.RowCount(), 3u);
  // Index 0 is ID, so indices 1 to 7 follow InsertItem's parameter order.
  const std::vector<Variant>& full = rows.Row(0);
  EXPECT_EQ(full[1], Variant("ñandú €"));
  EXPECT_EQ(full[2], Variant(note));
  EXPECT_EQ(full[3], Variant(9007199254740993LL));
  EXPECT_EQ(full[4], Variant(-1234.5678));
  EXPECT_EQ(full[5].AsBoolean(), true);
  // Formatting with milliseconds compares the date-time to the millisecond rather than as a
  // floating count of days.
  EXPECT_EQ(FormatDateTimeMs(full[6].AsDateTime()), "2024-02-29 23:59:58.789");
  EXPECT_EQ(full[7], Variant(picture));

  const std::vector<Variant>& empty = rows.Row(1);
  EXPECT_EQ(empty[1], Variant(""));  // an empty text stays a text
  for (std::size_t c = 2; c < empty.size(); ++c) EXPECT_TRUE(empty[c].IsNull()) << "column " << c;

  const std::vector<Variant>& typed = rows.Row(2);
  EXPECT_EQ(typed[5].AsBoolean(), false);
  // The plain TDateTime gives the same stored moment as Variant::FromDateTime did in the first
  // row.
  EXPECT_EQ(FormatDateTimeMs(typed[6].AsDateTime()), "2024-02-29 23:59:58.789");
  EXPECT_EQ(typed[7], Variant(Bytes{1, 2}));
}

TEST_P(OdbcPlumbingTest, ParametersSelectRows) {
  InsertItem({P(FieldKind::String, "A"), P(FieldKind::Memo, "a"), P(FieldKind::LargeInt, 1), P(FieldKind::Float, 1.0),
              P(FieldKind::Boolean, true), P(FieldKind::DateTime, Variant::Null()),
              P(FieldKind::Blob, Variant::Null())});
  InsertItem({P(FieldKind::String, "B"), P(FieldKind::Memo, "b"), P(FieldKind::LargeInt, 2), P(FieldKind::Float, 2.0),
              P(FieldKind::Boolean, false), P(FieldKind::DateTime, Variant::Null()),
              P(FieldKind::Blob, Variant::Null())});

  // Qty = 99 matches no row, so only the Code condition selects "B"; String and Integer parameters
  // are mixed in one statement.
  const DataSet byText = Items("Code = ? OR Qty = ?", {P(FieldKind::String, "B"), P(FieldKind::Integer, 99)});
  ASSERT_EQ(byText.RowCount(), 1u);
  EXPECT_EQ(byText.Row(0)[1], Variant("B"));

  // The quote and statement text are bound as a value, so they match no Code and run nothing; the
  // next line shows both rows still exist.
  const DataSet none = Items("Code = ?", {P(FieldKind::String, "B'; DELETE FROM Item; --")});
  EXPECT_EQ(none.RowCount(), 0u);
  EXPECT_EQ(Items().RowCount(), 2u);
}

TEST_P(OdbcPlumbingTest, ColumnMetadataComesFromTheDriver) {
  // The table is empty, so the metadata comes from the result's description and not from any row.
  const DataSet rows =
      db->Query("SELECT ID, Code, Note, Qty, Amount, Stamp, Picture, Price, Code AS Alias FROM Item", {});
  ASSERT_EQ(rows.FieldCount(), 9);
  struct Expected {
    std::string name;
    FieldKind kind;
    int size;
    bool not_null;
  };
  // Only the first six columns are checked field by field; Picture, Price and Alias get their own
  // checks below.
  const std::vector<Expected> expected = {
      {"ID", FieldKind::AutoInc, 0, false},   {"Code", FieldKind::String, 20, true},
      {"Note", FieldKind::Memo, 0, false},    {"Qty", FieldKind::LargeInt, 0, false},
      {"Amount", FieldKind::Float, 0, false}, {"Stamp", FieldKind::DateTime, 0, false},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FieldDef& f = rows.Fields()[i];
    EXPECT_EQ(f.Name, expected[i].name);
    EXPECT_EQ(f.Kind, expected[i].kind) << f.Name << " is " << FieldKindName(f.Kind);
    EXPECT_EQ(f.Size, expected[i].size) << f.Name;
    // Checked only where reports_not_null is set; ID is expected as not required although it is
    // the primary key.
    if (backend().reports_not_null) EXPECT_EQ(f.Required, expected[i].not_null) << f.Name;
    EXPECT_TRUE(SameText(f.Origin, "Item." + expected[i].name)) << f.Name << " from " << f.Origin;
  }
  EXPECT_TRUE(IsBinaryKind(rows.Fields()[6].Kind));
  // DECIMAL(12,4) is expected as a Float carrying precision 12 and scale 4.
  if (backend().reports_decimal) {
    const FieldDef& price = rows.Fields()[7];
    EXPECT_EQ(price.Kind, FieldKind::Float);
    EXPECT_EQ(price.Precision, 12);
    EXPECT_EQ(price.Scale, 4);
  }
  // The alias, not the source column Code, names the last field.
  EXPECT_EQ(rows.Fields()[8].Name, "Alias");
}

TEST_P(OdbcPlumbingTest, RowsAffectedComeFromTheDriver) {
  for (int qty : {1, 5, 9})
    InsertItem({P(FieldKind::String, "Q"), P(FieldKind::Memo, ""), P(FieldKind::LargeInt, qty),
                P(FieldKind::Float, 0.0), P(FieldKind::Boolean, false), P(FieldKind::DateTime, Variant::Null()),
                P(FieldKind::Blob, Variant::Null())});
  // Of Qty 1, 5 and 9 only 5 and 9 are greater than 2, so two rows change.
  EXPECT_EQ(db->Execute("UPDATE Item SET Amount = 1 WHERE Qty > ?", {P(FieldKind::Integer, 2)}), 2);
  // No row has Qty 404; the result is zero, not an error.
  EXPECT_EQ(db->Execute("DELETE FROM Item WHERE Qty = ?", {P(FieldKind::Integer, 404)}), 0);
  EXPECT_EQ(db->Execute("DELETE FROM Item", {}), 3);
  // A statement without a result set read as a query gives an empty result.
  EXPECT_EQ(db->Query("DELETE FROM Item", {}).FieldCount(), 0);
}

TEST_P(OdbcPlumbingTest, TransactionsRollBackUnlessCommitted) {
  auto insert = [&](const std::string& code) {
    InsertItem({P(FieldKind::String, code), P(FieldKind::Memo, ""), P(FieldKind::LargeInt, 0), P(FieldKind::Float, 0.0),
                P(FieldKind::Boolean, false), P(FieldKind::DateTime, Variant::Null()),
                P(FieldKind::Blob, Variant::Null())});
  };
  {
    // Opening the transaction turns auto-commit off until the transaction ends.
    OdbcTransaction tx(*db);
    EXPECT_FALSE(db->AutoCommit());
    insert("dropped");
    EXPECT_EQ(Items().RowCount(), 1u);  // visible inside the transaction
  }
  // Leaving the scope without Commit rolls back and turns auto-commit back on; the next line shows
  // the row is gone.
  EXPECT_TRUE(db->AutoCommit());
  EXPECT_EQ(Items().RowCount(), 0u);
  {
    OdbcTransaction tx(*db);
    insert("kept");
    tx.Commit();
  }
  // Reconnecting shows the commit reached the database and not only this session.
  db->Disconnect();
  db->Connect();
  const DataSet rows = Items();
  ASSERT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(rows.Row(0)[1], Variant("kept"));
}

TEST_P(OdbcPlumbingTest, DriverErrorsCarryTheirStateAndText) {
  try {
    db->Query("SELEC 1", {});
    FAIL() << "a syntax error was accepted";
  } catch (const EOdbcError& e) {
    EXPECT_EQ(e.SqlState().size(), 5u);
    EXPECT_TRUE(ContainsText(e.what(), "syntax")) << e.what();
    // The message carries the state in the form (SQLSTATE xxxxx).
    EXPECT_NE(std::string(e.what()).find("(SQLSTATE " + e.SqlState() + ")"), std::string::npos) << e.what();
  }
  try {
    db->Execute("UPDATE NoSuchTable SET x = 1", {});
    FAIL() << "a missing table was accepted";
  } catch (const EOdbcError& e) {
    EXPECT_TRUE(ContainsText(e.what(), "NoSuchTable")) << e.what();
  }
  // The link survives a failed statement.
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM Item", {}).Row(0)[0].AsInt(), 0);
}

TEST_P(OdbcPlumbingTest, StatementsNeedALink) {
  // After Disconnect both statements and ServerVersion throw EDatabaseError.
  db->Disconnect();
  EXPECT_FALSE(db->Connected());
  EXPECT_THROW(db->Execute("DELETE FROM Item", {}), EDatabaseError);
  EXPECT_THROW(db->ServerVersion(), EDatabaseError);
  db->Connect();
  EXPECT_FALSE(db->ServerVersion().empty());
}

TEST_P(OdbcPlumbingTest, ValuesThatCannotBeBoundAreRefusedByName) {
  try {
    // A VariantArray cannot be bound; the parameter is named "Lines" so that the error can be
    // checked for that name.
    db->Execute("UPDATE Item SET Code = ?", {TParam{"Lines", FieldKind::Unknown, 0, Variant(VariantArray{1, 2})}});
    FAIL() << "an array was bound";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(ContainsText(e.what(), "'Lines'")) << e.what();
  }
}

// The name generator goes by index, so it must follow the order of the Values list: 0 is SQLite3,
// 1 is MariaDB.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcPlumbingTest, ::testing::Values(&SqliteBackend, &MariaDbBackend),
                         [](const auto& info) { return info.index == 0 ? "SQLite3" : "MariaDB"; });

// ---- without a database ----------------------------------------------------------------------

TEST(OdbcConnectTest, AnUnknownDriverFailsWithTheDriverManagersMessage) {
  // Needs no database: the driver manager itself fails to find the driver.
  OdbcExecutor db("DRIVER={No Such ODBC Driver};DATABASE=x");
  try {
    db.Connect();
    FAIL() << "connected through a driver that does not exist";
  } catch (const EOdbcError& e) {
    // Records holds the diagnostic records returned for the failed connect.
    EXPECT_FALSE(e.Records.empty());
    EXPECT_TRUE(ContainsText(e.what(), "No Such ODBC Driver")) << e.what();
  }
  EXPECT_FALSE(db.Connected());
}

TEST(OdbcConnectTest, ARefusedLoginDoesNotShowThePassword) {
  std::optional<ConnectionSettings> server = test::MySqlTestServer();
  if (!server) GTEST_SKIP() << test::kNoMySqlServer;
  // Same server and login as the MariaDB backend, but with a wrong PWD.
  OdbcExecutor db(BuildOdbcConnectionString({{"DRIVER", "MariaDB Unicode"},
                                             {"SERVER", server->Server},
                                             {"PORT", std::to_string(server->Port)},
                                             {"UID", server->UserName},
                                             {"PWD", "not-the-password"}}));
  try {
    db.Connect();
    FAIL() << "a wrong password was accepted";
  } catch (const EOdbcError& e) {
    EXPECT_TRUE(ContainsText(e.what(), "Access denied")) << e.what();
    // The error text must not echo the password from the connection string.
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos);
  }
}

TEST(OdbcConnectionStringTest, BuildingBracesWhatNeedsIt) {
  // An empty value drops its pair, as PWD here; the driver name is braced while the path is not.
  EXPECT_EQ(BuildOdbcConnectionString({{"DRIVER", "SQLite3"}, {"Database", "/tmp/a.db"}, {"PWD", ""}}),
            "DRIVER={SQLite3};Database=/tmp/a.db");
  // Values with ; or =, a leading blank or braces are braced, and a } inside is doubled: "}{"
  // becomes "{}}{}".
  EXPECT_EQ(BuildOdbcConnectionString({{"UID", "sa"}, {"PWD", "a;b=c"}, {"X", " padded"}, {"Y", "}{"}}),
            "UID=sa;PWD={a;b=c};X={ padded};Y={}}{}");
}

TEST(OdbcConnectionStringTest, LoggingFormMasksPasswords) {
  // The key matches in any case (PWD, pwd, Password), and a braced value, with the escaped }}
  // inside it, is replaced as a whole by ***; a string without a password comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DRIVER={FreeTDS};SERVER=s;UID=sa;PWD=secret;PORT=1", "DRIVER={FreeTDS};SERVER=s;UID=sa;PWD=***;PORT=1"},
      {"UID=sa;pwd={se;c}}ret};X=1", "UID=sa;pwd=***;X=1"},
      {"user=u;Password=p", "user=u;Password=***"},
      {"DRIVER={SQLite3};Database=/tmp/a.db", "DRIVER={SQLite3};Database=/tmp/a.db"},
  };
  for (const auto& [cs, logged] : cases) EXPECT_EQ(OdbcConnectionStringForLog(cs), logged);
}

}  // namespace
}  // namespace zant
