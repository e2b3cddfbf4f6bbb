#pragma once
// TBackgroundCall: runs one task at a time on a thread of its own, so that the thread that
// hands it over can do other work meanwhile (the upload deletes the queue entries of one
// batch while the central server takes the next). The thread starts with the first task and
// ends with the object.
//
// Used by one thread; the task must not touch what that thread uses meanwhile.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace zant {

class TBackgroundCall {
 public:
  TBackgroundCall() = default;
  //! Waits for a task still running (what it throws is dropped) and ends the thread.
  ~TBackgroundCall();
  TBackgroundCall(const TBackgroundCall&) = delete;
  TBackgroundCall& operator=(const TBackgroundCall&) = delete;

  //! Hands `task` to the thread and returns at once. REQUIRES: no task handed over since
  //! the last Wait.
  void Start(std::function<void()> task);
  //! Returns when the task has ended; throws what it threw.
  void Wait();

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  // Protected by mutex_:
  std::function<void()> task_;  // handed over, not yet ended
  std::exception_ptr error_;
  bool busy_ = false;
  bool stopping_ = false;

  std::thread thread_;
};

}  // namespace zant
