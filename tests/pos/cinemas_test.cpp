// The cinema data exchange against a ticketing database on the MariaDB test server, with
// the store database on SQLite and on MariaDB.

#include "pos/cinemas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "pos_fixture.h"
#include "support/free_port.h"

namespace zant::test {
namespace {

// The ticketing system's table: its own key and a column the service knows nothing of.
// clang-format off
const char* const kCreateControl =
    "CREATE TABLE control (id INT NOT NULL PRIMARY KEY, estacion VARCHAR(30), estado TINYINT, "
    "transaccion TEXT, sala VARCHAR(20))";
// clang-format on

//! The ticketing database, one for the test program (the column list of [control] is kept
//! for the process under the fixed connection name).
MySqlTestDatabase& TicketingDatabase() {
  // A function-local static, so one ticketing database serves the whole test program.
  static MySqlTestDatabase database;
  return database;
}

//! The ticketing system's own connection to its database.
std::unique_ptr<TDataBaseConnection> TicketingSystem() {
  // Every connection uses the same name, "ticketing-system", which is the name the column list of
  // [control] is kept under.
  return std::make_unique<TDataBaseConnectionMySQL>(TicketingDatabase().Settings("ticketing-system"));
}

class CinemasTest : public PosTest {
 protected:
  void SetUp() override {
    // The ticketing database lives on the MariaDB test server, so without it the test is skipped
    // even for the SQLite store parameter.
    if (!MySqlTestServer()) GTEST_SKIP() << kNoMySqlServer;
    PosTest::SetUp();
    if (IsSkipped()) return;
    // The password stored in option 1204 is encrypted with this deployment; the last test shows a
    // password stored in the clear is refused.
    TCryptoServices::InstallDeployment(crypto);
    // The static initializer creates the table only once per process; later tests only empty it.
    static const bool created = [] {
      TicketingSystem()->Execute(kCreateControl);
      return true;
    }();
    (void)created;
    const ConnectionSettings server = TicketingDatabase().Settings("");
    // Store options 1201 to 1205 hold server, port, user, encrypted password and database, in that
    // order.
    SetStoreOptions(server.Server, std::to_string(server.Port), server.UserName, crypto.Encrypt(server.Password),
                    server.Database);
    ticketing = TicketingSystem();
    // Each test starts with an empty [control] table.
    ticketing->Execute("DELETE FROM control");
  }

  void TearDown() override {
    if (!IsSkipped()) Cnn().Execute("DELETE FROM [ConfigurationStoreOption] WHERE [UUID] LIKE 'CIN-%'");
    PosTest::TearDown();
  }

  static void SetStoreOptions(const std::string& server, const std::string& port, const std::string& user,
                              const std::string& password, const std::string& database) {
    // Deleting first lets a test call this again to point the service elsewhere without duplicate
    // keys.
    Cnn().Execute("DELETE FROM [ConfigurationStoreOption] WHERE [UUID] LIKE 'CIN-%'");
    const std::vector<std::pair<int, std::string>> options = {
        {1201, server}, {1202, port}, {1203, user}, {1204, password}, {1205, database}};
    for (const auto& [id, value] : options)
      Cnn().Execute(FormatSQL(
          "INSERT INTO [ConfigurationStoreOption] ([UUID], [StoreID], [ConfigurationOptionDefinitionID], [Val]) "
          "VALUES ({0:s}, 1, {1}, {2:s})",
          {Variant("CIN-" + std::to_string(id)), Variant(id), Variant(value)}));
  }

  //! [estado], [transaccion] and [sala] of the row with that key, as the ticketing system reads them.
  std::vector<std::string> Row(int id) const {
    // An empty vector means no row with that key, so comparisons fail instead of reading past the
    // end.
    DataSet row = ticketing->SelectDataSet(
        FormatSQL("SELECT estado, transaccion, sala FROM control WHERE id={0}", {Variant(id)}));
    row.First();
    if (row.IsEmpty()) return {};
    return {row.Value("estado").AsString(), row.Value("transaccion").AsString(), row.Value("sala").AsString()};
  }

  // Each call builds a new TCinemas for store 1 and the given workstation, so the store options
  // are read fresh every time.
  static std::string Read(const std::string& machine = "CAJA1") { return TCinemas(Rid(1, machine)).ReadData(); }
  static void Write(const std::string& json, const std::string& machine = "CAJA1") {
    TCinemas(Rid(1, machine)).WriteData(json);
  }

