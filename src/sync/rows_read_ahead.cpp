#include "sync/rows_read_ahead.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace zant {

namespace {

using TRows = std::vector<std::vector<Variant>>;

//! Rows handed over in chunks (one lock per chunk, not per row), at most kChunksAhead
//! chunks waiting.
constexpr std::size_t kRowsPerChunk = 256;
constexpr std::size_t kChunksAhead = 4;

//! Thrown inside the producer once the consumer stopped; never leaves ReadRowsAhead.
struct TConsumerStopped {};

class TRowQueue {
 public:
  // ---- producer ----
  //! Takes the row's cells. Throws TConsumerStopped once the consumer stopped.
  void Push(std::vector<Variant>& cells) {
    filling_.push_back(std::move(cells));
    if (filling_.size() == kRowsPerChunk) Hand();
  }
  //! Hands over the rows left and ends the production, with its error if any.
  void Close(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!filling_.empty()) ready_.push_back(std::exchange(filling_, {}));
    closed_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  }

  // ---- consumer ----
  //! The next chunk; false when production ended and every chunk was taken.
  bool Pop(TRows& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || closed_; });
    if (ready_.empty()) return false;
    chunk = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  //! What the production threw. REQUIRES: Pop returned false.
  std::exception_ptr Error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  void Hand() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_.size() < kChunksAhead || stopped_; });
    if (stopped_) throw TConsumerStopped();
    ready_.push_back(std::exchange(filling_, {}));
    filling_.reserve(kRowsPerChunk);
    changed_.notify_all();
  }

  TRows filling_;  // producer only
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Protected by mutex_:
  std::deque<TRows> ready_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
};

//! Stops the producer and waits for its thread, however the consumer leaves.
class TProducerJoin {
 public:
  TProducerJoin(TRowQueue& queue, std::thread& thread) : queue_(queue), thread_(thread) {}
  ~TProducerJoin() {
    queue_.Stop();
    thread_.join();
  }
  TProducerJoin(const TProducerJoin&) = delete;
  TProducerJoin& operator=(const TProducerJoin&) = delete;

 private:
  TRowQueue& queue_;
  std::thread& thread_;
};

}  // namespace

void ReadRowsAhead(const std::function<void(const TRowSink& sink)>& produce, const TRowSink& visit) {
  TRowQueue queue;
  std::thread producer([&] {
    std::exception_ptr error;
    try {
      produce([&](std::vector<Variant>& cells) { queue.Push(cells); });
    } catch (const TConsumerStopped&) {
    } catch (...) {
      error = std::current_exception();
    }
    queue.Close(std::move(error));
  });
  {
    const TProducerJoin join(queue, producer);
    TRows chunk;
    while (queue.Pop(chunk))
      for (std::vector<Variant>& cells : chunk) visit(cells);
  }
  if (const std::exception_ptr error = queue.Error()) std::rethrow_exception(error);
}

}  // namespace zant
