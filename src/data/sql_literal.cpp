/*
 * Builds literal text for SQL statements: quotes inside a text are doubled, and binary values
 * become hexadecimal in the form the driver reads.
 */
#include "data/sql_literal.h"

#include "common/text.h"

namespace zant {

std::string QuotedLiteral(std::string_view text) {
  return "'" + ReplaceAll(text, "'", "''") + "'";
}

Bytes BinaryValueBytes(const Variant& value) {
  if (value.Kind() == VarKind::Bytes) return value.AsBytes();
  const std::string text = value.AsString();
  return Bytes(text.begin(), text.end());
}

std::string BinaryLiteral(const Bytes& bytes, TDriverOption driver) {
  const std::string hex = BytesToHex(bytes);
  // Only drMSSQL gets the bare 0x prefix.
  return driver == TDriverOption::drMSSQL ? "0x" + hex : "X'" + hex + "'";
}

}  // namespace zant
