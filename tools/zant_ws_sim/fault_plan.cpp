/*
 * Keeps a queue of planned faults per operation under one mutex; Take hands out the front fault
 * and counts its Remaining down, so a fault added with Remaining 3 serves three calls before the
 * next one applies.
 */
#include "fault_plan.h"

namespace zant::wssim {

void TFaultPlan::Add(const std::string& operation, TFault fault) {
  const std::lock_guard lock(mutex_);
  faults_[operation].push_back(std::move(fault));
}

std::optional<TFault> TFaultPlan::Take(const std::string& operation) {
  const std::lock_guard lock(mutex_);
  auto& planned = faults_[operation];
  if (planned.empty()) return std::nullopt;
  TFault fault = planned.front();
  if (--planned.front().Remaining <= 0) planned.erase(planned.begin());
  return fault;
}

void TFaultPlan::Clear() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

}  // namespace zant::wssim
