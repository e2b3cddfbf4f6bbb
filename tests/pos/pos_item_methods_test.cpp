/*
 * Checks the RPC methods for item look-up. One fixture registers item, stock, pricing, customer
 * and query methods in a MethodRegistry. It verifies each catalogue name's parameter types and
 * calls handlers against the shared POS data to prove argument order. A second fixture swaps the
 * MSSQL driver factory for a link that records statements and returns no rows. The SQL Server
 * texts can then be inspected without a server; its TearDown restores the plain factory for later
 * tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "data/drivers/driver_factory.h"
#include "data/drivers/mssql_connection.h"
#include "pos/customers.h"
#include "pos/items.h"
#include "pos/pos_fixture.h"
#include "pos/pos_methods.h"
#include "rpc/method_registry.h"
#include "service/request_context.h"

namespace zant::test {
namespace {

using zant::ParamType;

// ---- registration ---------------------------------------------------------------------------

//! The subjects of item look-up and pricing: items, stock, pricing, customers.
void RegisterItemLookUpMethods(MethodRegistry& registry) {
  // The four subject tables that the registry-size check counts.
  RegisterItemMethods(registry);
  RegisterStockMethods(registry);
  RegisterPricingMethods(registry);
  RegisterCustomerMethods(registry);
}

class PosItemMethodsTest : public PosTest {
 protected:
  // A skipped run registers nothing.
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    RegisterItemLookUpMethods(registry);
    // Registered separately because the subject tables leave this method out.
    RegisterQueryMethods(registry);  // POS_GetFixedCategorys is a one-table query
  }

  // An unknown name throws runtime_error. Otherwise the arguments are wrapped in CallArgs and the
  // handler's result is returned unchanged.
  Variant Call(const std::string& name, VariantArray args) {
    const MethodEntry* entry = registry.Find(name);
    if (!entry) throw std::runtime_error(name + " is not registered");
    return entry->Handler(CallArgs(std::move(args)));
  }

  // An unregistered name yields an empty vector, so the comparison fails with the name attached
  // instead of dereferencing null.
  std::vector<zant::ParamType> Types(const std::string& name) {
    std::vector<zant::ParamType> types;
    const MethodEntry* entry = registry.Find(name);
    if (!entry) return types;
    for (const ParamSpec& p : entry->Params) types.push_back(p.Type);
    return types;
  }

  // Each test gets a fresh registry, so SetUp's registrations never collide across tests.
  MethodRegistry registry;
};

TEST_P(PosItemMethodsTest, EveryMethodIsRegisteredWithItsCatalogueParameters) {
  using P = zant::ParamType;
  // 24 entries, each beginning with RID.
  const std::vector<std::pair<const char*, std::vector<zant::ParamType>>> catalogue = {
      {"POS_GetItems", {P::RID, P::String, P::Integer}},
      {"POS_GetItemByBarcode", {P::RID, P::String, P::Integer}},
      {"POS_GetItemByCombination", {P::RID, P::String, P::Integer}},
      {"POS_GetItemBySerial", {P::RID, P::String, P::Integer}},
      {"POS_GetItemsForList", {P::RID, P::String, P::Integer, P::Integer}},
      {"POS_GetItemsForList2", {P::RID, P::String, P::Integer, P::Integer}},
      {"POS_GetItemsByStadistics", {P::RID, P::Integer, P::DateTime, P::Integer}},
      {"POS_GetItemCombinationDescription", {P::RID, P::String}},
      {"POS_GetItemKitDetailsByItemID", {P::RID, P::Integer, P::Integer}},
      {"POS_GetFixedCategorys", {P::RID, P::String}},
      {"POS_GetInventoryOnHandDetails", {P::RID, P::String, P::Boolean}},
      {"POS_GetInventoryOnHandDetailsEx", {P::RID, P::String, P::Boolean}},
      {"POS_GetInventoryOnHandFromItemCombinations", {P::RID, P::String, P::Boolean}},
      {"POS_GetInventoryOnHandSecure", {P::RID, P::Integer, P::Integer, P::Integer, P::Integer}},
      {"POS_GetPriceList", {P::RID, P::Integer}},
      {"POS_GetAllPriceList", {P::RID}},
      {"POS_GetPriceListsByItem", {P::RID, P::Integer, P::Integer, P::Integer}},
      {"POS_GetOffersEx", {P::RID, P::String, P::Integer, P::String}},
      {"POS_GetOfferItemsEx", {P::RID, P::Integer}},
      {"POS_GetOfferByCoupon", {P::RID, P::String}},
      {"POS_GetCustomerForSale", {P::RID, P::String}},
      {"POS_GetCustomerInfo", {P::RID, P::String, P::String}},
      {"POS_GetCustomersForList", {P::RID, P::String}},
      {"POS_GetCustomersForList2", {P::RID, P::String, P::Integer}},
  };
  for (const auto& [name, types] : catalogue) EXPECT_EQ(Types(name), types) << name;
  // The four subject tables hold the rest and do not overlap the query family (SetUp
  // registered both); a table registered twice is refused.
  MethodRegistry subjects;
  RegisterItemLookUpMethods(subjects);
  // 23 methods: every catalogue entry except POS_GetFixedCategorys.
  EXPECT_EQ(subjects.Size(), catalogue.size() - 1);
  // The registry already holds the item methods from SetUp, so a second registration must throw.
  EXPECT_THROW(RegisterItemMethods(registry), Exception);
}

TEST_P(PosItemMethodsTest, HandlersPassTheirArgumentsInCatalogueOrder) {
  // POS_GetItemsForList2 asks for big pictures, POS_GetItemsForList for thumbnails.
  const DataSet thumbs = FromPacket(Call("POS_GetItemsForList", {Rid(2), "Item.ID=101", 0, 1}));
  const DataSet big = FromPacket(Call("POS_GetItemsForList2", {Rid(2), "Item.ID=101", 0, 1}));
  EXPECT_GE(thumbs.FindField("Thumbail"), 0);
  EXPECT_GE(big.FindField("Picture"), 0);
  // A third argument of 2 caps the list at two rows, showing it is the limit and the fourth is
  // ToSale.
  EXPECT_EQ(FromPacket(Call("POS_GetItemsForList", {Rid(2), "Item.ID >= 100", 2, 1})).RecordCount(), 2u);

  // Item 102 appears with 0 as the third argument and not with 1, so that argument reaches the
  // query.
  EXPECT_EQ(FromPacket(Call("POS_GetItems", {Rid(2), "Item.ID=102", 0})).RecordCount(), 1u);
  EXPECT_EQ(FromPacket(Call("POS_GetItems", {Rid(2), "Item.ID=102", 1})).RecordCount(), 0u);
  EXPECT_EQ(Call("POS_GetItemCombinationDescription", {Rid(2), "IC-101"}), Variant("Chico - Verde"));
  // With a limit of 1, exactly one ID comes back.
  EXPECT_EQ(ColumnTexts(
                Call("POS_GetItemsByStadistics", {Rid(2), -2, Variant::FromDateTime(EncodeDate(2020, 1, 1)), 1}), "ID"),
            std::vector<std::string>{"105"});
  EXPECT_EQ(FromPacket(Call("POS_GetItemKitDetailsByItemID", {Rid(2), 105, 2})).RecordCount(), 0u);
  // The vector comparison also checks the order the prices come back in.
  EXPECT_EQ(ColumnTexts(Call("POS_GetPriceListsByItem", {Rid(2), 101, 101, 6}), "PriceListDetail.Price"),
            (std::vector<std::string>{"999", "110", "90"}));
  EXPECT_EQ(FromPacket(Call("POS_GetPriceList", {Rid(2), 10})).RecordCount(), 2u);
  EXPECT_EQ(FromPacket(Call("POS_GetAllPriceList", {Rid(2)})).RecordCount(), 2u);
  EXPECT_EQ(ColumnTexts(Call("POS_GetFixedCategorys", {Rid(2), "ID=50"}), "Name"), std::vector<std::string>{"Ropa"});
  EXPECT_EQ(ColumnTexts(Call("POS_GetOfferByCoupon", {Rid(2), "CUPON-A"}), "OfferID"), std::vector<std::string>{"201"});
  // The first list has no Picture column. The second, with a count of 5, has one.
  EXPECT_EQ(FromPacket(Call("POS_GetCustomersForList", {Rid(2), "Customer.ID=10"})).FindField("Picture"), -1);
  EXPECT_GE(FromPacket(Call("POS_GetCustomersForList2", {Rid(2), "Customer.ID=10", 5})).FindField("Picture"), 0);
  EXPECT_EQ(ColumnTexts(Call("POS_GetInventoryOnHandDetails", {Rid(2), "UUID='IOHD-3'", false}), "Serial"),
            std::vector<std::string>{"SER-3"});
  // Five arguments in catalogue order pick out the on-hand row IOH-2.
  EXPECT_EQ(FromPacket(Call("POS_GetInventoryOnHandSecure", {Rid(2), 2, 20, 101, 101})).Value("UUID").AsString(),
            "IOH-2");
}

INSTANTIATE_POS_TEST(PosItemMethodsTest);

// ---- SQL Server texts ---------------------------------------------------------------------------

//! A SQL Server link that records each statement and answers every query with no rows.
class RecordingLink final : public ISqlExecutor {
 public:
  // The vector is shared with the fixture. Every link the driver creates appends to the same list,
  // which the test reads after the connection is gone.
  explicit RecordingLink(std::shared_ptr<std::vector<std::string>> statements) : statements_(std::move(statements)) {}
  void Connect() override { connected_ = true; }
  void Disconnect() override { connected_ = false; }
  bool Connected() const override { return connected_; }
  // Records the text and reports zero affected rows.
  std::int64_t Execute(const std::string& sql, const std::vector<TParam>&) override {
    statements_->push_back(sql);
    return 0;
  }
  // Returns one string column named Value and no rows, so every read comes back empty.
  DataSet Query(const std::string& sql, const std::vector<TParam>&) override {
    statements_->push_back(sql);
    DataSet rows;
    rows.AddField(FieldDef{.Name = "Value", .Kind = FieldKind::String, .Size = 20, .Origin = {}, .Children = {}});
    return rows;
  }
  std::string ServerVersion() override { return "16.00"; }

 private:
  std::shared_ptr<std::vector<std::string>> statements_;
  bool connected_ = false;
};

//! The service's request environment on a SQL Server connection whose link records the
//! statements instead of reaching a server.
class PosSqlServerTextTest : public ::testing::Test {
 protected:
  // Every MSSQL connection made from now on gets a RecordingLink. The lambdas copy the shared
  // pointer, keeping the vector alive.
  void SetUp() override {
    RegisterDriver("MSSQL", [statements = statements](const ConnectionSettings& settings) {
      return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionMSSQL>(
          settings, [statements](const ConnectionSettings&) { return std::make_unique<RecordingLink>(statements); }));
    });
    // A single connection named Store using the MSSQL driver, so the request environment reaches
    // the recording link.
    WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
              "[Connections]\nDefault=Store\nStore=214\n[Store]\nDriver=MSSQL\nServer=[blank]127.0.0.1\nDatabase=["
              "blank]store\n");
    list = std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
    InstallRequestEnvironment(*list, CreateServiceRID(1, "REG-1"));
    // The driver choice makes limits render as TOP; both statuses are set to 0.
    Globals().SetDriverCnn(TDriverOption::drMSSQL);
    Globals().SetItemStatusID_Alta(0);
    Globals().SetItemStatusID_Descontinuado(0);
  }

  // Undoes SetUp in reverse. Re-registering the MSSQL factory without a link argument gives later
  // tests a normal connection.
  void TearDown() override {
    FreeThreadConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
    RegisterDriver("MSSQL", [](const ConnectionSettings& settings) {
      return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionMSSQL>(settings));
    });
  }

  //! The statement that read from `table`, the last one when several did.
  std::string Statement(const std::string& fromLine) const {
    // Searches from the newest statement and returns the first match. An empty string means no
    // statement contained the text.
    for (auto it = statements->rbegin(); it != statements->rend(); ++it)
      if (it->find(fromLine) != std::string::npos) return *it;
    return "";
  }

  std::shared_ptr<std::vector<std::string>> statements = std::make_shared<std::vector<std::string>>();
  TempFolder folder;
  // Passed to TConnections when it reads the settings file.
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConnections> list;
};

TEST_F(PosSqlServerTextTest, ListLimitsAreWrittenAsTopAfterSelect) {
  // The wrapper exposes SQL(), the text of the list's last statement.
  SqlTracing<TPOSItems> pos(Rid(2), NoCentral());
  const struct {
    int limit;
    const char* head;  // how the statement starts
  } cases[] = {{0, "SELECT TOP 1000\r\n"}, {25, "SELECT TOP 25\r\n"}, {-1, "SELECT \r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Cleared per case so Statement cannot return an earlier case's text.
    statements->clear();
    pos.GetItemsForList("Item.ID=1", false, c.limit, 1);
    const std::string sql = Statement("FROM Item\r\n");
    EXPECT_TRUE(sql.starts_with(c.head)) << sql;
    EXPECT_EQ(sql.find("LIMIT"), std::string::npos) << sql;
    // Nothing follows the filter except line breaks, so no limit is appended at the end.
    EXPECT_TRUE(sql.ends_with("Item.ID=1\r\n\r\n")) << sql;
  }

  statements->clear();
  TPOSCustomers(Rid(2), NoCentral()).GetCustomersForList("", 30);
  const std::string customers = Statement("FROM Customer\r\n");
  EXPECT_TRUE(customers.starts_with("SELECT TOP 30\r\n")) << customers;
  EXPECT_EQ(customers.find("LIMIT"), std::string::npos);
  // Read-uncommitted is set before the transaction that holds the read.
  const std::vector<std::string> expected = {"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", "BEGIN TRAN",
                                             customers, "COMMIT"};
  std::vector<std::string> sent;
  // LOCK_TIMEOUT statements are dropped, so only the isolation level, transaction bounds and the
  // read are compared, in order.
  for (const std::string& s : *statements)
    if (s.find("LOCK_TIMEOUT") == std::string::npos) sent.push_back(s);
  EXPECT_EQ(sent, expected);

  statements->clear();
  // A limit of 10 must render as TOP, with the text ending at the DESC ordering and no limit
  // clause after it.
  pos.GetItemsByStadistics(-1, EncodeDate(2020, 1, 1), 10);
  EXPECT_TRUE(pos.SQL().starts_with("SELECT TOP 10\r\n")) << pos.SQL();
  EXPECT_TRUE(pos.SQL().ends_with("DESC\r\n\r\n")) << pos.SQL();
}

}  // namespace
}  // namespace zant::test
