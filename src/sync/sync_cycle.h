#pragma once
// ISyncCycle: what the scheduler needs from one synchronization cycle: its steps in the
// order they run, and the service restart the watchdog falls back on. TSync is the real
// cycle; tests give the scheduler cycles of their own.

#include <functional>
#include <string>
#include <vector>

namespace zant {

struct TSyncStep {
  std::string Name;
  std::function<void()> Run;  //!< an exception ends the cycle
};

class ISyncCycle {
 public:
  virtual ~ISyncCycle() = default;
  //! The steps of one cycle, in order. The functions refer to this object.
  virtual std::vector<TSyncStep> Steps() = 0;
  //! Hands the service over to the updater for a restart. Never throws.
  virtual void LaunchServiceRestart() = 0;
};

}  // namespace zant
