// Cancelling a sale over the wire, with the store service, the central server simulator and
// the credit service simulator as processes, on SQLite and on MariaDB: a sale with a kit, a
// serial item, a gift certificate, a returned unit, a wallet payment, an on-account payment
// and a store credit is saved and cancelled, and the store holds what it held before the
// sale but the cancelled documents; a second cancellation is refused; a failure of any
// outside call leaves the sale as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "e2e/e2e_support.h"
#include "e2e/sale_scenario.h"
#include "integrations/ws_sim_process.h"

namespace zant {
namespace {

using test::Sale;
using test::SaleLine;
using test::SaleStore;
using test::StoreDriver;

constexpr const char* kWorkstation = "CAJA01";
constexpr int kKitItem = 101;
constexpr int kSerialItem = 102;
constexpr int kGiftItem = 103;
constexpr const char* kSerial = "SER-E2E";
constexpr int kWalletTender = 4;
constexpr int kOnAccountTender = 5;
constexpr int kWalletID = 50;
constexpr const char* kWalletCard = "VW-E2E";
//! A line of an earlier sale that the central server holds; the sales return one unit of it.
constexpr const char* kReturnedLineUUID = "A0000000-0000-4000-8000-0000000000CC";

std::vector<std::string> CancellationRows(const std::string& creditServiceURL) {
  const auto item = [](int id, const std::string& code, int type, int noInventory, int useSerial) {
    return "INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, SaleUnitID, NoInventory, "
           "ToDispatchCombination, UseSerial, UseBatch, UseCustomsDeclaration, SerialInfoOptional, UseCombination, "
           "ToSale, ItemStatusID, Price) VALUES (" +
           std::to_string(id) + ", 'CX-ITEM-" + std::to_string(id) + "', '" + code + "', '" + code + "', " +
           std::to_string(type) + ", 1, 1, " + std::to_string(noInventory) + ", 0, " + std::to_string(useSerial) +
           ", 0, 0, 0, 0, 1, 1, 10)";
  };
  // clang-format off
  return {
      "INSERT INTO ItemType (ID, UUID, Code) VALUES (3, 'CX-IT-3', 'KT'), (4, 'CX-IT-4', 'GC')",
      item(kKitItem, "KIT01", 3, 1, 0),
      item(kSerialItem, "SER01", 1, 0, 1),
      item(kGiftItem, "GC01", 4, 1, 0),
      "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, QuantityOnHand, "
      "QuantityReserved, AverageCost, LastCost) VALUES (102, 'CX-IOH-102', 1, 1, 102, 0, 1, 0, 5, 5)",
      "INSERT INTO InventoryOnHandDetail (UUID, InventoryOnHandID, StoreID, Serial, Batch, CustomsInfo, Quantity, "
      "QuantityReserved) VALUES ('CX-IOHD-1', 102, 1, 'SER-E2E', '', '', 1, 0)",
      "INSERT INTO Folio (ID, UUID, StoreID, DocumentTypeID, Number, Length, Prefix) VALUES "
      "(33, 'CX-FOLIO-33', 1, 33, 1, 0, '')",
      "INSERT INTO TenderType (ID, UUID, Code, Name, CurrencyID) VALUES (4, 'CX-TT-4', 'VW', 'Monedero', 1), "
      "(5, 'CX-TT-5', 'OA', 'A credito', 1)",
      "UPDATE Customer SET ExternalID='ACC-1', IdCard='CARD-1', VirtualWalletID=50",
      "INSERT INTO VirtualWallet (ID, UUID, IdCard, Earned, Used, Balance, Purchased, Adjustment) VALUES "
      "(50, 'CX-VW-50', 'VW-E2E', 0, 0, 1000, 0, 0)",
      "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
      "('CX-21742', 21742, '" + creditServiceURL + "'), ('CX-21743', 21743, '2000'), ('CX-21744', 21744, '3000'), "
      "('CX-21745', 21745, '1')",
  };
  // clang-format on
}

//! What the central server holds of the store: the wallet, the store credit the sales pay
//! with, the line the sales return a unit of.
std::vector<std::string> CentralRows() {
  return {
      "INSERT INTO VirtualWallet (ID, UUID, IdCard, Earned, Used, Balance, Purchased, Adjustment) VALUES "
      "(50, 'CX-VW-50', 'VW-E2E', 0, 0, 1000, 0, 0)",
      std::string("INSERT INTO StoreCredit (ID, UUID, Folio, DocumentTypeID, StoreID, DocumentStatusID, Balance, "
                  "Issued, Used, CustomerUUID) VALUES (1, '") +
          test::kSaleStoreCreditUUID + "', 'NC1-1', 33, 1, 3, 1000000, 1000000, 0, '" + test::kSaleCustomerUUID + "')",
      std::string("INSERT INTO SaleDocumentDetail (UUID, Quantity, QuantityReturn) VALUES ('") + kReturnedLineUUID +
          "', 5, 0)",
  };
}

//! Every table's rows as text, sorted, without the update stamps, by table name in lower
//! case; the rows that name one of `kept` are left out, and so are the tables of `skipped`.
using TableDump = std::map<std::string, std::vector<std::string>>;

class SaleCancellationE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  struct Env {
    std::unique_ptr<test::WsSimProcess> credit;
    std::unique_ptr<SaleStore> store;
  };

