// The error handler of the server methods behind the dispatcher, without sockets.

#include "app/server_error_log.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/logging.h"
#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "support/capturing_logger.h"

namespace zant {
namespace {

using namespace std::chrono_literals;

class ServerErrorLogTest : public ::testing::Test {
 protected:
  ServerErrorLogTest() : dispatcher(registry) {
    dispatcher.OnError = [this](const std::exception& e) { errors.Log(e, client); };
    registry.Add("Rule", {}, [](const CallArgs&) -> Variant {
      throw EBusinessRuleException::WithMessage(1234, "No se puede 'vender' este artículo", "{\"x\":1}");
    });
    registry.Add("Technical", {}, [](const CallArgs&) -> Variant { throw EDatabaseError("disk I/O error"); });
  }

  boost::json::object Error(const std::string& method) {
    const DispatchResult r = dispatcher.Handle(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":[]})");
    return boost::json::parse(r.Body).at("error").as_object();
  }
  //! The texts logged since the last call, all of them at llError.
  std::vector<std::string> Logged() {
    std::vector<std::string> texts;
    for (const auto& [level, text] : log.Entries()) {
      EXPECT_EQ(level, TLogLevel::llError) << text;
      texts.push_back(text);
    }
    log.Clear();
    return texts;
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  MethodRegistry registry;
  Dispatcher dispatcher;
  TServerErrorLog errors{60s, [this] { return now; }, 3};
  std::string client = "10.0.0.5";
  test::TLogCapture log;
};

TEST_F(ServerErrorLogTest, BusinessRuleTravelsUnchangedAndIsLoggedWithCodeAndStack) {
  const std::string transport =
      EBusinessRuleException::WithMessage(1234, "No se puede 'vender' este artículo", "{\"x\":1}").what();
  const boost::json::object error = Error("Rule");
  EXPECT_EQ(error.at("message").as_string(), transport);
  EXPECT_TRUE(std::string(error.at("message").as_string()).starts_with("#EBusinessRuleException{"));
  EXPECT_EQ(error.at("data").at("class"), "EBusinessRuleException");

  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 2u);
  std::string quotesDoubled;
  for (char c : transport) quotesDoubled += c == '\'' ? std::string("''") : std::string(1, c);
  EXPECT_EQ(lines[0], "ZANT Code: 1234. Msg: " + quotesDoubled);
  EXPECT_NE(lines[1].find('\n'), std::string::npos);  // the stack, one entry per line
}

TEST_F(ServerErrorLogTest, OtherErrorsAreLoggedWithTheirMessageAndStack) {
  const boost::json::object error = Error("Technical");
  EXPECT_EQ(error.at("message"), "disk I/O error");
  EXPECT_EQ(error.at("data").at("class"), "EDatabaseError");
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "disk I/O error");
  EXPECT_NE(lines[1].find('\n'), std::string::npos);
  // Frames name modules and functions, not the build folder or raw addresses.
  EXPECT_EQ(lines[1].find('/'), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("[0x"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("_ZN"), std::string::npos) << lines[1];
}

TEST_F(ServerErrorLogTest, RepeatsOfOneErrorFromOneClientAreCountedNotWritten) {
  // Every call is still answered with its error; only the log is spared.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Error("Technical").at("message"), "disk I/O error");
  EXPECT_EQ(Logged().size(), 2u);  // the first, in full

  client = "10.0.0.6";  // another client's first failure is written in full
  Error("Technical");
  EXPECT_EQ(Logged().size(), 2u);
  client = "10.0.0.5";
  Error("Rule");  // so is another error of the first client
  EXPECT_EQ(Logged().size(), 2u);

  now += 59s;
  Error("Technical");  // still the window of the first entry
  EXPECT_TRUE(Logged().empty());

  now += 1s;  // the window is over: the count, then the error in full again
  Error("Technical");
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex(R"(Repeated 500 more times by client 10\.0\.0\.5 since \d\d:\d\d:\d\d\.\d{3}: disk I/O error)")))
      << lines[0];
  EXPECT_EQ(lines[1], "disk I/O error");

  Error("Technical");
  errors.Flush();  // the service's end writes what is still counted
  EXPECT_EQ(Logged().size(), 1u);
  errors.Flush();
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ServerErrorLogTest, CountsOfOtherClientsAreWrittenWhenTheirWindowIsOver) {
  Error("Technical");
  Error("Technical");
  client = "10.0.0.7";
  now += 61s;
  Error("Rule");
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[2].starts_with("Repeated 1 more times by client 10.0.0.5 since ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("ZANT Code: 1234. Msg: ")) << lines[3];
}

TEST_F(ServerErrorLogTest, TheNumberOfCountedErrorsIsBounded) {
  // Three pairs are counted at most (the fixture's bound); a fourth writes all counts out.
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    client = address;
    Error("Technical");
    Error("Technical");
  }
  Logged();
  client = "10.0.0.4";
  Error("Technical");
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(lines[i].starts_with("Repeated 1 more times by client 10.0.0." + std::to_string(i + 1))) << lines[i];
}

TEST_F(ServerErrorLogTest, ALongTextIsCutInTheCountLineOnlyAndNotInsideACharacter) {
  const std::string text = std::string(1023, 'x') + "ñ" + std::string(2000, 'y');  // "ñ" spans bytes 1023-1024
  registry.Add("Long", {}, [&](const CallArgs&) -> Variant { throw Exception(text); });
  Error("Long");
  Error("Long");
  errors.Flush();
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text);
  EXPECT_TRUE(lines[2].ends_with(": " + std::string(1023, 'x') + "...")) << lines[2];
}

}  // namespace
}  // namespace zant
