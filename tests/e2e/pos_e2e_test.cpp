// The POS read side on a store that got its catalogue from the central server by its own
// synchronization: item by barcode and the item search list, checked against the central
// server's rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "demo_data.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::PacketColumn;
using test::RidJson;
using test::RpcAnswer;
using test::StoreAndCentral;

constexpr int kStore = sim::kDemoStoreID;
// A "Cafe" item whose stock in warehouse 2 is made different from warehouse 1, and one
// that is not for sale.
constexpr int kStockItem = 21;
constexpr int kNotForSaleItem = 36;
const char* const kCafeFilter = "Item.Description LIKE 'Cafe %'";

//! A text cell as text; any other value as JSON (so a null shows as null).
//! The demo store, changed on the central server before the store's first cycle: stock by
//! workstation (option 20507 on), CAJA01 selling from warehouse 2 and CAJA02 from 1.
class PosE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pair_ = std::make_unique<StoreAndCentral>();
    const auto execute = [](const std::string& sql) { pair_->Admin("SIM_Execute", {Variant(sql)}); };
    const auto publish = [](const std::string& table, const std::string& filter) {
      pair_->Admin("SIM_PublishTable", {Variant(kStore), Variant(table), Variant(filter)});
    };
    execute("UPDATE ConfigurationGlobalOption SET Val='1' WHERE ConfigurationOptionDefinitionID=20507");
    execute("UPDATE WorkstationLicense SET MainWarehouseID=2 WHERE Workstation='CAJA01'");
    execute("UPDATE InventoryOnHand SET QuantityOnHand=123.5 WHERE ItemID=" + std::to_string(kStockItem) +
            " AND WarehouseID=2");
    execute("UPDATE Item SET ToSale=0 WHERE ID=" + std::to_string(kNotForSaleItem));
    publish("ConfigurationGlobalOption", "ConfigurationOptionDefinitionID=20507");
    publish("WorkstationLicense", "");
    publish("InventoryOnHand", "ItemID=" + std::to_string(kStockItem));
    publish("Item", "ID=" + std::to_string(kNotForSaleItem));

    pair_->StartStore();
    // The store drops every packet it has applied.
    synced_ =
        test::WaitUntil([] { return FromPacket(pair_->Admin("SIM_GetPacketList", {Variant(kStore)})).RowCount() == 0; },
                        std::chrono::seconds(120), std::chrono::milliseconds(250));
  }
  static void TearDownTestSuite() { pair_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(synced_) << "the store did not apply the demo packets:\n" << Pair().CentralLog();
  }

  static StoreAndCentral& Pair() { return *pair_; }

  static RpcAnswer Call(const std::string& method, const boost::json::array& params) {
    RpcAnswer answer = Pair().Pos(method, params);
    if (answer.Error) ADD_FAILURE() << method << ": " << *answer.Error;
    return answer;
  }

  //! The central server's stock of an item in a warehouse of the store.
  static double CentralStock(int itemID, int warehouseID) {
    const DataSet rows = Pair().CentralQuery(
        "SELECT QuantityOnHand FROM InventoryOnHand WHERE StoreID=" + std::to_string(kStore) +
        " AND ItemID=" + std::to_string(itemID) + " AND WarehouseID=" + std::to_string(warehouseID));
    if (rows.RowCount() != 1) throw std::runtime_error("no central stock row");
    return rows.Row(0)[0].AsDouble();
  }

  static std::set<std::string> CentralCodes(const std::string& condition) {
    std::set<std::string> codes;
    const DataSet rows = Pair().CentralQuery("SELECT Code FROM Item WHERE " + condition);
    for (std::size_t i = 0; i < rows.RowCount(); ++i) codes.insert(rows.Row(i)[0].AsString());
    return codes;
  }

  static std::set<std::string> Codes(const boost::json::value& packet) {
    std::set<std::string> codes;
    for (const auto& code : PacketColumn(packet, "Code")) codes.insert(test::CellText(code));
    return codes;
  }

  static inline std::unique_ptr<StoreAndCentral> pair_;
  static inline bool synced_ = false;
};