  static void TearDownTestSuite() { envs_.clear(); }

  void SetUp() override {
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    Env& env = envs_[GetParam()];
    if (!env.store) {
      env.credit = std::make_unique<test::WsSimProcess>();
      env.store = std::make_unique<SaleStore>(GetParam(), /*folioPerWorkstation=*/false,
                                              CancellationRows(env.credit->OnAccountURL()));
      TDataBaseConnection& db = env.store->Db();
      db.Execute("INSERT INTO " + db.Prefix() + "User" + db.Sufix() +
                 " (ID, UUID, Login, Password, Active) VALUES (7, 'CX-US-7', 'cajero', 'clave', 1)");
      for (const std::string& sql : CentralRows()) env.store->Pair().Admin("SIM_Execute", {Variant(sql)});
      env.store->Service().Start(/*initDatabase=*/false);
    }
    env.credit->Control("clear-faults\naccount ACC-1 CARD-1 100000 0");
    Store().Pair().Admin("SIM_ClearFaults", {});
  }

  SaleStore& Store() { return *envs_[GetParam()].store; }
  test::WsSimProcess& Credit() { return *envs_[GetParam()].credit; }

  //! A sale of every kind of line and payment; `serial` adds the serial item's line.
  Sale NewSale(bool serial) {
    Sale sale = test::NewStoreSale(kWorkstation);
    sale.VirtualWalletID = kWalletID;
    SaleLine kit = test::ItemLine(kKitItem, 1, 30);
    kit.ItemCode = "KIT01";
    SaleLine first = test::ItemLine(1, 2, 0), second = test::ItemLine(2, 1, 0);
    first.ParentKitUUID = second.ParentKitUUID = kit.UUID;
    SaleLine gift = test::ItemLine(kGiftItem, 1, 50);
    gift.ItemCode = "GC01";
    gift.Serial = "GC-" + sale.UUID.substr(0, 8);
    SaleLine earning = test::ItemLine(3, 1, 10);
    earning.VirtualWalletEarned = 2;
    SaleLine returned = test::ItemLine(4, -1, 10);
    returned.ParentUUID = kReturnedLineUUID;
    sale.Lines = {kit, first, second, gift, earning, returned};
    if (serial) {
      SaleLine sold = test::ItemLine(kSerialItem, 1, 100);
      sold.ItemCode = "SER01";
      sold.Serial = kSerial;
      sale.Lines.push_back(sold);
    }
    sale.Offers.push_back({4, test::kLimitedOfferID, 1});
    // Paid 15 from the wallet (redeemed first, as the workstation does), 40 on account, 20
    // with the store credit and the rest in cash.
    test::SalePayment wallet{kWalletTender, 15, kWalletCard, ""};
    wallet.Authorization =
        std::string(Store()
                        .Pair()
                        .PosOk(kWorkstation, "POS_VirtualWalletRedemptionRequest", {kWalletID, 15.0, "venta"})
                        .as_string());
    sale.Payments = {wallet, {kOnAccountTender, 40, "", ""}, {test::kCashTender, sale.Total() - 75, "", ""}};
    sale.CreditsUsed.push_back({test::kSaleStoreCreditUUID, 20, test::kStoreCreditTender});
    return sale;
  }

