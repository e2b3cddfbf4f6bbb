#pragma once
// Asynchronous requests (CFDi documents): created by CFDi_CreateDocument, finished at once,
// after a delay, never, or with an error as the administrator planned it (SIM_SetCFDiAnswer),
// asked about by GL_AskForAsynchronousRequest and delivered once by
// GL_ConfirmAsynchronousRequest. Kept in memory only.
//
// Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/variant.h"

namespace zant::sim {

struct TAsyncResult {
  std::string TableUUID;
  Variant Data1;
  Variant Data2;
  //! Not empty: the request failed with this message (what the ask reports).
  std::string ErrorMessage;
};

//! How the next requests finish.
struct TAsyncAnswerPlan {
  enum class TMode { AtOnce, After, Never, Failing };
  TMode Mode = TMode::AtOnce;
  std::chrono::milliseconds Delay{0};  //!< After: how long after creation
  std::string ErrorMessage;            //!< Failing: the request's error
};

enum class TAsyncState { Unknown, Pending, Finished };

class TAsyncRequests {
 public:
  //! Adds a request that finishes as the current plan says. Throws Exception when the
  //! request UUID is empty or already known.
  void Add(const std::string& requestUUID, TAsyncResult result);
  //! The state of a request; for a finished one, `errorMessage` receives its error ("" when
  //! it succeeded).
  TAsyncState State(const std::string& requestUUID, std::string& errorMessage);
  //! The result of a finished request, removed; nullopt for an unknown, unfinished or
  //! already delivered request.
  std::optional<TAsyncResult> Take(const std::string& requestUUID);

  void SetPlan(TAsyncAnswerPlan plan);
  TAsyncAnswerPlan Plan();

 private:
  using Clock = std::chrono::steady_clock;
  struct TRequest {
    TAsyncResult Result;
    std::optional<Clock::time_point> ReadyAt;  //!< nullopt: never
  };
  bool Finished(const TRequest& request) const;

  std::mutex mutex_;
  std::map<std::string, TRequest> requests_;  // protected by mutex_
  TAsyncAnswerPlan plan_;                     // protected by mutex_
};

}  // namespace zant::sim