  std::unique_ptr<TDataBaseConnection> ticketing;
};

// Empty and NULL columns are left out, estado comes back as a string, and sala is never returned;
// CAJA'4 shows a quoted workstation name still finds its row.
TEST_P(CinemasTest, ReadDataGivesTheNonEmptyColumnsAsStrings) {
  ticketing->Execute(
      "INSERT INTO control VALUES (1, 'CAJA1', 3, '', 'S1'), (2, 'CAJA2', 1, '{\"boletos\":[1,2]}', 'S2'), "
      "(3, 'CAJA3', NULL, NULL, 'S3'), (4, 'CAJA''4', 2, NULL, 'S4')");
  const struct {
    const char* machine;
    const char* json;
  } cases[] = {
      {"CAJA1", R"({"estado":"3"})"},
      {"CAJA2", R"({"estado":"1","transaccion":"{\"boletos\":[1,2]}"})"},
      {"CAJA3", "{}"},
      {"CAJA'4", R"({"estado":"2"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.machine), c.json) << c.machine;
}

// Each case writes to the same row in turn: an object is stored as its compact JSON text, while a
// null value or the string "null" stores an empty transaction. Sala stays "Sala 1" throughout.
TEST_P(CinemasTest, WriteDataStoresStateAndTransactionAndKeepsOtherColumns) {
  ticketing->Execute("INSERT INTO control VALUES (1, 'CAJA''1', 9, 'old', 'Sala 1')");
  const struct {
    const char* json;
    const char* estado;
    const char* transaccion;
  } cases[] = {
      {R"({"estado":2,"transaccion":{"boletos":[1,2],"total":150}})", "2", R"({"boletos":[1,2],"total":150})"},
      {R"({"estado":"4","transaccion":null})", "4", ""},
      {R"({"estado":5})", "5", ""},
      {R"({"estado":6,"transaccion":"null"})", "6", ""},
      {R"({"estado":7,"transaccion":{"nombre":"O'Brien"}})", "7", R"({"nombre":"O'Brien"})"},
  };
  for (const auto& c : cases) {
    Write(c.json, "CAJA'1");
    EXPECT_EQ(Row(1), (std::vector<std::string>{c.estado, c.transaccion, "Sala 1"})) << c.json;
  }
  // The stored transaction is given back as a JSON string holding the text, not as an object.
  EXPECT_EQ(Read("CAJA'1"), R"({"estado":"7","transaccion":"{\"nombre\":\"O'Brien\"}"})");
}

TEST_P(CinemasTest, MalformedWriteDataFailsWithoutWriting) {
  ticketing->Execute("INSERT INTO control VALUES (1, 'CAJA1', 3, '{\"a\":1}', 'S1')");
  // Each input is rejected before the row is touched: not an object, no estado, a non-integer
  // estado, or a transaction that is neither an object nor null.
  for (const char* json :
       {"no json", "[1]", R"({"transaccion":{}})", R"({"estado":"x"})", R"({"estado":1.5})", R"({"estado":true})",
        R"({"estado":1,"transaccion":"abc"})", R"({"estado":1,"transaccion":[1]})"}) {
    EXPECT_THROW(Write(json), Exception) << json;
    EXPECT_EQ(Row(1), (std::vector<std::string>{"3", "{\"a\":1}", "S1"})) << json;
  }
}

// With two rows for CAJA1, only the row with id 1 is read and updated.
TEST_P(CinemasTest, OnlyTheFirstRowOfAWorkstationIsReadAndWritten) {
  ticketing->Execute("INSERT INTO control VALUES (1, 'CAJA1', 1, '', 'S1'), (2, 'CAJA1', 2, '', 'S2')");
  EXPECT_EQ(Read(), R"({"estado":"1"})");
  Write(R"({"estado":8})");
  EXPECT_EQ(Row(1)[0], "8");
  EXPECT_EQ(Row(2)[0], "2");
}

// Reading and writing give the same refusal, code 0, and the failed write leaves row 1 as it was.
TEST_P(CinemasTest, AWorkstationWithoutARowGetsTheBusinessRuleError) {
  ticketing->Execute("INSERT INTO control VALUES (1, 'CAJA1', 1, '', 'S1')");
  // The name is filled in as an SQL text value would be: its quote doubled.
  const std::string message = "La estación: \"CAJA''9\" no esta configurada en el sistema de boletos";
  for (const auto& call :
       std::vector<std::function<void()>>{[] { Read("CAJA'9"); }, [] { Write(R"({"estado":2})", "CAJA'9"); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EBusinessRuleException& e) {
      EXPECT_EQ(e.Code(), 0);
      EXPECT_EQ(e.Msg(), message);
    }
  }
  EXPECT_EQ(Row(1)[0], "1");
}

TEST_P(CinemasTest, AnUnreachableDatabaseOrAMissingTableFailsWithTheDriversError) {
  const ConnectionSettings server = TicketingDatabase().Settings("");
  // Nothing listens on the port: refused at once.
  SetStoreOptions(server.Server, std::to_string(FreeLoopbackPort()), server.UserName, crypto.Encrypt(server.Password),
                  server.Database);
  EXPECT_THROW(Read(), EDatabaseError);
  // A database without the table.
  MySqlTestDatabase empty;
  // A freshly made database has no [control] table, so the driver's error names it.
  SetStoreOptions(server.Server, std::to_string(server.Port), server.UserName, crypto.Encrypt(server.Password),
                  empty.Name());
  try {
    Read();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("control"), std::string::npos) << e.what();
  }
  // A password stored in the clear is deciphered to something else and refused.
  SetStoreOptions(server.Server, std::to_string(server.Port), server.UserName, server.Password, server.Database);
  EXPECT_THROW(Read(), EDatabaseError);
}

INSTANTIATE_POS_TEST(CinemasTest);

}  // namespace
}  // namespace zant::test
