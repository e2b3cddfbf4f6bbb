#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "common/call_cancellation.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/packet_codec.h"
#include "server/peer_watch.h"
#include "server/pending_connections.h"
#include "server/refusal_log.h"
#include "server/small_stack_thread.h"
#include "server/socket_stream.h"

namespace zant {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;

//! How long a refused client may go on sending before its connection is closed.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
//! How often the accept thread looks for idle connections when no client arrives (and at
//! most four times as often when clients do).
constexpr int kHousekeepingMillis = 1000;
constexpr std::size_t kMinBufferBytes = 4096;
//! Stack of a connection thread: the deepest work of a call (SQL engines, database clients,
//! nested packets) stays well below it; only the pages touched are ever committed.
constexpr std::size_t kConnectionStackBytes = 1024 * 1024;
//! Connections being closed to make room may briefly exceed the limit by this many.
constexpr std::size_t kClosingAllowance = 64;
constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nServer: zant\r\nConnection: close\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 21\r\n\r\nToo many connections\n";

//! What the routes answer, before it becomes an HTTP response.
struct Reply {
  unsigned Status = 200;
  std::string ContentType;
  std::string Body;
  std::string Allow;
  std::string Authenticate;  //!< WWW-Authenticate of a 401
  double RpcSeconds = -1;    //!< >= 0 for a JSON-RPC call
  bool RpcError = false;
};

Reply MakeReply(unsigned status, std::string content_type, std::string body) {
  Reply r;
  r.Status = status;
  r.ContentType = std::move(content_type);
  r.Body = std::move(body);
  return r;
}

Reply Plain(unsigned status, std::string text) {
  return MakeReply(status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

Reply NotAllowed(std::string allow) {
  Reply r = Plain(405, "Method not allowed");
  r.Allow = std::move(allow);
  return r;
}

//! The user and password of a Basic Authorization header; nullopt when it is not one.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header) {
  constexpr std::string_view kScheme = "basic ";
  if (header.size() <= kScheme.size() || !beast::iequals(header.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::string_view encoded = header.substr(kScheme.size());
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  std::string decoded;
  try {
    const Bytes bytes = Base64Decode(encoded);
    decoded.assign(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

Reply Unauthorized() {
  Reply r = MakeReply(401, "application/json", RpcErrorBody(rpc_error::kServerError, kRejectedCredentialsText));
  r.Authenticate = "Basic realm=\"zant\"";
  return r;
}

std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

bool ExpectsContinue(const Request& req) {
  return beast::iequals(req[http::field::expect], "100-continue");
}

//! A parse failure of the request itself, as opposed to the peer going away or a timeout.
bool IsMalformed(const beast::error_code& ec) {
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::body_limit &&
         ec != http::error::need_more && ec != http::error::need_buffer;
}

bool CallHook(const std::function<void()>& hook, const char* what) {
  if (!hook) return true;
  try {
    hook();
    return true;
  } catch (const std::exception& e) {
    LogText(std::string("HTTP server: connection ") + what + " hook failed: " + e.what(), TLogLevel::llError);
    return false;
  }
}

void LogError(const std::string& text) {
  LogText("HTTP server: " + text, TLogLevel::llError);
}

// The peer of the connection that this thread serves.
thread_local std::string t_peer_address;

//! The peer's address in text form; empty when it cannot be read.
std::string PeerAddressOf(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = peer.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr)
                                                   : static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr);
  return ::inet_ntop(peer.ss_family, address, text, sizeof text) ? std::string(text) : std::string();
}

//! What every connection of one server run shares; constant while the server runs.
struct ServingContext {
  HttpServer& Owner;
  const Dispatcher& Rpc;
  const HttpServerOptions& Options;
  ServerMetrics& Metrics;
};

//! Where a connection is in its request cycle, for the limit's choice of whom to close.
enum class Phase { Waiting, Reading, Busy };

//! One accepted client, served with blocking calls on a thread of its own.
class Connection {
 public:
  Connection(const ServingContext& serving, int fd) : serving_(serving), socket_(fd) {
    buffer_.reserve(std::max(kMinBufferBytes, serving.Options.BufferKBSize * 1024));
  }
  ~Connection() { thread_.Join(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Launch() {
    thread_ = SmallStackThread(kConnectionStackBytes, [this] { Run(); });
  }
  bool Finished() const { return finished_.load(); }
  void Join() { thread_.Join(); }

  //! Thread-safe. A connection waiting for or reading a request is closed at once; a busy
  //! one after its answer. False when it was asked before.
  bool RequestStop();

  //! The rank of a connection the limit may close (lower goes first); nullopt when it is
  //! handling a call or already stopping. Thread-safe.
  struct Rank {
    bool Served;                     //!< it completed a request
    Clock::time_point Since;         //!< it began to wait for (or to read) its request
    Clock::time_point LastReceived;  //!< it last received something (or began to wait)
    bool operator<(const Rank& o) const { return Served != o.Served ? !Served : Since < o.Since; }
  };
  std::optional<Rank> Closable() const;
  bool Stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_requested_;
  }

 private:
  void Run();
  void Serve();
  bool EnterPhase(Phase phase);
  void NoteProgress();
  beast::error_code ReadRequest(RequestParser& parser);
  bool Write(Response& res);
  bool WriteFiltered(Response& res);
  void AnswerReadFailure(const beast::error_code& ec);
  void DrainBeforeClose();

  Response Answer(Request& req);
  Reply Route(Request& req);
  Reply CallRpc(Request& req);
  bool Authenticated(const Request& req) const;
  Reply Health();
  Reply MetricsText();
  Response Finish(Reply reply, unsigned version, bool keep_alive);

  const ServingContext& serving_;
  SocketStream socket_;
  beast::flat_buffer buffer_;  // touched only on the connection's thread
  SmallStackThread thread_;
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;
  // Protected by mutex_:
  Phase phase_ = Phase::Waiting;
  Clock::time_point since_ = Clock::now();
  Clock::time_point last_received_ = since_;
  bool served_ = false;
  bool stop_requested_ = false;
};

bool Connection::RequestStop() {
  const std::lock_guard lock(mutex_);
  if (stop_requested_) return false;
  stop_requested_ = true;
  if (phase_ != Phase::Busy) socket_.Shutdown();
  return true;
}

std::optional<Connection::Rank> Connection::Closable() const {
  const std::lock_guard lock(mutex_);
  if (stop_requested_ || phase_ == Phase::Busy) return std::nullopt;
  return Rank{served_, since_, last_received_};
}

//! Moves to `phase`; false when a stop was requested (the connection is to end).
bool Connection::EnterPhase(Phase phase) {
  const std::lock_guard lock(mutex_);
  if (phase == Phase::Waiting && phase_ == Phase::Busy) served_ = true;
  phase_ = phase;
  since_ = last_received_ = Clock::now();
  return !stop_requested_;
}

void Connection::NoteProgress() {
  const std::lock_guard lock(mutex_);
  last_received_ = Clock::now();
}

void Connection::Run() {
  serving_.Metrics.ConnectionOpened();
  t_peer_address = PeerAddressOf(socket_.NativeHandle());
  socket_.SetNoDelay();
  socket_.SetSendTimeout(serving_.Options.IdleTimeout);
  const bool connected = CallHook(serving_.Owner.OnConnect, "connect");
  if (connected) {
    try {
      Serve();
    } catch (const std::exception& e) {
      LogError(std::string("connection failed: ") + e.what());
    }
  }
  {
    const std::lock_guard lock(mutex_);  // RequestStop must not shut a reused descriptor down
    socket_.Close();
  }
  if (connected) CallHook(serving_.Owner.OnDisconnect, "disconnect");
  serving_.Metrics.ConnectionClosed();
  finished_ = true;
}

void Connection::Serve() {
  while (EnterPhase(Phase::Waiting)) {
    RequestParser parser;
    parser.body_limit(serving_.Options.BodyLimit);
    if (const beast::error_code ec = ReadRequest(parser)) {
      AnswerReadFailure(ec);
      return;
    }
    EnterPhase(Phase::Busy);
    Response res = Answer(parser.get());
    const bool written = serving_.Options.AnswerFilter ? WriteFiltered(res) : Write(res);
    if (!written || !res.keep_alive()) return;
  }
}

beast::error_code Connection::ReadRequest(RequestParser& parser) {
  bool continue_sent = false;
  bool reading = false;
  while (!parser.is_done()) {
    beast::error_code ec;
    const std::size_t n = http::read_some(socket_, buffer_, parser, ec);
    if (ec) return ec;
    if (!reading && parser.got_some()) {
      reading = true;
      if (!EnterPhase(Phase::Reading)) return asio::error::operation_aborted;
    } else if (n > 0) {
      NoteProgress();
    }
    if (parser.is_header_done() && !parser.is_done() && !continue_sent && ExpectsContinue(parser.get())) {
      continue_sent = true;
      http::response<http::empty_body> go_on{http::status::continue_, 11};
      http::write(socket_, go_on, ec);
      if (ec) return ec;
    }
  }
  return {};
}

bool Connection::Write(Response& res) {
  beast::error_code ec;
  http::write(socket_, res, ec);
  return !ec;
}

//! Writes the serialized answer as the owner's filter rewrote it; false when the write failed
//! or the filter asked to close the connection.
bool Connection::WriteFiltered(Response& res) {
  std::ostringstream text;
  text << res;
  std::string answer = text.str();
  const bool keep_open = serving_.Options.AnswerFilter(answer);
  return socket_.WriteAll(answer.data(), answer.size()) && keep_open;
}

void Connection::AnswerReadFailure(const beast::error_code& ec) {
  Reply reply;
  if (ec == http::error::body_limit)
    reply = MakeReply(413, "application/json", RpcErrorBody(rpc_error::kInvalidRequest, "Request body too large"));
  else if (IsMalformed(ec))
    reply = MakeReply(400, "application/json", RpcErrorBody(rpc_error::kInvalidRequest, "Malformed HTTP request"));
  else
    return;  // the peer went away, was idle too long, or the server is stopping
  serving_.Metrics.RecordResponse(reply.Status);
  Response res = Finish(std::move(reply), 11, false);
  if (Write(res)) DrainBeforeClose();
}

//! Closing with unread input makes the kernel reset the connection, which can destroy
//! the answer just written; so read and discard what the client still sends, for a while.
void Connection::DrainBeforeClose() {
  socket_.ShutdownSend();
  const auto until = Clock::now() + kLingerTime;
  std::array<char, 16384> scratch;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    socket_.SetReceiveTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
    beast::error_code ec;
    socket_.read_some(asio::buffer(scratch), ec);
    if (ec) break;
  }
}

Response Connection::Answer(Request& req) {
  Reply reply;
  try {
    reply = Route(req);
  } catch (const std::exception& e) {
    LogText(std::string("HTTP server: ") + e.what(), TLogLevel::llError);
    reply = Plain(500, "Internal server error");
  }
  serving_.Metrics.RecordResponse(reply.Status, reply.RpcSeconds, reply.RpcError);
  return Finish(std::move(reply), req.version(), req.keep_alive());
}

Reply Connection::Route(Request& req) {
  const std::string_view path = PathOf(req.target());
  const bool get = req.method() == http::verb::get;
  if (path == "/rpc") return req.method() == http::verb::post ? CallRpc(req) : NotAllowed("POST");
  if (path == "/health") return get ? Health() : NotAllowed("GET");
  if (path == "/metrics") return get ? MetricsText() : NotAllowed("GET");
  return Plain(404, "Not found");
}

bool Connection::Authenticated(const Request& req) const {
  const auto& authenticator = serving_.Owner.Authenticator;
  if (!authenticator) return true;
  const auto credentials = BasicCredentials(req[http::field::authorization]);
  return credentials && authenticator(credentials->first, credentials->second);
}

Reply Connection::CallRpc(Request& req) {
  if (!Authenticated(req)) return Unauthorized();
  const auto started = Clock::now();
  std::atomic<bool> clientGone{false};  // long work of the call stops when it is set
  const TPeerWatch watch(socket_.NativeHandle(), clientGone);
  const TCallCancellationScope cancellation(clientGone);
  DispatchResult result = serving_.Rpc.HandleAndRelease(std::move(req.body()));
  std::string content_type = result.Body.empty() ? "" : "application/json";
  Reply reply = MakeReply(result.HttpStatus, std::move(content_type), std::move(result.Body));
  reply.RpcSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  reply.RpcError = result.IsError;
  return reply;
}

// A monitor that reads only the status code sees a failing service as unavailable.
unsigned HealthStatusCode(const std::string& json) {
  boost::system::error_code ec;
  const boost::json::value health = boost::json::parse(json, ec);
  if (ec || !health.is_object()) return 200;
  const boost::json::value* status = health.as_object().if_contains("status");
  return status && status->is_string() && status->as_string() == "failing" ? 503 : 200;
}

Reply Connection::Health() {
  const auto& provider = serving_.Owner.HealthProvider;
  std::string json = provider ? provider() : std::string(R"({"status":"ok"})");
  const unsigned status = HealthStatusCode(json);
  return MakeReply(status, "application/json", std::move(json));
}

Reply Connection::MetricsText() {
  const auto& provider = serving_.Owner.MetricsProvider;
  std::string text = serving_.Metrics.Render();
  if (provider) text += provider();
  return MakeReply(200, "text/plain; version=0.0.4; charset=utf-8", std::move(text));
}

Response Connection::Finish(Reply reply, unsigned version, bool keep_alive) {
  Response res{static_cast<http::status>(reply.Status), version};
  res.set(http::field::server, "zant");
  if (!reply.ContentType.empty()) res.set(http::field::content_type, reply.ContentType);
  if (!reply.Allow.empty()) res.set(http::field::allow, reply.Allow);
  if (!reply.Authenticate.empty()) res.set(http::field::www_authenticate, reply.Authenticate);
  res.keep_alive(keep_alive);
  res.body() = std::move(reply.Body);
  res.prepare_payload();
  return res;
}

//! A listening socket and the event that wakes its thread; closed with the object.
class Listener {
 public:
  explicit Listener(const HttpServerOptions& options);
  ~Listener() {
    ::close(fd_);
    ::close(wake_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t Port() const;
  int Fd() const { return fd_; }
  int WakeFd() const { return wake_; }
  //! The next client; -1 when there is none (errno tells why).
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

 private:
  int fd_ = -1;
  int wake_ = -1;
};

Listener::Listener(const HttpServerOptions& options) {
  const std::string where = "Cannot listen on " + options.Address + ":" + std::to_string(options.Port) + ": ";
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(options.Address.c_str(), std::to_string(options.Port).c_str(), &hints, &found) != 0)
    throw Exception(where + "not a numeric address");
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> address(found, &::freeaddrinfo);
  fd_ = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);  // accepting never waits
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int one = 1;
  if (fd_ < 0 || wake_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd_, address->ai_addr, address->ai_addrlen) != 0 || ::listen(fd_, SOMAXCONN) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
    throw Exception(where + std::strerror(error));
  }
}

std::uint16_t Listener::Port() const {
  sockaddr_storage addr{};
  socklen_t size = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
  const auto port = addr.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(addr).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(addr).sin_port;
  return ntohs(port);
}

//! Accepted sockets are non-blocking (so that accepting never waits); served ones block.
bool ToBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

//! Sends the short "too many connections" answer without waiting, and closes. What the
//! client already sent is read first: closing over unread input would reset the
//! connection, which can destroy the answer.
void Refuse(int fd) {
  std::array<char, 16384> scratch;
  for (int i = 0; i < 16 && ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT) > 0; ++i) {
  }
  [[maybe_unused]] const auto n = ::send(fd, kBusyAnswer.data(), kBusyAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(HttpServer& owner, const Dispatcher& dispatcher, HttpServerOptions options)
      : serving_{owner, dispatcher, serving_options_, metrics_}, options_(std::move(options)) {}
  ~Impl() { Stop(); }

  void SetOptions(const HttpServerOptions& options) {
    const std::lock_guard lock(options_mutex_);
    options_ = options;
  }
  HttpServerOptions Options() const {
    const std::lock_guard lock(options_mutex_);
    return options_;
  }
  void Start();
  void Stop();
  bool Running() const { return running_.load(); }
  std::uint16_t Port() const { return port_.load(); }
  const ServerMetrics& Metrics() const { return metrics_; }

 private:
  void AcceptLoop();
  void AcceptAll(PendingConnections& pending);
  void Admit(int fd);
  bool MakeRoom();
  void CloseIdle(PendingConnections& pending);
  void Reap();

  ServerMetrics metrics_;
  HttpServerOptions serving_options_;  // the options of the current run; set by Start only
  const ServingContext serving_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint16_t> port_{0};

  mutable std::mutex options_mutex_;
  HttpServerOptions options_;  // protected by options_mutex_

  std::mutex control_mutex_;  // serialises Start and Stop; guards the members below
  std::unique_ptr<Listener> listener_;
  std::thread accept_thread_;

  RefusalLog refusals_;  // used by the accept thread only
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // protected by connections_mutex_
};

void HttpServer::Impl::Start() {
  const std::lock_guard control(control_mutex_);
  if (running_) return;
  serving_options_ = Options();
  serving_options_.MaxConnections = std::max<std::size_t>(1, serving_options_.MaxConnections);
  listener_ = std::make_unique<Listener>(serving_options_);
  port_ = listener_->Port();
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  running_ = true;
}

void HttpServer::Impl::Stop() {
  const std::lock_guard control(control_mutex_);
  if (!running_) return;
  listener_->Wake();
  accept_thread_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    const std::lock_guard lock(connections_mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) c->RequestStop();
  for (auto& c : connections) c->Join();
  listener_.reset();
  port_ = 0;
  running_ = false;
}

void HttpServer::Impl::AcceptLoop() {
  PendingConnections pending(serving_options_.MaxConnections);
  auto next_housekeeping = Clock::now();
  for (;;) {
    auto events = pending.Wait(listener_->Fd(), listener_->WakeFd(), kHousekeepingMillis);
    if (events.Woken) {
      for (const int fd : events.Ready) ::close(fd);
      return;
    }
    for (const int fd : events.Ready) Admit(fd);
    if (events.Listener) AcceptAll(pending);
    if (const auto now = Clock::now(); now >= next_housekeeping) {
      CloseIdle(pending);
      refusals_.Flush(now);
      next_housekeeping = now + std::chrono::milliseconds(kHousekeepingMillis) / 4;
    }
  }
}

//! Takes every client waiting at the listener into the pending set.
void HttpServer::Impl::AcceptAll(PendingConnections& pending) {
  for (;;) {
    const int fd = listener_->Accept();
    if (fd >= 0) {
      if (!ToBlocking(fd)) {
        ::close(fd);
        continue;
      }
      if (pending.Add(fd, Clock::now())) metrics_.ConnectionClosedEarly();
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      LogError(std::string("cannot accept a connection: ") + std::strerror(errno));
      std::this_thread::sleep_for(kAcceptRetryDelay);  // do not spin while out of descriptors
    }
    return;
  }
}

void HttpServer::Impl::Admit(int fd) {
  const std::lock_guard lock(connections_mutex_);
  Reap();
  if (!MakeRoom()) {
    metrics_.ConnectionRefused();
    Refuse(fd);
    refusals_.Note(Clock::now(), serving_options_.MaxConnections);
    return;
  }
  auto connection = std::make_unique<Connection>(serving_, fd);
  try {
    connection->Launch();
    connections_.push_back(std::move(connection));
  } catch (const std::exception& e) {
    LogError(std::string("cannot start a connection thread: ") + e.what());
  }
}

std::string CurrentPeerAddress() {
  return t_peer_address;
}

//! True when a newcomer may be served: below the limit, or after asking the connection that
//! waits longest to close. REQUIRES: connections_mutex_ held.
bool HttpServer::Impl::MakeRoom() {
  const std::size_t limit = serving_options_.MaxConnections;
  std::size_t live = 0;
  for (const auto& c : connections_) live += c->Stopping() ? 0 : 1;
  if (live < limit) return true;
  if (connections_.size() >= limit + kClosingAllowance) return false;
  Connection* oldest = nullptr;
  std::optional<Connection::Rank> oldest_rank;
  for (const auto& c : connections_) {
    const auto rank = c->Closable();
    if (rank && (!oldest_rank || *rank < *oldest_rank)) {
      oldest = c.get();
      oldest_rank = rank;
    }
  }
  if (!oldest || !oldest->RequestStop()) return false;
  metrics_.ConnectionClosedEarly();
  return true;
}

//! Closes the connections that received nothing for the idle timeout and, once three
//! quarters of the limit are in use, those that waited for a request longer than the
//! shorter timeout of that state.
void HttpServer::Impl::CloseIdle(PendingConnections& pending) {
  const auto now = Clock::now();
  const std::size_t limit = serving_options_.MaxConnections;
  const bool pending_pressed = pending.Size() * 4 >= limit * 3;
  pending.CloseWaitingSince(now - serving_options_.IdleTimeout);
  if (pending_pressed)
    metrics_.ConnectionClosedEarly(pending.CloseWaitingSince(now - serving_options_.PressureIdleTimeout));

  const std::lock_guard lock(connections_mutex_);
  // Connections closed in the previous round still count until reaped here, so that closing
  // part of a crowd does not end the pressure for the rest of it.
  const bool pressed = connections_.size() * 4 >= limit * 3;
  Reap();
  for (const auto& c : connections_) {
    const auto rank = c->Closable();
    if (!rank) continue;
    const bool idle = now - rank->LastReceived >= serving_options_.IdleTimeout;
    const bool pressed_out = pressed && now - rank->Since >= serving_options_.PressureIdleTimeout;
    if ((idle || pressed_out) && c->RequestStop() && !idle) metrics_.ConnectionClosedEarly();
  }
}

//! Joins the threads of connections that ended. REQUIRES: connections_mutex_ held.
void HttpServer::Impl::Reap() {
  connections_.remove_if([](const auto& c) { return c->Finished(); });
}

HttpServer::HttpServer(const Dispatcher& dispatcher, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(*this, dispatcher, std::move(options))) {}
HttpServer::~HttpServer() = default;
void HttpServer::SetOptions(const HttpServerOptions& options) {
  impl_->SetOptions(options);
}
HttpServerOptions HttpServer::Options() const {
  return impl_->Options();
}
void HttpServer::Start() {
  impl_->Start();
}
void HttpServer::Stop() {
  impl_->Stop();
}
bool HttpServer::Running() const {
  return impl_->Running();
}
std::uint16_t HttpServer::Port() const {
  return impl_->Port();
}
const ServerMetrics& HttpServer::Metrics() const {
  return impl_->Metrics();
}

}  // namespace zant
