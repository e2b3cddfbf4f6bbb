#include "async_requests.h"

#include "common/exception.h"

namespace zant::sim {

void TAsyncRequests::Add(const std::string& requestUUID, TAsyncResult result) {
  if (requestUUID.empty()) throw Exception("The request UUID is empty");
  const std::lock_guard lock(mutex_);
  if (!requests_.emplace(requestUUID, std::move(result)).second)
    throw Exception("Request " + requestUUID + " already exists");
}

bool TAsyncRequests::Known(const std::string& requestUUID) {
  const std::lock_guard lock(mutex_);
  return requests_.contains(requestUUID);
}

std::optional<TAsyncResult> TAsyncRequests::Take(const std::string& requestUUID) {
  const std::lock_guard lock(mutex_);
  const auto it = requests_.find(requestUUID);
  if (it == requests_.end()) return std::nullopt;
  TAsyncResult result = std::move(it->second);
  requests_.erase(it);
  return result;
}

}  // namespace zant::sim
