/*
 * Runs handed-over tasks on one worker thread, which the first Start creates. busy_ is the
 * handshake: Start sets it, Serve clears it once the task ends, and Wait and the destructor block
 * until it is false. The worker runs each task outside the mutex and leaves its exception in
 * error_.
 */
#include "sync/background_call.h"

namespace zant {

TBackgroundCall::~TBackgroundCall() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    // Lets a running task finish before stopping_ is set; its error stays in error_ unread.
    changed_.wait(lock, [&] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TBackgroundCall::Start(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    error_ = nullptr;
    busy_ = true;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  changed_.notify_all();
}

void TBackgroundCall::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TBackgroundCall::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || stopping_; });
    if (stopping_) return;
    std::function<void()> task = std::move(task_);
    lock.unlock();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    task = nullptr;  // what the task holds is released before the caller hears it ended
    lock.lock();
    error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace zant
