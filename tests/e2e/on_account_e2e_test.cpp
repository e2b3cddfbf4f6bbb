// On-account credit and virtual wallets over the wire: the store service, the central
// server simulator and the credit service simulator as processes. A workstation has sales
// and returns authorised, meets every refusal of the service as a message, reads a
// customer's open documents and an invoice balance, pays in advance, and uses wallets
// kept on the central server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/dataset_util.h"
#include "common/packet_codec.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"
#include "integrations/ws_sim_process.h"

namespace zant {
namespace {

using test::PacketColumn;
using test::RpcAnswer;
using test::StoreAndCentral;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the store service, the central server simulator and an on-account credit simulator as
// processes, and exercises the on-account and virtual wallet methods as workstation CAJA01. The
// suite fixture seeds a user, customer ACC-1 and an unsent payment of 30 in the store, and the
// same customer with an unsent invoice of 50 on the central server. Before each test the simulator
// is reset to an account with a line of 1000 and two open documents. Helpers build authorisation,
// tender and sale packets, and the tests compare simulator requests, store rows and central rows
// with what each call should leave.
boost::json::value Json(const DataSet& packet) {
  return boost::json::parse(EncodePacket(packet));
}

class OnAccountE2ETest : public ::testing::Test {
 protected:
  // Runs once for the suite. The store's seed goes in through a direct connection and the central
  // server's through the SIM_Execute admin call, so both sides hold customer 9, E-CU-1.
  static void SetUpTestSuite() {
    credit_ = std::make_unique<test::WsSimProcess>();
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.IntervalSync = 3600000;  // nothing is uploaded while the tests look
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->StartStore(true);
    test::StoreDatabase db = pair_->OpenStoreDatabase();
    // Option 21742 gets the simulator's URL, and 21744 gets 3000, which later shows up as the read
    // time-out. Option 21756 starts empty and is the margin that SetMargin changes. Each payment
    // reference is a text, a tab, then the document it pays.
    for (const std::string& statement : std::vector<std::string>{
             "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
             "('E-21742', 21742, '" +
                 credit_->OnAccountURL() + "'), ('E-21743', 21743, '2000'), ('E-21744', 21744, '3000'), " +
                 "('E-21745', 21745, '1'), ('E-21756', 21756, '')",
             "INSERT INTO [User] (ID, UUID, Login, Password, Active) VALUES (7, 'E-US-7', 'cajero', 'clave-guardada', "
             "1)",
             "INSERT INTO Customer (ID, UUID, ExternalID, IdCard, Name) VALUES (9, 'E-CU-1', 'ACC-1', 'CARD-1', "
             "'Cliente a credito')",
             "INSERT INTO DocumentConcept (ID, UUID, DocumentTypeID, [Default]) VALUES (71, 'E-DC-71', 71, 1)",
             "INSERT INTO TenderType (ID, UUID, Code, Name) VALUES (1, 'E-TT-1', 'EF', 'Efectivo')",
             // A payment made earlier and not uploaded yet: 25 towards D-1, 5 towards the invoice.
             "INSERT INTO OnAccountPayment (ID, UUID, CustomerUUID, Amount, ErpSendStatusID, RecordStatusID) VALUES "
             "(0, 'E-OAP-0', 'E-CU-1', 30, 1, 1)",
             "INSERT INTO SaleDocumentPayment (UUID, OnAccountPaymentUUID, Reference, Amount) VALUES "
             "('E-SDP-0', 'E-OAP-0', 'cheque 9\tD-1', 25), ('E-SDP-1', 'E-OAP-0', 'vale\tA-       123', 5)",
             test::AddToSyncStatement("OnAccountPayment", "E-OAP-0"),
         })
      db.Execute(statement);
    // The central server: the customer and one invoice of 50 not yet sent to the ERP.
    for (const std::string& sql : std::vector<std::string>{
             "INSERT INTO Customer (ID, UUID, ExternalID, IdCard) VALUES (9, 'E-CU-1', 'ACC-1', 'CARD-1')",
             "INSERT INTO CFDiDocument (UUID, Serial, Folio, Total, Factor, CustomerID, ErpSendStatusID, "
             "DocumentStatusID) VALUES ('E-CFDI-1', 'A', '123', 50, 1, 9, 1, 1)",
         })
      pair_->Admin("SIM_Execute", {Variant(sql)});
  }
  // Stops the store before the credit simulator it calls.
  static void TearDownTestSuite() {
    pair_.reset();
    credit_.reset();
  }
  void SetUp() override {
    // Resets faults and reloads ACC-1 with card CARD-1 and 1000, plus D-1 with 500 and 300 and the
    // invoice's document. The %20 sequences encode the seven spaces of 'A-       123', matching
    // the reference of the seeded payment.
    credit_->Control(
        "clear-faults\naccount ACC-1 CARD-1 1000 0\ndocument ACC-1 D-1 500 300\n"
        "document ACC-1 A-%20%20%20%20%20%20%20123 50 50");
  }

