/*
 * Stores parameters in insertion order; FindParam scans them in turn and returns the first whose
 * name matches ignoring ASCII case, or null.
 */
#include "common/params.h"

#include "common/text.h"

namespace zant {

TParam& TParams::Add(TParam p) {
  items_.push_back(std::move(p));
  return items_.back();
}

TParam* TParams::FindParam(std::string_view name) {
  for (auto& p : items_)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

const TParam* TParams::FindParam(std::string_view name) const {
  return const_cast<TParams*>(this)->FindParam(name);
}

}  // namespace zant
