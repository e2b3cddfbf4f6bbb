// Layaways and quotes over the wire, on SQLite and MariaDB: the store service, the central
// server simulator and the e-POS gateway simulator as real processes.
// - A layaway's whole life: a deposit, a part payment, goods taken home, the closing payment
//   with the final sale; another layaway cancelled, its credit left to the customer less the
//   penalty. Stock, credits, folios and the change queue checked at every step.
// - A closing payment whose sale is refused after the payment's tax document was issued:
//   the document is cancelled at the gateway and nothing is written; sent again with a
//   valid sale it is stored.
// - A quote turned into a sale, and refused when it is paid again.
// - A payment to another store's layaway reaches the central server once.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/util.h"
#include "e2e/layaway_store.h"

namespace zant {
namespace {

using test::Json;
using test::LayawayStore;
using test::RpcAnswer;
using test::StoreDriver;

//! A layaway of one line.
struct Layaway {
  std::string UUID = TUtil::NewUUID();
  std::string LineUUID = TUtil::NewUUID();
  std::string CreditUUID = TUtil::NewUUID();
  int ItemID = 1;
  double Quantity = 1;
};

FieldDef TaxDocumentType() {
  FieldDef field;
  field.Name = "Paperless.TD";
  field.Kind = FieldKind::Integer;
  return field;
}

class LayawayE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
    store_ = std::make_unique<LayawayStore>(GetParam());
  }

  LayawayStore& Store() { return *store_; }

  // ---- packets ---------------------------------------------------------------------------------

  static void AddRow(DataSet& rows, const std::vector<std::pair<std::string, Variant>>& values) {
    rows.Append();
    for (const auto& [field, value] : values) rows.SetValue(field, value);
    rows.Post();
  }

  DataSet Header(const Layaway& l, int status, int documentType = test::kLayawayDocumentType) {
    DataSet rows = Store().Packet("LayawayDocument");
    AddRow(rows, {{"UUID", l.UUID},
                  {"DocumentTypeID", documentType},
                  {"DocumentStatusID", status},
                  {"Folio", "POS"},
                  {"RegisterUUID", test::kLayawayRegisterUUID},
                  {"CustomerUUID", test::kLayawayCustomerUUID},
                  {"CreationDate", Variant::FromDateTime(Now())},
                  {"LastUpdateUserID", 7},
                  {"CurrencyID", 1},
                  {"SalesPersonUserID", 7},
                  {"Tax1", 18.0},
                  {"Total", 118.0}});
    return rows;
  }
  DataSet Lines(const Layaway& l, double shipped = 0, double current = 0) {
    DataSet rows = Store().Packet("LayawayDocumentDetail");
    AddRow(rows, {{"ID", 0},
                  {"UUID", l.LineUUID},
                  {"LayawayDocumentUUID", l.UUID},
                  {"LayawayDocumentID", 0},
                  {"Line", 1},
                  {"ItemID", l.ItemID},
                  {"ItemCode", l.ItemID == 1 ? "AP001" : "AP002"},
                  {"Quantity", l.Quantity},
                  {"QuantityItemUnit", l.Quantity},
                  {"QuantityShipped", shipped},
                  {"CurrentShipping", current},
                  {"UnitID", 1},
                  {"WarehouseID", 1},
                  {"ItemCombinationID", 0},
                  {"InventoryOnHandDetailUUID", ""},
                  {"Serial", ""},
                  {"Batch", ""},
                  {"CustomsInfo", ""},
                  {"SkipNegatives", 0}});
    return rows;
  }
  DataSet Credit(const Layaway& l, double balance) {
    DataSet rows = Store().Packet("StoreCredit");
    AddRow(rows, {{"ID", 0},
                  {"UUID", l.CreditUUID},
                  {"DocumentTypeID", test::kLayawayCreditType},
                  {"StoreID", test::kLayawayStoreID},
                  {"Folio", "POS"},
                  {"LayawayDocumentUUID", l.UUID},
                  {"CustomerUUID", test::kLayawayCustomerUUID},
                  {"Balance", balance},
                  {"Issued", balance},
                  {"Penalty", 0.0}});
    return rows;
  }
  //! A cash payment `uuid` of `amount` to the layaway's credit; `td` asks for its tax document.
  DataSet Payment(const Layaway& l, const std::string& uuid, double amount, int td = 0) {
    DataSet rows = Store().Packet("StoreCreditPayment", {TaxDocumentType()});
    if (uuid.empty()) return rows;
    AddRow(rows, {{"UUID", uuid},
                  {"StoreCreditUUID", l.CreditUUID},
                  {"RegisterUUID", test::kLayawayRegisterUUID},
                  {"TenderTypeID", test::kLayawayCashTender},
                  {"Amount", amount},
                  {"ActualAmount", amount},
                  {"ExchangeRate", 1.0},
                  {"Change", 0.0},
                  {"CreationDate", Variant::FromDateTime(Now())},
                  {"Paperless.TD", td}});
    return rows;
  }
  DataSet NoCreditsUsed() { return Store().Packet("StoreCreditUsed"); }

