/*
 * Parses the compiled-in baseline JSON into BaselineTable values and answers name look-ups on
 * them. ParseBaselineSchema walks from the document to its tables, then to each table's columns
 * and indexes. Small accessor helpers each return a checked value or throw EPacketError through
 * Malformed, with a location such as TABLE.COLUMN. Each item is checked for a duplicate name as it
 * is appended. BaselineTables parses once into a function-local static, and the Find functions
 * scan linearly with SameText.
 */
#include "data/baseline_schema.h"

#include <algorithm>
#include <boost/json.hpp>
#include <utility>

#include "common/exception.h"
#include "common/text.h"

namespace zant {
namespace detail {
//! The text of schema/baseline.json (generated source of this library).
std::string_view BaselineSchemaJson();
}  // namespace detail

namespace {

namespace json = boost::json;

template <typename Range>
auto FindByName(Range& items, std::string_view name) -> decltype(&*std::ranges::begin(items)) {
  // Returns the first item whose Name matches under SameText, or nullptr. The return type follows
  // the range's constness, so a const vector yields a const pointer.
  const auto found = std::ranges::find_if(items, [&](const auto& item) { return SameText(item.Name, name); });
  return found == std::ranges::end(items) ? nullptr : &*found;
}

[[noreturn]] void Malformed(std::string_view where, std::string_view what) {
  // Every parse failure ends here, so each message reads 'Baseline schema: <where>: <what>'.
  throw EPacketError("Baseline schema: " + std::string(where) + ": " + std::string(what));
}

const json::value& Member(const json::object& object, std::string_view key, std::string_view where) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) Malformed(where, "missing \"" + std::string(key) + "\"");
  return *value;
}

std::string Text(const json::object& object, std::string_view key, std::string_view where) {
  const json::value& value = Member(object, key, where);
  // An empty string is rejected like a wrong type: names and type words must have text.
  if (!value.is_string() || value.get_string().empty()) {
    Malformed(where, "\"" + std::string(key) + "\" must be a non-empty text");
  }
  return std::string(value.get_string());
}

int OptionalInt(const json::object& object, std::string_view key, std::string_view where) {
  const json::value* value = object.if_contains(key);
  // An absent member gives 0, which the column fields read as no size or the driver's default.
  if (value == nullptr) return 0;
  // Only values stored as int64 in the range 0 to 1,000,000 pass; a number written with a
  // fraction, such as 5.0, is rejected. The upper bound also keeps the cast to int in range.
  if (!value->is_int64() || value->get_int64() < 0 || value->get_int64() > 1'000'000) {
    Malformed(where, "\"" + std::string(key) + "\" must be a small non-negative integer");
  }
  return static_cast<int>(value->get_int64());
}

bool OptionalBool(const json::object& object, std::string_view key, std::string_view where) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) return false;
  if (!value->is_bool()) Malformed(where, "\"" + std::string(key) + "\" must be true or false");
  return value->get_bool();
}

const json::object& ObjectOf(const json::value& value, std::string_view where) {
  if (!value.is_object()) Malformed(where, "an object is expected");
  return value.get_object();
}

const json::array& ArrayOf(const json::value& value, std::string_view where) {
  if (!value.is_array()) Malformed(where, "an array is expected");
  return value.get_array();
}

std::vector<std::string> TextList(const json::value& value, std::string_view where) {
  std::vector<std::string> texts;
  for (const json::value& item : ArrayOf(value, where)) {
    if (!item.is_string() || item.get_string().empty()) Malformed(where, "names must be non-empty texts");
    texts.emplace_back(item.get_string());
  }
  return texts;
}

FieldKind KindOfTypeWord(std::string_view word, std::string_view where) {
  // Two words map to Integer, so after parsing, a boolean-as-integer column cannot be told apart
  // from any other integer column.
  static constexpr std::pair<std::string_view, FieldKind> kTypes[] = {
      {"integer", FieldKind::Integer},   {"boolean-as-integer", FieldKind::Integer},
      {"bigint", FieldKind::LargeInt},   {"float", FieldKind::Float},
      {"string", FieldKind::String},     {"text", FieldKind::Memo},
      {"datetime", FieldKind::DateTime}, {"date", FieldKind::Date},
      {"time", FieldKind::Time},         {"blob", FieldKind::Blob},
  };
  for (const auto& [name, kind] : kTypes) {
    if (name == word) return kind;
  }
  Malformed(where, "unknown type \"" + std::string(word) + "\"");
}

