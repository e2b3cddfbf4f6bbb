#pragma once
// TRemoteConnection: one connection to the central server together with the method proxy
// bound to it. Callers create one per operation: optional timeout settings, Open, calls
// through Server(), Close, destroy (the destructor closes, so a failure anywhere still
// releases the connection).
//
// The store authenticates with its store number in decimal as user name and the configured
// access token as password.
//
// Used by one thread at a time; Lock/Unlock (a re-entrant monitor) are for a caller that
// shares one object between threads.

#include <memory>
#include <mutex>

#include "central/rpc_client.h"
#include "central/server_methods_client.h"

namespace zant {

class TConfigIni;

class TRemoteConnection {
 public:
  //! Takes the connection parameters from `config` (which must outlive the object); does
  //! not connect. "CommunicationTimeout" stays unset (no per-call deadline) until set.
  explicit TRemoteConnection(const TConfigIni& config);
  //! The same over the running process's settings (TProcessContext::Current()).
  TRemoteConnection();
  ~TRemoteConnection();
  TRemoteConnection(const TRemoteConnection&) = delete;
  TRemoteConnection& operator=(const TRemoteConnection&) = delete;

  //! The proxy; nullptr while closed.
  TZantServerMethodsClient* Server() const { return FServer.get(); }
  TRpcClient& SQLConnection() { return *FSQLConnection; }
  //! A proxy exists and the connection is open.
  bool IsConected() const { return FServer && FSQLConnection->Connected(); }

  //! Drops any proxy, connects and authenticates, then creates a new proxy. Throws what
  //! TRpcClient::Open throws; a failed Open leaves no proxy.
  void Open();
  //! Closes the connection, then frees the proxy. Harmless when closed; never throws.
  void Close() noexcept;
  //! The clean-up form of Close (the same here: closing cannot fail).
  void ForceClose() noexcept;

  //! Non-zero: sets "CommunicationTimeout" to `AMilliseconds`. Zero: sets "ConnectTimeout"
  //! and "CommunicationTimeout" from the configuration, 10000 and 60000 when the configured
  //! texts are not integers.
  void EnabledCommunicationTimeout(int AMilliseconds);
  //! The "CommunicationTimeout" parameter in ms; 0 when unset or not a number.
  int CommunicationTimeout() const;
  void SetCommunicationTimeout(int AMilliseconds);

  void Lock() { monitor_.lock(); }
  void Unlock() { monitor_.unlock(); }
  // BasicLockable, for std::lock_guard / std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  const TConfigIni& config_;
  std::unique_ptr<TRpcClient> FSQLConnection;
  std::unique_ptr<TZantServerMethodsClient> FServer;
  std::recursive_mutex monitor_;
};

//! Whether the central server can be reached and accepts the access token: opens and closes
//! a connection as user "TestConnection" with a 10 s connect and 15 s communication timeout.
//! Never throws; a failure is logged and answers false.
bool TestRemoteConnection(const TConfigIni& config);
//! The same over the running process's settings; false when there is no running process.
bool TestRemoteConnection();

}  // namespace zant
