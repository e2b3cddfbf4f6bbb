#pragma once
// Filter expressions of DataSet: a small predicate language over the fields of a row.
//
//   expr       := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | '(' expr ')' | comparison
//   comparison := operand ( IS [NOT] NULL | op operand )?      op: = <> < > <= >=
//   operand    := field | [bracketed field] | number | 'text' ('' = quote) | NULL | TRUE | FALSE
//
// A lone field operand tests a Boolean field for true. Texts compare case-sensitively byte
// by byte, numbers numerically, date-times with 'yyyy-mm-dd[ hh:nn:ss]' texts as dates.
// "= NULL" and "<> NULL" mean IS NULL and IS NOT NULL; any other comparison with a null
// value is false.

#include <memory>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant {

class DataSetFilter {
 public:
  struct Node;

  //! Parses an expression against a field list. Throws Exception "Invalid filter
  //! expression '<text>': <reason>" when malformed, and Exception "Field '<name>' not
  //! found" for an unknown field.
  static std::shared_ptr<const DataSetFilter> Compile(std::string_view expression, const std::vector<FieldDef>& fields);

  //! Whether a row (cells in field order) satisfies the expression. Never throws.
  bool Matches(const std::vector<Variant>& cells) const;

  explicit DataSetFilter(std::unique_ptr<const Node> root);
  ~DataSetFilter();

 private:
  std::unique_ptr<const Node> root_;
};

}  // namespace zant