  //! Sets option 21756 in the store's file, beside the running service.
  static void SetMargin(const std::string& value) {
    // Lets each refusal case change the margin between calls; an empty value is one of the cases.
    pair_->OpenStoreDatabase().Execute("UPDATE ConfigurationGlobalOption SET Val='" + value + "' WHERE UUID='E-21756'");
  }

  static RpcAnswer Call(const std::string& method, boost::json::array params) {
    return pair_->PosAs("CAJA01", method, std::move(params));
  }
  static boost::json::value Ok(const std::string& method, boost::json::array params) {
    return pair_->PosOk("CAJA01", method, std::move(params));
  }
  //! The error text of a call that must fail.
  static std::string Failure(const std::string& method, boost::json::array params) {
    const RpcAnswer answer = Call(method, std::move(params));
    if (!answer.Error) ADD_FAILURE() << method << " did not fail";
    // Returns an empty text when the call wrongly succeeded, after recording the failure, so
    // callers still run.
    return answer.Error.value_or("");
  }
  static EBusinessRuleException Refusal(const std::string& method, boost::json::array params) {
    const std::string error = Failure(method, std::move(params));
    // Error text that does not parse as a business-rule error also records a failure and yields
    // the placeholder exception.
    auto refusal = EBusinessRuleException::FromTransportText(error);
    if (!refusal) {
      ADD_FAILURE() << method << ": not a business-rule error: " << error;
      return EBusinessRuleException("none");
    }
    return *refusal;
  }

  //! An authorisation record: a sale of `amount` (a return with factor -1).
  static boost::json::value Authorization(double amount, int factor = 1) {
    // Values are positional against the on-account data set's columns, and amount fills two of
    // them. A factor of -1 makes the record a return, answered with an OAR- id instead of OA-.
    DataSet record = CreateOnAccountDataSet();
    record.AppendRow({"0001", "CAJA01", "cajero", "ACC-1", "CARD-1", "E-DOC-1", amount, 0.0, "MXN", amount, "30D",
                      factor, "FAC", Variant::Null(), ""});
    return Json(record);
  }

