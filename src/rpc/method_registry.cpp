/*
 * Keeps published methods in a map ordered by name with a transparent comparator, so that Find can
 * look up a string_view without building a string, and Names lists the methods in sorted order.
 */
#include "rpc/method_registry.h"

#include "common/exception.h"

namespace zant {

void MethodRegistry::Add(std::string name, std::vector<ParamSpec> params, MethodHandler handler) {
  if (methods_.contains(name)) throw Exception("Method '" + name + "' is already registered");
  // The entry takes its own copy of the name here, because the next line moves `name` into the map
  // key.
  MethodEntry entry{name, std::move(params), std::move(handler)};
  methods_.emplace(std::move(name), std::move(entry));
}

void MethodRegistry::Add(std::vector<MethodEntry> table) {
  for (MethodEntry& entry : table) Add(std::move(entry.Name), std::move(entry.Params), std::move(entry.Handler));
}

const MethodEntry* MethodRegistry::Find(std::string_view name) const {
  const auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> MethodRegistry::Names() const {
  std::vector<std::string> names;
  names.reserve(methods_.size());
  for (const auto& [name, entry] : methods_) names.push_back(name);
  return names;
}

}  // namespace zant
