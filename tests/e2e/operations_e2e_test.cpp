// The smaller store operations over the wire: the store service and the central server
// simulator as processes, on SQLite and on MariaDB. A workstation parks a sale and reloads
// its lines, opens and answers a payment terminal log, and saves a customer with its
// address chain; the rows are checked in the store database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/dataset_util.h"
#include "common/packet_codec.h"
#include "e2e/store_and_central.h"
#include "e2e/store_backend.h"

namespace zant {
namespace {

using test::RidJson;
using test::RpcAnswer;
using test::StoreAndCentral;
using test::StoreBackend;
using test::StoreDriver;

// Runs the store service and the central server simulator as processes against a SQLite or a
// MariaDB store database, one test instance per driver, and checks store operations made as
// workstation CAJA01. Each test builds a fresh pair: the database is initialised, a direct
// connection is opened on it, and only then is the service started without re-initialising. Calls
// go over RPC with the request identity prepended, and results are checked by scalar queries on
// the direct connection.
constexpr int kStore = 1;

//! A packet of text fields, one row per entry, as JSON.
boost::json::value Packet(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows) {
  DataSet ds;
  for (const std::string& field : fields) CreateField(ds, FieldKind::String, field, 100);
  for (const auto& row : rows) {
    ds.Append();
    // Values are matched to fields by position and set by name. Every value is text, so a status
    // of 3 travels as the string "3".
    for (std::size_t i = 0; i < row.size(); ++i) ds.SetValue(fields[i], row[i]);
    ds.Post();
  }
  return boost::json::parse(EncodePacket(ds));
}

class OperationsE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    // The MariaDB instance is skipped before any process starts when no MySQL test server is
    // available.
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    backend_ = std::make_unique<StoreBackend>(GetParam());
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kStore;
    options.IntervalSync = 600000;
    options.StoreSection = backend_->StoreSection();
    pair_ = std::make_unique<StoreAndCentral>(options);
    // The schema is created and connected to before the service starts, which is why StartStore is
    // told not to initialise the database again.
    pair_->InitStoreDatabase();
    db_ = backend_->Connect(pair_->Store());
    pair_->StartStore(/*initDatabase=*/false);
  }

  RpcAnswer Call(const std::string& method, boost::json::array params) {
    // Every method takes the store and workstation identity as its first argument.
    params.insert(params.begin(), RidJson(kStore, "CAJA01"));
    return pair_->Pos(method, params);
  }
  // Both read the first column of the first row through the direct connection, not through the
  // service.
  std::int64_t Count(const std::string& sql) { return db_->ExecuteScalar(sql).AsInt64(); }
  std::string Text(const std::string& sql) { return db_->ExecuteScalar(sql).AsString(); }

  std::unique_ptr<StoreBackend> backend_;
  std::unique_ptr<StoreAndCentral> pair_;
  std::unique_ptr<TDataBaseConnection> db_;
};

