// The on-account HTTP client against the simulator as a process: the headers and body the
// service receives, compressed and error answers, header values that would add headers,
// and which requests are sent again when no answer comes.

#include "integrations/on_account_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/exception.h"
#include "integrations/ws_sim_process.h"

namespace zant {
namespace {

using ::testing::HasSubstr;

// The simulator runs once for the whole suite and its counters are never reset by SetUp, so the
// tests that count arrivals read the count first and compare against that value.
class OnAccountClientTest : public ::testing::Test {
 protected:
  // Building the process waits until the simulator reports its port, so it is started once for all
  // tests; deleting it in TearDownTestSuite sends SIGTERM and reaps the child.
  static void SetUpTestSuite() { sim_ = new test::WsSimProcess(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // Every test starts with no faults and with the same account, card and document loaded, so a
  // fault programmed by an earlier test cannot change the next one.
  void SetUp() override { sim_->Control("clear-faults\naccount ACC-1 CARD-1 1000 0\ndocument ACC-1 D-9 80 60"); }

  // Retries is 2, so a GET may be attempted three times in all; the read timeout of 2000 ms is
  // what the delay fault of 3000 ms is measured against.
  static TOnAccountRequest Request(THttpMethod method, const std::string& path) {
    TOnAccountRequest request;
    request.Method = method;
    request.URL = sim_->OnAccountURL() + path;
    request.User = "A1B2C3";
    request.Password = "stored password";
    request.ConnectTimeoutMs = 2000;
    request.ReadTimeoutMs = 2000;
    request.Retries = 2;
    return request;
  }

  static test::WsSimProcess* sim_;
};

test::WsSimProcess* OnAccountClientTest::sim_ = nullptr;

TEST_F(OnAccountClientTest, TheServiceReceivesTheHeadersAndTheJsonBody) {
  TOnAccountRequest request = Request(THttpMethod::Post, "/ACC-1/documents/sale");
  request.Body =
      R"({"StoreNumber":"1","Workstation":"CAJA1","CashierUserLogin":"ana","AccountNumber":"ACC-1","UUID":"U-1",)"
      R"("Amount":"100.00","Currency":"MXN","OriginalCurrencyAmount":"100.00","Condition":"","Factor":"1",)"
      R"("DocumentTypeCode":"FAC","CardNumber":"CARD-1"})";
  const TOnAccountAnswer answer = OnAccountHttpClient()->Send(request);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_THAT(answer.Body, HasSubstr(R"("ResultCode":"0")"));
  // Last returns the request exactly as the simulator recorded it, so this fixes the method, the
  // path under /onaccount, both credential headers and the body byte for byte.
  EXPECT_EQ(sim_->Last("OnAccountSale"),
            "POST /onaccount/ACC-1/documents/sale\nUser: A1B2C3\nPassword: stored password\n\n" + request.Body);
}

TEST_F(OnAccountClientTest, CompressedAndErrorAnswersReachTheCaller) {
  sim_->Control("fault OnAccountBalance gzip");
  const TOnAccountAnswer compressed =
      OnAccountHttpClient()->Send(Request(THttpMethod::Get, "/ACC-1/D-9/documents?CardNumber=CARD-1"));
  // The simulator sends this answer gzip-compressed; the client must hand back the decompressed
  // text unchanged, number format included.
  EXPECT_EQ(compressed.Body, R"({"ResultCode":"0","ResultDescription":"Autorizado","Balance":6E1})");

  // An error status is not an exception: the 503 and its JSON body reach the caller in the answer.
  sim_->Control("fault OnAccountDocuments http 503");
  const TOnAccountAnswer error =
      OnAccountHttpClient()->Send(Request(THttpMethod::Get, "/ACC-1/documents?CardNumber=CARD-1"));
  EXPECT_EQ(error.Status, 503);
  EXPECT_EQ(error.Body, R"({"Message":"Servicio en mantenimiento"})");
}

TEST_F(OnAccountClientTest, AHeaderValueWithALineBreakIsNotSent) {
  TOnAccountRequest request = Request(THttpMethod::Get, "/ACC-1/payment_activity?creditline=CARD-1");
  // A CR LF in a header value would start a new header line; the client must throw before
  // connecting, which the unchanged count shows.
  request.Password = "x\r\nX-Injected: 1";
  const int before = sim_->Count("OnAccountActivity");
  EXPECT_THROW(OnAccountHttpClient()->Send(request), Exception);
  EXPECT_EQ(sim_->Count("OnAccountActivity"), before);
}

TEST_F(OnAccountClientTest, OnlyAGetIsSentAgainWhenNoAnswerCame) {
  const std::string activity = "/ACC-1/payment_activity?creditline=CARD-1";
  const int before = sim_->Count("OnAccountActivity");
  sim_->Control("fault OnAccountActivity lost 2");
  // The first two attempts get no answer and the third, the last that Retries 2 allows, succeeds:
  // three arrivals.
  EXPECT_EQ(OnAccountHttpClient()->Send(Request(THttpMethod::Get, activity)).Status, 200);
  EXPECT_EQ(sim_->Count("OnAccountActivity"), before + 3);

  // The retries run out.
  sim_->Control("fault OnAccountActivity delay 3000 3");
  // Each of the three attempts waits longer than the 2000 ms read timeout for an answer delayed
  // 3000 ms, so all fail and the count reaches before + 6.
  EXPECT_THROW(OnAccountHttpClient()->Send(Request(THttpMethod::Get, activity)), Exception);
  EXPECT_EQ(sim_->Count("OnAccountActivity"), before + 6);

  // An authorisation is never sent twice.
  const int sales = sim_->Count("OnAccountSale");
  sim_->Control("fault OnAccountSale lost");
  TOnAccountRequest sale = Request(THttpMethod::Post, "/ACC-1/documents/sale");
  sale.Body = "{}";
  // The POST whose answer is lost fails at once: the count grows by one although Retries is 2.
  EXPECT_THROW(OnAccountHttpClient()->Send(sale), Exception);
  EXPECT_EQ(sim_->Count("OnAccountSale"), sales + 1);
}

}  // namespace
}  // namespace zant
