#pragma once
// Whether the client of the calling thread's current call has gone away. The transport
// marks it (one flag per call); long work of the call (ad-hoc queries) polls it and stops.

#include <atomic>

namespace zant {

//! While alive, CallCancelled() on this thread reads `flag`. Scopes nest; the inner wins.
class TCallCancellationScope {
 public:
  explicit TCallCancellationScope(const std::atomic<bool>& flag);
  ~TCallCancellationScope();
  TCallCancellationScope(const TCallCancellationScope&) = delete;
  TCallCancellationScope& operator=(const TCallCancellationScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

//! True when the calling thread's current call was cancelled (false outside a scope).
bool CallCancelled();

}  // namespace zant
