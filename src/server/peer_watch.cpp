#include "server/peer_watch.h"

#include <poll.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zant {

namespace {

constexpr int kPollMs = 100;

// The watched sockets; the thread runs while there are any and ends when none are left.
class Watcher {
 public:
  static Watcher& Instance() {
    static Watcher watcher;
    return watcher;
  }

  unsigned long long Add(int fd, std::atomic<bool>& gone) {
    std::lock_guard lock(mutex_);
    const unsigned long long id = ++lastId_;
    watched_.emplace(id, Entry{fd, &gone});
    if (!running_) {
      if (thread_.joinable()) thread_.join();  // an earlier run that has ended
      running_ = true;
      thread_ = std::thread([this] { Run(); });
    }
    return id;
  }

  void Remove(unsigned long long id) {
    std::lock_guard lock(mutex_);
    watched_.erase(id);
  }

  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      watched_.clear();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Entry {
    int fd;
    std::atomic<bool>* gone;
  };

  void Run() {
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<unsigned long long> ids;
      {
        std::lock_guard lock(mutex_);
        if (watched_.empty()) {
          running_ = false;
          return;
        }
        for (const auto& [id, entry] : watched_) {
          fds.push_back({entry.fd, POLLRDHUP, 0});
          ids.push_back(id);
        }
      }
      if (::poll(fds.data(), fds.size(), kPollMs) > 0) Mark(fds, ids);
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));  // a closed peer stays readable
    }
  }

  // Raises the flags of the peers that closed, if their calls are still watched.
  void Mark(const std::vector<pollfd>& fds, const std::vector<unsigned long long>& ids) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
      if (auto it = watched_.find(ids[i]); it != watched_.end()) it->second.gone->store(true);
    }
  }

  std::mutex mutex_;
  std::map<unsigned long long, Entry> watched_;  // protected by mutex_
  unsigned long long lastId_ = 0;                // protected by mutex_
  bool running_ = false;                         // protected by mutex_
  std::thread thread_;                           // started and joined under mutex_
};

}  // namespace

TPeerWatch::TPeerWatch(int fd, std::atomic<bool>& gone) : id_(Watcher::Instance().Add(fd, gone)) {}

TPeerWatch::~TPeerWatch() {
  Watcher::Instance().Remove(id_);
}

}  // namespace zant