  //! Saves the sale with its store credit validated centrally; then, as later events would,
  //! the central server learns of its gift certificate and stamps an invoice for it.
  void Save(const Sale& sale) {
    boost::json::array params = test::SaveSaleParams(sale);
    params[5] = true;
    Store().Pair().PosOk(kWorkstation, "POS_SaveSaleDocument", std::move(params), test::kSaveTimeout);
    const std::string gift = GiftCredit(sale);
    ASSERT_FALSE(gift.empty());
    const std::string invoice = "CFDI-" + sale.UUID.substr(0, 8);
    for (const std::string& sql :
         {"INSERT INTO StoreCredit (UUID, DocumentStatusID, Used) VALUES ('" + gift + "', 3, 0)",
          "INSERT INTO CFDiDocument (UUID, Serial, Folio, Total, DocumentStatusID) VALUES ('" + invoice +
              "', 'SIM', '1', 180, 1)"})
      Store().Pair().Admin("SIM_Execute", {Variant(sql)});
    Store().Db().Execute("UPDATE SaleDocument SET CFDiDocumentUUID='" + invoice +
                         "', Quantity=" + std::to_string(sale.Lines.size()) + " WHERE UUID='" + sale.UUID + "'");
  }

  test::RpcAnswer Cancel(const Sale& sale) {
    return Store().Pair().PosAs(kWorkstation, "POS_CancelSaleDocument", {sale.UUID, false}, test::kSaveTimeout);
  }

  std::string GiftCredit(const Sale& sale) {
    const std::vector<std::string> uuids =
        Store().Column("SELECT UUID FROM StoreCredit WHERE SaleDocumentUUID='" + sale.UUID + "'");
    return uuids.empty() ? "" : uuids.front();
  }
  int Status(const Sale& sale) {
    return static_cast<int>(Number("SELECT DocumentStatusID FROM SaleDocument WHERE UUID='" + sale.UUID + "'"));
  }
  double Number(const std::string& sql) {
    const Variant value = Store().Db().ExecuteScalar(sql);
    return value.IsEmpty() ? -1 : value.AsDouble();
  }

  std::vector<std::string> Tables() {
    return Store().Column(GetParam() == StoreDriver::SQLite
                              ? "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"
                              : "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE()");
  }

  TableDump Dump(const std::set<std::string>& kept = {}, const std::set<std::string>& skipped = {}) {
    TableDump dump;
    for (const std::string& table : Tables()) {
      // MariaDB names the tables in lower case.
      std::string name = table;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (skipped.contains(name)) continue;
      TDataBaseConnection& db = Store().Db();
      const DataSet rows = db.SelectDataSet("SELECT * FROM " + db.Prefix() + table + db.Sufix());
      std::vector<std::string>& texts = dump[name];
      for (std::size_t r = 0; r < rows.RowCount(); ++r) {
        std::string text;
        bool keep = false;
        for (std::size_t c = 0; c < rows.Fields().size(); ++c) {
          const std::string& column = rows.Fields()[c].Name;
          if (column == "LastUpdate" || column == "LastUpdateUserID") continue;
          // The warehouse rows keep the cost of the last movement.
          if (name == "inventoryonhand" && (column == "AverageCost" || column == "LastCost")) continue;
          const Variant& cell = rows.Row(r)[c];
          const std::string value = cell.IsEmpty() ? "<null>" : cell.AsString();
          keep = keep || kept.contains(value);
          text += column + "=" + value + ";";
        }
        if (!keep) texts.push_back(text);
      }
      std::sort(texts.begin(), texts.end());
    }
    return dump;
  }

  //! The rows of the sale's own documents, by UUID.
  static std::set<std::string> SaleRows(const Sale& sale) {
    std::set<std::string> uuids{sale.UUID};
    for (const SaleLine& line : sale.Lines) uuids.insert(line.UUID);
    for (const test::SalePayment& payment : sale.Payments) uuids.insert(payment.UUID);
    for (const test::SaleCreditUsed& used : sale.CreditsUsed) uuids.insert(used.UUID);
    return uuids;
  }

  //! The calls of `method` the central server answered, their parameters as JSON.
  std::vector<boost::json::array> Answered(const std::string& method) {
    const DataSet calls = FromPacket(Store().Pair().Admin("SIM_GetCalls", {Variant(method)}));
    std::vector<boost::json::array> answered;
    for (std::size_t i = 0; i < calls.RowCount(); ++i)
      if (calls.Row(i)[calls.FieldIndex("Error")].AsString().empty())
        answered.push_back(boost::json::parse(calls.Row(i)[calls.FieldIndex("Params")].AsString()).as_array());
    return answered;
  }
  double CentralNumber(const std::string& sql) {
    const DataSet rows = Store().Pair().CentralQuery(sql);
    return rows.RowCount() ? rows.Row(0)[0].AsDouble() : -1;
  }

