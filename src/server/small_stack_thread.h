#pragma once
// A joinable thread with a stack of a chosen size. Connection threads use it: the default
// 8 MiB of address space per thread adds up with hundreds of connections, while the work of
// a call (database clients, SQL, the packet codec) needs far less.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zant {

class SmallStackThread {
 public:
  SmallStackThread() = default;
  //! Starts `body` on a new thread with `stack_bytes` of stack. Throws std::system_error
  //! when the thread cannot be created.
  SmallStackThread(std::size_t stack_bytes, std::function<void()> body);
  ~SmallStackThread();  //!< Joins.
  SmallStackThread(SmallStackThread&& other) noexcept;
  SmallStackThread& operator=(SmallStackThread&& other) noexcept;  //!< Joins this one first.
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;

  bool Joinable() const { return joinable_; }
  void Join();

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace zant