  //! A sale of `quantity` units of `itemID` at 10.00 (its header and its one line).
  struct SaleRows {
    DataSet Header, Lines;
    std::string UUID;
  };
  SaleRows Sale(int itemID, double quantity, const std::string& customer = test::kLayawayCustomerUUID) {
    SaleRows sale{Store().Packet("SaleDocument"), Store().Packet("SaleDocumentDetail"), TUtil::NewUUID()};
    AddRow(sale.Header, {{"UUID", sale.UUID},
                         {"DocumentTypeID", test::kLayawaySaleType},
                         {"Folio", "POS"},
                         {"StoreID", test::kLayawayStoreID},
                         {"Workstation", test::kLayawayWorkstation},
                         {"CurrencyID", 1},
                         {"ExchangeRate", 1.0},
                         {"CustomerUUID", customer},
                         {"RegisterUUID", test::kLayawayRegisterUUID},
                         {"CreationDate", Variant::FromDateTime(Now())},
                         {"CreationUserID", 7},
                         {"DocumentStatusID", 1},
                         {"Total", 10.0 * quantity}});
    AddRow(sale.Lines, {{"ID", 0},
                        {"UUID", TUtil::NewUUID()},
                        {"SaleDocumentUUID", sale.UUID},
                        {"SaleDocumentID", 0},
                        {"Line", 1},
                        {"ItemID", itemID},
                        {"ItemCode", itemID == 1 ? "AP001" : "AP002"},
                        {"Quantity", quantity},
                        {"QuantityItemUnit", quantity},
                        {"UnitID", 1},
                        {"WarehouseID", 1},
                        {"ItemCombinationID", 0},
                        {"InventoryOnHandDetailUUID", ""},
                        {"Serial", ""},
                        {"Batch", ""},
                        {"CustomsInfo", ""},
                        {"ParentUUID", ""},
                        {"Price", 10.0},
                        {"Total", 10.0 * quantity}});
    return sale;
  }

  // ---- the calls -------------------------------------------------------------------------------

  RpcAnswer SaveLayaway(const Layaway& l, const std::string& deposit, double amount, int td = 0) {
    return Store().Call("POS_SaveLayawayDocument", {Json(Header(l, 0)), Json(Lines(l)), Json(Credit(l, amount)),
                                                    Json(Payment(l, deposit, amount, td)), Json(NoCreditsUsed())});
  }
  //! A payment that leaves the credit at `balance`; `sale` is the final sale of a closing one.
  RpcAnswer Pay(const Layaway& l, int status, double balance, const DataSet& payments, const SaleRows* sale = nullptr,
                bool otherStore = false) {
    const DataSet noRows = Store().Packet("SaleDocument");
    return Store().Call(
        "POS_SaveLayawayPartialPayment",
        {Json(Header(l, status)), Json(Credit(l, balance)), Json(payments), Json(NoCreditsUsed()),
         Json(sale ? sale->Header : noRows), Json(sale ? sale->Lines : Store().Packet("SaleDocumentDetail")),
         Json(Store().Packet("SaleDocumentDetailOffer")), Json(NoCreditsUsed()), otherStore});
  }

  static void ExpectAnswered(const RpcAnswer& answer) { EXPECT_FALSE(answer.Error) << *answer.Error; }
  //! The business-rule error of a refused call.
  static EBusinessRuleException Refusal(const RpcAnswer& answer) {
    if (!answer.Error) {
      ADD_FAILURE() << "the call was answered";
      return EBusinessRuleException("none");
    }
    const auto e = EBusinessRuleException::FromTransportText(*answer.Error);
    if (!e) {
      ADD_FAILURE() << "not a business-rule error: " << *answer.Error;
      return EBusinessRuleException("none");
    }
    return *e;
  }

