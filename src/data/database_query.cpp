/*
 * Turns SQL text with ":Name" markers into a driver statement and reads its result. SetSQL scans
 * the text once and keeps two ready statements: one with each marker replaced by "?" plus the
 * marker names in text order, and one left as written. It also rebuilds the parameter list from
 * those names. Open and OpenPacked pass the chosen statement to the driver hooks, then run the
 * connection's data type map over the result. ExecSQL only records the driver's row count.
 */
#include "data/database_query.h"

#include <cctype>

#include "common/text.h"
#include "data/database_connection.h"
#include "data/utf8_prefix.h"

namespace zant {

namespace {

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

//! Index just past the end of the quoted run or comment that starts at `i`, or `i` when
//! nothing of the kind starts there. Doubled quotes read as two adjacent runs.
std::size_t SkipNonCode(std::string_view s, std::size_t i) {
  // A quoted run or comment that never closes extends to the end of the text.
  auto until = [&](std::string_view close, std::size_t from) {
    const std::size_t end = s.find(close, from);
    return end == std::string_view::npos ? s.size() : end + close.size();
  };
  switch (s[i]) {
    case '\'':
      return until("'", i + 1);
    case '"':
      return until("\"", i + 1);
    case '`':
      return until("`", i + 1);
    case '[':
      return until("]", i + 1);
    case '-':
      // A line comment ends just past its newline, so the newline is kept with the comment.
      return s.substr(i).starts_with("--") ? until("\n", i + 2) : i;
    case '/':
      return s.substr(i).starts_with("/*") ? until("*/", i + 2) : i;
    default:
      return i;
  }
}

// The text with each marker turned into "?", and the marker names in text order, repeats kept.
struct MarkerScan {
  std::string positional_sql;
  std::vector<std::string> names;
};

//! Finds the ":Name" markers outside literals, identifiers in quotes and comments. "::" is
//! not a marker (nor is ":=").
MarkerScan ScanMarkers(std::string_view sql) {
  // Text with no colon at all is returned unchanged, without scanning.
  if (sql.find(':') == std::string_view::npos) return MarkerScan{std::string(sql), {}};
  MarkerScan scan;
  scan.positional_sql.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    const std::size_t skipped = SkipNonCode(sql, i);
    if (skipped != i) {
      scan.positional_sql.append(sql.substr(i, skipped - i));
      i = skipped;
      continue;
    }
    // Both colons are copied together, so in "x::int" the second colon is never read as a marker
    // start.
    if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      scan.positional_sql.append("::");
      i += 2;
      continue;
    }
    // For example, "id = :Id OR p = :Id" becomes "id = ? OR p = ?" with names {Id, Id}; ":=" stays
    // because "=" cannot start a name.
    if (sql[i] == ':' && i + 1 < sql.size() && IsIdentStart(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsIdentChar(sql[end])) ++end;
      scan.names.emplace_back(sql.substr(i + 1, end - i - 1));
      scan.positional_sql.push_back('?');
      i = end;
      continue;
    }
    scan.positional_sql.push_back(sql[i++]);
  }
  return scan;
}

Bytes ToBytes(const Variant& v) {
  if (v.Kind() == VarKind::Bytes) return v.AsBytes();
  const std::string s = v.AsString();
  return Bytes(s.begin(), s.end());
}

//! A result value converted to the kind a data type rule forces on its column.
Variant ConvertToKind(const Variant& v, FieldKind kind, int size) {
  // An empty value becomes null whatever the target kind.
  if (v.IsEmpty()) return Variant::Null();
  if (IsTextKind(kind)) {
    std::string s = v.Kind() == VarKind::Bytes ? std::string(v.AsBytes().begin(), v.AsBytes().end()) : v.AsString();
    // Memo kinds and a size of 0 keep the whole text; other text kinds are cut with Utf8Prefix to
    // the field size.
    if (size > 0 && !IsMemoKind(kind)) s = std::string(Utf8Prefix(s, static_cast<std::size_t>(size)));
    return Variant(std::move(s));
  }
  if (IsIntegerKind(kind)) return Variant(v.AsInt64());
  if (kind == FieldKind::Boolean) return Variant(v.AsBoolean());
  // Currency is tested before the float kinds, so it always gets a currency value.
  if (kind == FieldKind::Currency) return Variant::FromCurrency(v.AsDouble());
  if (IsFloatKind(kind)) return Variant(v.AsDouble());
  if (IsDateKind(kind)) return Variant::FromDateTime(v.AsDateTime());
  if (IsBinaryKind(kind)) return Variant(ToBytes(v));
  // Kinds that no branch names keep the value as it is.
  return v;
}

