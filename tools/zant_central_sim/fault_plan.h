#pragma once
// Faults the administrator arms per method: fail the next N calls with a given text, delay
// every answer, or cut the next N answers in the middle (the connection closes). Damaged
// packets are a property of the packet (packet_store.h).
//
// Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zant::sim {

class TFaultPlan {
 public:
  void FailNext(const std::string& method, int count, const std::string& text);
  //! 0 ms removes the delay.
  void Delay(const std::string& method, std::chrono::milliseconds delay);
  void CutNext(const std::string& method, int count);
  void Clear();

  //! Applies the faults armed for one call of `method`, on the thread that serves it: sleeps
  //! the delay, throws Exception with the armed text for a failing call, and marks the
  //! answer of a call whose answer is to be cut. Each armed call is used up by the call it hits.
  void Apply(const std::string& method);

  //! The answer filter of the simulator's server (HttpServerOptions::AnswerFilter): an answer
  //! that Apply marked on this thread keeps only its first half and the connection closes.
  static bool CutMarkedAnswer(std::string& answer);

 private:
  struct TFaults {
    int FailCount = 0;
    std::string FailText;
    std::chrono::milliseconds Delay{0};
    int CutCount = 0;
  };
  //! Takes what this call must suffer, under the lock.
  TFaults Take(const std::string& method);

  std::mutex mutex_;
  std::map<std::string, TFaults> faults_;  // protected by mutex_
};

}  // namespace zant::sim
