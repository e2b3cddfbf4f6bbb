// A sale that fails at one of its last steps over the wire — the tax document refused by the
// e-POS gateway, the loyalty folio ticket, the central server refusing the wallet
// confirmation — leaves nothing behind in the store: no row of the sale, no stock moved, no
// folio consumed; the returned lines it marked on the central server are taken back. Sent
// again once the fault is gone, the same sale is stored whole with the folio the failed
// attempt would have had.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "e2e/e2e_support.h"
#include "e2e/epos_sim_process.h"
#include "e2e/sale_scenario.h"

namespace zant {
namespace {

using test::Sale;
using test::SaleStore;
using test::StoreDriver;

constexpr const char* kWorkstation = "CAJA01";
constexpr int kWalletCardItem = 100;
constexpr const char* kWalletCardCode = "VW0001";
//! A line of an earlier sale that the central server holds; the store's returns point at it.
constexpr const char* kReturnedLineUUID = "A0000000-0000-4000-8000-0000000000AA";
//! The folio ticket series points at a parent series that does not exist: taking a ticket fails.
constexpr int kMissingFolioSeries = 999;
constexpr const char* kWalletRefusal = "Confirmacion de monedero rechazada";

std::vector<std::string> LateStepRows(int gatewayPort) {
  const std::string port = std::to_string(gatewayPort);
  // clang-format off
  return {
      // Chile's tax documents through the gateway simulator.
      "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
      "('LF-23206', 23206, '56'), ('LF-23202', 23202, '7'), ('LF-21201', 21201, '0')",
      "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
      "('LF-804', 804, 1, '20.123.456-7'), ('LF-2001', 2001, 1, '12')",
      "INSERT INTO ConfigurationWorkstationOption (UUID, ConfigurationOptionDefinitionID, StoreID, Workstation, Val) "
      "VALUES ('LF-12101', 12101, 1, 'CAJA01', '127.0.0.1'), ('LF-12102', 12102, 1, 'CAJA01', '" + port + "'), "
      "('LF-11301', 11301, 1, 'CAJA01', '03')",
      "INSERT INTO Folio (ID, UUID, StoreID, DocumentTypeID, Number, Length, OverrideParentID) VALUES "
      "(31, 'LF-FOLIO-31', 1, 31, 1, 0, " + std::to_string(kMissingFolioSeries) + ")",
      "INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, NoInventory, ToDispatchCombination, "
      "UseSerial, UseBatch, UseCustomsDeclaration, SerialInfoOptional, ToSale) VALUES (" +
          std::to_string(kWalletCardItem) + ", 'LF-ITEM-VW', '" + kWalletCardCode + "', 'Monedero', 2, 1, 1, 0, 0, 0, "
          "0, 0, 1)",
  };
  // clang-format on
}

//! One late step that fails: how to make it fail and well again, the sale that reaches it,
//! and whether the refusal is the one that step gives.
struct LateFailure {
  const char* Step;
  std::function<void()> Arm, Disarm;
  std::function<Sale()> MakeSale;
  std::function<bool(const std::string& error)> IsItsRefusal;
};

class SaleLateFailureTest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    gateway_ = std::make_unique<test::EPOSSimProcess>("cl");
    store_ = std::make_unique<SaleStore>(GetParam(), /*folioPerWorkstation=*/false, LateStepRows(gateway_->Port()));
    store_->Pair().Admin("SIM_Execute", {Variant(std::string("INSERT INTO SaleDocumentDetail (UUID, Quantity, "
                                                             "QuantityReturn) VALUES ('") +
                                                 kReturnedLineUUID + "', 5, 0)")});
    store_->Service().Start(/*initDatabase=*/false);
  }

  SaleStore& Store() { return *store_; }

  //! Two goods, one of them under the limited offer, and one unit given back of a line of an
  //! earlier sale that the central server holds; paid in cash.
  static Sale SaleWithAReturn() {
    Sale sale = test::NewStoreSale(kWorkstation);
    test::SaleLine returned = test::ItemLine(3, -1);
    returned.ParentUUID = kReturnedLineUUID;
    sale.Lines = {test::ItemLine(1, 2), test::ItemLine(2, 1), returned};
    sale.Offers.push_back({0, test::kLimitedOfferID, 2});
    sale.Payments.push_back({test::kCashTender, sale.Total(), "", ""});
    return sale;
  }

  //! What the central server holds as returned of the line the returns point at.
  double CentralQuantityReturned() {
    const DataSet rows = Store().Pair().CentralQuery(
        std::string("SELECT QuantityReturn FROM SaleDocumentDetail WHERE UUID='") + kReturnedLineUUID + "'");
    return rows.RowCount() == 1 ? rows.Row(0)[0].AsDouble() : -1;
  }

  //! The quantities of the returned-line calls the central server answered, in order.
  std::vector<double> ReturnedLineCalls() {
    const DataSet calls =
        FromPacket(Store().Pair().Admin("SIM_GetCalls", {Variant("POS_MarkSaleDocumentDetailAsReturned")}));
    std::vector<double> quantities;
    for (std::size_t i = 0; i < calls.RowCount(); ++i) {
      if (!calls.Row(i)[calls.FieldIndex("Error")].AsString().empty()) continue;
      const boost::json::value params = boost::json::parse(calls.Row(i)[calls.FieldIndex("Params")].AsString());
      for (const auto& q : test::PacketColumn(params.as_array().at(0), "Quantity"))
        quantities.push_back(q.to_number<double>());
    }
    return quantities;
  }

