#pragma once
// Parameter lists of generated SQL statements (named input parameters with a data type,
// a size and a value).

#include <string>
#include <string_view>
#include <vector>

#include "common/field_kind.h"
#include "common/variant.h"

namespace zant {

struct TParam {
  std::string Name;
  FieldKind DataType = FieldKind::Unknown;
  int Size = 0;  //!< characters for text kinds, 0 when unknown
  Variant Value;
};

//! An ordered list of parameters; lookup by name ignores letter case.
class TParams {
 public:
  TParam& Add(TParam p);
  TParam* FindParam(std::string_view name);
  const TParam* FindParam(std::string_view name) const;
  std::size_t Count() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  TParam& operator[](std::size_t i) { return items_[i]; }
  const TParam& operator[](std::size_t i) const { return items_[i]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TParam> items_;
};

}  // namespace zant