BaselineColumn ParseColumn(const json::object& object, const std::string& table) {
  BaselineColumn column;
  column.Name = Text(object, "name", table);
  // From here on, errors name the column as TABLE.COLUMN, for example ORDERS.CODE.
  const std::string where = table + "." + column.Name;
  column.Kind = KindOfTypeWord(Text(object, "type", where), where);
  column.Size = OptionalInt(object, "size", where);
  column.Precision = OptionalInt(object, "precision", where);
  column.Scale = OptionalInt(object, "scale", where);
  column.AutoIncrement = OptionalBool(object, "autoIncrement", where);
  column.Required = OptionalBool(object, "required", where);
  // Both sides must agree. A String with size 40 and an Integer without a size pass; a String with
  // no size and an Integer with size 10 both throw.
  if ((column.Kind == FieldKind::String) != (column.Size > 0)) {
    Malformed(where, "a size is given for string columns and only for them");
  }
  return column;
}

BaselineIndex ParseIndex(const json::object& object, const std::string& table) {
  BaselineIndex index;
  index.Name = Text(object, "name", table);
  // A missing "columns" member is reported under the bare index name, but a bad entry in it is
  // reported as TABLE.INDEX.
  index.Columns = TextList(Member(object, "columns", index.Name), table + "." + index.Name);
  index.CaseInsensitive = OptionalBool(object, "caseInsensitive", table + "." + index.Name);
  if (index.Name.size() > 64 || index.Columns.empty()) {
    Malformed(table + "." + index.Name, "index names are at most 64 characters and name a column");
  }
  return index;
}

BaselineTableKind KindOfTable(std::string_view word, std::string_view where) {
  if (word == "synchronized") return BaselineTableKind::Synchronized;
  if (word == "service") return BaselineTableKind::ServiceInternal;
  if (word == "central") return BaselineTableKind::CentralOnly;
  if (word == "external") return BaselineTableKind::External;
  Malformed(where, "unknown table kind \"" + std::string(word) + "\"");
}

// Keys and indexes may only name columns of their own table.
void CheckColumnsExist(const BaselineTable& table, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (FindBaselineColumn(table, name) == nullptr) Malformed(table.Name, "no column \"" + name + "\"");
  }
}

BaselineTable ParseTable(const json::object& object) {
  BaselineTable table;
  table.Name = Text(object, "name", "table");
  table.Kind = KindOfTable(Text(object, "kind", table.Name), table.Name);
  table.Synchronized = table.Kind == BaselineTableKind::Synchronized;
  for (const json::value& column : ArrayOf(Member(object, "columns", table.Name), table.Name)) {
    table.Columns.push_back(ParseColumn(ObjectOf(column, table.Name), table.Name));
    // The new column sits at the back. If the first case-insensitive match is an earlier element,
    // the name is a duplicate; for example, Code following CODE throws.
    if (FindByName(table.Columns, table.Columns.back().Name) != &table.Columns.back()) {
      Malformed(table.Name, "column \"" + table.Columns.back().Name + "\" appears twice");
    }
  }
  // primaryKey must be present even when the table has no key: an absent member throws, and []
  // gives an empty key.
  table.PrimaryKey = TextList(Member(object, "primaryKey", table.Name), table.Name);
  // The key is checked only after all columns are parsed, so it may name any column of the table
  // wherever that column appears.
  CheckColumnsExist(table, table.PrimaryKey);
  for (const json::value& index : ArrayOf(Member(object, "indexes", table.Name), table.Name)) {
    table.Indexes.push_back(ParseIndex(ObjectOf(index, table.Name), table.Name));
    // Every column already exists when an index is parsed, so each index is checked right after it
    // is added.
    CheckColumnsExist(table, table.Indexes.back().Columns);
  }
  return table;
}

}  // namespace

std::vector<BaselineTable> ParseBaselineSchema(std::string_view text) {
  boost::system::error_code error;
  const json::value document = json::parse(text, error);
  if (error) Malformed("document", error.message());
  std::vector<BaselineTable> tables;
  const json::object& root = ObjectOf(document, "document");
  // format is optional; when it is present it must compare equal to the JSON integer 1, so a
  // string "1" is rejected.
  if (const json::value* format = root.if_contains("format"); format != nullptr && *format != 1) {
    Malformed("document", "unknown format " + json::serialize(*format));
  }
  for (const json::value& table : ArrayOf(Member(root, "tables", "document"), "tables")) {
    tables.push_back(ParseTable(ObjectOf(table, "tables")));
    // Duplicate tables are detected the same way as duplicate columns: the first case-insensitive
    // match must be the table just appended.
    if (FindByName(tables, tables.back().Name) != &tables.back()) {
      Malformed(tables.back().Name, "the table appears twice");
    }
  }
  return tables;
}

const std::vector<BaselineTable>& BaselineTables() {
  // A function-local static is initialised once even with concurrent callers; if parsing throws,
  // the next call tries again.
  static const std::vector<BaselineTable> tables = ParseBaselineSchema(detail::BaselineSchemaJson());
  return tables;
}

const BaselineTable* FindBaselineTable(std::string_view name) {
  return FindByName(BaselineTables(), name);
}

const BaselineColumn* FindBaselineColumn(const BaselineTable& table, std::string_view name) {
  return FindByName(table.Columns, name);
}

}  // namespace zant
