/*
 * RawHttpClient owns one socket from construction until Close or destruction. Read parses one
 * response at a time out of buffer_, which keeps any bytes received past the previous response for
 * the next Read. Exchange builds a request with Request, sends it and reads one reply. WaitClosed
 * throws away whatever is buffered.
 */
#pragma once
// A minimal blocking HTTP/1.1 client over a plain socket, for driving the server in tests:
// well-formed calls and deliberately broken input alike. Every read gives up after the
// receive timeout, so a test fails instead of hanging.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zant::test {

struct HttpReply {
  // Parsed from the three characters after the first space of the status line.
  int Status = 0;
  std::map<std::string, std::string> Headers;  //!< names in lower case
  std::string Body;
};

class RawHttpClient {
 public:
  // The timeout is split for timeval: 1500 ms becomes 1 s and 500000 µs. TCP_NODELAY makes small
  // and partial sends go out at once. A failed connect throws std::runtime_error, and tests rely
  // on that to show that a port is closed.
  explicit RawHttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket() failed");
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect() failed");
    }
  }
  ~RawHttpClient() { Close(); }
  // Copying is deleted because two copies would close the same descriptor.
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  // Can be called more than once; after the first call fd_ is -1.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  //! False when the peer is gone.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
      // A send may write only part of the bytes, so the loop goes on with the rest.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static std::string Request(std::string_view method, std::string_view target, std::string_view body,
                             std::string_view extra_headers = {}) {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
      r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // Every extra header must end in CRLF itself, because the blank line that ends the head is
    // added right after.
    r += extra_headers;
    r += "\r\n";
    r += body;
    return r;
  }

  //! The next response; nullopt when the connection closes or the timeout passes first.
  std::optional<HttpReply> Read() {
    std::size_t header_end;
    while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return std::nullopt;
    HttpReply reply = ParseHead(buffer_.substr(0, header_end));
    buffer_.erase(0, header_end + 4);
    const auto length = reply.Headers.find("content-length");
    // A reply without Content-Length is taken as having no body, which fits 100 Continue and 204
    // replies.
    const std::size_t size = length == reply.Headers.end() ? 0 : std::stoul(length->second);
    while (buffer_.size() < size)
      if (!Fill()) return std::nullopt;
    reply.Body = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return reply;
  }

  std::optional<HttpReply> Exchange(std::string_view method, std::string_view target, std::string_view body = {}) {
    if (!Send(Request(method, target, body))) return std::nullopt;
    return Read();
  }

  //! True when the server closes the connection before the timeout (data is discarded).
  bool WaitClosed() {
    buffer_.clear();
    for (;;) {
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  // One recv per call, appended to buffer_; false on close, error or timeout.
  bool Fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Header names are lowercased and leading spaces are cut from values. A repeated name keeps its
  // last value, and lines without a colon are skipped.
  static HttpReply ParseHead(const std::string& head) {
    HttpReply reply;
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    reply.Status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    while (line_end != std::string::npos && line_end < head.size()) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return reply;
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace zant::test
