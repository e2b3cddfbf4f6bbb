/*
 * Gives tests a server on an ephemeral loopback port that records exactly what a client sends. The
 * constructor binds and starts an accept thread. Each accepted socket gets a worker that reads
 * requests one after another on the same connection, records them, checks Basic credentials, and
 * answers through the ReplyMaker registered for the method. Answer, Fail and Raw can be called
 * while the server runs, because the reply map shares one mutex with the request log. The
 * destructor sets stop_; every loop polls in 50 ms steps, so threads notice it and can be joined.
 */
#pragma once
// A minimal JSON-RPC-over-HTTP endpoint on 127.0.0.1 for the central link tests: plain POSIX
// sockets, one thread per accepted connection, keep-alive, Basic authentication against a
// list of accepted user/password pairs, canned answers per method, and a record of every
// request it served.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/packet_codec.h"
#include "common/text.h"

namespace zant::test {

class FakeCentralServer {
 public:
  struct Request {
    int connection = 0;  // 1-based number of the TCP connection it came on
    std::string method;
    boost::json::array params;
    // ReadCredentials sets user and password together, so both are present or both absent.
    std::optional<std::string> user;  // from the Authorization header
    std::optional<std::string> password;
    std::string head;  // request line and headers as received
  };
  struct Reply {
    int status = 200;
    std::string body;
    // Holds the answer back, in 10 ms steps, to act like a slow server.
    int delayMs = 0;
  };

  FakeCentralServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 stays in the address, so the kernel picks a free port; getsockname below reads back
    // which one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
      throw std::runtime_error("fake central server: cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // A default answer, so any client that calls GL_GetDateTime gets a result without setup; tests
    // may replace it.
    Answer("GL_GetDateTime", 45000.5);
    // The accept thread starts last, after port_ and the default reply are set.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~FakeCentralServer() {
    stop_ = true;
    // The acceptor is joined first, so no new worker can be added after the list is taken.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      // Workers are taken out under the lock but joined without it, because a worker in Handle
      // locks the same mutex.
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    close(listener_);
  }

  int Port() const { return port_; }

  void AcceptCredentials(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    accepted_.insert({user, password});
  }

