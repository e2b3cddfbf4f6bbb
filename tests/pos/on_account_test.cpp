// On-account credit on SQLite and MariaDB with a fake credit service and a scripted central
// server: the authorisation request and the amounts it adds, how every kind of answer is
// read, the open documents and invoice balances less the payments not yet sent on, the
// payment activity.

#include "pos/on_account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/date_time.h"
#include "pos/pos_fixture.h"
#include "pos/scripted_central.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

// The base of every request URL in the expectations below. kAccount is the Customer ExternalID of
// the fixture, and kUser is the User ID whose login and password go into the request.
constexpr const char* kServiceURL = "https://credit.example/api";
constexpr const char* kCustomer = "OAT-CU-1";
constexpr const char* kAccount = "ACC-1";
constexpr int kUser = 507;

// clang-format off
const std::vector<std::string> kOnAccountRows = {
    "INSERT INTO [User] ([ID], [UUID], [Login], [Password], [Active]) VALUES (507, 'OAT-US-507', 'credito', "
    "'pw-stored', 1)",
    "INSERT INTO [Customer] ([ID], [UUID], [ExternalID], [IdCard], [Name]) VALUES (501, 'OAT-CU-1', 'ACC-1', "
    "'CARD 1', 'Cliente a credito')",
    // Advance payments: OAT-OAP-1 waits for upload (queued twice), OAT-OAP-2 was sent to the
    // ERP, OAT-OAP-3 is no longer queued here.
    "INSERT INTO [OnAccountPayment] ([ID], [UUID], [CustomerUUID], [Amount], [ErpSendStatusID], [RecordStatusID]) "
    "VALUES (0, 'OAT-OAP-1', 'OAT-CU-1', 30, 1, 1), (0, 'OAT-OAP-2', 'OAT-CU-1', 400, 3, 1), "
    "(0, 'OAT-OAP-3', 'OAT-CU-1', 1000, 1, 1)",
    "INSERT INTO [Sync] ([UUID], [TableName], [Deleted]) VALUES ('OAT-OAP-1', 'ONACCOUNTPAYMENT', 'F'), "
    "('OAT-OAP-1', 'ONACCOUNTPAYMENT', 'F'), ('OAT-OAP-2', 'ONACCOUNTPAYMENT', 'F')",
    "INSERT INTO [SaleDocumentPayment] ([UUID], [OnAccountPaymentUUID], [Reference], [Amount]) VALUES "
    "('OAT-SDP-1', 'OAT-OAP-1', 'cheque 1\tD-1', 5), ('OAT-SDP-2', 'OAT-OAP-2', 'cheque 2\tD-1', 400), "
    "('OAT-SDP-3', 'OAT-OAP-1', 'cheque 3\tA-       123', 7)",
    "INSERT INTO [StoreCreditUsed] ([UUID], [OnAccountPaymentUUID], [Reference], [Amount]) VALUES "
    "('OAT-SCU-1', 'OAT-OAP-1', 'vale\tD-2', 2)",
};
// Also removes the ConfigurationGlobalOption rows written by SetOption, whose UUIDs all start with
// OAT-.
const std::vector<std::string> kOnAccountCleanUp = {
    "DELETE FROM [User] WHERE [UUID]='OAT-US-507'",
    "DELETE FROM [Customer] WHERE [UUID]='OAT-CU-1'",
    "DELETE FROM [OnAccountPayment] WHERE [UUID] LIKE 'OAT-%'",
    "DELETE FROM [Sync] WHERE [UUID] LIKE 'OAT-%'",
    "DELETE FROM [SaleDocumentPayment] WHERE [UUID] LIKE 'OAT-%'",
    "DELETE FROM [StoreCreditUsed] WHERE [UUID] LIKE 'OAT-%'",
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'OAT-%'",
};
// clang-format on

