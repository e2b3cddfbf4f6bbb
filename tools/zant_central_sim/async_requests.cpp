/*
 * Keeps asynchronous requests in memory, keyed by UUID, under one mutex. Add stamps each request
 * with a ready time taken from the plan in force at that moment. State reports on a request, and
 * Take hands its result over once and removes it. Changing the plan later does not alter requests
 * already added.
 */
#include "async_requests.h"

#include "common/exception.h"

namespace zant::sim {

void TAsyncRequests::Add(const std::string& requestUUID, TAsyncResult result) {
  if (requestUUID.empty()) throw Exception("The request UUID is empty");
  const std::lock_guard lock(mutex_);
  // ReadyAt starts at the creation time, so AtOnce and Failing requests count as finished at once.
  // After moves it later, and Never clears it.
  TRequest request{std::move(result), Clock::now()};
  switch (plan_.Mode) {
    case TAsyncAnswerPlan::TMode::AtOnce:
      break;
    case TAsyncAnswerPlan::TMode::After:
      request.ReadyAt = Clock::now() + plan_.Delay;
      break;
    case TAsyncAnswerPlan::TMode::Never:
      request.ReadyAt.reset();
      break;
    case TAsyncAnswerPlan::TMode::Failing:
      // A failing request keeps its data, but its error message now marks it as failed.
      request.Result.ErrorMessage = plan_.ErrorMessage;
      break;
  }
  // The whole request is built before the duplicate check. emplace leaves an existing entry
  // untouched, so a repeated UUID throws and the first request survives.
  if (!requests_.emplace(requestUUID, std::move(request)).second)
    throw Exception("Request " + requestUUID + " already exists");
}

bool TAsyncRequests::Finished(const TRequest& request) const {
  // A request whose ReadyAt was cleared (Never) never counts as finished.
  return request.ReadyAt && Clock::now() >= *request.ReadyAt;
}

TAsyncState TAsyncRequests::State(const std::string& requestUUID, std::string& errorMessage) {
  const std::lock_guard lock(mutex_);
  const auto it = requests_.find(requestUUID);
  if (it == requests_.end()) return TAsyncState::Unknown;
  if (!Finished(it->second)) return TAsyncState::Pending;
  // errorMessage is written only for a finished request; for Unknown or Pending it keeps whatever
  // the caller passed in.
  errorMessage = it->second.Result.ErrorMessage;
  return TAsyncState::Finished;
}

std::optional<TAsyncResult> TAsyncRequests::Take(const std::string& requestUUID) {
  const std::lock_guard lock(mutex_);
  const auto it = requests_.find(requestUUID);
  // A pending request stays in the map, so a later Take can still deliver it.
  if (it == requests_.end() || !Finished(it->second)) return std::nullopt;
  TAsyncResult result = std::move(it->second.Result);
  requests_.erase(it);
  return result;
}

void TAsyncRequests::SetPlan(TAsyncAnswerPlan plan) {
  const std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
}

TAsyncAnswerPlan TAsyncRequests::Plan() {
  const std::lock_guard lock(mutex_);
  return plan_;
}

}  // namespace zant::sim
