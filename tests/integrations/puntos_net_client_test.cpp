// The loyalty client against zant-ws-sim: the exact envelope, escaping of outside text, and
// every kind of bad answer turned into a clear error.

#include "integrations/puntos_net_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "common/exception.h"
#include "integrations/ws_sim_process.h"

namespace zant {
namespace {

using ::testing::HasSubstr;

// Card number used by every balance query, including the bad-answer cases.
constexpr const char* kCard = "5000000000000001";

// As in the on-account suite one simulator process serves every test; SetUp only clears faults, so
// each test sees the simulator's default answers.
class PuntosNetClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new test::WsSimProcess(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { sim_->Control("clear-faults"); }

  // The same value sets both the connect and the receive timeout; the bad-answer cases pass 1000
  // so that a delay of 3000 ms ends in a timeout.
  static TWSPuntosNet Client(int timeoutMs = 5000) {
    TWSPuntosNet client;
    client.SetURL(sim_->LoyaltyURL());
    client.SetConnectTimeout(timeoutMs);
    client.SetReceiveTimeout(timeoutMs);
    return client;
  }

  static test::WsSimProcess* sim_;
};

test::WsSimProcess* PuntosNetClientTest::sim_ = nullptr;

TEST_F(PuntosNetClientTest, EnvelopeFollowsTheTemplateLineByLine) {
  TWSPuntosNet client = Client();
  // "0" is the text of the result element in the simulator's default answer to Checkpending.
  EXPECT_EQ(client.Checkpending("12", "3"), "0");
  // Xml() holds the envelope last sent; comparing it whole fixes the indentation, the element
  // order and the CRLF line ends.
  EXPECT_EQ(client.Xml(),
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:tem=\"http://tempuri.org/\">\r\n"
            "   <soapenv:Header/>\r\n"
            "   <soapenv:Body>\r\n"
            "      <tem:Checkpending>\r\n"
            "         <tem:sucursal>12</tem:sucursal>\r\n"
            "         <tem:caja>3</tem:caja>\r\n"
            "      </tem:Checkpending>\r\n"
            "   </soapenv:Body>\r\n"
            "</soapenv:Envelope>\r\n");
  // The simulator received the same bytes, so nothing is rewritten between building the envelope
  // and sending it.
  EXPECT_EQ(sim_->Last("Checkpending"), client.Xml());
}

TEST_F(PuntosNetClientTest, OutsideTextCannotBreakOrAlterTheRequest) {
  // A ticket holding markup, entities and quotes arrives as the same text, in its one element.
  const std::string ticket = "F1|</tem:ticket><tem:x>1</tem:x>|&amp; \"q\" 'a' <b>|Ñandú";
  TWSPuntosNet client = Client();
  client.guardaTicket(ticket);
  pugi::xml_document received;
  const std::string body = sim_->Last("guardaTicket");
  // The received body must parse; markup from the ticket left unescaped would either break the XML
  // or add children to guardaTicket.
  ASSERT_TRUE(received.load_string(body.c_str()));
  const pugi::xpath_node_set elements = received.select_nodes("//*[local-name()='guardaTicket']/*");
  // Exactly one child: the injected closing tag and tem:x element must remain text inside
  // tem:ticket.
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_STREQ(elements.first().node().name(), "tem:ticket");
  // Reading the text back undoes the escaping once, so equality shows every character survived,
  // including the already escaped entity, both kinds of quote and the non-ASCII letters.
  EXPECT_EQ(std::string(elements.first().node().text().get()), ticket);
}

TEST_F(PuntosNetClientTest, IntegerArgumentsTravelAsDigits) {
  TWSPuntosNet client = Client();
  // The amount is passed as an int and must be written as bare digits in its element; the answers
  // to these calls are not checked.
  client.SolicitaRedencion("no-such-card", 250, "1", "2", "F-9");
  EXPECT_THAT(client.Xml(), HasSubstr("         <tem:monto>250</tem:monto>\r\n"));
  client.ConfirmaOperacion("F-9", 0);
  EXPECT_THAT(client.Xml(), HasSubstr("         <tem:status>0</tem:status>\r\n"));
}

TEST_F(PuntosNetClientTest, ResultElementTextIsTheAnswer) {
  // The answer is the result element's text as it arrives, fields joined by bars; the client does
  // not split it.
  EXPECT_EQ(Client().ConsultaSaldo(kCard, "1", "2"), "1000|Bienvenido|Plata|Oro|0");
  // A code fault changes the answer's text but not its form, so the client still returns it
  // instead of throwing.
  sim_->Control("fault ConsultaSaldo code 326");
  EXPECT_EQ(Client().ConsultaSaldo(kCard, "1", "2"), "326|0|0");
}

// A fault to program for ConsultaSaldo and a fragment the resulting exception message must
// contain.
struct BadAnswerCase {
  const char* fault;
  const char* message;
};

class PuntosNetBadAnswerTest : public PuntosNetClientTest, public ::testing::WithParamInterface<BadAnswerCase> {};

// A call that returns normally fails the test; otherwise the message must contain the case's
// fragment.
TEST_P(PuntosNetBadAnswerTest, GivesAClearError) {
  sim_->Control(std::string("fault ConsultaSaldo ") + GetParam().fault);
  try {
    Client(1000).ConsultaSaldo(kCard, "1", "2");
    FAIL() << "no error for " << GetParam().fault;
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

// A lost answer must surface as an error naming the loopback URL that was called; the delay of
// 3000 ms is beyond the 1000 ms timeout set by Client(1000).
INSTANTIATE_TEST_SUITE_P(Faults, PuntosNetBadAnswerTest,
                         ::testing::Values(BadAnswerCase{"http500", "Simulated server error"},
                                           BadAnswerCase{"malformed", "PuntosNet: malformed answer"},
                                           BadAnswerCase{"html", "PuntosNet: malformed answer"},
                                           BadAnswerCase{"noelement", "the answer has no element ConsultaSaldoResult"},
                                           BadAnswerCase{"lost", "http://127.0.0.1:"},
                                           BadAnswerCase{"delay 3000", "timed out"}));

struct ElementCase {
  const char* answer;
  const char* expected;
};

// GetXmlElementText is checked directly on answer texts, without the simulator.
class GetXmlElementTextTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(GetXmlElementTextTest, ReadsTheFirstElementOfThatName) {
  EXPECT_EQ(GetXmlElementText(GetParam().answer, "R"), GetParam().expected);
}

// Single and double quoted declarations both parse; a prefixed element is found by its local name,
// its surrounding whitespace dropped and the entity decoded, and it wins over the later unprefixed
// R; an empty element gives "".
INSTANTIATE_TEST_SUITE_P(
    Answers, GetXmlElementTextTest,
    ::testing::Values(ElementCase{"<?xml version='1.0' encoding='utf-8'?><a><R>1|2</R></a>", "1|2"},
                      ElementCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><R>1|2</R></a>", "1|2"},
                      ElementCase{"<a xmlns:p=\"u\"><p:R>\r\n  x &amp; y  \r\n</p:R><R>second</R></a>", "x & y"},
                      ElementCase{"<a><b><R/></b></a>", ""}));

// A missing element throws, which keeps it apart from the empty element that yields "".
TEST(GetXmlElementText, MissingElementIsAnError) {
  EXPECT_THROW(GetXmlElementText("<a><Other>1</Other></a>", "R"), Exception);
}

}  // namespace
}  // namespace zant
