/*
 * Keeps a per-thread pointer to the current call's cancel flag. Each scope saves the prior pointer
 * and restores it on destruction.
 */
#include "common/call_cancellation.h"

namespace zant {

namespace {
thread_local const std::atomic<bool>* t_cancelled = nullptr;
}  // namespace

TCallCancellationScope::TCallCancellationScope(const std::atomic<bool>& flag) : previous_(t_cancelled) {
  t_cancelled = &flag;
}

TCallCancellationScope::~TCallCancellationScope() {
  t_cancelled = previous_;
}

bool CallCancelled() {
  return t_cancelled != nullptr && t_cancelled->load(std::memory_order_relaxed);
}

}  // namespace zant