  //! A packet of text columns and the columns named in `numbers` (floats).
  static DataSet Packet(const std::vector<std::string>& texts, const std::vector<std::string>& numbers) {
    // Creates the text columns first and the float columns after them, so a row appended to the
    // result must list its text values before its numbers, as Tender, Sale and SalePayment do.
    DataSet packet;
    for (const std::string& name : texts) CreateField(packet, FieldKind::String, name, 100);
    for (const std::string& name : numbers) CreateField(packet, FieldKind::Float, name);
    return packet;
  }
  //! An advance payment of one cash tender towards `document`.
  static DataSet Tender(const std::string& uuid, const std::string& document, double amount) {
    DataSet tender =
        Packet({"TransactionUUID", "CustomerUUID", "OriginSaleDocumentPaymentUUID", "CheckNumber", "CardNumber",
                "BankName", "TransferNumber", "Folio", "StoreCreditUUID", "RegisterUUID", "Reference", "Authorization"},
               {"DocumentTypeID", "ReasonID", "ResultBalance", "TenderTypeID", "CurrencyID", "ExchangeRate",
                "StoreExchangeRate", "Amount", "Rounded"});
    // Folio carries the document being paid. Reference 'efectivo' later comes back joined to it by
    // a tab in the stored payment line.
    tender.AppendRow({uuid, "E-CU-1", "", "",  "", "", "",  document, "",     "E-REG", "efectivo",
                      "",   71,       1,  0.0, 1,  1,  1.0, 1.0,      amount, 0.0});
    return tender;
  }
  //! The sale document of an advance payment.
  static DataSet Sale(const std::string& uuid, double total) {
    DataSet header = Packet(
        {"UUID", "Folio", "InvoiceKioskFolio", "CustomerUUID", "RegisterUUID", "Workstation", "Custom01"},
        {"DocumentTypeID", "CurrencyID", "ExchangeRate", "StoreID", "DocumentStatusID", "VirtualWalletID", "Total"});
    header.AppendRow({uuid, "POS", "", "E-CU-1", "E-REG", "CAJA01", "", 71, 1, 1.0, 1, 1, 0, total});
    return header;
  }
  static DataSet SalePayment(const std::string& saleUUID, double amount) {
    DataSet payment =
        Packet({"UUID", "SaleDocumentUUID", "Reference", "PaymentReferenceUUID"}, {"TenderTypeID", "Amount"});
    // One payment of tender 1 whose UUID is the sale's UUID with -P appended.
    payment.AppendRow({saleUUID + "-P", saleUUID, "", "", 1, amount});
    return payment;
  }

  //! The first column of a query of the store database (read by the service), as text.
  static std::vector<std::string> StoreColumn(const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : pair_->PosQuery(sql)) {
      const boost::json::value& cell = row.as_array().at(0);
      std::ostringstream text;
      // Numbers go through default stream formatting, so a count of 1 and an amount of 100.0 read
      // as "1" and "100".
      if (cell.is_number())
        text << cell.to_number<double>();
      else
        text << test::CellText(cell);
      values.push_back(text.str());
    }
    return values;
  }

  //! How many rows the store database holds of the on-account tables and the queue.
  static std::vector<std::string> StoreCounts() {
    // A snapshot used to show that a failing call leaves these three tables unchanged.
    return {StoreColumn("SELECT COUNT(*) FROM OnAccountPayment").at(0),
            StoreColumn("SELECT COUNT(*) FROM SaleDocumentPayment").at(0),
            StoreColumn("SELECT COUNT(*) FROM Sync").at(0)};
  }