// The first rule whose FieldName matches by SameText wins, so later duplicates are ignored.
const DataTypeRule* FindRule(const std::vector<DataTypeRule>& rules, std::string_view field) {
  for (const auto& rule : rules)
    if (SameText(rule.FieldName, field)) return &rule;
  return nullptr;
}

//! Result columns named by a rule get the rule's kind (and length) and converted values.
//! `Rows` is DataSet or PackedDataSet; query results are Unmodified rows.
template <class Rows>
Rows ApplyDataTypeMap(const std::vector<DataTypeRule>& rules, Rows result) {
  if (rules.empty()) return result;
  // `applied` lines up with `fields` by column index; a null entry means the column has no rule.
  std::vector<const DataTypeRule*> applied;
  std::vector<FieldDef> fields = result.Fields();
  bool any = false;
  for (auto& field : fields) {
    const DataTypeRule* rule = FindRule(rules, field.Name);
    applied.push_back(rule);
    if (!rule) continue;
    any = true;
    field.Kind = rule->Kind;
    // A rule length of 0 keeps the size the driver reported.
    if (rule->Length > 0) field.Size = rule->Length;
  }
  // When no column has a rule, the result is returned without copying its rows.
  if (!any) return result;

  Rows mapped(fields);
  ForEachRow(result, [&](std::vector<Variant> cells) {
    // Only columns with a rule are converted, and the loop stops at the shorter of the row and the
    // field list.
    for (std::size_t c = 0; c < cells.size() && c < fields.size(); ++c)
      if (applied[c]) cells[c] = ConvertToKind(cells[c], fields[c].Kind, fields[c].Size);
    mapped.AppendRow(std::move(cells));
  });
  return mapped;
}

}  // namespace

TDriverOption TDataBaseQuery::Driver() const {
  return connection_->Driver();
}

void TDataBaseQuery::SetSQL(std::string text) {
  // Closing first drops the result read under the old text.
  Close();
  MarkerScan scan = ScanMarkers(text);
  params_ = TParams();
  for (const auto& name : scan.names)
    if (!params_.FindParam(name)) params_.Add(TParam{name, FieldKind::Unknown, 0, Variant()});
  statement_ = Statement{text, std::move(scan.positional_sql), std::move(scan.names)};
  // Used when ParamCheck is off: the text goes to the driver as written, and no values are bound.
  unmarked_statement_ = Statement{text, text, {}};
  sql_ = std::move(text);
}

void TDataBaseQuery::SetSQL(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last included, is followed by CR LF.
  for (const auto& line : lines) text.append(line).append("\r\n");
  SetSQL(std::move(text));
}

const TDataBaseQuery::Statement& TDataBaseQuery::EffectiveStatement() const {
  return ParamCheck ? statement_ : unmarked_statement_;
}

void TDataBaseQuery::Open() {
  Close();
  DataSet result;
  // If DoOpen throws, the query stays closed with an empty result, since Close ran first.
  DoOpen(EffectiveStatement(), params_, result);
  result_ = ApplyDataTypeMap(connection_->DataTypeMap(), std::move(result));
  // The cursor starts on the first row of the mapped result.
  result_.First();
  active_ = true;
}

PackedDataSet TDataBaseQuery::OpenPacked() {
  Close();
  PackedDataSet result;
  // Nothing is stored in the query and active_ stays false, so Result() remains empty.
  DoOpenPacked(EffectiveStatement(), params_, result);
  return ApplyDataTypeMap(connection_->DataTypeMap(), std::move(result));
}

void TDataBaseQuery::DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result) {
  DataSet read;
  DoOpen(st, params, read);
  result = PackedDataSet(read.Fields());
  // Packs the rows one by one after DoOpen has read them all into a DataSet.
  ForEachRow(read, [&](const std::vector<Variant>& cells) { result.AppendRow(cells); });
}

void TDataBaseQuery::ExecSQL() {
  // The open result and active state are left as they were.
  rows_affected_ = DoExec(EffectiveStatement(), params_);
}

void TDataBaseQuery::Close() {
  result_ = DataSet();
  active_ = false;
}

}  // namespace zant
