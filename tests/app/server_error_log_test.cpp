// The service's error handler behind the dispatcher, without sockets.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/local_service.h"
#include "common/business_rule_exception.h"
#include "common/logging.h"
#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "support/capturing_logger.h"

namespace zant {
namespace {

class ServerErrorLogTest : public ::testing::Test {
 protected:
  ServerErrorLogTest() : dispatcher(registry) {
    dispatcher.OnError = &TKelmZantERPLocalService::DSServer1Error;
    registry.Add("Rule", {}, [](const CallArgs&) -> Variant {
      throw EBusinessRuleException::WithMessage(1234, "No se puede 'vender' este artículo", "{\"x\":1}");
    });
    registry.Add("Technical", {}, [](const CallArgs&) -> Variant { throw EDatabaseError("disk I/O error"); });
  }

  boost::json::object Error(const std::string& method) {
    const DispatchResult r = dispatcher.Handle(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":[]})");
    return boost::json::parse(r.Body).at("error").as_object();
  }

  MethodRegistry registry;
  Dispatcher dispatcher;
  test::TLogCapture log;
};

TEST_F(ServerErrorLogTest, BusinessRuleTravelsUnchangedAndIsLoggedWithCodeAndStack) {
  const std::string transport =
      EBusinessRuleException::WithMessage(1234, "No se puede 'vender' este artículo", "{\"x\":1}").what();
  const boost::json::object error = Error("Rule");
  EXPECT_EQ(error.at("message").as_string(), transport);
  EXPECT_TRUE(std::string(error.at("message").as_string()).starts_with("#EBusinessRuleException{"));
  EXPECT_EQ(error.at("data").at("class"), "EBusinessRuleException");

  const auto lines = log.Entries();
  ASSERT_EQ(lines.size(), 2u);
  std::string quotesDoubled;
  for (char c : transport) quotesDoubled += c == '\'' ? std::string("''") : std::string(1, c);
  EXPECT_EQ(lines[0], std::make_pair(TLogLevel::llError, "ZANT Code: 1234. Msg: " + quotesDoubled));
  EXPECT_EQ(lines[1].first, TLogLevel::llError);
  EXPECT_FALSE(lines[1].second.empty());  // the stack text
}

TEST_F(ServerErrorLogTest, OtherErrorsAreLoggedWithTheirMessageAndStack) {
  const boost::json::object error = Error("Technical");
  EXPECT_EQ(error.at("message"), "disk I/O error");
  EXPECT_EQ(error.at("data").at("class"), "EDatabaseError");
  const auto lines = log.Entries();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(TLogLevel::llError, std::string("disk I/O error")));
  EXPECT_EQ(lines[1].first, TLogLevel::llError);
  EXPECT_NE(lines[1].second.find('\n'), std::string::npos);  // one entry per line
  // Frames name modules and functions, not the build folder or raw addresses.
  EXPECT_EQ(lines[1].second.find('/'), std::string::npos) << lines[1].second;
  EXPECT_EQ(lines[1].second.find("[0x"), std::string::npos) << lines[1].second;
  EXPECT_EQ(lines[1].second.find("_ZN"), std::string::npos) << lines[1].second;
}

}  // namespace
}  // namespace zant
