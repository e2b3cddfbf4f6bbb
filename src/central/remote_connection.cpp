/*
 * Maps the configuration onto TRpcClient parameters and keeps the proxy's lifetime tied to the
 * transport's Open and Close. It also resolves time-outs from the configuration and offers a
 * connection test that only answers true or false. After a successful transport Open the proxy is
 * rebuilt, and Close drops it, so Server() is non-null only while open.
 */
#include "central/remote_connection.h"

#include <string>

#include "common/logging.h"
#include "service/config_ini.h"
#include "service/process_context.h"

namespace zant {

namespace {

// Used when the configured communication time-out text is not an integer. The connect fallback,
// kDefaultConnectTimeoutMs, comes from rpc_client.h.
constexpr int kDefaultCommunicationTimeoutMs = 60000;
constexpr const char* kTestConnectionUser = "TestConnection";
constexpr const char* kTestConnectTimeout = "10000";
constexpr int kTestCommunicationTimeoutMs = 15000;

// Logs the failure and yields false, so both test overloads can return it directly from their
// catch blocks.
bool FailedConnectionTest(const std::exception& e) {
  LogText(std::string("Remote connection test failed: ") + e.what(), TLogLevel::llDataSnap);
  return false;
}

}  // namespace

TRemoteConnection::TRemoteConnection(const TConfigIni& config)
    : config_(config), FSQLConnection(std::make_unique<TRpcClient>()) {
  TConnectionParams& params = FSQLConnection->Params();
  params[kParamCommunicationProtocol] = config.RemoteConnectionCommunicationProtocol();
  params[kParamHostName] = config.RemoteConnectionHostName();
  params[kParamPort] = std::to_string(config.RemoteConnectionPort());
  params[kParamBuferKBSize] = std::to_string(config.RemoteConnectionBuferKBSize());
  params[kParamConnectTimeout] = config.RemoteConnectionConnectTimeout();
  params[kParamDSAuthenticationUser] = std::to_string(config.LocalSettingsStoreID());
  params[kParamDSAuthenticationPassword] = config.RemoteConnectionAccessToken();
}

TRemoteConnection::TRemoteConnection() : TRemoteConnection(TProcessContext::Current().Config()) {}

TRemoteConnection::~TRemoteConnection() {
  Close();
}

void TRemoteConnection::Open() {
  // The old proxy is dropped before the transport opens, so a throwing transport Open leaves no
  // proxy bound to a closed client.
  FServer.reset();
  FSQLConnection->Open();
  FServer = std::make_unique<TZantServerMethodsClient>(*FSQLConnection);
}

void TRemoteConnection::Close() noexcept {
  FSQLConnection->Close();
  FServer.reset();
}

void TRemoteConnection::ForceClose() noexcept {
  // Closing the transport and freeing the proxy cannot fail, so there is nothing to retry.
  Close();
}

void TRemoteConnection::EnabledCommunicationTimeout(int AMilliseconds) {
  if (AMilliseconds != 0) {
    SetCommunicationTimeout(AMilliseconds);
    return;
  }
  // The connect text is normalized and written back because TRpcClient rereads both parameters on
  // every call. For example, a configured "abc" is stored as "10000".
  const int connectMs = IntOrDefault(config_.RemoteConnectionConnectTimeout(), kDefaultConnectTimeoutMs);
  FSQLConnection->Params()[kParamConnectTimeout] = std::to_string(connectMs);
  SetCommunicationTimeout(IntOrDefault(config_.RemoteConnectionCommunicationTimeout(), kDefaultCommunicationTimeoutMs));
}

int TRemoteConnection::CommunicationTimeout() const {
  return ParamAsInt(FSQLConnection->Params(), kParamCommunicationTimeout, 0);
}

void TRemoteConnection::SetCommunicationTimeout(int AMilliseconds) {
  FSQLConnection->Params()[kParamCommunicationTimeout] = std::to_string(AMilliseconds);
}

bool TestRemoteConnection(const TConfigIni& config) {
  try {
    // The user is overridden after construction, so the test checks reachability and the token
    // under user TestConnection rather than the store number. Only the transport is opened; no
    // proxy is created.
    TRemoteConnection connection(config);
    TConnectionParams& params = connection.SQLConnection().Params();
    params[kParamDSAuthenticationUser] = kTestConnectionUser;
    params[kParamConnectTimeout] = kTestConnectTimeout;
    connection.EnabledCommunicationTimeout(kTestCommunicationTimeoutMs);
    // The transport Open itself makes the authenticated probe call, so reaching Close means the
    // server accepted the credentials.
    connection.SQLConnection().Open();
    connection.SQLConnection().Close();
    return true;
  } catch (const std::exception& e) {
    return FailedConnectionTest(e);
  }
}

bool TestRemoteConnection() {
  try {
    // Current() can throw when no process is running. That throw happens before the inner try, so
    // it is caught here and answered with false.
    return TestRemoteConnection(TProcessContext::Current().Config());
  } catch (const std::exception& e) {
    return FailedConnectionTest(e);
  }
}

}  // namespace zant
