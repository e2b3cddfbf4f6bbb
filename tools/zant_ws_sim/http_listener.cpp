/*
 * Runs a blocking HTTP/1.1 server. The constructor binds and starts an accept thread, and each
 * accepted socket is served on its own detached thread. That thread reads one request, lower-cases
 * its header names, calls the handler and writes one answer that closes the connection. The
 * handler's reply can delay the answer or drop it. The destructor sets the stop flag and connects
 * to itself so that the blocked accept returns.
 */
#include "http_listener.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <iostream>

namespace zant::wssim {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

void Serve(tcp::socket socket, const THttpHandler& handler) {
  try {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(socket, buffer, request);
    THttpRequest received{
        std::string(request.method_string()), std::string(request.target()), std::move(request.body()), {}};
    for (const auto& field : request) {
      std::string name(field.name_string());
      // Names are lower-cased so handlers can look headers up by one spelling; when a name
      // repeats, the last value wins.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      received.Headers[name] = std::string(field.value());
    }
    THttpReply reply = handler(received);
    // The delay runs on this connection's thread, after the handler, so the handler's work is
    // already done when the answer is held back.
    if (reply.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
    // A dropped reply still ran the handler, so the client sees its work done but only a closed
    // connection.
    if (reply.Drop) {
      socket.shutdown(tcp::socket::shutdown_both);
      return;
    }
    http::response<http::string_body> response(static_cast<http::status>(reply.Status), request.version());
    response.set(http::field::content_type, reply.ContentType);
    response.set(http::field::server, "zant-ws-sim");
    if (!reply.ContentEncoding.empty()) response.set(http::field::content_encoding, reply.ContentEncoding);
    response.body() = std::move(reply.Body);
    // One request per connection, so the answer closes it; prepare_payload sets Content-Length
    // from the body.
    response.keep_alive(false);
    response.prepare_payload();
    http::write(socket, response);
    socket.shutdown(tcp::socket::shutdown_send);
  } catch (const std::exception& e) {
    std::cerr << "zant-ws-sim: connection: " << e.what() << std::endl;
  }
}

}  // namespace

THttpListener::THttpListener(const std::string& address, std::uint16_t port, THttpHandler handler)
    : acceptor_(io_, tcp::endpoint(boost::asio::ip::make_address(address), port)), handler_(std::move(handler)) {
  // Read from the bound socket because with port 0 the system picks the port and the destructor
  // must connect to it.
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] { AcceptLoop(); });
}

THttpListener::~THttpListener() {
  stopping_ = true;
  // A blocking accept does not return when the acceptor closes: one connection wakes it.
  boost::system::error_code ignored;
  tcp::socket wake(io_);
  wake.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_), ignored);
  if (thread_.joinable()) thread_.join();
  acceptor_.close(ignored);
}

void THttpListener::AcceptLoop() {
  while (!stopping_) {
    boost::system::error_code error;
    tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    if (error) {
      // Errors while stopping end the loop; any other accept error is skipped and accepting goes
      // on.
      if (stopping_) return;
      continue;
    }
    // Connections are short and independent; a stopping process does not wait for them.
    std::thread([this, s = std::move(socket)]() mutable { Serve(std::move(s), handler_); }).detach();
  }
}

}  // namespace zant::wssim
