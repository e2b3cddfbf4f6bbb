#pragma once
// A connected TCP socket served with blocking calls by one thread: the only descriptor a
// connection holds (no event loop of its own). It models Beast's SyncReadStream and
// SyncWriteStream. Reads and writes give up with asio::error::timed_out after the times set
// (by default they wait without end); the peer closing gives asio::error::eof.
//
// Thread-safety: one thread reads, writes and closes; Shutdown may be called from another
// thread (the caller keeps it from racing Close), and wakes a blocked read or write.

#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstddef>

namespace zant {

class SocketStream {
 public:
  //! Takes ownership of the connected descriptor `fd`.
  explicit SocketStream(int fd);
  ~SocketStream();  //!< Closes the descriptor.
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  //! The longest a single read waits; applied to the following calls.
  void SetReceiveTimeout(std::chrono::milliseconds timeout);
  //! The longest a single write waits.
  void SetSendTimeout(std::chrono::milliseconds timeout);
  //! Disables Nagle's algorithm (answers leave at once).
  void SetNoDelay();
  //! Ends both directions: a blocked read returns end of stream. Thread-safe while the
  //! descriptor is open; does nothing after Close.
  void Shutdown();
  //! Closes the descriptor now (the destructor would otherwise).
  void Close();
  //! Ends the sending direction only (the peer reads end of stream).
  void ShutdownSend();
  //! The descriptor, for watching it (never closed through this).
  int NativeHandle() const { return fd_; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    auto first = boost::asio::buffer_sequence_begin(buffers);
    for (; first != boost::asio::buffer_sequence_end(buffers); ++first)
      if (boost::asio::mutable_buffer(*first).size() > 0) break;
    if (first == boost::asio::buffer_sequence_end(buffers)) return ec = {}, 0;
    const boost::asio::mutable_buffer b(*first);
    return Receive(b.data(), b.size(), ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    iovec parts[kMaxParts];
    std::size_t count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < kMaxParts; ++it) {
      const boost::asio::const_buffer b(*it);
      if (b.size() > 0) parts[count++] = {const_cast<void*>(b.data()), b.size()};
    }
    if (count == 0) return ec = {}, 0;
    return Send(parts, count, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  //! Writes all of `size` bytes; false when the peer is gone or a write timed out.
  bool WriteAll(const char* data, std::size_t size);

 private:
  static constexpr std::size_t kMaxParts = 16;

  std::size_t Receive(void* data, std::size_t size, boost::system::error_code& ec);
  std::size_t Send(const iovec* parts, std::size_t count, boost::system::error_code& ec);

  int fd_;
};

}  // namespace zant