//! The credit service as the store sees it: every request recorded, answers given in turn.
class FakeCreditService final : public IOnAccountClient {
 public:
  // Records every request before answering. Answers are taken first in, first out. With none left,
  // it answers status 200 and ResultCode "0", so a call the test does not script is still
  // accepted.
  TOnAccountAnswer Send(const TOnAccountRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return {200, R"({"ResultCode":"0"})"};
    TOnAccountAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Queues one answer for the next Send; the status defaults to 200.
  void Answer(std::string body, long status = 200) { answers.push_back({status, std::move(body)}); }

  std::vector<TOnAccountRequest> requests;
  std::deque<TOnAccountAnswer> answers;
};

class OnAccountTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    // The crypto is installed before any request is built; the test of the request decrypts
    // request.User with it.
    TCryptoServices::InstallDeployment(crypto);
    for (const std::string& statement : kOnAccountRows) Cnn().Execute(statement);
    // Option 21742 supplies the service URL that kServiceURL checks against.
    SetOption(21742, kServiceURL);
    // The central server: 30 in unsent invoices less unsent payments; one unsent tender of
    // 10 for D-1; invoice A-123.
    central.Answer("GL_OpenQuery", [](const VariantArray& params) {
      const std::string sql = params.at(0).AsString();
      if (sql.find("SUM(Total)") != std::string::npos) return RowsPacket({"#Total"}, {{Variant(30.0)}});
      if (sql.find("SELECT Serial, Folio") != std::string::npos)
        return RowsPacket({"Serial", "Folio"}, {{Variant("A"), Variant("123")}});
      return RowsPacket({"Reference", "#Amount"},
                        {{Variant("central\tD-1"), Variant(10.0)}, {Variant("central\tA-       123"), Variant(1.5)}});
    });
  }
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kOnAccountCleanUp) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  // Deletes before inserting, so setting the same option twice leaves one row. The UUID is "OAT-"
  // and the id, which the clean-up removes.
  static void SetOption(int id, const std::string& value) {
    const std::string uuid = "OAT-" + std::to_string(id);
    Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='" + uuid + "'");
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES ('" + uuid +
        "', " + std::to_string(id) + ", '" + value + "')");
  }

  // A new TPOSOnAccount is built on every call. Its client pointer is made from an empty pointer
  // of the same type and the address of the fixture's service, which outlives each object
  // returned.
  TPOSOnAccount OnAccount() {
    return TPOSOnAccount(Rid(1, "CAJA1", kUser), central.Link(), TOnAccountClientPtr(TOnAccountClientPtr(), &service));
  }

  //! An authorisation record for `amount`.
  static Variant Authorization(double amount) {
    // The record has one row, with Amount and OriginalCurrencyAmount both set to the given amount.
    // The request body must carry both, adjusted by the pending amounts.
    DataSet record = CreateOnAccountDataSet();
    record.Append();
    record.SetValue("StoreNumber", "0001");
    record.SetValue("Workstation", "CAJA1");
    record.SetValue("CashierUserLogin", "credito");
    record.SetValue("AccountNumber", kAccount);
    record.SetValue("CardNumber", "CARD 1");
    record.SetValue("UUID", "OAT-SALE-1");
    record.SetValue("Amount", amount);
    record.SetValue("Currency", "MXN");
    record.SetValue("OriginalCurrencyAmount", amount);
    record.SetValue("Condition", "30D");
    record.SetValue("Factor", 1);
    record.SetValue("DocumentTypeCode", "FAC");
    record.Post();
    return ToPacket(record);
  }

  ScriptedCentral central;
  FakeCreditService service;
};