  static std::map<StoreDriver, Env> envs_;
};

std::map<StoreDriver, SaleCancellationE2ETest::Env> SaleCancellationE2ETest::envs_;

TEST_P(SaleCancellationE2ETest, ACancelledSaleLeavesTheStoreAsItWasAndTellsEveryOutsideParty) {
  const TableDump before = Dump();
  // The central figures the cancellation puts back (earlier tests may have moved them).
  const auto centralFigures = [this] {
    return std::vector<double>{
        CentralNumber(std::string("SELECT QuantityReturn FROM SaleDocumentDetail WHERE UUID='") + kReturnedLineUUID +
                      "'"),
        CentralNumber("SELECT Used FROM VirtualWallet WHERE ID=50"),
        CentralNumber("SELECT Balance FROM VirtualWallet WHERE ID=50"),
        CentralNumber(std::string("SELECT Used FROM StoreCredit WHERE UUID='") + test::kSaleStoreCreditUUID + "'")};
  };
  const std::vector<double> central = centralFigures();
  const std::map<int, double> stock = Store().Stock();
  const Sale sale = NewSale(/*serial=*/true);
  Save(sale);
  ASSERT_EQ(Number("SELECT QuantityOnHand FROM InventoryOnHand WHERE ItemID=102"), 0);
  const std::string gift = GiftCredit(sale);
  std::map<std::string, std::int64_t> queued;
  for (const std::string& uuid : SaleRows(sale))
    queued[uuid] = Store().Count("SELECT COUNT(*) FROM Sync WHERE UUID='" + uuid + "'");
  const std::size_t onAccountCalls = static_cast<std::size_t>(Credit().Count("OnAccountSale"));

  const test::RpcAnswer cancelled = Cancel(sale);
  ASSERT_FALSE(cancelled.Error) << *cancelled.Error;

  // The store: as before the sale, but the cancelled documents, the folios taken, the change
  // queue and the offer's counter (given back to 0).
  std::set<std::string> kept = SaleRows(sale);
  kept.insert(gift);
  const std::set<std::string> apart{"sync", "folio", "offerstore"};
  TableDump expected = before;
  for (const std::string& table : apart) expected.erase(table);
  EXPECT_EQ(Dump(kept, apart), expected);
  EXPECT_EQ(Store().Stock(), stock);
  EXPECT_EQ(Number("SELECT Quantity FROM InventoryOnHandDetail WHERE UUID='CX-IOHD-1'"), 1);
  EXPECT_EQ(Number("SELECT UnitsQuantity FROM OfferStore WHERE OfferID=1"), 0);
  EXPECT_EQ(Status(sale), 2);
  EXPECT_EQ(
      Store().Count("SELECT COUNT(*) FROM SaleDocumentDetail WHERE ID=-100 AND SaleDocumentUUID='" + sale.UUID + "'"),
      static_cast<std::int64_t>(sale.Lines.size()));
  EXPECT_EQ(Number("SELECT DocumentStatusID FROM StoreCredit WHERE UUID='" + gift + "'"), 2);
  EXPECT_EQ(Number("SELECT Amount FROM StoreCreditUsed WHERE UUID='" + sale.CreditsUsed[0].UUID + "'"), -20);
  // Every change queued.
  for (const auto& [uuid, count] : queued)
    EXPECT_EQ(Store().Count("SELECT COUNT(*) FROM Sync WHERE UUID='" + uuid + "'"), count + 1) << uuid;
  EXPECT_EQ(Store().Count("SELECT COUNT(*) FROM Sync WHERE UUID='" + gift + "'"), 2);

  // The central server: invoice, gift certificate, returned unit, wallet and store credit.
  EXPECT_EQ(CentralNumber("SELECT DocumentStatusID FROM CFDiDocument WHERE UUID='CFDI-" + sale.UUID.substr(0, 8) + "'"),
            2);
  EXPECT_EQ(CentralNumber("SELECT DocumentStatusID FROM StoreCredit WHERE UUID='" + gift + "'"), 2);
  // The returned unit, the redemption and the store credit used are given back; the points
  // the sale earned are taken from the wallet (the sale was never uploaded to add them).
  std::vector<double> expectedCentral = central;
  expectedCentral[2] -= 2;
  EXPECT_EQ(centralFigures(), expectedCentral);
  const std::vector<boost::json::array> earned = Answered("POS_VirtualWalletCancelEarned");
  ASSERT_EQ(earned.size(), 1U);
  EXPECT_EQ(test::PacketColumn(earned[0].at(0), "Earned").at(0).to_number<double>(), 2);
  EXPECT_EQ(test::PacketColumn(earned[0].at(0), "VirtualWalletID").at(0).to_number<int>(), kWalletID);
  // The credit service: the on-account payment returned.
  EXPECT_EQ(static_cast<std::size_t>(Credit().Count("OnAccountSale")), onAccountCalls + 1);
  const std::string authorisation = Credit().Last("OnAccountSale");
  for (const char* member : {R"("Factor":"-1")", R"("Amount":"40.00")", R"("DocumentTypeCode":"VT")"})
    EXPECT_NE(authorisation.find(member), std::string::npos) << member << " in " << authorisation;

  // A second cancellation is refused and changes nothing, here or outside.
  const TableDump after = Dump();
  const std::size_t centralCalls = FromPacket(Store().Pair().Admin("SIM_GetCalls", {Variant("")})).RowCount();
  const test::RpcAnswer again = Cancel(sale);
  ASSERT_TRUE(again.Error);
  const auto refusal = EBusinessRuleException::FromTransportText(*again.Error);
  ASSERT_TRUE(refusal) << *again.Error;
  EXPECT_EQ(refusal->Code(), 1011);
  EXPECT_EQ(Dump(), after);
  EXPECT_EQ(FromPacket(Store().Pair().Admin("SIM_GetCalls", {Variant("")})).RowCount(), centralCalls);
  EXPECT_EQ(static_cast<std::size_t>(Credit().Count("OnAccountSale")), onAccountCalls + 1);
}

//! One outside call that fails: how to make it fail.
struct OutsideFailure {
  const char* Call;
  std::function<void()> Arm;
  const char* Error;  //!< part of the error the workstation gets
};

TEST_P(SaleCancellationE2ETest, AFailureOfAnyOutsideCallLeavesTheSaleAsItWas) {
  const auto central = [this](const char* method) {
    return [this, method] {
      Store().Pair().Admin("SIM_FailNext", {Variant(method), Variant(1), Variant("Falla simulada")});
    };
  };
  const OutsideFailure cases[] = {
      {"POS_ReceiptHasInvoice", central("POS_ReceiptHasInvoice"), "Falla simulada"},
      {"POS_IsStoreCreditUsed", central("POS_IsStoreCreditUsed"), "Falla simulada"},
      {"CFDi_CancelDocument", central("CFDi_CancelDocument"), "Falla simulada"},
      {"on-account return", [this] { Credit().Control("fault OnAccountSale http500"); }, "HTTP 500"},
      {"POS_CancelStoreCredit", central("POS_CancelStoreCredit"), "Falla simulada"},
      {"POS_MarkSaleDocumentDetailAsReturned", central("POS_MarkSaleDocumentDetailAsReturned"), "Falla simulada"},
      {"POS_VirtualWalletCancelEarned", central("POS_VirtualWalletCancelEarned"), "Falla simulada"},
      {"POS_VirtualWalletCancelRedemption", central("POS_VirtualWalletCancelRedemption"), "Falla simulada"},
      {"POS_SaveCreditUsed", central("POS_SaveCreditUsed"), "Falla simulada"},
  };
  for (const OutsideFailure& c : cases) {
    SCOPED_TRACE(c.Call);
    const Sale sale = NewSale(/*serial=*/false);
    Save(sale);
    const TableDump saved = Dump();
    c.Arm();
    const test::RpcAnswer failed = Cancel(sale);
    Store().Pair().Admin("SIM_ClearFaults", {});
    Credit().Control("clear-faults");
    ASSERT_TRUE(failed.Error) << "the cancellation did not fail";
    EXPECT_NE(failed.Error->find(c.Error), std::string::npos) << *failed.Error;
    EXPECT_EQ(Status(sale), 1);
    EXPECT_EQ(Dump(), saved);
  }
  // What the outside parties did before the failing call is logged for a repair by hand.
  EXPECT_FALSE(test::FilesContaining(Store().Service().Home(), "was not cancelled").empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, SaleCancellationE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
