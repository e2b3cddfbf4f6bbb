#include "server/peer_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/wait_until.h"

namespace zant {
namespace {

using namespace std::chrono_literals;

//! A connected pair of stream sockets: the call's end and its peer's.
struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void ClosePeer() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// Calls on several threads at once: only the call whose peer went away is told; a call that
// has ended is not told, though its thread lives on.
TEST(PeerWatchTest, TellsOnlyTheRunningCallWhosePeerLeft) {
  SocketPair leaving, staying, ended;
  std::atomic<bool> leavingGone{false}, stayingGone{false}, endedGone{false};
  std::atomic<bool> release{false};
  std::atomic<int> ready{0};
  auto call = [&](SocketPair& pair, std::atomic<bool>& gone) {
    const TPeerWatch watch(pair.fds[0], gone);
    ++ready;
    while (!release) std::this_thread::sleep_for(1ms);
  };
  std::thread first(call, std::ref(leaving), std::ref(leavingGone));
  std::thread second(call, std::ref(staying), std::ref(stayingGone));
  std::thread third([&] {
    { const TPeerWatch watch(ended.fds[0], endedGone); }
    ++ready;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(test::WaitUntil([&] { return ready == 3; }, 5s));
  ended.ClosePeer();
  leaving.ClosePeer();
  EXPECT_TRUE(test::WaitUntil([&] { return leavingGone.load(); }, 5s));
  std::this_thread::sleep_for(300ms);  // some more polls
  EXPECT_FALSE(stayingGone);
  EXPECT_FALSE(endedGone);
  release = true;
  for (std::thread* t : {&first, &second, &third}) t->join();
}

}  // namespace
}  // namespace zant
