#pragma once
// A small blocking HTTP/1.1 server for the simulator: one thread per connection, one
// request per connection, answers from a handler. The handler may ask for a delay before
// the answer or for the connection to be dropped without one (a lost answer).

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace zant::wssim {

struct THttpRequest {
  std::string Method;
  std::string Target;  //!< path and query
  std::string Body;
  std::map<std::string, std::string> Headers;  //!< by lower-case name
};

struct THttpReply {
  int Status = 200;
  std::string ContentType = "text/xml; charset=utf-8";
  std::string Body;
  std::string ContentEncoding;  //!< the Content-Encoding header, when the body is encoded
  int DelayMs = 0;
  bool Drop = false;  //!< close the connection without answering
};

using THttpHandler = std::function<THttpReply(const THttpRequest&)>;

class THttpListener {
 public:
  THttpListener(const std::string& address, std::uint16_t port, THttpHandler handler);
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void AcceptLoop();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  THttpHandler handler_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zant::wssim