  std::string Folio(const std::string& table, const std::string& uuid) {
    return Store().Text("SELECT Folio FROM " + table + " WHERE UUID='" + uuid + "'");
  }
  std::int64_t Rows(const std::string& table, const std::string& condition) {
    return Store().Count("SELECT COUNT(*) FROM " + table + " WHERE " + condition);
  }

  std::unique_ptr<LayawayStore> store_;
};

TEST_P(LayawayE2ETest, ALayawayIsPaidTakenAndClosedAndAnotherIsCancelled) {
  LayawayStore& store = Store();
  Layaway bike{.Quantity = 5};

  // Deposit of 100 on 5 bicycles: reserved, not sold.
  ExpectAnswered(SaveLayaway(bike, "A1000000-0000-4000-8000-000000000001", 100));
  EXPECT_EQ(Folio("LayawayDocument", bike.UUID), "1");
  EXPECT_EQ(Folio("StoreCredit", bike.CreditUUID), "1");
  EXPECT_EQ(store.Reserved(1), 5);
  EXPECT_EQ(store.OnHand(1), 10);
  EXPECT_EQ(store.Number("SELECT Balance FROM StoreCredit WHERE UUID='" + bike.CreditUUID + "'"), 100);

  // A part payment of 50.
  ExpectAnswered(Pay(bike, 0, 150, Payment(bike, "A1000000-0000-4000-8000-000000000002", 50)));
  EXPECT_EQ(store.Number("SELECT Balance FROM StoreCredit WHERE UUID='" + bike.CreditUUID + "'"), 150);
  EXPECT_EQ(Rows("StoreCreditPayment", "StoreCreditUUID='" + bike.CreditUUID + "'"), 2);
  EXPECT_EQ(store.Reserved(1), 5);

  // Two bicycles taken home: they leave the reservation and are sold.
  const SaleRows taken = Sale(1, 2);
  ExpectAnswered(store.Call("POS_SaveLayawayPartialRetreat",
                            {Json(Header(bike, 0)), Json(Lines(bike, 2, 2)), Json(Credit(bike, 150)),
                             Json(NoCreditsUsed()), Json(taken.Header), Json(taken.Lines)}));
  EXPECT_EQ(store.Reserved(1), 3);
  EXPECT_EQ(store.OnHand(1), 8);
  EXPECT_EQ(Folio("SaleDocument", taken.UUID), "1");
  EXPECT_EQ(store.Number("SELECT QuantityShipped FROM LayawayDocumentDetail WHERE UUID='" + bike.LineUUID + "'"), 2);

  // The closing payment of 40 with the sale of the other three.
  const SaleRows closing = Sale(1, 3);
  ExpectAnswered(Pay(bike, 1, 190, Payment(bike, "A1000000-0000-4000-8000-000000000003", 40), &closing));
  EXPECT_EQ(store.Reserved(1), 0);
  EXPECT_EQ(store.OnHand(1), 5);
  EXPECT_EQ(Folio("SaleDocument", closing.UUID), "2");
  EXPECT_EQ(store.Number("SELECT DocumentStatusID FROM LayawayDocument WHERE UUID='" + bike.UUID + "'"), 1);
  EXPECT_EQ(store.Number("SELECT ID FROM LayawayDocumentDetail WHERE UUID='" + bike.LineUUID + "'"), -100);
  EXPECT_EQ(store.Number("SELECT SUM(Amount) FROM StoreCreditPayment WHERE StoreCreditUUID='" + bike.CreditUUID + "'"),
            190);
  EXPECT_EQ(store.Number("SELECT Balance FROM StoreCredit WHERE UUID='" + bike.CreditUUID + "'"), 190);

  // Another layaway, of 2 skates with a deposit of 60, cancelled with a penalty of 10: the
  // reservation goes, and the customer keeps 50 as an ordinary store credit.
  Layaway skates{.ItemID = 2, .Quantity = 2};
  ExpectAnswered(SaveLayaway(skates, "A1000000-0000-4000-8000-000000000004", 60));
  EXPECT_EQ(Folio("LayawayDocument", skates.UUID), "2");
  EXPECT_EQ(store.Reserved(2), 2);
  ExpectAnswered(store.Call("POS_CancelLayawayDocument", {skates.UUID, test::kLayawayRegisterUUID, 10.0}));
  EXPECT_EQ(store.Reserved(2), 0);
  EXPECT_EQ(store.OnHand(2), 10);
  EXPECT_EQ(store.Number("SELECT DocumentStatusID FROM LayawayDocument WHERE UUID='" + skates.UUID + "'"), 2);
  EXPECT_EQ(store.Number("SELECT DocumentTypeID FROM StoreCredit WHERE UUID='" + skates.CreditUUID + "'"), 2);
  EXPECT_EQ(store.Number("SELECT Balance FROM StoreCredit WHERE UUID='" + skates.CreditUUID + "'"), 50);
  EXPECT_EQ(store.Number("SELECT Penalty FROM StoreCredit WHERE UUID='" + skates.CreditUUID + "'"), 10);
  EXPECT_EQ(Refusal(store.Call("POS_CancelLayawayDocument", {skates.UUID, test::kLayawayRegisterUUID, 0.0})).Msg(),
            "El apartado está cancelado");

  // Every row written waits for upload; the folio counters went 1, 2, 3 for layaways and
  // sales alike.
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
  EXPECT_EQ(store.Number("SELECT Number FROM Folio WHERE DocumentTypeID=3"), 3);
  EXPECT_EQ(store.Number("SELECT Number FROM Folio WHERE DocumentTypeID=1"), 3);
  EXPECT_TRUE(store.GatewayCodes().empty());  // no payment asked for a tax document
}