TEST_P(OperationsE2ETest, AParkedSaleAndATerminalLogAreStoredAndRemoved) {
  RpcAnswer answer = Call("POS_SaveOperationOnHold",
                          {Packet({"UUID", "Label", "DocumentStatusID", "Code"}, {{"E-OH-1", "Mesa 2", "3", ""}}),
                           Packet({"UUID", "OperationOnHoldUUID", "ItemUUID"},
                                  {{"E-OD-1", "E-OH-1", "I-1"}, {"E-OD-2", "E-OH-1", "I-2"}})});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  EXPECT_EQ(Text("SELECT Label FROM OperationOnHold WHERE UUID='E-OH-1'"), "Mesa 2");
  // An empty Code in the packet comes back as a 17-character code filled in by the service.
  EXPECT_EQ(Text("SELECT Code FROM OperationOnHold WHERE UUID='E-OH-1'").size(), 17u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHoldDetail WHERE OperationOnHoldUUID='E-OH-1'"), 2);

  answer = Call("POS_LDICreateLog", {1, 0, 99.5});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  const std::string log(answer.Result.as_string());
  answer = Call("POS_LDIUpdateLog", {log, nullptr, "req", "resp", "00", nullptr, "AUT-1", nullptr, nullptr, nullptr});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  // Authorization must be quoted, with backticks on MariaDB and brackets on SQLite.
  EXPECT_EQ(Text("SELECT " + std::string(GetParam() == StoreDriver::MariaDB ? "`Authorization`" : "[Authorization]") +
                 " FROM LDILog WHERE UUID='" + log + "' AND Workstation='CAJA01' AND ResponseCode='00'"),
            "AUT-1");
  // The create and the update each queue the log, giving 2 Sync rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Sync WHERE UUID='" + log + "' AND TableName='LDILOG'"), 2);

  // One argument too many is refused before anything runs.
  answer = Call("POS_RemoveOperationOnHold", {"E-OH-1", "extra"});
  ASSERT_TRUE(answer.Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHold WHERE UUID='E-OH-1'"), 1);
  answer = Call("POS_RemoveOperationOnHold", {"E-OH-1"});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  // Removing the parked sale also removes both of its detail lines.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHold WHERE UUID='E-OH-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHoldDetail WHERE OperationOnHoldUUID='E-OH-1'"), 0);
}

TEST_P(OperationsE2ETest, ACustomerWithItsAddressChainIsStoredFromEitherPacketOrder) {
  auto named = [](const std::string& uuid, const std::string& name) {
    return Packet({"UUID", "Name"}, {{uuid, name}});
  };
  auto customer = [](const std::string& uuid, const std::string& readOnly) {
    return Packet({"UUID", "Name", "IsSubsidiary", "POSReadOnly"}, {{uuid, "Cliente " + uuid, "0", readOnly}});
  };
  // The eight-packet form: customer, person, zip code, neighborhood, city, county, state,
  // address; each row must land in its own table.
  RpcAnswer answer =
      Call("POS_SaveCustomer2",
           {customer("E-CU-1", "0"), named("E-PE-1", "Eva Soto"), Packet({"UUID", "Number"}, {{"E-ZC-1", "44100"}}),
            named("E-NB-1", "Centro"), named("E-CI-1", "Guadalajara"), named("E-CO-1", "Zapopan"),
            named("E-ST-1", "Jalisco"), Packet({"UUID", "Street"}, {{"E-AD-1", "Juárez 5"}})});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  EXPECT_EQ(Text("SELECT Name FROM Customer WHERE UUID='E-CU-1'"), "Cliente E-CU-1");
  EXPECT_EQ(Text("SELECT Name FROM Person WHERE UUID='E-PE-1'"), "Eva Soto");
  EXPECT_EQ(Text("SELECT Number FROM ZipCode WHERE UUID='E-ZC-1'"), "44100");
  EXPECT_EQ(Text("SELECT Name FROM Neighborhood WHERE UUID='E-NB-1'"), "Centro");
  EXPECT_EQ(Text("SELECT Name FROM City WHERE UUID='E-CI-1'"), "Guadalajara");
  EXPECT_EQ(Text("SELECT Name FROM County WHERE UUID='E-CO-1'"), "Zapopan");
  EXPECT_EQ(Text("SELECT Name FROM State WHERE UUID='E-ST-1'"), "Jalisco");
  EXPECT_EQ(Text("SELECT Street FROM Address WHERE UUID='E-AD-1'"), "Juárez 5");
  // Each of the eight rows is also queued in Sync under its table's upper-case name.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Sync WHERE UUID LIKE 'E-%' AND TableName IN ('CUSTOMER', 'PERSON', "
                  "'ZIPCODE', 'NEIGHBORHOOD', 'CITY', 'COUNTY', 'STATE', 'ADDRESS')"),
            8);

  // The seven-packet form: customer, person, address, state, county, city, neighborhood.
  const boost::json::value none = nullptr;
  // In the seven-packet order, the null packets are skipped; only the customer and the state in
  // fourth place are written.
  answer = Call("POS_SaveCustomer", {customer("E-CU-2", "0"), none, none, named("E-ST-2", "Colima"), none, none, none});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  EXPECT_EQ(Text("SELECT Name FROM State WHERE UUID='E-ST-2'"), "Colima");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Customer WHERE UUID='E-CU-2'"), 1);

  // A read-only customer is refused with its business-rule error and nothing is written.
  answer = Call("POS_SaveCustomer", {customer("E-CU-3", "1"), none, none, named("E-ST-3", "Sonora"), none, none, none});
  ASSERT_TRUE(answer.Error);
  // The business-rule code 1054 appears in the JSON error text, and the state packet of the same
  // call must not be stored.
  EXPECT_NE(answer.Error->find("\"Code\":\"1054\""), std::string::npos) << *answer.Error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM State WHERE UUID='E-ST-3'"), 0);
}

TEST_P(OperationsE2ETest, AParkedLineComesBackWithItsItem) {
  // The item whose description the detail query must return through its join.
  db_->Execute("INSERT INTO Item (ID, UUID, Code, Description) VALUES (9001, 'E-IT-1', 'E1', 'Gorra')");
  db_->Execute("INSERT INTO Store (ID, UUID, MainWarehouseID) VALUES (" + std::to_string(kStore) + ", 'E-S-1', 1)");
  db_->Execute("INSERT INTO WorkstationLicense (UUID, MainWarehouseID, StoreID, Workstation) VALUES ('E-WL-1', 1, " +
               std::to_string(kStore) + ", 'CAJA01')");
  RpcAnswer answer = Call("POS_SaveOperationOnHold",
                          {Packet({"UUID", "Label", "DocumentStatusID", "Code"}, {{"E-OH-2", "Mesa 3", "3", ""}}),
                           Packet({"UUID", "OperationOnHoldUUID", "ItemUUID"}, {{"E-OD-3", "E-OH-2", "E-IT-1"}})});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  // The Ex query takes a SQL condition and returns the line with joined columns such as
  // Item.Description.
  answer = Call("POS_GetOperationOnHoldDetailsEx", {"OperationOnHoldDetail.OperationOnHoldUUID='E-OH-2'"});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  DataSet lines = DecodePacket(boost::json::serialize(answer.Result));
  ASSERT_EQ(lines.RowCount(), 1u);
  lines.First();
  EXPECT_EQ(lines.Value("UUID").AsString(), "E-OD-3");
  EXPECT_EQ(lines.Value("Item.Description").AsString(), "Gorra");
}

// Each instance is named after its driver.
INSTANTIATE_TEST_SUITE_P(Drivers, OperationsE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
