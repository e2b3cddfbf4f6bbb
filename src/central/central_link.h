#pragma once
// ICentralLink: the one way every part of the store reaches the central server (the POS
// subjects, the synchronization steps, the packet exchange, the GL_ relays). A session is
// one authenticated connection with the configured connect and communication time-outs
// applied; it is closed and freed when the session object ends, also when a call throws.
//
// Tests fake the central server in one way: a link whose sessions run on a channel of their
// own (SessionOver), no network involved.

#include <memory>
#include <type_traits>
#include <utility>

#include "central/server_methods_client.h"

namespace zant {

class IRpcChannel;
class TConfigIni;

//! One open connection to the central server and the method proxy bound to it. Move-only;
//! the destructor closes the connection.
class TCentralSession {
 public:
  //! `owner` keeps the connection behind `server` alive and closes it when released.
  TCentralSession(std::shared_ptr<void> owner, TZantServerMethodsClient& server)
      : owner_(std::move(owner)), server_(&server) {}
  TCentralSession(TCentralSession&&) noexcept = default;
  TCentralSession& operator=(TCentralSession&&) noexcept = default;
  TCentralSession(const TCentralSession&) = delete;
  TCentralSession& operator=(const TCentralSession&) = delete;

  TZantServerMethodsClient& Server() const { return *server_; }

 private:
  std::shared_ptr<void> owner_;
  TZantServerMethodsClient* server_;
};

//! A session whose proxy calls `channel` directly (which must outlive the session).
TCentralSession SessionOver(IRpcChannel& channel);

class ICentralLink {
 public:
  virtual ~ICentralLink() = default;

  //! Connects and authenticates with the configured time-outs. Throws
  //! ERemoteConnectionError when the server cannot be reached or refuses the store.
  virtual TCentralSession Open() const = 0;

  //! Open, with every call of the session bounded by `communicationTimeoutMs` instead of
  //! the configured communication time-out (the connect time-out stays as configured). A
  //! link that reaches no network (a test's) may ignore the time-out.
  virtual TCentralSession OpenWithTimeout(int communicationTimeoutMs) const {
    (void)communicationTimeoutMs;
    return Open();
  }

  //! Whether the server can be reached and accepts the store's token. Never throws.
  virtual bool Test() const = 0;

  //! Runs `call(proxy)` on a fresh session and returns its result; the session is closed
  //! afterwards, also when the call throws. Throws what opening or the call throws.
  template <class Call>
  auto Run(Call&& call) const {
    return RunOn(Open(), std::forward<Call>(call));
  }
  //! The same on a session of OpenWithTimeout.
  template <class Call>
  auto RunWithTimeout(int communicationTimeoutMs, Call&& call) const {
    return RunOn(OpenWithTimeout(communicationTimeoutMs), std::forward<Call>(call));
  }

 private:
  template <class Call>
  static auto RunOn(TCentralSession session, Call&& call) {
    if constexpr (std::is_void_v<std::invoke_result_t<Call&, TZantServerMethodsClient&>>) {
      call(session.Server());
    } else {
      return call(session.Server());
    }
  }
};

using TCentralLinkPtr = std::shared_ptr<const ICentralLink>;

//! The central server configured in `config` (which must outlive the link): every session
//! a TRemoteConnection with EnabledCommunicationTimeout(0) applied before Open.
TCentralLinkPtr RemoteCentralLink(const TConfigIni& config);

//! RemoteCentralLink over the running process's settings (TProcessContext::Current()).
//! Throws Exception when there is no running process.
TCentralLinkPtr ProcessCentralLink();

}  // namespace zant
