#pragma once
// Asynchronous requests (CFDi documents): created by CFDi_CreateDocument, finished at once,
// asked about by GL_AskForAsynchronousRequest and delivered once by
// GL_ConfirmAsynchronousRequest. Kept in memory only.
//
// Thread-safe.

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
};

class TAsyncRequests {
 public:
  //! Throws Exception when the request UUID is empty or already known.
  void Add(const std::string& requestUUID, TAsyncResult result);
  bool Known(const std::string& requestUUID);
  //! The result, removed; nullopt for an unknown (or already delivered) request.
  std::optional<TAsyncResult> Take(const std::string& requestUUID);

 private:
  std::mutex mutex_;
  std::map<std::string, TAsyncResult> requests_;  // protected by mutex_
};

}  // namespace zant::sim
