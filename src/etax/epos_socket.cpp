/*
 * Sends one request to the e-POS gateway over a fresh TCP connection and collects the answer
 * without ever blocking past a time-out. ExchangeWithGateway builds a TGatewayExchange whose Run
 * connects, writes and then reads. Each step starts an asynchronous operation, and RunUntil drives
 * the private io_context until that step's completion handler sets its flag or the shared timer
 * fires and closes the socket. Write sets readDeadline_, and ReadAnswer reuses it, so one read
 * time-out bounds both the write and the whole wait for the answer.
 */
#include "etax/epos_socket.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <optional>

#include "etax/epos_message.h"

namespace zant {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

//! One exchange driven by a private io_context: every wait is an asynchronous operation
//! raced against a deadline timer, so no step can block past its time-out.
class TGatewayExchange {
 public:
  // io_ is declared before the resolver, socket and timer, so it already exists when they are
  // built from it. endpoint_ is a reference, so the endpoint must outlive the exchange.
  explicit TGatewayExchange(const TEPOSEndpoint& endpoint) : endpoint_(endpoint), socket_(io_), timer_(io_) {}

  std::string Run(const std::string& request) {
    Connect();
    Write(request);
    return ReadAnswer();
  }

 private:
  std::string Where() const { return "e-POS gateway " + endpoint_.Host + ":" + std::to_string(endpoint_.Port); }

  //! Runs the io_context until `done` or the deadline; on the deadline the socket is closed,
  //! which completes the pending operation with operation_aborted. Returns false when the
  //! deadline came first.
  bool RunUntil(Clock::time_point deadline, const bool& done) {
    bool expired = false;
    timer_.expires_at(deadline);
    timer_.async_wait([&](const boost::system::error_code& ec) {
      // A cancelled timer completes with an error; it then returns without touching the socket or
      // setting expired.
      if (ec) return;
      expired = true;
      boost::system::error_code ignored;
      // The resolver is cancelled as well, so that a connect step still resolving the host also
      // completes when the deadline passes.
      resolver_.cancel();
      socket_.close(ignored);
    });
    // run_one stops the context when it runs out of work, so an earlier step may have left it
    // stopped; restart makes it runnable again.
    io_.restart();
    while (!done && io_.run_one() > 0) {
    }
    // The handler captures the local expired by reference, so cancelling the timer and polling
    // lets it run now. Without this it would run during a later wait, after this frame is gone.
    timer_.cancel();
    io_.restart();
    io_.poll();  // lets the cancelled timer's handler run before the next wait
    return !expired;
  }

  void Connect() {
    // This one deadline covers name resolution and the connect together.
    const auto deadline = Clock::now() + std::chrono::milliseconds(endpoint_.ConnectTimeoutMs);
    bool done = false;
    boost::system::error_code failure;
    resolver_.async_resolve(endpoint_.Host, std::to_string(endpoint_.Port),
                            [&](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
                              if (ec) {
                                failure = ec;
                                done = true;
                                return;
                              }
                              // async_connect tries the resolved endpoints in turn, and its
                              // handler gets the last attempt's error.
                              asio::async_connect(socket_, results,
                                                  [&](const boost::system::error_code& cec, const tcp::endpoint&) {
                                                    failure = cec;
                                                    done = true;
                                                  });
                            });
    // The time-out is checked first because closing the socket also leaves an operation_aborted
    // failure, and the time-out message should win.
    if (!RunUntil(deadline, done)) throw EEPOSSocketError(Where() + ": connect timed out");
    if (failure) throw EEPOSSocketError(Where() + ": " + failure.message());
  }

  void Write(const std::string& request) {
    // The deadline is set before writing, so the write and the read together share a single
    // ReadTimeoutMs.
    readDeadline_ = Clock::now() + std::chrono::milliseconds(endpoint_.ReadTimeoutMs);
    bool done = false;
    boost::system::error_code failure;
    asio::async_write(socket_, asio::buffer(request), [&](const boost::system::error_code& ec, std::size_t) {
      failure = ec;
      done = true;
    });
    if (!RunUntil(readDeadline_, done)) throw EEPOSSocketError(Where() + ": write timed out");
    if (failure) throw EEPOSSocketError(Where() + ": " + failure.message());
  }

  std::string ReadAnswer() {
    std::string received;
    std::array<char, 4096> chunk{};
    bool done = false;
    std::optional<boost::system::error_code> failure;
    // readMore is a std::function so the completion handler can re-arm the read by calling it. All
    // captures are locals that live until RunUntil returns.
    std::function<void()> readMore = [&] {
      socket_.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& ec, std::size_t n) {
        // The n bytes are appended before the error is checked, because a read that ends in eof
        // can still carry data.
        received.append(chunk.data(), n);
        // EPOSAnswerComplete looks at everything received so far, so an STX in one chunk and an
        // ETX in a later chunk still complete the answer. An eof counts as complete too.
        if (ec == asio::error::eof || (!ec && EPOSAnswerComplete(received))) {
          done = true;
        } else if (ec) {
          failure = ec;
          done = true;
        } else {
          readMore();
        }
      });
    };
    readMore();
    // On time-out, receiving nothing or a started STX frame is an error, while unframed bytes are
    // returned as they are.
    if (!RunUntil(readDeadline_, done)) {
      if (received.empty() || received.find(kEPOSStx) != std::string::npos)
        throw EEPOSSocketError(Where() + ": read timed out");
      return received;  // unframed bytes: what had arrived when the wait ended
    }
    // A connection reset is treated like a close: whatever had arrived is returned, possibly
    // nothing.
    if (failure && *failure != asio::error::connection_reset)
      throw EEPOSSocketError(Where() + ": " + failure->message());
    return received;
  }

  const TEPOSEndpoint& endpoint_;
  asio::io_context io_;
  tcp::resolver resolver_{io_};
  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point readDeadline_{};
};

}  // namespace

// Each call has its own exchange and connection. The socket closes when exchange is destroyed,
// whether Run returns or throws.
std::string ExchangeWithGateway(const TEPOSEndpoint& endpoint, const std::string& request) {
  TGatewayExchange exchange(endpoint);
  return exchange.Run(request);
}

}  // namespace zant
