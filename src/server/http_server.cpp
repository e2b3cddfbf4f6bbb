#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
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

namespace zant {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using RequestParser = http::request_parser<http::string_body>;

constexpr auto kToken = asio::as_tuple(asio::use_awaitable);
//! How long a refused client may go on sending before its connection is closed.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr std::size_t kMinBufferBytes = 4096;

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

void RunContext(asio::io_context& ctx, const char* what) {
  try {
    ctx.run();
  } catch (const std::exception& e) {
    LogText(std::string("HTTP server: ") + what + " thread failed: " + e.what(), TLogLevel::llError);
  }
}

// The peer of the connection that this thread serves.
thread_local std::string t_peer_address;

std::string PeerAddressOf(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  return ec ? std::string() : peer.address().to_string();
}

//! What every connection of one server run shares; constant while the server runs.
struct ServingContext {
  HttpServer& Owner;
  const Dispatcher& Rpc;
  const HttpServerOptions& Options;
  ServerMetrics& Metrics;
};

//! One accepted client, served on a thread of its own with an io_context of its own, so
//! that hooks and handlers run on that thread and Stop can reach it through the context.
class Connection {
 public:
  explicit Connection(const ServingContext& serving) : serving_(serving), stream_(ctx_) {
    buffer_.reserve(std::max(kMinBufferBytes, serving.Options.BufferKBSize * 1024));
  }
  ~Connection() { Join(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  tcp::socket& Socket() { return stream_.socket(); }
  void Launch() {
    thread_ = std::thread([this] { Run(); });
  }
  bool Finished() const { return finished_.load(); }
  //! Thread-safe. An idle connection is closed at once; a busy one after its answer.
  void RequestStop() {
    asio::post(ctx_, [this] {
      stop_requested_ = true;
      if (reading_) stream_.close();
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run();
  asio::awaitable<void> Serve();
  asio::awaitable<beast::error_code> ReadRequest(RequestParser& parser);
  asio::awaitable<bool> Write(Response& res);
  asio::awaitable<bool> WriteFiltered(Response& res);
  asio::awaitable<void> AnswerReadFailure(const beast::error_code& ec);
  asio::awaitable<void> DrainBeforeClose();

  Response Answer(const Request& req);
  Reply Route(const Request& req);
  Reply CallRpc(const Request& req);
  bool Authenticated(const Request& req) const;
  Reply Health();
  Reply MetricsText();
  Response Finish(Reply reply, unsigned version, bool keep_alive);

  const ServingContext& serving_;
  asio::io_context ctx_{1};
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  // Touched only on the connection's thread:
  bool reading_ = false;
  bool stop_requested_ = false;
};

void Connection::Run() {
  serving_.Metrics.ConnectionOpened();
  t_peer_address = PeerAddressOf(stream_.socket());
  beast::error_code ignored;
  stream_.socket().set_option(tcp::no_delay(true), ignored);
  const bool connected = CallHook(serving_.Owner.OnConnect, "connect");
  if (connected) {
    asio::co_spawn(ctx_, Serve(), asio::detached);
    RunContext(ctx_, "connection");
  }
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  if (connected) CallHook(serving_.Owner.OnDisconnect, "disconnect");
  serving_.Metrics.ConnectionClosed();
  finished_ = true;
}

asio::awaitable<void> Connection::Serve() {
  while (!stop_requested_) {
    RequestParser parser;
    parser.body_limit(serving_.Options.BodyLimit);
    if (const beast::error_code ec = co_await ReadRequest(parser)) {
      co_await AnswerReadFailure(ec);
      co_return;
    }
    Response res = Answer(parser.get());
    const bool written = serving_.Options.AnswerFilter ? co_await WriteFiltered(res) : co_await Write(res);
    if (!written || !res.keep_alive()) co_return;
  }
}

asio::awaitable<beast::error_code> Connection::ReadRequest(RequestParser& parser) {
  bool continue_sent = false;
  while (!parser.is_done()) {
    if (stop_requested_) co_return asio::error::operation_aborted;
    reading_ = true;
    stream_.expires_after(serving_.Options.IdleTimeout);
    auto [ec, n] = co_await http::async_read_some(stream_, buffer_, parser, kToken);
    reading_ = false;
    if (ec) co_return ec;
    if (parser.is_header_done() && !parser.is_done() && !continue_sent && ExpectsContinue(parser.get())) {
      continue_sent = true;
      http::response<http::empty_body> go_on{http::status::continue_, 11};
      auto [wec, wn] = co_await http::async_write(stream_, go_on, kToken);
      if (wec) co_return wec;
    }
  }
  co_return beast::error_code{};
}

asio::awaitable<bool> Connection::Write(Response& res) {
  stream_.expires_after(serving_.Options.IdleTimeout);
  auto [ec, n] = co_await http::async_write(stream_, res, kToken);
  co_return !ec;
}

//! Writes the serialized answer as the owner's filter rewrote it; false when the write failed
//! or the filter asked to close the connection.
asio::awaitable<bool> Connection::WriteFiltered(Response& res) {
  std::ostringstream text;
  text << res;
  std::string answer = text.str();
  const bool keep_open = serving_.Options.AnswerFilter(answer);
  stream_.expires_after(serving_.Options.IdleTimeout);
  auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(answer), kToken);
  co_return keep_open && !ec;
}

asio::awaitable<void> Connection::AnswerReadFailure(const beast::error_code& ec) {
  Reply reply;
  if (ec == http::error::body_limit)
    reply = MakeReply(413, "application/json", RpcErrorBody(rpc_error::kInvalidRequest, "Request body too large"));
  else if (IsMalformed(ec))
    reply = MakeReply(400, "application/json", RpcErrorBody(rpc_error::kInvalidRequest, "Malformed HTTP request"));
  else
    co_return;  // the peer went away, was idle too long, or the server is stopping
  serving_.Metrics.RecordResponse(reply.Status);
  Response res = Finish(std::move(reply), 11, false);
  if (co_await Write(res)) co_await DrainBeforeClose();
}

//! Closing with unread input makes the kernel reset the connection, which can destroy
//! the answer just written; so read and discard what the client still sends, for a while.
asio::awaitable<void> Connection::DrainBeforeClose() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTime);
  std::array<char, 16384> scratch;
  while (!stop_requested_) {
    reading_ = true;
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), kToken);
    reading_ = false;
    if (ec) break;
  }
}

Response Connection::Answer(const Request& req) {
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

Reply Connection::Route(const Request& req) {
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

Reply Connection::CallRpc(const Request& req) {
  if (!Authenticated(req)) return Unauthorized();
  const auto started = Clock::now();
  std::atomic<bool> clientGone{false};  // long work of the call stops when it is set
  const TPeerWatch watch(stream_.socket().native_handle(), clientGone);
  const TCallCancellationScope cancellation(clientGone);
  DispatchResult result = serving_.Rpc.Handle(req.body());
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

void Listen(tcp::acceptor& acceptor, const HttpServerOptions& options) {
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(options.Address), options.Port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& e) {
    throw Exception("Cannot listen on " + options.Address + ":" + std::to_string(options.Port) + ": " +
                    e.code().message());
  }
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
  asio::awaitable<void> AcceptLoop();
  void Launch(std::unique_ptr<Connection> connection);

  ServerMetrics metrics_;
  HttpServerOptions serving_options_;  // the options of the current run; set by Start only
  const ServingContext serving_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint16_t> port_{0};

  mutable std::mutex options_mutex_;
  HttpServerOptions options_;  // protected by options_mutex_

  std::mutex control_mutex_;  // serialises Start and Stop; guards the members below
  std::unique_ptr<asio::io_context> accept_ctx_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::thread accept_thread_;

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // protected by connections_mutex_
};

void HttpServer::Impl::Start() {
  const std::lock_guard control(control_mutex_);
  if (running_) return;
  serving_options_ = Options();
  auto ctx = std::make_unique<asio::io_context>(1);
  auto acceptor = std::make_unique<tcp::acceptor>(*ctx);
  Listen(*acceptor, serving_options_);
  port_ = acceptor->local_endpoint().port();
  accept_ctx_ = std::move(ctx);
  acceptor_ = std::move(acceptor);
  asio::co_spawn(*accept_ctx_, AcceptLoop(), asio::detached);
  accept_thread_ = std::thread([this] { RunContext(*accept_ctx_, "accept"); });
  running_ = true;
}

void HttpServer::Impl::Stop() {
  const std::lock_guard control(control_mutex_);
  if (!running_) return;
  asio::post(*accept_ctx_, [this] {
    beast::error_code ignored;
    acceptor_->close(ignored);
  });
  accept_thread_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    const std::lock_guard lock(connections_mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) c->RequestStop();
  for (auto& c : connections) c->Join();
  acceptor_.reset();
  accept_ctx_.reset();
  port_ = 0;
  running_ = false;
}

asio::awaitable<void> HttpServer::Impl::AcceptLoop() {
  for (;;) {
    auto connection = std::make_unique<Connection>(serving_);
    auto [ec] = co_await acceptor_->async_accept(connection->Socket(), kToken);
    if (!acceptor_->is_open()) co_return;
    if (ec) {  // out of descriptors and the like: do not spin
      asio::steady_timer pause(*accept_ctx_, kAcceptRetryDelay);
      co_await pause.async_wait(kToken);
      continue;
    }
    Launch(std::move(connection));
  }
}

void HttpServer::Impl::Launch(std::unique_ptr<Connection> connection) {
  const std::lock_guard lock(connections_mutex_);
  connections_.remove_if([](const auto& c) { return c->Finished(); });  // joins them
  try {
    connection->Launch();
    connections_.push_back(std::move(connection));
  } catch (const std::exception& e) {
    LogText(std::string("HTTP server: cannot start a connection thread: ") + e.what(), TLogLevel::llError);
  }
}

std::string CurrentPeerAddress() {
  return t_peer_address;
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
