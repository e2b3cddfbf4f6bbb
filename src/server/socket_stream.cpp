/*
 * Implements the blocking socket calls behind the read_some and write_some templates. Receive and
 * Send retry on EINTR and turn errno into Boost error codes. Timeouts are set as socket options,
 * so a read or write that waits too long fails with EAGAIN, which is reported as timed_out.
 */
#include "server/socket_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cerrno>

namespace zant {

namespace {

namespace asio = boost::asio;

boost::system::error_code ErrorFromErrno(int error) {
  // An expired SO_RCVTIMEO or SO_SNDTIMEO shows up as EAGAIN or EWOULDBLOCK.
  if (error == EAGAIN || error == EWOULDBLOCK) return asio::error::timed_out;
  if (error == EPIPE || error == ECONNRESET) return asio::error::connection_reset;
  return {error, boost::system::system_category()};
}

timeval TimeValue(std::chrono::milliseconds timeout) {
  const auto ms = std::max<long long>(1, timeout.count());  // 0 would mean "wait forever"
  // Example: 1500 ms gives 1 s and 500000 µs; 0 or a negative time becomes 1 ms.
  return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

}  // namespace

SocketStream::SocketStream(int fd) : fd_(fd) {}

SocketStream::~SocketStream() {
  Close();
}

void SocketStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Setting -1 makes a second Close, and the destructor's, do nothing.
  fd_ = -1;
}

void SocketStream::SetReceiveTimeout(std::chrono::milliseconds timeout) {
  const timeval tv = TimeValue(timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void SocketStream::SetSendTimeout(std::chrono::milliseconds timeout) {
  const timeval tv = TimeValue(timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void SocketStream::SetNoDelay() {
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SocketStream::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SocketStream::ShutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}

std::size_t SocketStream::Receive(void* data, std::size_t size, boost::system::error_code& ec) {
  for (;;) {
    const ssize_t n = ::recv(fd_, data, size, 0);
    // Returns at most `size` bytes; a shorter read is normal.
    if (n > 0) return ec = {}, static_cast<std::size_t>(n);
    // A zero-byte read means the peer has finished sending.
    if (n == 0) return ec = asio::error::eof, 0;
    if (errno != EINTR) return ec = ErrorFromErrno(errno), 0;
  }
}

std::size_t SocketStream::Send(const iovec* parts, std::size_t count, boost::system::error_code& ec) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    // May send fewer bytes than offered; WriteAll loops over the rest.
    if (n >= 0) return ec = {}, static_cast<std::size_t>(n);
    if (errno != EINTR) return ec = ErrorFromErrno(errno), 0;
  }
}

bool SocketStream::WriteAll(const char* data, std::size_t size) {
  // Writes the remainder after each partial write. Any error, a timeout included, ends the loop
  // with false, and bytes already sent stay sent.
  while (size > 0) {
    boost::system::error_code ec;
    const std::size_t n = write_some(asio::const_buffer(data, size), ec);
    if (ec) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace zant