  //! `method` answers {"result": result}.
  void Answer(const std::string& method, boost::json::value result, int delayMs = 0) {
    // The result and delay are captured by value; the request's id is echoed in each answer.
    SetReply(method, [result, delayMs](const boost::json::value& id) {
      return Reply{200, serialize(boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}), delayMs};
    });
  }
  //! `method` answers with a JSON-RPC error.
  void Fail(const std::string& method, const std::string& message, const std::string& className) {
    SetReply(method, [message, className](const boost::json::value& id) {
      boost::json::object error{{"code", -32000}, {"message", message}, {"data", {{"class", className}}}};
      return Reply{200, serialize(boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}})};
    });
  }
  //! `method` answers with this status and body as they stand.
  void Raw(const std::string& method, int status, const std::string& body) {
    // The id is ignored, and the body is sent without any JSON-RPC wrapping.
    SetReply(method, [status, body](const boost::json::value&) { return Reply{status, body}; });
  }

  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  //! The requests of `method`, in order.
  std::vector<Request> Requests(const std::string& method) const {
    std::vector<Request> out;
    for (const Request& r : Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // Counts every accepted connection since construction, which is how tests see reconnects.
  int Connections() const { return connections_; }

 private:
  using ReplyMaker = std::function<Reply(const boost::json::value& id)>;

  void SetReply(const std::string& method, ReplyMaker maker) {
    std::lock_guard lock(mutex_);
    replies_[method] = std::move(maker);
  }

  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // A 50 ms poll keeps stop_ checked often enough for the destructor's join; failed accepts
      // are skipped.
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      // Connection numbers start at 1.
      int number = ++connections_;
      // Held while appending, so the destructor's swap cannot race with a new worker.
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client, number] {
        Serve(client, number);
        close(client);
      });
    }
  }

  //! Reads until `complete()`; false when the peer closed or the server stops.
  bool ReadUntil(int client, std::string& buffer, const std::function<bool()>& complete) {
    char chunk[4096];
    // complete() is tested before each read, so bytes already buffered from an earlier read can
    // satisfy it without waiting on the socket.
    while (!complete()) {
      pollfd p{client, POLLIN, 0};
      if (stop_) return false;
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  void Serve(int client, int number) {
    std::string buffer;
    while (!stop_) {
      // The buffer may already hold the start of the next request, which is how several requests
      // are served on one kept-alive connection.
      if (!ReadUntil(client, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; })) return;
      // Index just past the blank line: if the head with its "\r\n\r\n" is 120 bytes, the body
      // starts at 120.
      const size_t headEnd = buffer.find("\r\n\r\n") + 4;
      Request request;
      request.connection = number;
      request.head = buffer.substr(0, headEnd);
      const size_t bodySize = ContentLength(request.head);
      if (!ReadUntil(client, buffer, [&] { return buffer.size() >= headEnd + bodySize; })) return;
      const std::string body = buffer.substr(headEnd, bodySize);
      // Only the served request is dropped; any following bytes stay for the next turn of the
      // loop.
      buffer.erase(0, headEnd + bodySize);
      Reply reply = Handle(request, body);
      for (int waited = 0; waited < reply.delayMs && !stop_; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // A fixed reason phrase; Content-Length lets the client read exactly one reply per request
      // on the kept-alive connection.
      const std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                               "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and the worker
      // ends.
      if (send(client, text.data(), text.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  Reply Handle(Request& request, const std::string& body) {
    ReadCredentials(request);
    const boost::json::object call = boost::json::parse(body).as_object();
    request.method = std::string(call.at("method").as_string());
    request.params = call.at("params").as_array();
    const boost::json::value id = call.at("id");
    std::lock_guard lock(mutex_);
    // The request is recorded before the credential check, so rejected calls still show in
    // Requests().
    requests_.push_back(request);
    // A missing Authorization header, or a user/password pair not added through AcceptCredentials,
    // gives 401 with code -32001.
    if (!request.user || !accepted_.count({*request.user, *request.password})) {
      boost::json::object error{{"code", -32001}, {"message", "Authentication manager rejected user credentials."}};
      return {401, serialize(boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}})};
    }
    auto it = replies_.find(request.method);
    if (it != replies_.end()) return it->second(id);
    // Methods with no registered reply answer status 200 with a method-not-found error.
    boost::json::object error{{"code", -32601}, {"message", "Unknown method " + request.method}};
    return {200, serialize(boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}})};
  }

  static size_t ContentLength(const std::string& head) {
    for (const std::string& line : Split(head, '\n')) {
      // 15 is the length of "Content-Length:"; Trim removes the space and the '\r' left by
      // splitting on '\n'. With no such header the body size is 0.
      if (StartsText("Content-Length:", line)) return std::stoul(Trim(line.substr(15)));
    }
    return 0;
  }

  static void ReadCredentials(Request& request) {
    for (const std::string& line : Split(request.head, '\n')) {
      if (!StartsText("Authorization: Basic ", line)) continue;
      // 21 is the length of "Authorization: Basic ".
      const Bytes decoded = Base64Decode(Trim(line.substr(21)));
      const std::string pair(decoded.begin(), decoded.end());
      // Only the first colon splits, so a password may contain colons; with no colon the whole
      // text is the user and the password is empty.
      const size_t colon = pair.find(':');
      request.user = pair.substr(0, colon);
      request.password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;  // guards everything below
  std::set<std::pair<std::string, std::string>> accepted_;
  std::map<std::string, ReplyMaker> replies_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

//! A loopback port whose connection attempts hang: its listener never accepts and its
//! accept queue is full, so the kernel drops further SYNs (what an unreachable host does).
class BlackHolePort {
 public:
  BlackHolePort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A backlog of 0, with the four connections below, fills the accept queue of a listener that
    // never accepts.
    listen(listener_, 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // Non-blocking connects return at once; their results are not checked.
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Gives the filler handshakes time to settle before the port is handed out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~BlackHolePort() {
    for (int filler : fillers_) close(filler);
    close(listener_);
  }
  BlackHolePort(const BlackHolePort&) = delete;
  BlackHolePort& operator=(const BlackHolePort&) = delete;

  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fillers_[4] = {-1, -1, -1, -1};
};

}  // namespace zant::test
