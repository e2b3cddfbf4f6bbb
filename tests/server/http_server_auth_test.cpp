// The server's Basic authentication hook and the answer filter of its owner.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "common/packet_codec.h"
#include "server/http_server.h"
#include "server/raw_http_client.h"

namespace zant {
namespace {

namespace json = boost::json;
using test::RawHttpClient;

// Builds a call with id 1 and no arguments for the given method.
std::string CallBody(std::string_view method) {
  return R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + R"(","params":[]})";
}

// Base64-encodes the raw "user:password" text into a Basic Authorization header line, including
// the trailing CRLF.
std::string BasicHeader(const std::string& credentials) {
  return "Authorization: Basic " + Base64Encode(Bytes(credentials.begin(), credentials.end())) + "\r\n";
}

class HttpServerAuthTest : public ::testing::Test {
 protected:
  // The hook accepts only user "7" with password "s:cret", and records every pair it is asked
  // about. seen_ is also read by the test thread, so both sides take mutex_.
  HttpServerAuthTest() {
    registry_.Add("Ping", {}, [](const CallArgs&) { return Variant("pong"); });
    registry_.Add("Cut", {}, [](const CallArgs&) { return Variant(kCutMarker + std::string(4000, 'x')); });
    server_.Authenticator = [this](const std::string& user, const std::string& password) {
      const std::lock_guard lock(mutex_);
      seen_.push_back(user + "|" + password);
      return user == "7" && password == "s:cret";
    };
    // Starts in the constructor, so every test talks to a server that is already listening on its
    // port.
    server_.Start();
  }

  // Returns nullopt when sending fails, and otherwise whatever Read gives, which is empty when no
  // complete reply arrives.
  std::optional<test::HttpReply> Call(const std::string& method, const std::string& headers) {
    RawHttpClient client(server_.Port());
    if (!client.Send(RawHttpClient::Request("POST", "/rpc", CallBody(method), headers))) return std::nullopt;
    return client.Read();
  }

  // Answers holding the marker keep their first half and close the connection.
  static constexpr const char* kCutMarker = "cut here";
  // Returns true to leave an answer unchanged. For a marked answer it drops the second half, for
  // example 4100 characters down to 2050, and returns false.
  static bool CutMarkedAnswers(std::string& answer) {
    if (answer.find(kCutMarker) == std::string::npos) return true;
    answer.resize(answer.size() / 2);
    return false;
  }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  // Binding to loopback keeps the test server local. The filter sees every answer before it is
  // sent.
  HttpServer server_{dispatcher_, HttpServerOptions{.Address = "127.0.0.1", .AnswerFilter = CutMarkedAnswers}};
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(HttpServerAuthTest, AcceptedCredentialsReachTheMethodOthersGetTheExact401) {
  const auto ok = Call("Ping", BasicHeader("7:s:cret"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Status, 200);
  EXPECT_EQ(json::parse(ok->Body).at("result"), "pong");

  // Each case must give status 401 with the exact Basic challenge header and the same rejection
  // message. A missing or unreadable header is handled the same way as wrong credentials.
  const struct {
    const char* name;
    std::string headers;
  } refused[] = {
      {"no header", ""},
      {"wrong password", BasicHeader("7:secret")},
      {"wrong user", BasicHeader("8:s:cret")},
      {"no colon", BasicHeader("7")},
      {"not base64", "Authorization: Basic %%%\r\n"},
      {"other scheme", "Authorization: Bearer s:cret\r\n"},
  };
  for (const auto& c : refused) {
    const auto reply = Call("Ping", c.headers);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->Status, 401) << c.name;
    EXPECT_EQ(reply->Headers.count("www-authenticate") ? reply->Headers.at("www-authenticate") : "",
              "Basic realm=\"zant\"")
        << c.name;
    const json::value body = json::parse(reply->Body);
    EXPECT_EQ(body.at("error").at("message"), "Authentication manager rejected user credentials.") << c.name;
  }
  const std::lock_guard lock(mutex_);
  // The password is everything after the first colon; unreadable headers never reach the hook.
  EXPECT_EQ(seen_, (std::vector<std::string>{"7|s:cret", "7|secret", "8|s:cret"}));
}

// Health checks are answered without any Authorization header.
TEST_F(HttpServerAuthTest, OtherPathsNeedNoCredentials) {
  RawHttpClient client(server_.Port());
  const auto health = client.Exchange("GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->Status, 200);
}

TEST_F(HttpServerAuthTest, ACutAnswerArrivesIncompleteAndTheServerGoesOn) {
  RawHttpClient client(server_.Port());
  ASSERT_TRUE(client.Send(RawHttpClient::Request("POST", "/rpc", CallBody("Cut"), BasicHeader("7:s:cret"))));
  // The reply is judged incomplete against its announced length, so Read fails. The following Ping
  // on a new connection shows the server still serves.
  EXPECT_FALSE(client.Read());  // the connection closes before the announced length arrived
  const auto next = Call("Ping", BasicHeader("7:s:cret"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Status, 200);
}

}  // namespace
}  // namespace zant
