#pragma once
// TGlobalOptionCache: global options read once for one operation (a sale save, the stock
// movements or line effects of one document), so that its steps read each option once and
// all see the value it had when first read. Not thread-safe; belongs to its operation.

#include <map>
#include <string>

#include "service/request_context.h"

namespace zant {

class TGlobalOptionCache {
 public:
  //! The option's value as TRequestInfo::GetGlobalOption gives it, read on `request`'s
  //! connection at the first call for that option.
  const std::string& Get(const TRequestInfo& request, int optionID) {
    auto found = FValues.find(optionID);
    if (found == FValues.end()) found = FValues.emplace(optionID, request.GetGlobalOption(optionID)).first;
    return found->second;
  }

 private:
  std::map<int, std::string> FValues;
};

}  // namespace zant