TEST_P(LayawayE2ETest, AClosingPaymentWhoseSaleIsRefusedCancelsItsTaxDocumentAndWritesNothing) {
  LayawayStore& store = Store();
  Layaway skates{.ItemID = 2};
  ExpectAnswered(SaveLayaway(skates, "B1000000-0000-4000-8000-000000000001", 100, 3));
  ASSERT_EQ(store.GatewayCodes(), (std::vector<std::string>{"2", "3"}));

  const auto written = [&] {
    std::vector<std::int64_t> counts;
    for (const char* table : {"LayawayDocument", "LayawayDocumentDetail", "StoreCredit", "StoreCreditPayment",
                              "SaleDocument", "SaleDocumentDetail", "PaperlessDocument"})
      counts.push_back(store.Count(std::string("SELECT COUNT(*) FROM ") + table));
    // The gateway's exchange log is kept whatever happens to the save.
    counts.push_back(store.Count("SELECT COUNT(*) FROM Sync WHERE TableName<>'PAPERLESSLOG'"));
    counts.push_back(store.Count("SELECT SUM(Number) FROM Folio"));
    counts.push_back(store.Count("SELECT SUM(DocumentStatusID) FROM LayawayDocument"));
    counts.push_back(static_cast<std::int64_t>(store.Reserved(2)));
    counts.push_back(static_cast<std::int64_t>(store.OnHand(2)));
    return counts;
  };
  const std::vector<std::int64_t> before = written();

  // The closing payment's document is issued and confirmed, then the final sale is refused
  // (a customer the store does not know).
  const std::string closingPayment = "B1000000-0000-4000-8000-000000000002";
  const SaleRows refused = Sale(2, 1, "C1000000-0000-4000-8000-0000000000FF");
  const EBusinessRuleException e = Refusal(Pay(skates, 1, 118, Payment(skates, closingPayment, 18, 3), &refused));
  EXPECT_EQ(e.Code(), 1026);
  const std::vector<std::vector<std::string>> requests = store.GatewayRequests();
  ASSERT_EQ(store.GatewayCodes(), (std::vector<std::string>{"2", "3", "2", "3", "4"}));
  // Cancelled: the document just confirmed, by its type and folio.
  EXPECT_EQ(requests[4].at(4), "03");
  EXPECT_EQ(requests[4].at(5), requests[3].at(5));
  EXPECT_NE(requests[3].at(5), requests[1].at(5));  // not the deposit's document
  EXPECT_EQ(written(), before);

  // Sent again with the sale of a known customer, the payment is stored with a new document.
  const SaleRows sale = Sale(2, 1);
  ExpectAnswered(Pay(skates, 1, 118, Payment(skates, closingPayment, 18, 3), &sale));
  EXPECT_EQ(store.GatewayCodes(), (std::vector<std::string>{"2", "3", "2", "3", "4", "2", "3"}));
  EXPECT_EQ(Rows("PaperlessDocument", "StoreCreditPaymentUUID='" + closingPayment + "' AND DocumentStatusID=1"), 1);
  EXPECT_EQ(store.Reserved(2), 0);
  EXPECT_EQ(store.OnHand(2), 9);
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
}

