// The smaller store operations over the wire: the store service and the central server
// simulator as processes, on SQLite and on MariaDB. A workstation parks a sale, opens and
// answers a payment terminal log; the rows are checked in the store database.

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

constexpr int kStore = 1;

//! A packet of text fields, one row per entry, as JSON.
boost::json::value Packet(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows) {
  DataSet ds;
  for (const std::string& field : fields) CreateField(ds, FieldKind::String, field, 100);
  for (const auto& row : rows) {
    ds.Append();
    for (std::size_t i = 0; i < row.size(); ++i) ds.SetValue(fields[i], row[i]);
    ds.Post();
  }
  return boost::json::parse(EncodePacket(ds));
}

class OperationsE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    backend_ = std::make_unique<StoreBackend>(GetParam());
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kStore;
    options.IntervalSync = 600000;
    options.StoreSection = backend_->StoreSection();
    pair_ = std::make_unique<StoreAndCentral>(options);
    const test::CommandResult init = pair_->Store().Run({"--init-db"});
    ASSERT_EQ(init.Status, 0) << init.Err;
    db_ = backend_->Connect(pair_->Store());
    pair_->StartStore(/*initDatabase=*/false);
  }

  RpcAnswer Call(const std::string& method, boost::json::array params) {
    params.insert(params.begin(), RidJson(kStore, "CAJA01"));
    return pair_->Pos(method, params);
  }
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
  EXPECT_EQ(Text("SELECT Code FROM OperationOnHold WHERE UUID='E-OH-1'").size(), 17u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHoldDetail WHERE OperationOnHoldUUID='E-OH-1'"), 2);

  answer = Call("POS_LDICreateLog", {1, 0, 99.5});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  const std::string log(answer.Result.as_string());
  answer = Call("POS_LDIUpdateLog", {log, nullptr, "req", "resp", "00", nullptr, "AUT-1", nullptr, nullptr, nullptr});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  EXPECT_EQ(Text("SELECT " + std::string(GetParam() == StoreDriver::MariaDB ? "`Authorization`" : "[Authorization]") +
                 " FROM LDILog WHERE UUID='" + log + "' AND Workstation='CAJA01' AND ResponseCode='00'"),
            "AUT-1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Sync WHERE UUID='" + log + "' AND TableName='LDILOG'"), 2);

  // One argument too many is refused before anything runs.
  answer = Call("POS_RemoveOperationOnHold", {"E-OH-1", "extra"});
  ASSERT_TRUE(answer.Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHold WHERE UUID='E-OH-1'"), 1);
  answer = Call("POS_RemoveOperationOnHold", {"E-OH-1"});
  ASSERT_FALSE(answer.Error) << *answer.Error;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHold WHERE UUID='E-OH-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM OperationOnHoldDetail WHERE OperationOnHoldUUID='E-OH-1'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OperationsE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
