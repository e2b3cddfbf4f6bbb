/*
 * Holds accepted connections that have not sent anything yet, in a deque in arrival order, so the
 * front is the one that has waited longest. Add evicts from the front when the set is full. Wait
 * polls the listener, the wake descriptor and every held socket in one poll call, and hands back
 * the sockets that have input. CloseWaitingSince trims by age from the front.
 */
#include "server/pending_connections.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zant {

namespace {

// The outcome of peeking at one held socket that poll reported.
enum class Input { Data, Closed, None };

//! What a readable connection holds, without taking it.
Input Peek(int fd) {
  char byte;
  // MSG_PEEK leaves the byte for the connection's reader. MSG_DONTWAIT keeps a readiness without
  // data from blocking the accept thread.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Input::Data;
  // Nothing to read yet keeps the connection held. A zero-byte read (an orderly close) or any
  // other error counts as closed.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Input::None;
  return Input::Closed;
}

}  // namespace

PendingConnections::~PendingConnections() {
  for (const Held& h : held_) ::close(h.Fd);
}

bool PendingConnections::Add(int fd, Clock::time_point now) {
  bool closed = false;
  // A limit of 0 is treated as 1, so the new descriptor is held in every case.
  if (held_.size() >= std::max<std::size_t>(1, limit_)) {
    ::close(held_.front().Fd);
    held_.pop_front();
    closed = true;
  }
  held_.push_back({fd, now});
  return closed;
}

PendingConnections::Events PendingConnections::Wait(int listen_fd, int wake_fd, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(held_.size() + 2);
  fds.push_back({listen_fd, POLLIN, 0});
  fds.push_back({wake_fd, POLLIN, 0});
  for (const Held& h : held_) fds.push_back({h.Fd, POLLIN, 0});
  Events events;
  // On a timeout or a poll failure, nothing held changes and every flag stays false.
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return events;
  events.Listener = fds[0].revents != 0;
  events.Woken = fds[1].revents != 0;
  std::deque<Held> still;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    // Entries 0 and 1 are the listener and the wake descriptor, so held_[i] pairs with fds[i + 2].
    const Input input = fds[i + 2].revents ? Peek(held_[i].Fd) : Input::None;
    if (input == Input::Data)
      events.Ready.push_back(held_[i].Fd);
    else if (input == Input::Closed)
      ::close(held_[i].Fd);
    else
      still.push_back(held_[i]);
  }
  // The rebuilt deque keeps arrival order, which the front-only trimming in CloseWaitingSince
  // depends on.
  held_.swap(still);
  return events;
}

std::size_t PendingConnections::CloseWaitingSince(Clock::time_point cutoff) {
  std::size_t closed = 0;
  // Stops at the first entry that is new enough, assuming Add was given nondecreasing times.
  while (!held_.empty() && held_.front().Since < cutoff) {
    ::close(held_.front().Fd);
    held_.pop_front();
    ++closed;
  }
  return closed;
}

}  // namespace zant