TEST_P(OnAccountTest, AuthorizationAsksForTheAmountPlusWhatTheServiceDoesNotKnowYet) {
  // The assertions below show what these options become: 21743 becomes a 5000 ms connect timeout,
  // the text in 21744 leaves the read timeout at 120000 ms, and 21745 gives 2 retries.
  SetOption(21743, "5000");
  SetOption(21744, "not a number");
  SetOption(21745, "2");
  service.Answer(R"({"ResultCode":"0","ResultDescription":"Autorizado","ExternalID":"OA-77"})");

  // The ExternalID of an accepted answer is what the request returns.
  EXPECT_EQ(OnAccount().OnAccountAuthorizationRequest(Authorization(100), false, true), "OA-77");

  ASSERT_EQ(service.requests.size(), 1u);
  const TOnAccountRequest& request = service.requests[0];
  EXPECT_EQ(request.Method, THttpMethod::Post);
  // The account number goes into the path between the base URL and /documents/sale.
  EXPECT_EQ(request.URL, std::string(kServiceURL) + "/ACC-1/documents/sale");
  // 100 + 30 of the central server - 30 queued here (counted once although queued twice).
  EXPECT_EQ(request.Body,
            R"({"StoreNumber":"0001","Workstation":"CAJA1","CashierUserLogin":"credito","AccountNumber":"ACC-1",)"
            R"("UUID":"OAT-SALE-1","Amount":"100.00","Currency":"MXN","OriginalCurrencyAmount":"100.00",)"
            R"("Condition":"30D","Factor":"1","DocumentTypeCode":"FAC","CardNumber":"CARD 1"})");
  // The login is sent encrypted, never in clear, and the password is sent as stored in the User
  // row.
  EXPECT_EQ(crypto.Decrypt(request.User), "credito");
  EXPECT_NE(request.User, "credito");
  EXPECT_EQ(request.Password, "pw-stored");
  EXPECT_EQ(request.ConnectTimeoutMs, 5000);
  EXPECT_EQ(request.ReadTimeoutMs, 120000);
  EXPECT_EQ(request.Retries, 2);
  // The central server is asked once, with the query filtered by the account's ExternalID.
  ASSERT_EQ(central.CallsOf("GL_OpenQuery").size(), 1u);
  EXPECT_THAT(central.CallsOf("GL_OpenQuery")[0].params[0].AsString(), HasSubstr("C.ExternalID='ACC-1'"));

  // Unsent invoices only: the pending amount is added.
  Cnn().Execute("DELETE FROM [Sync] WHERE [UUID]='OAT-OAP-1'");
  OnAccount().OnAccountAuthorizationRequest(Authorization(100), false, true);
  EXPECT_THAT(service.requests[1].Body, HasSubstr(R"("Amount":"130.00")"));
  EXPECT_THAT(service.requests[1].Body, HasSubstr(R"("OriginalCurrencyAmount":"130.00")"));

  // A return asks the central server nothing.
  central.calls.clear();
  OnAccount().OnAccountAuthorizationRequest(Authorization(12.5), true, true);
  EXPECT_THAT(service.requests[2].Body, HasSubstr(R"("Amount":"12.50")"));
  EXPECT_TRUE(central.calls.empty());
}

TEST_P(OnAccountTest, EveryKindOfAuthorizationAnswerIsReadByTheRules) {
  struct Case {
    std::string answer;
    long status;
    std::string margin;       // option 21756
    std::optional<int> code;  // nullopt: accepted
    std::string message;      // of the refusal, or the ExternalID returned
  };
  // Code "0", "null", JSON null or a numeric 0 is accepted, returning the ExternalID as text (12
  // becomes "12") or empty. A Message refuses with code 0 even when the code is "0". A missing
  // ResultCode gives the -1000 text. For code 2, an OverdraftAmount within the margin keeps code 2
  // (50 <= 100, 50 <= 50). Over the margin (50 > 40), a margin of 0 or no OverdraftAmount gives
  // code 0.
  const std::vector<Case> cases = {
      {R"({"ResultCode":"0","ExternalID":"E-1"})", 200, "", std::nullopt, "E-1"},
      {R"({"ResultCode":"null"})", 200, "", std::nullopt, ""},
      {R"({"ResultCode":null,"ExternalID":12})", 200, "", std::nullopt, "12"},
      {R"({"ResultCode":0})", 200, "", std::nullopt, ""},
      {R"({"Message":"Cuenta suspendida","ResultCode":"0"})", 200, "", 0, "Cuenta suspendida"},
      {R"({"ResultDescription":"sin codigo"})", 200, "", 0, "-1000 - Servicio no disponible"},
      {R"({"ResultCode":"5","ResultDescription":"Cuenta bloqueada"})", 200, "", 0, "5 - Cuenta bloqueada"},
      {R"({"ResultCode":"2","ResultDescription":"Sobregiro","OverdraftAmount":50})", 200, "100", 2, "2 - Sobregiro"},
      {R"({"ResultCode":"2","ResultDescription":"Sobregiro","OverdraftAmount":"50"})", 200, "50", 2, "2 - Sobregiro"},
      {R"({"ResultCode":"2","ResultDescription":"Sobregiro","OverdraftAmount":50})", 200, "40", 0, "2 - Sobregiro"},
      {R"({"ResultCode":"2","ResultDescription":"Sobregiro","OverdraftAmount":50})", 200, "0", 0, "2 - Sobregiro"},
      {R"({"ResultCode":"2","ResultDescription":"Sobregiro"})", 200, "100", 0, "2 - Sobregiro"},
  };
  // Each case sets its margin option and queues exactly one answer, so every call reads its own
  // answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " margin " + c.margin);
    SetOption(21756, c.margin);
    service.Answer(c.answer, c.status);
    if (!c.code) {
      EXPECT_EQ(OnAccount().OnAccountAuthorizationRequest(Authorization(10), false, true), c.message);
      continue;
    }
    // The business-rule exception from the refused call is kept so its code and message can be
    // compared.
    const EBusinessRuleException e =
        Refusal([&] { OnAccount().OnAccountAuthorizationRequest(Authorization(10), false, true); });
    EXPECT_EQ(e.Code(), *c.code);
    EXPECT_EQ(e.Msg(), c.message);
  }
}