TEST_P(LayawayE2ETest, AQuoteBecomesASaleOnceAndIsRefusedWhenPaidAgain) {
  LayawayStore& store = Store();
  Layaway quote{.Quantity = 2};
  ExpectAnswered(
      store.Call("POS_SaveQuoteDocument", {Json(Header(quote, 0, test::kLayawayQuoteType)), Json(Lines(quote))}));
  EXPECT_EQ(Folio("LayawayDocument", quote.UUID), "1");
  EXPECT_EQ(store.Number("SELECT DocumentConceptID FROM LayawayDocument WHERE UUID='" + quote.UUID + "'"), 4);
  EXPECT_EQ(store.Reserved(1), 0);

  const auto payQuote = [&](const SaleRows& sale) {
    // The flag of a payment to another store is accepted and changes nothing for a quote.
    return store.Call("POS_SaveQuotePayment",
                      {Json(Header(quote, 1, test::kLayawayQuoteType)), Json(store.Packet("StoreCredit")),
                       Json(Payment(quote, "", 0)), Json(NoCreditsUsed()), Json(sale.Header), Json(sale.Lines),
                       Json(store.Packet("SaleDocumentDetailOffer")), Json(NoCreditsUsed()), true});
  };
  const SaleRows sale = Sale(1, 2);
  ExpectAnswered(payQuote(sale));
  EXPECT_EQ(Folio("SaleDocument", sale.UUID), "1");
  EXPECT_EQ(store.OnHand(1), 8);
  EXPECT_EQ(store.Number("SELECT DocumentStatusID FROM LayawayDocument WHERE UUID='" + quote.UUID + "'"), 1);

  const SaleRows again = Sale(1, 2);
  const EBusinessRuleException e = Refusal(payQuote(again));
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(e.Msg(), "El documento de cotización ya se encuentra cerrado");
  EXPECT_EQ(Rows("SaleDocument", "UUID='" + again.UUID + "'"), 0);
  EXPECT_EQ(store.OnHand(1), 8);
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
}

TEST_P(LayawayE2ETest, APaymentToAnotherStoresLayawayReachesTheCentralServerOnce) {
  LayawayStore& store = Store();
  Layaway theirs;
  store.Pair().Admin("SIM_Execute", {Variant("INSERT INTO StoreCredit (UUID, DocumentTypeID, StoreID, Balance, "
                                             "LayawayDocumentUUID) VALUES ('" +
                                             theirs.CreditUUID + "', 5, 2, 100, '" + theirs.UUID + "')")});
  const std::string payment = "E1000000-0000-4000-8000-000000000001";
  for (int attempt = 0; attempt < 2; ++attempt)  // the second as a workstation that lost the answer
    ExpectAnswered(Pay(theirs, 0, 130, Payment(theirs, payment, 30), nullptr, /*otherStore=*/true));

  const DataSet calls =
      FromPacket(store.Pair().Admin("SIM_GetCalls", {Variant("POS_LayawayPartialPaymentOtherStore")}));
  ASSERT_EQ(calls.RowCount(), 1u);
  EXPECT_EQ(calls.Row(0)[calls.FieldIndex("Error")].AsString(), "");
  EXPECT_EQ(store.Pair().CentralCount("SELECT COUNT(*) FROM StoreCreditPayment WHERE UUID='" + payment + "'"), 1);
  EXPECT_EQ(store.Pair().CentralCount("SELECT Balance FROM StoreCredit WHERE UUID='" + theirs.CreditUUID + "'"), 130);
  // The store keeps a copy of the payment, not queued: it is the other store's row.
  EXPECT_EQ(Rows("StoreCreditPayment", "UUID='" + payment + "'"), 1);
  EXPECT_EQ(Rows("Sync", "UUID='" + payment + "'"), 0);
  EXPECT_EQ(Rows("LayawayDocument", "1=1"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, LayawayE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const ::testing::TestParamInfo<StoreDriver>& info) {
                           return test::DriverName(info.param);
                         });

}  // namespace
}  // namespace zant
