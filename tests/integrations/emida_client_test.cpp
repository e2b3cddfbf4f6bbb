// The prepaid client: envelopes the simulator accepts (names, order, namespace), the
// clerk password kept out of the log, and bad answers as clear errors.

#include "integrations/emida_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "common/exception.h"
#include "integrations/ws_sim_process.h"
#include "support/capturing_logger.h"

namespace zant {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One simulator process serves the whole suite: it is created in SetUpTestSuite and deleted in
// TearDownTestSuite. SetUp clears its faults, so a fault set by one test does not reach the next.
class EmidaClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new test::WsSimProcess(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { sim_->Control("clear-faults"); }

  static TWSEmidaMex Client() {
    TWSEmidaMex client(sim_->PrepaidURL());
    // The delay 3000 fault waits longer than this receive timeout, which yields the timed out
    // error.
    client.SetReceiveTimeout(2000);
    return client;
  }
  static std::string Sale(const std::string& invoice) {
    // The terminal T<1> and the clerk clerk&1 contain XML-special characters, so the tests see
    // whether they are escaped and read back intact.
    return Client().PinDistSale("1.0", "T<1>", "clerk&1", "P1", "5512345678", "50", invoice, "1");
  }

  static test::WsSimProcess* sim_;
};

test::WsSimProcess* EmidaClientTest::sim_ = nullptr;

TEST_F(EmidaClientTest, SaleAndLookUpAreUnderstoodByTheService) {
  pugi::xml_document sale;
  ASSERT_TRUE(sale.load_string(Sale("101").c_str()));
  EXPECT_STREQ(sale.document_element().child_value("ResponseCode"), "00");

  pugi::xml_document lookUp;
  // Looking up the sale's invoice must return the sale's TransactionId.
  ASSERT_TRUE(lookUp.load_string(Client().LookUpTransactionByInvocieNo("1.0", "T<1>", "clerk&1", "101").c_str()));
  EXPECT_STREQ(lookUp.document_element().child_value("ResponseCode"), "00");
  EXPECT_STREQ(lookUp.document_element().child_value("TransactionId"),
               sale.document_element().child_value("TransactionId"));

  // RPC/encoded: the operation in the service's namespace, typed string arguments.
  pugi::xml_document request;
  ASSERT_TRUE(request.load_string(sim_->Last("PinDistSale").c_str()));
  // Found by local name, so the check does not depend on the element's prefix.
  const pugi::xml_node call = request.select_node("//*[local-name()='PinDistSale']").node();
  EXPECT_STREQ(call.attribute("xmlns:NS1").value(), kEmidaNamespace);
  EXPECT_STREQ(call.child("terminalId").attribute("xsi:type").value(), "xsd:string");
  EXPECT_STREQ(call.child("terminalId").child_value(), "T<1>");
}

TEST_F(EmidaClientTest, ClerkPasswordNeverReachesTheLog) {
  test::TLogCapture log;
  // The payment notification is the call that carries a clerk password.
  Client().SubmitPaymentNotification("1.0", "T1", "100.00", "s3cr3t-clerk", "D-1", "2026-01-02", "BANK");
  const auto entries = log.Entries();
  ASSERT_FALSE(entries.empty());
  bool masked = false;
  for (const auto& [level, text] : entries) {
    EXPECT_THAT(text, Not(HasSubstr("s3cr3t-clerk")));
    masked = masked || text.find("<clerkPassword xsi:type=\"xsd:string\">****</clerkPassword>") != std::string::npos;
  }
  EXPECT_TRUE(masked);
  // Exactly two normal-level lines with this header for the one call.
  EXPECT_EQ(log.Lines(TLogLevel::llNormal, "Emidamex WebService: SubmitPaymentNotification").size(), 2u);
}

struct BadAnswerCase {
  const char* fault;
  const char* message;
};

class EmidaBadAnswerTest : public EmidaClientTest, public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(EmidaBadAnswerTest, GivesAClearError) {
  // The fault applies to PinDistSale only; each case's invoice number names its fault.
  sim_->Control(std::string("fault PinDistSale ") + GetParam().fault);
  try {
    Sale("fault-" + std::string(GetParam().fault));
    FAIL() << "no error for " << GetParam().fault;
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EmidaBadAnswerTest,
                         ::testing::Values(BadAnswerCase{"http500", "Simulated server error"},
                                           BadAnswerCase{"malformed", "EmidaMex: malformed answer"},
                                           BadAnswerCase{"html", "EmidaMex: malformed answer"},
                                           BadAnswerCase{"lost", "http://127.0.0.1:"},
                                           BadAnswerCase{"delay 3000", "timed out"}));

TEST(EmidaMaskClerkPassword, MasksEveryOccurrenceAndEscapesUnreadableText) {
  EXPECT_EQ(MaskClerkPassword("<a><clerkPassword>x</clerkPassword><b><p:clerkPassword>y</p:clerkPassword></b></a>"),
            "<a><clerkPassword>****</clerkPassword><b><p:clerkPassword>****</p:clerkPassword></b></a>");
  // A control byte is written out as the escape text \x01 instead of the raw byte.
  EXPECT_EQ(MaskClerkPassword("not xml\x01"), "not xml\\x01");
}

}  // namespace
}  // namespace zant
