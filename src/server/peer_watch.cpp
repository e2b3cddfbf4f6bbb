#include "server/peer_watch.h"

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zant {

// A serving thread's place in the watch: the socket and flag of its running call.
struct TPeerWatchSlot {
  // Taken by the slot's thread at the start and end of each call and by the polling thread;
  // so it is never contended by other calls.
  std::mutex mutex;
  // Protected by mutex:
  int fd = -1;  // -1: no call running
  std::atomic<bool>* gone = nullptr;
  unsigned long long call = 0;  // counts the calls, so a late poll result marks only its own
};

namespace {

constexpr int kPollMs = 100;

// The slots of the serving threads and the thread that polls them, started at the first call
// and stopped at process end.
class Watcher {
 public:
  static Watcher& Instance() {
    static Watcher watcher;
    return watcher;
  }

  //! A slot for a thread that has none (a free one, or a new one).
  TPeerWatchSlot& Take() {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    for (Place& place : places_) {
      if (!place.taken) {
        place.taken = true;
        return *place.slot;
      }
    }
    places_.push_back({std::make_unique<TPeerWatchSlot>(), true});
    return *places_.back().slot;
  }

  //! The slot of a thread that ends. REQUIRES: no call running in it.
  void Give(TPeerWatchSlot& slot) {
    const std::lock_guard lock(mutex_);
    for (Place& place : places_)
      if (place.slot.get() == &slot) place.taken = false;
  }

  ~Watcher() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Place {
    std::unique_ptr<TPeerWatchSlot> slot;  // never freed before the watcher: threads keep pointers
    bool taken = false;
  };

  struct Polled {
    TPeerWatchSlot* slot;
    unsigned long long call;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      std::vector<TPeerWatchSlot*> slots;
      for (const Place& place : places_)
        if (place.taken) slots.push_back(place.slot.get());
      lock.unlock();
      PollOnce(slots);
      lock.lock();
      // Also after a poll that found a closed peer: it stays readable.
      wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return stopping_; });
    }
  }

  // Raises the flags of the running calls whose peers have closed.
  static void PollOnce(const std::vector<TPeerWatchSlot*>& slots) {
    std::vector<pollfd> fds;
    std::vector<Polled> polled;
    for (TPeerWatchSlot* slot : slots) {
      const std::lock_guard lock(slot->mutex);
      if (slot->fd < 0) continue;
      fds.push_back({slot->fd, POLLRDHUP, 0});
      polled.push_back({slot, slot->call});
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), kPollMs) <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
      TPeerWatchSlot& slot = *polled[i].slot;
      const std::lock_guard lock(slot.mutex);
      if (slot.fd >= 0 && slot.call == polled[i].call) slot.gone->store(true);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Protected by mutex_:
  std::vector<Place> places_;
  bool stopping_ = false;
  std::thread thread_;  // started and joined under mutex_
};

// The calling thread's slot, taken at its first watch and given back when it ends.
class ThreadSlot {
 public:
  ~ThreadSlot() {
    if (slot_) Watcher::Instance().Give(*slot_);
  }
  TPeerWatchSlot& Get() {
    if (!slot_) slot_ = &Watcher::Instance().Take();
    return *slot_;
  }

 private:
  TPeerWatchSlot* slot_ = nullptr;
};

thread_local ThreadSlot t_slot;

}  // namespace

TPeerWatch::TPeerWatch(int fd, std::atomic<bool>& gone) : slot_(t_slot.Get()) {
  const std::lock_guard lock(slot_.mutex);
  slot_.fd = fd;
  slot_.gone = &gone;
  ++slot_.call;
}

TPeerWatch::~TPeerWatch() {
  const std::lock_guard lock(slot_.mutex);
  slot_.fd = -1;
  slot_.gone = nullptr;
}

}  // namespace zant
