/*
 * Builds the central links: the remote link opens a new TRemoteConnection for each session and
 * gives the session both the connection, as owner, and a reference to its proxy. SessionOver wraps
 * a proxy built on a channel the caller supplies. ProcessCentralLink takes its configuration from
 * the running process context.
 */
#include "central/central_link.h"

#include "central/remote_connection.h"
#include "central/rpc_channel.h"
#include "service/process_context.h"

namespace zant {

namespace {

class TRemoteCentralLink final : public ICentralLink {
 public:
  explicit TRemoteCentralLink(const TConfigIni& config) : config_(config) {}

  TCentralSession Open() const override { return OpenSession(0); }
  TCentralSession OpenWithTimeout(int communicationTimeoutMs) const override {
    return OpenSession(communicationTimeoutMs);
  }

  bool Test() const override { return TestRemoteConnection(config_); }

 private:
  //! The configured time-outs, then the communication time-out given (when not 0).
  TCentralSession OpenSession(int communicationTimeoutMs) const {
    auto remote = std::make_shared<TRemoteConnection>(config_);  // closed by its destructor
    // Zero first loads the configured connect and communication time-outs. A non-zero value then
    // overrides only the communication time-out, so OpenWithTimeout(5000) keeps the configured
    // connect time-out and bounds each call at 5000 ms.
    remote->EnabledCommunicationTimeout(0);
    if (communicationTimeoutMs != 0) remote->EnabledCommunicationTimeout(communicationTimeoutMs);
    remote->Open();
    // Server() is non-null only after Open succeeds. If Open throws, `remote` is released here,
    // which closes it. The reference stays valid because the session owns `remote`.
    TZantServerMethodsClient& server = *remote->Server();
    return TCentralSession(std::move(remote), server);
  }

  const TConfigIni& config_;
};

}  // namespace

TCentralSession SessionOver(IRpcChannel& channel) {
  auto server = std::make_shared<TZantServerMethodsClient>(channel);
  TZantServerMethodsClient& proxy = *server;
  return TCentralSession(std::move(server), proxy);
}

TCentralLinkPtr RemoteCentralLink(const TConfigIni& config) {
  return std::make_shared<TRemoteCentralLink>(config);
}

TCentralLinkPtr ProcessCentralLink() {
  return RemoteCentralLink(TProcessContext::Current().Config());
}

}  // namespace zant
