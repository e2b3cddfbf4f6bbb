// The passenger worker on SQLite and MariaDB: a new traveller, a known passport (the stored
// person keeps its identity), and packets without a row.

#include "pos/passenger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dataset.h"
#include "pos/pos_fixture.h"
#include "service/write_pattern.h"

namespace zant::test {
namespace {

// clang-format off
const std::vector<std::string> kPassengerCleanUp = {
    "DELETE FROM [Person] WHERE [Passport] LIKE 'PX-%'",
    "DELETE FROM [FlightInfo] WHERE [SaleDocumentUUID] LIKE 'PX-%'",
    "DELETE FROM [Sync] WHERE [TableName] IN ('PERSON', 'FLIGHTINFO')",
};
// clang-format on

class PassengerTest : public PosTest {
 protected:
  // Cleanup runs only when the test was not skipped, because a skipped MariaDB run leaves SetUp
  // before any request environment is installed. Rows are removed by the 'PX-' prefix that every
  // row in this suite uses, because the database is shared across tests. The Sync delete clears
  // every PERSON and FLIGHTINFO entry, not only those for PX rows. It must run before
  // PosTest::TearDown, which frees the connection that Cnn() returns.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kPassengerCleanUp) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  //! A one-row packet of the table's columns with the given values.
  static DataSet Packet(const std::string& table, const std::vector<std::pair<std::string, Variant>>& values) {
    // The WHERE 1=0 query returns no rows but does return the table's full column set. The packet
    // therefore has every column of the table, and any column not named in `values` is left unset.
    DataSet rows = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    rows.Append();
    for (const auto& [field, value] : values) rows.SetValue(field, value);
    rows.Post();
    return rows;
  }

  // Runs the worker inside a write scope and returns the UUID of the person that the flight is
  // tied to. When SavePassengerRows throws, as in the last test, Commit is never reached.
  static std::string Save(const DataSet& person, const DataSet& flight) {
    TWriteScope write(Cnn());
    const std::string uuid = SavePassengerRows(Cnn(), person, flight);
    write.Commit();
    return uuid;
  }

  // Positions on the first row so that Value reads row one; when no row matches, RowCount is 0.
  static DataSet Query(const std::string& sql) {
    DataSet rows = Cnn().SelectDataSet(sql);
    rows.First();
    return rows;
  }
  // Reads the first column of the first row as a 64-bit count, for the COUNT(*) checks.
  static std::int64_t Count(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsInt64(); }
};

// The passport is unknown, so the packet's own UUID PX-P-1 is kept. The flight's PersonUUID, which
// the flight packet does not carry, is filled with that UUID. LastUpdate is stamped, and one Sync
// row is written for each of the two tables.
TEST_P(PassengerTest, ANewTravellerIsAddedAndTheFlightPointsAtHim) {
  const std::string uuid = Save(
      Packet("Person", {{"UUID", "PX-P-1"}, {"Passport", "PX-100"}, {"Name", "Ana Viajera"}}),
      Packet("FlightInfo",
             {{"UUID", "PX-F-1"}, {"SaleDocumentUUID", "PX-SD-1"}, {"Passport", "PX-100"}, {"FlightNumber", "AM401"}}));
  EXPECT_EQ(uuid, "PX-P-1");
  const DataSet person = Query("SELECT * FROM [Person] WHERE [Passport]='PX-100'");
  ASSERT_EQ(person.RowCount(), 1u);
  EXPECT_EQ(person.Value("UUID").AsString(), "PX-P-1");
  EXPECT_EQ(person.Value("Name").AsString(), "Ana Viajera");
  EXPECT_FALSE(person.Value("LastUpdate").IsEmpty());
  const DataSet flight = Query("SELECT * FROM [FlightInfo] WHERE [UUID]='PX-F-1'");
  ASSERT_EQ(flight.RowCount(), 1u);
  EXPECT_EQ(flight.Value("PersonUUID").AsString(), "PX-P-1");
  EXPECT_EQ(flight.Value("FlightNumber").AsString(), "AM401");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PERSON' AND [UUID]='PX-P-1'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='FLIGHTINFO' AND [UUID]='PX-F-1'"), 1);
}

// The stored row (ID 7100) and the packet share passport PX-200. The save keeps the stored ID and
// UUID but takes the packet's name. The flight packet carries no passport, yet it is still linked
// to the stored UUID.
TEST_P(PassengerTest, AKnownPassportUpdatesThatPersonUnderItsOwnIdentity) {
  Cnn().Execute(
      "INSERT INTO [Person] ([ID], [UUID], [Passport], [Name], [Email]) VALUES "
      "(7100, 'PX-P-STORED', 'PX-200', 'Luis Antes', 'luis@example.com')");
  // The workstation made a new person object for a traveller the store already knows.
  const std::string uuid = Save(Packet("Person", {{"ID", 0},
                                                  {"UUID", "PX-P-NEW"},
                                                  {"Passport", "PX-200"},
                                                  {"Name", "Luis Ahora"},
                                                  {"Email", "luis@example.com"}}),
                                Packet("FlightInfo", {{"UUID", "PX-F-2"}, {"SaleDocumentUUID", "PX-SD-2"}}));
  EXPECT_EQ(uuid, "PX-P-STORED");
  const DataSet person = Query("SELECT * FROM [Person] WHERE [Passport]='PX-200'");
  ASSERT_EQ(person.RowCount(), 1u);
  EXPECT_EQ(person.Value("UUID").AsString(), "PX-P-STORED");
  EXPECT_EQ(person.Value("ID").AsInt(), 7100);
  EXPECT_EQ(person.Value("Name").AsString(), "Luis Ahora");
  // Value(0) reads the only selected column, PersonUUID.
  EXPECT_EQ(Query("SELECT [PersonUUID] FROM [FlightInfo] WHERE [UUID]='PX-F-2'").Value(0).AsString(), "PX-P-STORED");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PERSON' AND [UUID]='PX-P-STORED'"), 1);
}

// An empty flight packet and an empty person packet both throw. The final count shows that no
// Person row survives, even though the first call had a valid person row.
TEST_P(PassengerTest, PacketsWithoutARowStoreNothing) {
  const DataSet person = Packet("Person", {{"UUID", "PX-P-3"}, {"Passport", "PX-300"}});
  const DataSet noFlight = Cnn().SelectDataSet("SELECT * FROM [FlightInfo] WHERE 1=0");
  EXPECT_THROW(Save(person, noFlight), Exception);
  EXPECT_THROW(Save(Cnn().SelectDataSet("SELECT * FROM [Person] WHERE 1=0"), person), Exception);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Person] WHERE [Passport] LIKE 'PX-%'"), 0);
}

// Runs every test once for SQLite and once for MariaDB. The MariaDB runs skip themselves when no
// test server is configured.
INSTANTIATE_POS_TEST(PassengerTest);

}  // namespace
}  // namespace zant::test