// Bodies that are not JSON, a JSON array where an object is expected, and HTTP 500 without a
// ResultCode must each fail as an error naming the service. None of them may become a cashier
// refusal.
TEST_P(OnAccountTest, AnswersThatAreNotTheExpectedJsonRaiseAClearError) {
  const std::vector<std::pair<TOnAccountAnswer, std::string>> cases = {
      {{200, R"({"ResultCode":"0","ExternalID":)"}, "the answer is not JSON"},
      {{200, "<html>502</html>"}, "the answer is not JSON"},
      {{200, R"(["OA-1"])"}, "not a JSON object"},
      {{500, R"({"Message":"caido"})"}, "HTTP 500"},
  };
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer.Body);
    // Pushed straight onto the queue because each case carries status and body together.
    service.answers.push_back(answer);
    try {
      OnAccount().OnAccountAuthorizationRequest(Authorization(10), false, true);
      ADD_FAILURE() << "accepted";
    } catch (const EBusinessRuleException& e) {
      // A business-rule exception here is reported as a failure of its own.
      ADD_FAILURE() << "a refusal instead of an error: " << e.what();
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("On-account service"));
      EXPECT_THAT(e.what(), HasSubstr(expected));
    }
  }
}

TEST_P(OnAccountTest, OpenDocumentsShowTheirBalanceLessThePaymentsNotYetSentOn) {
  // The unknown field and the ResultCode inside an item are ignored. Balance and Amount are read
  // from numbers or strings. The Factor "x" of D-2 and the missing Factor of D-3 are checked
  // below.
  service.Answer(R"([{"ExternalId":"D-1","Amount":500,"Balance":"300","Factor":"1","DueDate":"2026-04-30T10:20:30",)"
                 R"("Currency":"MXN","Unknown":"x"},)"
                 R"({"ExternalId":"D-2","Amount":80.5,"Balance":80.5,"Factor":"x","ResultCode":"0"},)"
                 R"({"ExternalId":"D-3","Balance":20}])");
  DataSet documents = Rows(OnAccount().OnAccountDocuments(kCustomer));

  // Open documents since a fixed start date, with the customer's card number percent-encoded in
  // the query (the space becomes %20).
  EXPECT_EQ(service.requests.at(0).URL,
            std::string(kServiceURL) + "/ACC-1/documents?Status=Open&StartDate=19000101&CardNumber=CARD%201");
  EXPECT_EQ(service.requests[0].Method, THttpMethod::Get);
  EXPECT_EQ(ColumnTexts(ToPacket(documents), "ExternalId"), (std::vector<std::string>{"D-1", "D-2", "D-3"}));
  // D-1: 300 - 10 (central) - 5 (queued here); D-2: 80.5 - 2 (a store credit queued here).
  EXPECT_EQ(ColumnTexts(ToPacket(documents), "Balance"), (std::vector<std::string>{"285", "78.5", "20"}));
  // A Factor that is not a number reads as 0, and a missing one stays empty.
  EXPECT_EQ(ColumnTexts(ToPacket(documents), "Factor"), (std::vector<std::string>{"1", "0", ""}));
  documents.First();
  // The ISO DueDate is read into a date and time, seconds included.
  EXPECT_EQ(FormatDateTimeMs(documents.Value("DueDate").AsDateTime()), "2026-04-30 10:20:30.000");
  // The central query gets a 60000 ms timeout and is filtered by the customer's UUID.
  EXPECT_EQ(central.CallsOf("GL_OpenQuery").at(0).timeoutMs, 60000);
  EXPECT_THAT(central.CallsOf("GL_OpenQuery")[0].params[0].AsString(), HasSubstr("OAP.CustomerUUID='OAT-CU-1'"));
}

