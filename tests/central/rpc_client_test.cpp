/*
 * Tests TRpcClient against the fixture's fake JSON-RPC server. Client() builds a client whose
 * parameters point at that server, with the store number as user and the token as password. Each
 * test drives Open, Call and Close, then inspects the server's recorded requests or the error that
 * was thrown. Open itself sends a GL_GetDateTime request, so request counts include it. Errors
 * fall into three kinds: EServerMethodError for JSON-RPC errors and rejected credentials,
 * ERemoteConnectionError for transport failures and malformed answers, and EConfigError for
 * unusable parameters.
 */
#include "central/rpc_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "central/central_fixture.h"
#include "central/remote_connection.h"
#include "support/free_port.h"

namespace zant {
namespace {

using test::kStoreID;
using test::kToken;
using ::testing::HasSubstr;
using ::testing::Not;

// The server, config and logger members used throughout come from test::CentralTest.
class RpcClientTest : public test::CentralTest {
 protected:
  //! A client configured like the store's connection, with `changes` applied.
  std::unique_ptr<TRpcClient> Client(const TConnectionParams& changes = {}) {
    auto client = std::make_unique<TRpcClient>();
    // Assigning the whole map first means every client starts from exactly these five entries and
    // no others, whatever an earlier client held.
    client->Params() = {{kParamCommunicationProtocol, "tcp/ip"},
                        {kParamHostName, "127.0.0.1"},
                        {kParamPort, std::to_string(server.Port())},
                        {kParamDSAuthenticationUser, std::to_string(kStoreID)},
                        {kParamDSAuthenticationPassword, kToken}};
    // Each change overwrites or adds one key, so {kParamPort, "0"} replaces only the port and the
    // other four entries stay. An empty value is stored as empty, not removed.
    for (const auto& [name, value] : changes) client->Params()[name] = value;
    return client;
  }
};

TEST_F(RpcClientTest, OpenAuthenticatesWithTheStoreNumberAndTheTokenAndCallsReuseTheConnection) {
  // Every GL_OpenQuery call to the fake server is answered with the text rows.
  server.Answer("GL_OpenQuery", "rows");
  auto client = Client();
  client->Open();
  EXPECT_TRUE(client->Connected());
  // The tcp/ip protocol yields a plain http URL built from host and port, with the /rpc path.
  EXPECT_EQ(client->Url(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/rpc");
  EXPECT_EQ(client->Call("GL_OpenQuery", {"select 1"}), Variant("rows"));
  EXPECT_EQ(client->Call("GL_OpenQuery", {"select 2"}), Variant("rows"));

  auto requests = server.Requests();
  // Three requests: the one Open sent, plus the two calls.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GL_GetDateTime");
  EXPECT_TRUE(requests[0].params.empty());
  // Every request, including Open's, carries the store number as text and the token. Connection 1
  // means all three travelled over the first accepted connection.
  for (const auto& r : requests) {
    EXPECT_EQ(r.user, "7");
    EXPECT_EQ(r.password, kToken);
    EXPECT_EQ(r.connection, 1) << "the handle keeps its connection alive";
    EXPECT_THAT(r.head, HasSubstr("POST /rpc HTTP/1.1"));
    EXPECT_THAT(r.head, Not(HasSubstr("Expect:")));
  }
  // Call parameters travel as a JSON array in the order given.
  EXPECT_EQ(requests[2].params, (boost::json::array{"select 2"}));

  client->Close();
  EXPECT_FALSE(client->Connected());
  client->Open();
  // A second accepted connection after reopening shows that Close released the first one.
  EXPECT_EQ(server.Connections(), 2) << "Close drops the connection";
}

TEST_F(RpcClientTest, ServerErrorsSurfaceWithTheServerText) {
  // The server's text is the business-rule transport form, and what() must return it byte for
  // byte, marker included.
  const std::string text = R"(#EBusinessRuleException{"Code":"120","Msg":"Vale ya utilizado"})";
  server.Fail("POS_IsStoreCreditUsed", text, "EBusinessRuleException");
  auto client = Client();
  client->Open();
  try {
    client->Call("POS_IsStoreCreditUsed", {"rid", "UUID"});
    FAIL() << "no exception";
  } catch (const EServerMethodError& e) {
    EXPECT_EQ(std::string(e.what()), text);
    EXPECT_EQ(e.RemoteClassName(), "EBusinessRuleException");
    EXPECT_EQ(e.Code(), -32000);
  }
  EXPECT_TRUE(client->Connected()) << "a server error leaves the connection usable";
  EXPECT_NO_THROW(client->Call("GL_GetDateTime", {}));
}

TEST_F(RpcClientTest, RejectedCredentialsFailOpenWithTheRejectionText) {
  // Each case alters one credential: a wrong password, the store number with a leading zero (so
  // the user must match as text, not as a number), and an empty password.
  const TConnectionParams cases[] = {
      {{kParamDSAuthenticationPassword, "wrong"}},
      {{kParamDSAuthenticationUser, "07"}},
      {{kParamDSAuthenticationPassword, ""}},
  };
  for (const auto& changes : cases) {
    auto client = Client(changes);
    try {
      client->Open();
      // Each case map holds exactly one entry, so begin() names the parameter that was altered.
      ADD_FAILURE() << "opened with " << changes.begin()->first << "=" << changes.begin()->second;
    } catch (const EServerMethodError& e) {
      EXPECT_STREQ(e.what(), "Authentication manager rejected user credentials.");
    }
    EXPECT_FALSE(client->Connected());
  }
}

TEST_F(RpcClientTest, A401WithoutJsonBodyStillReadsAsRejectedCredentials) {
  // The opening request gets HTTP 401 with an empty body. The client must still report
  // kRejectedCredentialsMessage rather than a transport error.
  server.Raw("GL_GetDateTime", 401, "");
  auto client = Client();
  EXPECT_THROW(
      {
        try {
          client->Open();
        } catch (const EServerMethodError& e) {
          EXPECT_STREQ(e.what(), kRejectedCredentialsMessage);
          // Rethrowing lets EXPECT_THROW confirm the exception type after the message has been
          // checked inside.
          throw;
        }
      },
      EServerMethodError);
}

TEST_F(RpcClientTest, AnswersThatAreNotJsonRpcResponsesAreTransportErrors) {
  struct Case {
    int status;
    const char* body;
    const char* message;
  };
  // A non-2xx status is reported with its number whatever the body. The 404 row shows that a
  // well-formed body does not rescue a bad status. A 200 that is not JSON reads as an invalid
  // answer, a JSON array as not a JSON-RPC response, and an object without a result as no result.
  const Case cases[] = {
      {500, "Internal Server Error", "Invalid answer (HTTP 500)"},
      {200, "<html>", "Invalid answer (HTTP 200)"},
      {200, "[1,2]", "not a JSON-RPC response"},
      {200, R"({"jsonrpc":"2.0","id":1})", "no result"},
      {404, R"({"jsonrpc":"2.0","id":1})", "Invalid answer (HTTP 404)"},
  };
  auto client = Client();
  client->Open();
  for (const Case& c : cases) {
    // Each iteration installs its own raw answer for the method before calling.
    server.Raw("POS_GetPacketList", c.status, c.body);
    try {
      client->Call("POS_GetPacketList", {"rid", 7});
      ADD_FAILURE() << c.body;
    } catch (const ERemoteConnectionError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // Every transport message also names the method that was being called.
      EXPECT_THAT(e.what(), HasSubstr("POS_GetPacketList"));
    }
  }
}

TEST_F(RpcClientTest, AClosedPortFailsWithAClearMessage) {
  // Nothing listens on this port, so the connect is refused immediately.
  const int port = test::FreeLoopbackPort();
  auto client = Client({{kParamPort, std::to_string(port)}});
  try {
    client->Open();
    FAIL() << "opened a closed port";
  } catch (const ERemoteConnectionError& e) {
    // The message names host and port, then appends the system's error text.
    EXPECT_EQ(std::string(e.what()), "Unable to connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  }
  EXPECT_FALSE(client->Connected());
}

TEST_F(RpcClientTest, TheCommunicationTimeoutIsAHardDeadlinePerCall) {
  // The answer is delayed by 3000, far beyond the 300 ms deadline set below.
  server.Answer("POS_GetPacket", "late", 3000);
  auto client = Client();
  client->Open();
  client->Params()[kParamCommunicationTimeout] = "300";  // read again by every call
  const auto start = std::chrono::steady_clock::now();
  try {
    client->Call("POS_GetPacket", {});
    FAIL() << "the call outlived its deadline";
  } catch (const ERemoteConnectionError& e) {
    EXPECT_THAT(e.what(), HasSubstr("did not answer in time"));
  }
  // Finishing under 2500 ms proves the call gave up near its 300 ms deadline instead of waiting
  // for the late answer. The margin absorbs scheduling delay.
  EXPECT_LT(test::MillisecondsSince(start), 2500);
}

TEST_F(RpcClientTest, UnusableParametersAreConfigurationErrors) {
  // Port 0, 70000 (beyond the 16-bit range) and a non-numeric port are all refused, as are an
  // empty host and an unknown protocol.
  const TConnectionParams cases[] = {
      {{kParamCommunicationProtocol, "ftp"}},
      {{kParamHostName, ""}},
      {{kParamPort, "0"}},
      {{kParamPort, "70000"}},
      {{kParamPort, "http"}},
  };
  for (const auto& changes : cases) {
    auto client = Client(changes);
    EXPECT_THROW(client->Open(), EConfigError) << changes.begin()->first << "=" << changes.begin()->second;
    EXPECT_FALSE(client->Connected());
  }
  // Protocol names match without regard to case, and an empty value is accepted. All of these open
  // plain HTTP to the fake server.
  for (const char* protocol : {"", "http", "HTTP", "tcp/ip", "TCP/IP"}) {
    auto client = Client({{kParamCommunicationProtocol, protocol}});
    EXPECT_NO_THROW(client->Open()) << protocol;
  }
}

TEST_F(RpcClientTest, HttpsSpeaksTlsAndNeverFallsBackToClearText) {
  // The fake server speaks clear text: a TLS client must refuse to go on, not fall back.
  // The handshake never completes, which also shows the connect timeout covering it.
  auto client = Client({{kParamCommunicationProtocol, "https"}, {kParamConnectTimeout, "500"}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client->Open(), ERemoteConnectionError);
  EXPECT_LT(test::MillisecondsSince(start), 1500);
  EXPECT_FALSE(client->Connected());
  // No request was recorded, so nothing was sent in clear text after the handshake failed.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RpcClientTest, CallingAClosedClientFails) {
  auto client = Client();
  // A Call before Open fails as a transport error.
  EXPECT_THROW(client->Call("GL_GetDateTime", {}), ERemoteConnectionError);
}

TEST_F(RpcClientTest, TheTokenNeverReachesTheLogOrAnExceptionMessage) {
  std::vector<std::string> messages;
  // record runs an action and keeps the message of any std::exception it throws. Actions that
  // succeed add nothing, which is why exactly three messages are expected.
  auto record = [&](auto&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      messages.push_back(e.what());
    }
  };
  server.Fail("POS_SendPacket", "Table not found", "EDatabaseError");
  // A full TRemoteConnection built from the fixture's config receives a server-method error
  // through its typed Server() proxy.
  record([&] {
    TRemoteConnection connection(*config);
    connection.Open();
    connection.Server()->POS_SendPacket("rid", "Item", Variant::Null());
  });
  // Store number 8 is not the one the server accepts, so Open is rejected.
  record([&] { Client({{kParamDSAuthenticationUser, "8"}})->Open(); });
  record([&] { Client({{kParamPort, std::to_string(test::FreeLoopbackPort())}})->Open(); });
  // TestRemoteConnection reports through its bool result rather than an exception, so neither
  // outcome adds to messages.
  EXPECT_TRUE(TestRemoteConnection(*config));
  config->SetRemoteConnectionPort(test::FreeLoopbackPort());
  EXPECT_FALSE(TestRemoteConnection(*config));

  ASSERT_EQ(messages.size(), 3u);
  const auto lines = logger.Lines();
  ASSERT_FALSE(lines.empty()) << "nothing was logged, so the check below would prove nothing";
  // kToken must appear in no logged line and no exception message, although every request sent it
  // as the password.
  for (const auto& text : lines) EXPECT_THAT(text, Not(HasSubstr(kToken)));
  for (const auto& text : messages) EXPECT_THAT(text, Not(HasSubstr(kToken)));
}

}  // namespace
}  // namespace zant
