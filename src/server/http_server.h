#pragma once
// The HTTP/1.1 transport of the local server: an accept thread and one thread per
// connection for the connection's whole life (keep-alive), started when the connection's
// first bytes arrive. A connection costs one descriptor (its socket, used with blocking
// calls) and, once it has sent something, one thread with a small stack.
//
//   POST /rpc     → the dispatcher (JSON-RPC)
//   GET /health   → the JSON text of HealthProvider ({"status":"ok"} without one); 503 when
//                   its "status" is "failing"
//   GET /metrics  → Prometheus text: the server's counters plus MetricsProvider's lines
//   other paths 404, other methods on these paths 405, malformed HTTP 400 (then the
//   connection is closed), a body above the limit 413 (answered, then closed cleanly).
//
// With an Authenticator set, POST /rpc requires HTTP Basic credentials that it accepts;
// anything else is answered 401 with a JSON-RPC error whose message is
// kRejectedCredentialsText. The Authorization header is never logged.
//
// Connection limits: at most MaxConnections connections that have not sent anything yet
// are held (a newcomer beyond that closes the one that waited longest), and at most
// MaxConnections are served. A connection to be served beyond that takes the place of the
// served connection that waits longest for its next request; when none waits, it is
// answered 503 and closed, and refusals are logged at most once a minute with their count.
// Once three quarters of either limit are in use, connections that wait for a request
// longer than PressureIdleTimeout are closed. Otherwise a connection that sends nothing for
// IdleTimeout is closed (the accept thread checks about once a second).
//
// OnConnect runs on the connection's thread before its first request is read (once its
// first bytes arrived), OnDisconnect on the same thread after the socket is closed (also
// when Stop closes it); each once per served connection. An exception from OnConnect is
// logged and the connection is dropped without OnDisconnect. Request bodies are never logged.
//
// Set the hooks and options before Start; they are read by the serving threads without a lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/protocol_texts.h"
#include "server/dispatcher.h"
#include "server/server_metrics.h"

namespace zant {

struct HttpServerOptions {
  std::string Address = "0.0.0.0";
  std::uint16_t Port = 0;         //!< 0 picks a free port; Port() tells which
  std::size_t BufferKBSize = 32;  //!< initial read buffer of a connection, in KiB
  std::chrono::milliseconds IdleTimeout = std::chrono::minutes(30);
  //! Largest request body accepted, in bytes. The largest calls a workstation makes carry a
  //! few dataset packets (an inventory count of tens of thousands of lines is about 10 MB
  //! of JSON) or a mailed receipt's PDF; 32 MiB leaves room above those.
  std::uint64_t BodyLimit = 32ull * 1024 * 1024;
  std::size_t MaxConnections = 512;  //!< connections served at once (at least 1)
  //! How long a connection may wait for its next request once the server is near its limit.
  std::chrono::milliseconds PressureIdleTimeout = std::chrono::seconds(10);
  //! Unset in the service. When set, every answer to a request that was read completely is
  //! serialized (status line, headers, body) and handed to it on the connection's thread
  //! right before it is written; it may rewrite the text (a test double cuts answers in the
  //! middle). Returning false closes the connection after the text is written. Must not throw.
  std::function<bool(std::string& answer)> AnswerFilter;
};

class HttpServer {
 public:
  //! The dispatcher must outlive the server.
  explicit HttpServer(const Dispatcher& dispatcher, HttpServerOptions options = {});
  ~HttpServer();  //!< Stops the server.
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<std::string()> HealthProvider;   //!< a JSON object's text
  std::function<std::string()> MetricsProvider;  //!< extra exposition lines, each ending in "\n"
  //! Checks the Basic credentials of every POST /rpc, on the connection's thread right
  //! before the call is dispatched (so it may note the caller for the handler). Unset:
  //! no authentication.
  std::function<bool(const std::string& user, const std::string& password)> Authenticator;

  //! Takes effect at the next Start.
  void SetOptions(const HttpServerOptions& options);
  HttpServerOptions Options() const;

  //! Binds and starts accepting. Does nothing when running. Throws Exception when the
  //! address cannot be bound.
  void Start();
  //! Closes the listener and every connection (a call being handled finishes and is
  //! answered first), and joins all threads. Does nothing when stopped. Start may follow.
  void Stop();
  bool Running() const;
  //! The bound port while running; 0 when stopped.
  std::uint16_t Port() const;

  const ServerMetrics& Metrics() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

//! The address of the client whose connection the calling thread serves; empty on a thread
//! that serves none.
std::string CurrentPeerAddress();

}  // namespace zant