TEST_P(OnAccountTest, RefusalsInsideAListOrInAnErrorAnswerReachTheCashier) {
  // A refusal item inside an otherwise valid list, a coded answer with HTTP 404, and a bare
  // Message with HTTP 503 all reach the cashier as refusals.
  const std::vector<std::tuple<std::string, long, std::string>> cases = {
      {R"([{"ExternalId":"D-1"},{"ResultCode":"3","ResultDescription":"Sin documentos"}])", 200, "3 - Sin documentos"},
      {R"({"ResultCode":"4","ResultDescription":"Tarjeta no valida"})", 404, "4 - Tarjeta no valida"},
      {R"({"Message":"Servicio en mantenimiento"})", 503, "Servicio en mantenimiento"},
  };
  for (const auto& [body, status, message] : cases) {
    SCOPED_TRACE(body);
    service.Answer(body, status);
    EXPECT_EQ(Refusal([&] { OnAccount().OnAccountDocuments(kCustomer); }).Msg(), message);
  }
  // An answer that passed the rules but is no list.
  service.Answer(R"({"ResultCode":"0"})");
  // An accepted object where a list is expected is an error, not a refusal.
  EXPECT_THROW(OnAccount().OnAccountDocuments(kCustomer), Exception);
}

TEST_P(OnAccountTest, InvoiceBalanceIsAskedByItsPaddedReference) {
  service.Answer(R"({"ResultCode":"0","Balance":"250.5"})");
  // 250.5 - 1.5 (central) - 7 (queued here) for the tenders that paid "A-       123".
  EXPECT_DOUBLE_EQ(OnAccount().OnAccountGetBalance(kAccount, "CFDI-9"), 242.0);
  // The reference built from Serial A and Folio 123 is padded, and its spaces are percent-encoded
  // in the path.
  EXPECT_EQ(service.requests.at(0).URL,
            std::string(kServiceURL) + "/ACC-1/A-%20%20%20%20%20%20%20123/documents?CardNumber=CARD%201");
  // The invoice is looked up on the central server by its UUID, with the same 60000 ms timeout.
  EXPECT_THAT(central.CallsOf("GL_OpenQuery").at(0).params[0].AsString(), HasSubstr("UUID='CFDI-9'"));
  EXPECT_EQ(central.CallsOf("GL_OpenQuery")[0].timeoutMs, 60000);

  // Without a Balance the service amount counts as 0, so 0 - 1.5 - 7 = -8.5.
  service.Answer(R"({"ResultCode":"0"})");
  EXPECT_DOUBLE_EQ(OnAccount().OnAccountGetBalance(kAccount, "CFDI-9"), -8.5);
  // A coded answer with HTTP 404 is a refusal, not an error.
  service.Answer(R"({"ResultCode":"3","ResultDescription":"Documento no encontrado"})", 404);
  EXPECT_EQ(Refusal([&] { OnAccount().OnAccountGetBalance(kAccount, "CFDI-9"); }).Msg(), "3 - Documento no encontrado");
}

TEST_P(OnAccountTest, PaymentActivityIsTheServicesArray) {
  service.Answer(R"([{"Date":"2026-03-01","Amount":100}])");
  // Both sides are compared as parsed JSON, so formatting differences do not matter.
  EXPECT_EQ(boost::json::parse(OnAccount().OnAccountGetPaymentActivity(kAccount)),
            boost::json::parse(R"([{"Date":"2026-03-01","Amount":100}])"));
  // The card number of the account's customer goes in the creditline parameter.
  EXPECT_EQ(service.requests.at(0).URL, std::string(kServiceURL) + "/ACC-1/payment_activity?creditline=CARD%201");

  // HTTP 500 with an accepted code yields an empty array, while a refusing code still raises a
  // refusal.
  service.Answer(R"({"ResultCode":"0"})", 500);
  EXPECT_EQ(OnAccount().OnAccountGetPaymentActivity(kAccount), "[]");
  service.Answer(R"({"ResultCode":"9","ResultDescription":"Linea cancelada"})", 500);
  EXPECT_EQ(Refusal([&] { OnAccount().OnAccountGetPaymentActivity(kAccount); }).Msg(), "9 - Linea cancelada");
}

TEST_P(OnAccountTest, AccountTextsCannotReachAnotherPathOrParameter) {
  service.Answer("[]");
  // No fixture customer has this account, so creditline goes out empty.
  OnAccount().OnAccountGetPaymentActivity("../admin?x=1&y");
  // The slash, question mark, equals sign and ampersand are percent-encoded, so the text stays one
  // path segment and adds no query parameter.
  EXPECT_EQ(service.requests.at(0).URL,
            std::string(kServiceURL) + "/..%2Fadmin%3Fx%3D1%26y/payment_activity?creditline=");
}

// Instantiates the parameterised suite, so every test above runs once per database parameter.
INSTANTIATE_POS_TEST(OnAccountTest);

}  // namespace
}  // namespace zant::test