TEST_F(PosE2ETest, ItemByBarcodeCarriesTheStockOfTheWorkstationsWarehouse) {
  struct Case {
    const char* machine;
    int warehouse;
  };
  ASSERT_NE(CentralStock(kStockItem, 1), CentralStock(kStockItem, 2)) << "the set-up must tell the warehouses apart";
  const std::string barcode = sim::DemoBarcode(kStockItem);
  for (const Case& c : {Case{"CAJA01", 2}, Case{"CAJA02", 1}}) {
    SCOPED_TRACE(c.machine);
    const RpcAnswer answer = Call("POS_GetItemByBarcode", {RidJson(kStore, c.machine), barcode, 1});
    ASSERT_FALSE(answer.Error);
    ASSERT_EQ(test::Rows(answer.Result).size(), 1u);
    EXPECT_EQ(test::CellText(PacketColumn(answer.Result, "Code")[0]), "A00021");
    EXPECT_EQ(test::CellText(PacketColumn(answer.Result, "Barcode")[0]), barcode);
    EXPECT_EQ(PacketColumn(answer.Result, "InventoryOnHand.QuantityOnHand")[0].to_number<double>(),
              CentralStock(kStockItem, c.warehouse));
  }
}

TEST_F(PosE2ETest, ItemByBarcodeFindsNothingForUnknownBarcodesAndItemsNotForSale) {
  const boost::json::value rid = RidJson(kStore, "CAJA01");
  EXPECT_THAT(test::Rows(Call("POS_GetItemByBarcode", {rid, "7509999999994", 1}).Result), ::testing::IsEmpty());

  const std::string notForSale = sim::DemoBarcode(kNotForSaleItem);
  EXPECT_THAT(test::Rows(Call("POS_GetItemByBarcode", {rid, notForSale, 1}).Result), ::testing::IsEmpty());
  // AToSale 0 also accepts items not for sale.
  EXPECT_EQ(test::Rows(Call("POS_GetItemByBarcode", {rid, notForSale, 0}).Result).size(), 1u);
}

TEST_F(PosE2ETest, ItemsForListReturnsTheFilteredItemsWithStockPriceAndBarcode) {
  const boost::json::value rid = RidJson(kStore, "CAJA01");
  const std::set<std::string> cafe = CentralCodes("Description LIKE 'Cafe %' AND ToSale=1");
  ASSERT_EQ(cafe.size(), 19u);

  const RpcAnswer list = Call("POS_GetItemsForList", {rid, kCafeFilter, 0, 1});
  ASSERT_FALSE(list.Error);
  EXPECT_EQ(Codes(list.Result), cafe);

  // Each row: the item's barcode, its stock in CAJA01's warehouse, the store's list price.
  const auto ids = PacketColumn(list.Result, "ID");
  const auto barcodes = PacketColumn(list.Result, "Barcode");
  const auto stock = PacketColumn(list.Result, "QuantityOnHand");
  const auto prices = PacketColumn(list.Result, "PriceListDetail.Price");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int id = static_cast<int>(ids[i].to_number<std::int64_t>());
    SCOPED_TRACE(id);
    EXPECT_EQ(test::CellText(barcodes[i]), sim::DemoBarcode(id));
    EXPECT_EQ(stock[i].to_number<double>(), CentralStock(id, 2));
    const DataSet price =
        Pair().CentralQuery("SELECT Price FROM PriceListDetail WHERE PriceListID=1 AND ItemID=" + std::to_string(id));
    ASSERT_EQ(price.RowCount(), 1u);
    EXPECT_EQ(prices[i].to_number<double>(), price.Row(0)[0].AsDouble());
  }

  // A limit keeps that many of the same rows; AToSale 0 adds the item not for sale.
  const std::set<std::string> limited = Codes(Call("POS_GetItemsForList", {rid, kCafeFilter, 5, 1}).Result);
  EXPECT_EQ(limited.size(), 5u);
  EXPECT_TRUE(std::includes(cafe.begin(), cafe.end(), limited.begin(), limited.end()));
  std::set<std::string> all = cafe;
  all.insert("A00036");
  EXPECT_EQ(Codes(Call("POS_GetItemsForList", {rid, kCafeFilter, 0, 0}).Result), all);
}

}  // namespace
}  // namespace zant
