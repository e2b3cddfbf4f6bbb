#pragma once
// Accepted connections that have not sent anything yet. They are held as bare descriptors
// by the accept thread and get a thread of their own only when their first bytes arrive,
// so a crowd of connections that never send costs descriptors, not threads. When the set
// is full, the connection that has waited longest is closed to make room.
//
// Not thread-safe: the accept thread alone uses it. Owns (and closes) its descriptors.

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace zant {

class PendingConnections {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PendingConnections(std::size_t limit) : limit_(limit) {}
  ~PendingConnections();  //!< Closes every descriptor still held.
  PendingConnections(const PendingConnections&) = delete;
  PendingConnections& operator=(const PendingConnections&) = delete;

  //! Holds `fd`, accepted at `now`. True when the longest-waiting one was closed for it.
  bool Add(int fd, Clock::time_point now);

  struct Events {
    bool Listener = false;   //!< the listening socket has a client to accept
    bool Woken = false;      //!< the wake descriptor was signalled
    std::vector<int> Ready;  //!< connections with input, no longer held (the caller owns them)
  };
  //! Waits up to `timeout_ms` for a client at `listen_fd`, a signal at `wake_fd` or input on
  //! a held connection. Connections whose peer closed without sending are closed here.
  Events Wait(int listen_fd, int wake_fd, int timeout_ms);

  //! Closes the connections held since before `cutoff`; returns how many.
  std::size_t CloseWaitingSince(Clock::time_point cutoff);
  std::size_t Size() const { return held_.size(); }

 private:
  struct Held {
    int Fd;
    Clock::time_point Since;
  };
  const std::size_t limit_;
  std::deque<Held> held_;  // oldest first
};

}  // namespace zant
