#include "fault_plan.h"

#include <thread>

#include "common/exception.h"
#include "server/http_server.h"

namespace zant::sim {

void TFaultPlan::FailNext(const std::string& method, int count, const std::string& text) {
  const std::lock_guard lock(mutex_);
  TFaults& f = faults_[method];
  f.FailCount = count;
  f.FailText = text;
}

void TFaultPlan::Delay(const std::string& method, std::chrono::milliseconds delay) {
  const std::lock_guard lock(mutex_);
  faults_[method].Delay = delay;
}

void TFaultPlan::CutNext(const std::string& method, int count) {
  const std::lock_guard lock(mutex_);
  faults_[method].CutCount = count;
}

void TFaultPlan::Clear() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

TFaultPlan::TFaults TFaultPlan::Take(const std::string& method) {
  const std::lock_guard lock(mutex_);
  TFaults now;
  const auto it = faults_.find(method);
  if (it == faults_.end()) return now;
  TFaults& armed = it->second;
  now.Delay = armed.Delay;
  if (armed.FailCount > 0) {
    --armed.FailCount;
    now.FailCount = 1;
    now.FailText = armed.FailText;
  } else if (armed.CutCount > 0) {
    --armed.CutCount;
    now.CutCount = 1;
  }
  return now;
}

void TFaultPlan::Apply(const std::string& method) {
  const TFaults now = Take(method);
  if (now.Delay.count() > 0) std::this_thread::sleep_for(now.Delay);
  if (now.FailCount > 0) throw Exception(now.FailText);
  if (now.CutCount > 0) CutCurrentAnswer();
}

}  // namespace zant::sim