  std::int64_t QueuedRowsOf(const Sale& sale) {
    std::string uuids = "'" + sale.UUID + "'";
    for (const auto& line : sale.Lines) uuids += ", '" + line.UUID + "'";
    for (const auto& offer : sale.Offers) uuids += ", '" + offer.UUID + "'";
    for (const auto& payment : sale.Payments) uuids += ", '" + payment.UUID + "'";
    return Store().Count("SELECT COUNT(*) FROM Sync WHERE UUID IN (" + uuids + ")");
  }

  std::unique_ptr<test::EPOSSimProcess> gateway_;
  std::unique_ptr<SaleStore> store_;
};

//! The stored state a failed save must leave as it was.
struct SaleTablesState {
  std::vector<std::int64_t> Rows;
  std::vector<std::string> Folios;
  std::map<int, double> Stock;
  std::int64_t Wallets = 0;
  bool operator==(const SaleTablesState&) const = default;
};

TEST_P(SaleLateFailureTest, AFailedLateStepLeavesNothingAndTheSameSaleSavesAfterwards) {
  const auto businessCode = [](int code) {
    return [code](const std::string& error) {
      const auto e = EBusinessRuleException::FromTransportText(error);
      return e && e->Code() == code;
    };
  };
  const auto contains = [](const std::string& part) {
    return [part](const std::string& error) { return error.find(part) != std::string::npos; };
  };
  const auto option21201 = [this](const char* value) {
    Store().Db().Execute(std::string("UPDATE ConfigurationGlobalOption SET Val='") + value +
                         "' WHERE ConfigurationOptionDefinitionID=21201");
  };
  const LateFailure cases[] = {
      {"tax document refused by the gateway", [this] { gateway_->Behave("code", 7); },
       [this] { gateway_->Behave("normal"); },
       [] {
         Sale sale = SaleWithAReturn();
         sale.PaperlessTD = 39;
         return sale;
       },
       businessCode(7)},
      {"loyalty folio ticket", [&] { option21201("1"); }, [&] { option21201("0"); }, [] { return SaleWithAReturn(); },
       contains("Folio " + std::to_string(kMissingFolioSeries) + " not found")},
      {"wallet confirmation refused by the central server",
       [this] {
         Store().Pair().Admin("SIM_FailNext",
                              {Variant("POS_VirtualWalletConfirmOperation"), Variant(1), Variant(kWalletRefusal)});
       },
       [this] { Store().Pair().Admin("SIM_ClearFaults", {}); },
       [] {
         Sale sale = SaleWithAReturn();
         test::SaleLine card;
         card.ItemID = kWalletCardItem;
         card.ItemCode = kWalletCardCode;
         card.Price = 0;
         card.Serial = "MONEDERO-" + sale.UUID.substr(0, 8);
         sale.Lines.push_back(card);
         return sale;
       },
       contains(kWalletRefusal)},
  };

  const auto state = [this] {
    return SaleTablesState{Store().TableRows(), Store().FolioCounters(), Store().Stock(),
                           Store().Count("SELECT COUNT(*) FROM VirtualWallet")};
  };
  std::vector<Sale> saved;
  for (const LateFailure& c : cases) {
    SCOPED_TRACE(c.Step);
    const Sale sale = c.MakeSale();
    const SaleTablesState before = state();
    const double returnedBefore = CentralQuantityReturned();
    const std::size_t markCalls = ReturnedLineCalls().size();

    c.Arm();
    const test::RpcAnswer failed = Store().Save(sale);
    c.Disarm();
    ASSERT_TRUE(failed.Error) << "the save did not fail";
    EXPECT_TRUE(c.IsItsRefusal(*failed.Error)) << *failed.Error;
    EXPECT_EQ(state(), before);
    EXPECT_EQ(QueuedRowsOf(sale), 0);
    // The returned unit was marked on the central server, then taken back.
    const std::vector<double> calls = ReturnedLineCalls();
    EXPECT_THAT(std::vector<double>(calls.begin() + static_cast<std::ptrdiff_t>(markCalls), calls.end()),
                ::testing::ElementsAre(1.0, -1.0));
    EXPECT_EQ(CentralQuantityReturned(), returnedBefore);

    const test::RpcAnswer retried = Store().Save(sale);
    ASSERT_FALSE(retried.Error) << *retried.Error;
    saved.push_back(sale);
    EXPECT_EQ(CentralQuantityReturned(), returnedBefore + 1);
  }

  std::set<std::string> uuids;
  for (const Sale& sale : saved) uuids.insert(sale.UUID);
  EXPECT_EQ(Store().ExpectWholeOrAbsent(saved, uuids), uuids);
  Store().ExpectConsecutiveFolios();
  Store().ExpectStockAfter(saved);
  Store().ExpectOfferUnits(saved);
  Store().ExpectEveryRowQueued();
  EXPECT_EQ(Store().Count("SELECT COUNT(*) FROM VirtualWallet"), 1) << "the local copy of the one wallet sold";
}

INSTANTIATE_TEST_SUITE_P(Drivers, SaleLateFailureTest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
