/*
 * Checks TRemoteConnection against the fake central server set up by CentralTest. It covers how
 * the constructor copies configuration into the SQL connection's parameter map and how timeouts
 * are chosen. It also covers the Open, Close and reopen lifecycle, proxy calls and their JSON-RPC
 * parameters, sharing under the connection's re-entrant lock, and what TestRemoteConnection
 * answers. Param reads the map directly and reports "<unset>" for an absent key, so a missing
 * parameter is told apart from an empty one.
 */
#include "central/remote_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "central/central_fixture.h"
#include "support/free_port.h"

namespace zant {
namespace {

using test::kToken;

class RemoteConnectionTest : public test::CentralTest {
 protected:
  std::string Param(TRemoteConnection& connection, const char* name) {
    auto& params = connection.SQLConnection().Params();
    auto it = params.find(name);
    return it == params.end() ? "<unset>" : it->second;
  }
};

TEST_F(RemoteConnectionTest, TheConstructorTakesItsParametersFromTheConfiguration) {
  config->SetRemoteConnectionBuferKBSize(32);
  config->SetRemoteConnectionConnectTimeout("soon");
  TRemoteConnection connection(*config);
  EXPECT_EQ(Param(connection, kParamCommunicationProtocol), "tcp/ip");
  EXPECT_EQ(Param(connection, kParamHostName), "127.0.0.1");
  EXPECT_EQ(Param(connection, kParamPort), std::to_string(server.Port()));
  EXPECT_EQ(Param(connection, kParamBuferKBSize), "32");
  EXPECT_EQ(Param(connection, kParamConnectTimeout), "soon") << "the configured text as it stands";
  EXPECT_EQ(Param(connection, kParamDSAuthenticationUser), "7") << "decimal, no padding";
  EXPECT_EQ(Param(connection, kParamDSAuthenticationPassword), kToken);
  EXPECT_EQ(Param(connection, kParamCommunicationTimeout), "<unset>");
  EXPECT_EQ(connection.CommunicationTimeout(), 0);
  EXPECT_FALSE(connection.IsConected());
  EXPECT_EQ(connection.Server(), nullptr);
  // The server has recorded no request at all.
  EXPECT_TRUE(server.Requests().empty()) << "constructing does not connect";
}

TEST_F(RemoteConnectionTest, EnabledCommunicationTimeout) {
  struct Case {
    std::string connectText, communicationText;
    int argument;
    std::string connect, communication;
  };
  // Numeric texts pass through unchanged, while texts that are not integers, including "1.5" and
  // "6e4", become 10000 and 60000. A non-zero argument replaces the communication timeout and
  // leaves the connect text as configured: {"ten", "7000", 15000} gives "ten" and "15000".
  const Case cases[] = {
      {"2500", "7000", 0, "2500", "7000"},    {"ten", "sixty", 0, "10000", "60000"},
      {"1.5", "6e4", 0, "10000", "60000"},    {"2500", "7000", 45000, "2500", "45000"},
      {"ten", "7000", 15000, "ten", "15000"},
  };
  for (const Case& c : cases) {
    config->SetRemoteConnectionConnectTimeout(c.connectText);
    config->SetRemoteConnectionCommunicationTimeout(c.communicationText);
    TRemoteConnection connection(*config);
    connection.EnabledCommunicationTimeout(c.argument);
    EXPECT_EQ(Param(connection, kParamConnectTimeout), c.connect) << c.connectText << " " << c.argument;
    EXPECT_EQ(Param(connection, kParamCommunicationTimeout), c.communication)
        << c.communicationText << " " << c.argument;
    EXPECT_EQ(connection.CommunicationTimeout(), std::stoi(c.communication));
  }
}

TEST_F(RemoteConnectionTest, CommunicationTimeoutReadsZeroForATextThatIsNoNumber) {
  TRemoteConnection connection(*config);
  connection.SetCommunicationTimeout(506);
  EXPECT_EQ(connection.CommunicationTimeout(), 506);
  // Written straight into the map, bypassing SetCommunicationTimeout.
  connection.SQLConnection().Params()[kParamCommunicationTimeout] = "later";
  EXPECT_EQ(connection.CommunicationTimeout(), 0);
}

TEST_F(RemoteConnectionTest, LifecycleOpenCloseReopen) {
  TRemoteConnection connection(*config);
  connection.Close();  // never opened: harmless
  EXPECT_EQ(connection.Server(), nullptr);
  EXPECT_FALSE(connection.IsConected());

  connection.Open();
  ASSERT_NE(connection.Server(), nullptr);
  EXPECT_TRUE(connection.IsConected());
  connection.Server()->GL_GetDateTime();
  EXPECT_EQ(connection.Server()->PreparedCommandCount(), 1u);

  // The second Open makes a new proxy over a new TCP connection.
  connection.Open();  // replaces the proxy: the new one has prepared nothing
  ASSERT_NE(connection.Server(), nullptr);
  EXPECT_EQ(connection.Server()->PreparedCommandCount(), 0u);
  EXPECT_TRUE(connection.IsConected());

  connection.Close();
  EXPECT_FALSE(connection.IsConected());
  EXPECT_EQ(connection.Server(), nullptr);
  connection.ForceClose();
  connection.Open();
  EXPECT_TRUE(connection.IsConected());
  // Three connections: the two Opens and the one after ForceClose.
  EXPECT_EQ(server.Connections(), 3);
}

TEST_F(RemoteConnectionTest, AFailedOpenLeavesNoProxy) {
  TRemoteConnection connection(*config);
  connection.Open();
  // The password is changed after opening, so the next Open authenticates with it and the server
  // answers 401.
  connection.SQLConnection().Params()[kParamDSAuthenticationPassword] = "stale";
  EXPECT_THROW(connection.Open(), EServerMethodError);
  EXPECT_EQ(connection.Server(), nullptr);
  EXPECT_FALSE(connection.IsConected());
}

TEST_F(RemoteConnectionTest, ProxyCallsTravelOverTheOpenConnection) {
  // Array results fill the out parameters of the proxy calls.
  server.Answer("POS_SaveVirtualWallet", boost::json::array{42, "W-0042"});
  server.Answer("GL_ConfirmAsynchronousRequest", boost::json::array{"T-1", {{"bytes", "AAE="}}, nullptr});
  TRemoteConnection connection(*config);
  connection.EnabledCommunicationTimeout(0);
  connection.Open();

  int walletID = 0;
  EXPECT_EQ(connection.Server()->POS_SaveVirtualWallet("rid", "wallet", walletID), "W-0042");
  EXPECT_EQ(walletID, 42);
  std::string tableUUID;
  Variant data1, data2;
  connection.Server()->GL_ConfirmAsynchronousRequest("R-1", tableUUID, data1, data2);
  EXPECT_EQ(tableUUID, "T-1");
  EXPECT_EQ(data1, Variant(Bytes{0, 1}));
  EXPECT_TRUE(data2.IsNull());
  EXPECT_DOUBLE_EQ(connection.Server()->GL_GetDateTime(), 45000.5);

  auto requests = server.Requests();
  // One request comes before the three calls; index 1 is the wallet call and index 2 the
  // confirmation.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].params, (boost::json::array{"rid", "wallet"}));
  EXPECT_EQ(requests[2].params, (boost::json::array{"R-1"}));
  // All requests, the one during Open included, travel on the first kept-alive connection.
  for (const auto& r : requests) EXPECT_EQ(r.connection, 1);
}

TEST_F(RemoteConnectionTest, AnOpenConnectionCanBeSharedUnderItsLock) {
  TRemoteConnection connection(*config);
  connection.Open();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 5; ++n) {
        // The connection is itself lockable; the inner guard on the same thread shows it may be
        // locked again by its owner.
        std::lock_guard outer(connection);
        std::lock_guard inner(connection);  // re-entrant
        connection.Server()->GL_GetDateTime();
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads × 5 calls = 20, plus the one request made during Open.
  EXPECT_EQ(server.Requests().size(), 21u);
}

TEST_F(RemoteConnectionTest, TestRemoteConnectionOpensAsTestConnectionWithTheToken) {
  EXPECT_TRUE(TestRemoteConnection(*config));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The test logs in as "TestConnection" rather than as the store number.
  EXPECT_EQ(requests[0].user, "TestConnection");
  EXPECT_EQ(requests[0].password, kToken);
}

TEST_F(RemoteConnectionTest, TestRemoteConnectionIsFalseWhenRejectedOrRefused) {
  config->SetRemoteConnectionAccessToken("revoked");
  EXPECT_FALSE(TestRemoteConnection(*config));
  // A revoked token still reaches the server once and is rejected there.
  EXPECT_EQ(server.Requests().size(), 1u);

  config->SetRemoteConnectionAccessToken(kToken);
  // A free port refuses the connection, and the ".invalid" host below never resolves.
  config->SetRemoteConnectionPort(test::FreeLoopbackPort());
  EXPECT_FALSE(TestRemoteConnection(*config));

  config->SetRemoteConnectionHostName("no-such-host.invalid");
  EXPECT_FALSE(TestRemoteConnection(*config));
}

TEST_F(RemoteConnectionTest, TheProcessWideFormAnswersFalseOutsideARunningService) {
  EXPECT_FALSE(TestRemoteConnection());
  // Outside a running service, the default constructor throws.
  EXPECT_THROW(TRemoteConnection{}, Exception);
}

TEST_F(RemoteConnectionTest, AnUnreachableHostFailsWithinTheConnectTimeout) {
  test::BlackHolePort unreachable;
  config->SetRemoteConnectionPort(unreachable.Port());
  config->SetRemoteConnectionConnectTimeout("500");
  TRemoteConnection connection(*config);
  connection.EnabledCommunicationTimeout(0);
  auto start = std::chrono::steady_clock::now();
  try {
    connection.Open();
    FAIL() << "connected to a port that never accepts";
  } catch (const ERemoteConnectionError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Unable to connect to 127.0.0.1:" + std::to_string(unreachable.Port()) +
                                                ": timed out after "));
  }
  // Allows a wide margin over the configured 500 ms connect timeout.
  EXPECT_LT(test::MillisecondsSince(start), 1500);
  EXPECT_EQ(connection.Server(), nullptr);

  // The connection test sets its own 10 s connect timeout.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TestRemoteConnection(*config));
  EXPECT_LT(test::MillisecondsSince(start), 30000);
}

}  // namespace
}  // namespace zant
