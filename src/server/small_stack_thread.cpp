/*
 * Starts a pthread with a chosen stack size and hands it a heap copy of the body, which the thread
 * deletes once the body returns. joinable_ tracks whether the handle still needs a join: moves
 * transfer it, and Join or the destructor clears it.
 */
#include "server/small_stack_thread.h"

#include <memory>
#include <system_error>
#include <utility>

namespace zant {

namespace {

void* RunBody(void* arg) {
  // Takes ownership back from the raw pointer so the body is freed after it runs.
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

//! Destroys the attribute object on every path.
struct ThreadAttributes {
  ThreadAttributes() { ::pthread_attr_init(&attr); }
  ~ThreadAttributes() { ::pthread_attr_destroy(&attr); }
  pthread_attr_t attr;
};

}  // namespace

SmallStackThread::SmallStackThread(std::size_t stack_bytes, std::function<void()> body) {
  ThreadAttributes attributes;
  // Throws before anything is allocated; POSIX rejects stack sizes below the system minimum.
  if (const int error = ::pthread_attr_setstacksize(&attributes.attr, stack_bytes))
    throw std::system_error(error, std::generic_category(), "pthread_attr_setstacksize");
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  // If creation fails, `owned` still holds the body and frees it as the exception leaves.
  if (const int error = ::pthread_create(&handle_, &attributes.attr, &RunBody, owned.get()))
    throw std::system_error(error, std::generic_category(), "pthread_create");
  owned.release();  // the thread owns it now
  joinable_ = true;
}

SmallStackThread::~SmallStackThread() {
  Join();
}

SmallStackThread::SmallStackThread(SmallStackThread&& other) noexcept
    : handle_(other.handle_), joinable_(other.joinable_) {
  // Clearing the flag keeps the moved-from object from joining the same thread again.
  other.joinable_ = false;
}

SmallStackThread& SmallStackThread::operator=(SmallStackThread&& other) noexcept {
  if (this != &other) {
    // Blocks until the thread this object held has ended, before taking the other one.
    Join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

void SmallStackThread::Join() {
  // Joining a default-made, moved-from or already joined object does nothing.
  if (!joinable_) return;
  ::pthread_join(handle_, nullptr);
  joinable_ = false;
}

}  // namespace zant
