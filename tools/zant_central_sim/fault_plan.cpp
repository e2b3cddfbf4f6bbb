/*
 * Keeps the faults the administrator arms per method and applies them to calls. The setters write
 * into faults_ under the mutex. Apply, on the serving thread, takes one call's share through Take,
 * then sleeps, throws or sets a thread-local mark. CutMarkedAnswer later reads and clears that
 * mark on the same thread when the answer goes out.
 */
#include "fault_plan.h"

#include <thread>
#include <utility>

#include "common/exception.h"

namespace zant::sim {

namespace {
// Set by Apply on the thread serving the call; the answer filter runs on the same thread.
thread_local bool t_cut_answer = false;
}  // namespace

// Replaces any earlier count and text for the method rather than adding to them.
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
  // Failing calls are used up before cut ones. After FailNext(m, 2) and CutNext(m, 1), calls 1 and
  // 2 fail, call 3 is cut and call 4 is untouched, while the delay stays on every call.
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
  if (now.CutCount > 0) t_cut_answer = true;
}

bool TFaultPlan::CutMarkedAnswer(std::string& answer) {
  // The exchange clears the mark, so only the marked answer is cut; a 10-byte answer keeps 5.
  if (!std::exchange(t_cut_answer, false)) return true;
  answer.resize(answer.size() / 2);
  return false;
}

}  // namespace zant::sim
