// One exchange over TCP with the gateway simulator, including every way it can misbehave:
// each ends within the time-outs given, never later.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/code_page.h"
#include "epos_sim.h"
#include "etax/epos_message.h"
#include "etax/epos_socket.h"
#include "support/free_port.h"

namespace zant {
namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a simulator started in SetUp. Behave switches its mode through a control message
// that must be answered "0\tOK" before the exchange runs.
class EPOSExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.Start(); }

  void Behave(const std::string& mode, int argument = 0) {
    ASSERT_EQ(sim.Answer({"SIM", "mode", mode, std::to_string(argument)}), "0\tOK");
  }

  // The fourth field is the read time-out in milliseconds, and each test can override it.
  TEPOSEndpoint Endpoint(int readTimeoutMs = 1500) const { return {"127.0.0.1", sim.Port(), 1000, readTimeoutMs}; }

  // Sends the same wrapped request every time and returns the raw bytes received, including any
  // STX/ETX framing.
  std::string Exchange(int readTimeoutMs = 1500) {
    return ExchangeWithGateway(Endpoint(readTimeoutMs),
                               WrapEPOSRequest({"1", "7", "0012", "3", "76123456"}, CodePage()));
  }

  sim::TEPOSSim sim{sim::TEPOSSimOptions{}};
};

// "late" waits 300 ms, which is under the 1500 ms read time-out, so the full answer still arrives.
// "unframed" and "close" show that the gateway closing the connection ends the read with whatever
// arrived, possibly nothing.
TEST_F(EPOSExchangeTest, AnswersThatEndTheExchange) {
  const std::string ok =
      "\x02"
      "0\tOperaci\xC3\xB3n Exitosa\x03";
  const struct {
    std::string mode;
    int argument;
    std::string received;
  } cases[] = {
      {"normal", 0, ok},
      {"late", 300, ok},  // within the read time-out
      {"code", 4,
       "\x02"
       "4\tFalla simulada del servidor\x03"},
      {"unframed", 0, "0\tOperaci\xC3\xB3n Exitosa"},  // the gateway's close ends it
      {"close", 0, ""},                                // closed without a byte
      {"short", 0, ok},
  };
  for (const auto& c : cases) {
    Behave(c.mode, c.argument);
    EXPECT_EQ(Exchange(), c.received) << c.mode;
  }
}

// With an 800 ms read time-out, each stalling mode must fail with "read timed out". The lower
// bound of 750 ms shows the wait really happened, and the upper bound of 2000 ms holds for every
// mode.
TEST_F(EPOSExchangeTest, AGatewayThatStallsEndsWithReadTimedOutWithinTheTimeOut) {
  for (const auto& [mode, argument] : {std::pair<std::string, int>{"silent", 0}, {"trickle", 400}, {"late", 5000}}) {
    Behave(mode, argument);
    const auto start = Clock::now();
    try {
      Exchange(800);
      ADD_FAILURE() << mode << ": no error";
    } catch (const EEPOSSocketError& e) {
      EXPECT_NE(std::string(e.what()).find("read timed out"), std::string::npos) << mode << ": " << e.what();
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(750)) << mode;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000)) << mode;
  }
}

TEST(EPOSExchange, ConnectFailuresAreSocketErrors) {
  // A loopback port with nothing listening, so the connection is refused.
  const int closedPort = test::FreeLoopbackPort();
  EXPECT_THROW(ExchangeWithGateway({"127.0.0.1", closedPort, 1000, 1000}, "@**@1*@@*"), EEPOSSocketError);
  // The reserved .invalid top-level domain never resolves, so this call fails at name lookup
  // rather than at connecting.
  EXPECT_THROW(ExchangeWithGateway({"no-such-host.invalid", 9, 1000, 1000}, "@**@1*@@*"), EEPOSSocketError);
}

// Folios count separately for each document type: "03" gets 1 and then 2, while "01" starts again
// at 1. A second message 4 for folio 2 is refused with code 14. A message with too few fields gets
// code 2, and an unknown message code gets code 1.
TEST(EPOSSimulator, IssuesConsecutiveFoliosPerTypeAndKnowsWhatItIssued) {
  sim::TEPOSSimOptions options;
  options.Peru = true;
  sim::TEPOSSim sim(options);
  const auto generate = [&](const std::string& td) { return sim.Answer({"2", "7", "20123456789", "3", td, "EN|03"}); };
  EXPECT_EQ(generate("03").substr(0, 23), "0\tOperación Exitosa\t1\t");
  EXPECT_EQ(generate("03").substr(0, 23), "0\tOperación Exitosa\t2\t");
  EXPECT_EQ(generate("01").substr(0, 23), "0\tOperación Exitosa\t1\t");
  EXPECT_EQ(sim.Answer({"3", "7", "20123456789", "3", "03", "2"}), "0\tOperación Exitosa");
  EXPECT_EQ(sim.Answer({"4", "7", "20123456789", "3", "03", "2"}), "0\tOperación Exitosa");
  EXPECT_EQ(sim.Answer({"4", "7", "20123456789", "3", "03", "2"}), "14\tFolio 2 no emitido");
  EXPECT_EQ(sim.Answer({"3", "7"}), "2\tMensaje incompleto");
  EXPECT_EQ(sim.Answer({"9"}), "1\tCódigo de mensaje 9 no soportado");
}

}  // namespace
}  // namespace zant
