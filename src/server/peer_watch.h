#pragma once
// Notices a client that goes away while its call is being answered: one process-wide thread
// polls the sockets of the running calls and raises a call's flag when its peer has closed
// the connection (or it failed), so the call's long work can stop (common/call_cancellation.h).
// Each serving thread has its own place in the watch, so that calls on different threads
// share no lock.

#include <atomic>

namespace zant {

struct TPeerWatchSlot;

//! While alive, `gone` is set (once) when the peer of socket `fd` closes or resets the
//! connection. Checks about every 100 ms. The socket must stay open while the watch lives.
//! One watch per thread at a time.
class TPeerWatch {
 public:
  TPeerWatch(int fd, std::atomic<bool>& gone);
  ~TPeerWatch();
  TPeerWatch(const TPeerWatch&) = delete;
  TPeerWatch& operator=(const TPeerWatch&) = delete;

 private:
  TPeerWatchSlot& slot_;  // the calling thread's
};

}  // namespace zant