  static inline std::unique_ptr<test::WsSimProcess> credit_;
  static inline std::unique_ptr<StoreAndCentral> pair_;
};

TEST_F(OnAccountE2ETest, SalesAndReturnsAreAuthorisedForWhatTheServiceDoesNotKnowYet) {
  // A sale of 100 is authorised with an id starting OA-, and the simulator's request then carries
  // the adjusted amount and the credentials as headers.
  const boost::json::value sale = Ok("POS_OnAccountAuthorizationRequest", {Authorization(100)});
  EXPECT_THAT(std::string(sale.as_string()), StartsWith("OA-"));
  // 100 + the central server's unsent invoice of 50 - the payment of 30 queued here.
  const std::string request = credit_->Last("OnAccountSale");
  EXPECT_THAT(request, HasSubstr(R"("Amount":"120.00")"));
  EXPECT_THAT(request, HasSubstr(R"("OriginalCurrencyAmount":"120.00")"));
  EXPECT_THAT(request, StartsWith("POST /onaccount/ACC-1/documents/sale\nUser: "));
  EXPECT_THAT(request, HasSubstr("\nPassword: clave-guardada\n"));
  EXPECT_THAT(request, Not(HasSubstr("User: cajero\n")));  // the login travels enciphered

  const boost::json::value refund = Ok("POS_OnAccountAuthorizationRequest", {Authorization(40, -1)});
  EXPECT_THAT(std::string(refund.as_string()), StartsWith("OAR-"));
}

TEST_F(OnAccountE2ETest, EveryRefusalOfTheServiceReachesTheCashierAsAMessage) {
  struct Case {
    std::string fault;  // the simulator's fault, or "" for a real refusal
    std::string margin;
    double amount;
    int code;
    std::string message;
  };
  // The cases show how a refusal's code depends on the margin. An overdraft of 50 keeps code 2
  // with a margin of 100 but gets 0 with 40, and with no margin a request beyond the line gets 0.
  // Faults for codes 1 and 5, no result, and a free message all arrive with code 0 and their own
  // text.
  const std::vector<Case> cases = {
      {"code 1", "", 100, 0, "1 - Cuenta inexistente"},
      {"code 5", "", 100, 0, "5 - Cuenta bloqueada"},
      {"noresult", "", 100, 0, "-1000 - Servicio no disponible"},
      {"message", "", 100, 0, "Cuenta suspendida por crédito y cobranza"},
      {"overdraft 50", "100", 100, 2, "2 - Crédito insuficiente"},
      {"overdraft 50", "40", 100, 0, "2 - Crédito insuficiente"},
      {"", "", 5000, 0, "2 - Crédito insuficiente"},  // beyond the credit line of 1000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + " margin " + c.margin);
    SetMargin(c.margin);
    if (!c.fault.empty()) credit_->Control("fault OnAccountSale " + c.fault);
    const EBusinessRuleException e = Refusal("POS_OnAccountAuthorizationRequest", {Authorization(c.amount)});
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(e.Msg(), c.message);
  }
  // The overdraft of a real refusal is within a margin of 5000.
  SetMargin("5000");
  EXPECT_EQ(Refusal("POS_OnAccountAuthorizationRequest", {Authorization(5000)}).Code(), 2);
  // Restores the empty margin, since the store database outlives this test.
  SetMargin("");
}

TEST_F(OnAccountE2ETest, FailuresOfTheServiceGiveAClearErrorAndWriteNothing) {
  const std::vector<std::string> before = StoreCounts();
  // An HTTP 503 from the documents call is the one failure here that comes back as a business-rule
  // message.
  credit_->Control("fault OnAccountDocuments http 503");
  EXPECT_EQ(Refusal("POS_OnAccountDocuments", {"E-CU-1"}).Msg(), "Servicio en mantenimiento");

  const std::vector<std::pair<std::string, std::string>> failures = {
      {"http 500", "On-account service: HTTP 500"},
      {"malformed", "On-account service: the answer is not JSON"},
      {"html", "On-account service: HTTP 502"},
      {"delay 5000", "3000 ms"},  // the read time-out of option 21744
  };
  for (const auto& [fault, message] : failures) {
    SCOPED_TRACE(fault);
    credit_->Control("fault OnAccountSale " + fault);
    // Each transport failure must fail the authorisation with a plain error naming it, never a
    // business-rule error. The delay of 5000 outruns the read time-out of 3000, so the text names
    // 3000 ms.
    const std::string error = Failure("POS_OnAccountAuthorizationRequest", {Authorization(10)});
    EXPECT_THAT(error, HasSubstr(message));
    EXPECT_FALSE(EBusinessRuleException::FromTransportText(error));
  }
  // None of the failures may add payments, payment lines or sync entries.
  EXPECT_EQ(StoreCounts(), before);
}

TEST_F(OnAccountE2ETest, OpenDocumentsAndBalanceLessTheAdvancePaymentsNotSentOn) {
  auto balances = [] {
    std::map<std::string, double> byDocument;
    const boost::json::value documents = Ok("POS_OnAccountDocuments", {"E-CU-1"});
    const auto ids = PacketColumn(documents, "ExternalId");
    const auto amounts = PacketColumn(documents, "Balance");
    for (std::size_t i = 0; i < ids.size(); ++i)
      byDocument[std::string(ids[i].as_string())] = amounts[i].to_number<double>();
    return byDocument;
  };
  // Balances less the unsent payment: D-1 is 300 - 25 = 275 and the invoice's document is 50 - 5 =
  // 45. The invoice balance asked of E-CFDI-1 gives the same 45.
  EXPECT_EQ(balances(), (std::map<std::string, double>{{"D-1", 275}, {"A-       123", 45}}));
  EXPECT_DOUBLE_EQ(Ok("POS_OnAccountGetBalance", {"ACC-1", "E-CFDI-1"}).to_number<double>(), 45);

  // An advance payment of 100 towards D-1, with its sale.
  Ok("POS_SaveOnAccountAdvancedPayment",
     {Json(Tender("E-OAP-1", "D-1", 100)), Json(Sale("E-SALE-1", 100)), nullptr, Json(SalePayment("E-SALE-1", 100))});

  // The advance is written as a payment of 100, queued in Sync, with a payment line whose
  // reference joins the tender's Reference and Folio by a tab, and with its sale.
  EXPECT_EQ(StoreColumn("SELECT Amount FROM OnAccountPayment WHERE UUID='E-OAP-1'"), std::vector<std::string>{"100"});
  EXPECT_EQ(StoreColumn("SELECT COUNT(*) FROM Sync WHERE TableName='ONACCOUNTPAYMENT' AND UUID='E-OAP-1'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(StoreColumn("SELECT Reference FROM SaleDocumentPayment WHERE OnAccountPaymentUUID='E-OAP-1'"),
            std::vector<std::string>{"efectivo\tD-1"});
  EXPECT_EQ(StoreColumn("SELECT COUNT(*) FROM SaleDocument WHERE UUID='E-SALE-1'"), std::vector<std::string>{"1"});
  // The new advance also counts as unsent, so D-1 drops from 275 to 175.
  EXPECT_EQ(balances(), (std::map<std::string, double>{{"D-1", 175}, {"A-       123", 45}}));
}

TEST_F(OnAccountE2ETest, PaymentActivityIsTheServicesList) {
  Ok("POS_OnAccountAuthorizationRequest", {Authorization(10)});
  // The activity arrives as a JSON string that is parsed again. Its last entry is the sale of 10
  // just authorised, with concept Venta.
  const boost::json::value activity =
      boost::json::parse(std::string(Ok("POS_OnAccountGetPaymentActivity", {"ACC-1"}).as_string()));
  ASSERT_TRUE(activity.is_array());
  EXPECT_FALSE(activity.as_array().empty());
  EXPECT_EQ(activity.as_array().back().at("Concept").as_string(), "Venta");
}

TEST_F(OnAccountE2ETest, WalletOperationsAreRelayedToTheCentralServerAndRecorded) {
  // Wallet 5 starts with 100 earned and a balance of 100, at level Oro whose Range2 is 500. Store
  // 1 has number 0001.
  for (const std::string& sql : std::vector<std::string>{
           "INSERT INTO VirtualWalletLevel (ID, Name, Range2) VALUES (1, 'Oro', 500)",
           "INSERT INTO VirtualWallet (ID, UUID, IdCard, Earned, Used, Adjustment, Balance, VirtualWalletLevelID) "
           "VALUES (5, 'E-VW-5', 'VW-5', 100, 0, 0, 100, 1)",
           "INSERT INTO Store (ID, UUID, Number) VALUES (1, 'E-ST-1', '0001')",
       })
    pair_->Admin("SIM_Execute", {Variant(sql)});

  const std::string redemption(Ok("POS_VirtualWalletRedemptionRequest", {5, 30.0, "T-1"}).as_string());
  Ok("POS_VirtualWalletConfirmOperation", {redemption});
  const std::string adjustment(Ok("POS_VirtualWalletAdjustmentRequest", {5, 10.0, "T-2", 46500.0}).as_string());
  // 100 - 30 redeemed + 10 adjusted = 80, and cancelling the adjustment brings the balance back to
  // 70.
  EXPECT_EQ(pair_->CentralCount("SELECT Balance FROM VirtualWallet WHERE ID=5"), 80);
  Ok("POS_VirtualWalletCancelConfirmOperation", {adjustment});
  EXPECT_EQ(pair_->CentralCount("SELECT Balance FROM VirtualWallet WHERE ID=5"), 70);
  EXPECT_EQ(pair_->CentralCount("SELECT COUNT(*) FROM SimWalletOperation WHERE UUID='" + redemption +
                                "' AND ConfirmedAt IS NOT NULL"),
            1);
  // The central server's refusal passes through unchanged.
  EXPECT_EQ(Failure("POS_VirtualWalletRedemptionRequest", {5, 500.0, "T-3"}), "Saldo insuficiente en el monedero 5");

  // Assigning wallet 5 to the customer must set VirtualWalletGiftID on both the store row and the
  // central row.
  Ok("POS_VirtualWalletAssign", {5, "E-CU-1", 92});
  EXPECT_EQ(StoreColumn("SELECT VirtualWalletGiftID FROM Customer WHERE UUID='E-CU-1'"), std::vector<std::string>{"5"});
  EXPECT_EQ(pair_->CentralCount("SELECT VirtualWalletGiftID FROM Customer WHERE UUID='E-CU-1'"), 5);
  EXPECT_EQ(std::string(Ok("POS_GetVirtualWalletIdCard", {}).as_string()), "VW00000001");

  const boost::json::value resume = Ok("POS_GetVirtualWalletResume", {5});
  // 400 equals the level's Range2 of 500 less the 100 earned, not less the balance of 70.
  EXPECT_EQ(PacketColumn(resume, "AmountRequiredToNextLevel")[0].to_number<double>(), 400);
  EXPECT_EQ(test::CellText(PacketColumn(resume, "Name")[0]), "Oro");

  // The redemption paid a sale of store 0001: its movement shows that store.
  for (const std::string& sql : std::vector<std::string>{
           "INSERT INTO SaleDocument (ID, UUID, Folio, StoreID) VALUES (0, 'E-VW-SALE', 'F-77', 1)",
           "INSERT INTO SaleDocumentPayment (UUID, SaleDocumentUUID, [Authorization]) VALUES ('E-VW-P', "
           "'E-VW-SALE', '" +
               redemption + "')",
       })
    pair_->Admin("SIM_Execute", {Variant(sql)});
  // The seeded sale payment carries the redemption's UUID as its Authorization, which links the
  // movement to folio F-77 and store 0001; the redemption shows as -30.
  const boost::json::value movements =
      Ok("POS_GetVirtualWalletTransactionsEx", {"VirtualWalletTransaction.VirtualWalletLogUUID='" + redemption + "'"});
  EXPECT_EQ(test::CellText(PacketColumn(movements, "Store.Number")[0]), "0001");
  EXPECT_EQ(test::CellText(PacketColumn(movements, "SaleDocument.Folio")[0]), "F-77");
  EXPECT_EQ(PacketColumn(movements, "Amount")[0].to_number<double>(), -30);

  const DataSet calls = FromPacket(pair_->Admin("SIM_GetCalls", {Variant("POS_VirtualWalletRedemption")}));
  // The simulator recorded both redemption requests: the first with parameters 5, 30 and T-1, and
  // the second refused for lack of balance.
  ASSERT_EQ(calls.RowCount(), 2u);
  const VariantArray params = VariantFromJson(ParseJson(calls.Row(0)[calls.FieldIndex("Params")].AsString())).AsArray();
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].AsInt(), 5);
  EXPECT_EQ(params[1].AsDouble(), 30);
  EXPECT_EQ(params[2].AsString(), "T-1");
  EXPECT_EQ(calls.Row(1)[calls.FieldIndex("Error")].AsString(), "Saldo insuficiente en el monedero 5");
}

}  // namespace
}  // namespace zant
