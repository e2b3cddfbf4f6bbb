// The store services over the wire on SQLite and MariaDB: a rink-wide pause closed, an item
// handed out with an admission, and a daily to-do list done, each checked in the store's
// database.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/packet_codec.h"
#include "e2e/e2e_support.h"
#include "e2e/sale_scenario.h"

namespace zant {
namespace {

using test::RidJson;
using test::RpcAnswer;
using test::SaleStore;
using test::StoreDriver;

// The workstation of every RID in this test; it matches the Workstation of the license row
// inserted below for store 1.
constexpr const char* kWorkstation = "CAJA01";

// clang-format off
const std::vector<std::string> kServiceRows = {
    "INSERT INTO WorkstationLicense (UUID, MainWarehouseID, StoreID, Workstation) VALUES ('E-WL-1', 1, 1, 'CAJA01')",
    "INSERT INTO RinkTime (ID, UUID, ItemID, ItemCombinationID, ItemDescription, Start, Status, DispatchStatus) "
    "VALUES (1, 'E-RT-1', 1, 0, 'Articulo 1', '2026-03-02 10:00:00', 1, 0)",
    "INSERT INTO ToDoList (ID, UUID, StoreID, Name, StartDate, EndDate, Weekday) VALUES "
    "(1, 'E-TDL-1', 1, 'Apertura', '2000-01-01', '2100-12-31', '1,2,3,4,5,6,7')",
    "INSERT INTO ToDoListDetail (ID, UUID, ToDoListID, Description, IsMandatory) VALUES (1, 'E-TDLD-1', 1, 'Luces', 1)",
};
// clang-format on

using Cell = std::pair<std::string, Variant>;

//! A one-row packet; each value's kind gives its field's type.
boost::json::value Packet(const std::vector<Cell>& cells) {
  // All fields are defined first, then the single row is appended, filled by field name and posted
  // before the set is encoded.
  DataSet row;
  for (const auto& [field, value] : cells) {
    // A date-time value gives a DateTime field, an integer an Integer field, anything else a
    // String field of size 100; e.g. {"Source", Variant(1)} becomes Integer and {"UUID", "E-P-1"}
    // becomes String.
    const FieldKind kind = value.Kind() == VarKind::DateTime  ? FieldKind::DateTime
                           : value.Kind() == VarKind::Integer ? FieldKind::Integer
                                                              : FieldKind::String;
    CreateField(row, kind, field, kind == FieldKind::String ? 100 : 0);
  }
  row.Append();
  for (const auto& [field, value] : cells) row.SetValue(field, value);
  row.Post();
  // Parsed back into JSON so the packet can sit in a boost::json::array of call parameters.
  return boost::json::parse(EncodePacket(row));
}

// The same day as the RinkTime row's Start, so At(11, 0) to At(11, 10) is a ten-minute span on it.
Variant At(int hour, int minute) {
  return Variant::FromDateTime(EncodeDate(2026, 3, 2) + EncodeTime(hour, minute, 0, 0));
}

// Runs once per driver, each run on a fresh SaleStore with its own database.
class StoreServicesE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    // Without a configured MariaDB test server only that run is skipped; the SQLite run still goes
    // ahead.
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    // The store is built with kServiceRows as its fixture rows, so the rink time, license and
    // to-do list exist before the service starts.
    store_ = std::make_unique<SaleStore>(GetParam(), /*folioPerWorkstation=*/false, kServiceRows);
    store_->Service().Start(/*initDatabase=*/false);
  }

  // Puts this store's RID for kWorkstation first; an error answer is a non-fatal failure, so the
  // test goes on to its checks.
  void Call(const std::string& method, boost::json::array params) {
    params.insert(params.begin(), RidJson(test::kSaleStoreID, kWorkstation));
    const RpcAnswer answer = store_->Pair().Pos(method, params);
    if (answer.Error) ADD_FAILURE() << method << ": " << *answer.Error;
  }
  // Calls `method` with only the RID and returns how many entries its result's "rows" array has;
  // an error answer throws and ends the test.
  std::size_t Rows(const std::string& method) {
    const RpcAnswer answer = store_->Pair().Pos(method, {RidJson(test::kSaleStoreID, kWorkstation)});
    if (answer.Error) throw std::runtime_error(method + ": " + *answer.Error);
    return answer.Result.at("rows").as_array().size();
  }
  // Reads through the test's own connection, not the service; positioned on the first row so Value
  // reads it.
  DataSet Query(const std::string& sql) {
    DataSet rows = store_->Db().SelectDataSet(sql);
    rows.First();
    return rows;
  }

  std::unique_ptr<SaleStore> store_;
};

TEST_P(StoreServicesE2ETest, PauseHandOutAndToDoListRoundTrip) {
  Call("POS_SaveRinkTimePause",
       {Packet({{"UUID", "E-P-1"}, {"Start", At(11, 0)}, {"End", At(11, 10)}, {"Source", Variant(1)}})});
  const DataSet paused = Query("SELECT Paused FROM RinkTime WHERE UUID='E-RT-1'");
  // Paused is a date-time as a fraction of a day; 10 minutes are 10/1440, and times 24 * 60 gives
  // 10, rounded to absorb floating-point error.
  EXPECT_EQ(std::lround(paused.Value("Paused").AsDateTime() * 24 * 60), 10);

  // Marks rink time row 1 with DispatchStatus 2, the item handed out with the admission.
  Call("POS_UpdateDispatchStatusRinkTime", {Packet({{"ID", Variant(1)},
                                                    {"UUID", "E-RT-1"},
                                                    {"ItemID", Variant(1)},
                                                    {"ItemCombinationID", Variant(0)},
                                                    {"ItemDescription", "Articulo 1"},
                                                    {"DispatchStatus", Variant(2)}})});
  // The hand-out is expected to reserve one unit in InventoryOnHand row 1.
  EXPECT_DOUBLE_EQ(
      Query("SELECT QuantityReserved FROM InventoryOnHand WHERE ID=1").Value("QuantityReserved").AsDouble(), 1);
  EXPECT_EQ(Query("SELECT DispatchStatus FROM RinkTime WHERE UUID='E-RT-1'").Value("DispatchStatus").AsInt(), 2);

  // The list runs from 2000 to 2100 on all seven weekdays, so its one detail is due whatever day
  // the test runs.
  EXPECT_EQ(Rows("POS_GetToDoListDaily"), 1u);
  // Saving the detail for today is expected to take it off the daily list.
  Call("POS_SaveToDoListDetailDaily", {Packet({{"UUID", "E-D-1"},
                                               {"ToDoListDetailID", Variant(1)},
                                               {"UserID", Variant(1)},
                                               {"CreationDate", Variant::FromDateTime(Now())}})});
  EXPECT_EQ(store_->Count("SELECT COUNT(*) FROM ToDoListDetailDaily WHERE ToDoListDetailID=1"), 1);
  EXPECT_EQ(Rows("POS_GetToDoListDaily"), 0u);
  // Four Sync rows for three UUIDs, so at least one of them is queued more than once.
  EXPECT_EQ(store_->Count("SELECT COUNT(*) FROM Sync WHERE UUID IN ('E-P-1', 'E-RT-1', 'E-D-1')"), 4);
}

// Each run is named after its driver, "SQLite" or "MariaDB".
INSTANTIATE_TEST_SUITE_P(Drivers, StoreServicesE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const ::testing::TestParamInfo<StoreDriver>& info) {
                           return test::DriverName(info.param);
                         });

}  // namespace
}  // namespace zant
