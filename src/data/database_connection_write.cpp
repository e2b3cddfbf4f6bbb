// Generated INSERT, UPDATE and DELETE statements, SQL literals of parameters, and the
// record helpers built on them.

#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "data/database_connection.h"
#include "data/sql_literal.h"
#include "data/utf8_prefix.h"

namespace zant {

namespace {

// Cuts `suffix` off the end only when it is there, so a list with no entries stays empty.
void DropSuffix(std::string& s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.resize(s.size() - suffix.size());
}

}  // namespace

// ---- literals ------------------------------------------------------------------------

std::string TDataBaseConnection::GetSqlParamLiteral(const TParam& param) const {
  // Returns the literal inline, for statement text built with NoUseParamsForExecute.
  const Variant& v = param.Value;
  // An empty value becomes Null before the kind is looked at, so a null of any kind gives the same
  // text.
  if (v.IsEmpty()) return "Null";
  switch (param.DataType) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::WideString:
    case FieldKind::FixedWideChar: {
      const std::string text = v.AsString();
      // A sized string kind is first cut by Utf8Prefix to param.Size; a Size of 0 or less keeps
      // the whole text. The memo kinds below are never shortened.
      return QuotedLiteral(param.Size > 0 ? std::string(Utf8Prefix(text, static_cast<std::size_t>(param.Size))) : text);
    }
    case FieldKind::Memo:
    case FieldKind::FmtMemo:
    case FieldKind::WideMemo:
      return QuotedLiteral(v.AsString());
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::ShortInt:
    case FieldKind::Byte:
    case FieldKind::LargeInt:
    case FieldKind::LongWord:
      // Every integer kind goes through AsInt64 and prints as a plain decimal number.
      return std::to_string(v.AsInt64());
    case FieldKind::Boolean:
      return v.AsBoolean() ? "1" : "0";
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
    case FieldKind::FMTBcd:
    case FieldKind::Extended:
    case FieldKind::Single:
      return FormatGeneralNumber(v.AsDouble());
    case FieldKind::Date:
      return QuotedLiteral(FormatDate(v.AsDateTime()));
    case FieldKind::Time:
      return QuotedLiteral(FormatTime(v.AsDateTime()));
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return QuotedLiteral(FormatDateTimeMs(v.AsDateTime()));
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob:
    case FieldKind::Graphic:
    case FieldKind::Stream:
      // The binary form depends on Driver(), so the same bytes give different text per dialect.
      return BinaryLiteral(BinaryValueBytes(v), Driver());
    default:
      // Any kind not listed above is written as Null, whatever its value.
      return "Null";
  }
}

std::string TDataBaseConnection::ValueText(const TDBColumn& column, const TParam& param) const {
  // A bound parameter takes the cached column's name. Callers look parameters up by that same
  // name, so this placeholder and the one in `params` agree.
  return NoUseParamsForExecute ? GetSqlParamLiteral(param) : ":" + column.Name;
}

// ---- generated statements ------------------------------------------------------------

void TDataBaseConnection::ForEachCachedColumn(const std::string& tableName,
                                              const std::function<void(const TDBColumn&)>& visit) {
  // The table list is locked only while the table is looked up. The column list stays locked for
  // every visit, so a statement is built from one consistent column list.
  TDBTables& tables = Schema().Tables;
  TDBTable* table = nullptr;
  {
    TCacheLock guard(tables);
    table = &tables.GetSafeTable(tableName, *this);
  }
  TCacheLock guard(table->Columns);
  for (const TDBColumn& column : table->Columns.Items) visit(column);
}

std::string TDataBaseConnection::GetSqlInsertSatatement(const std::string& tableName, const TParams& params,
                                                        bool excludeNulls) {
  const std::string prefix = Prefix(), sufix = Sufix();
  std::string columns, values;
  // Columns are visited in database order. A parameter with no matching cached column is left out
  // without an error.
  ForEachCachedColumn(tableName, [&](const TDBColumn& column) {
    // Auto-increment columns are left out so that the database assigns them, unless
    // IgnoreAutoIncrement is set.
    if (column.Extra == "auto_increment" && !IgnoreAutoIncrement) return;
    const TParam* p = params.FindParam(column.Name);
    // With excludeNulls, a column whose parameter is empty is left out entirely. With Prefix "["
    // and Sufix "]", params Name and a null Price give "INSERT INTO [T]([Name]) VALUES(:Name)".
    if (!p || (excludeNulls && p->Value.IsEmpty())) return;
    columns += prefix + column.Name + sufix + ", ";
    values += ValueText(column, *p) + ", ";
  });
  DropSuffix(columns, ", ");
  DropSuffix(values, ", ");
  return FormatSQL("INSERT INTO {0}{2}{1}({3}) VALUES({4:nfq})", {prefix, sufix, tableName, columns, values});
}

std::string TDataBaseConnection::GetSqlUpdateSatatement(const std::string& tableName, const TParams& params,
                                                        bool excludeNulls) {
  const std::string prefix = Prefix(), sufix = Sufix();
  std::string assignments, conditions;
  ForEachCachedColumn(tableName, [&](const TDBColumn& column) {
    const TParam* p = params.FindParam(column.Name);
    if (!p) return;
    const VariantArray values{column.Name, prefix, sufix, ValueText(column, *p)};
    // Key columns always go to WHERE, even when they are empty; excludeNulls only filters the SET
    // part.
    if (column.IsPrimaryKey)
      conditions += FormatSQL("{1}{0}{2} = {3:nfq} AND ", values);
    else if (!(excludeNulls && p->Value.IsEmpty()))
      assignments += FormatSQL("{1}{0}{2} = {3:nfq}, ", values);
  });
  // With no column left to assign, the result is an empty string, which Update reads as nothing to
  // run.
  if (assignments.empty()) return {};
  DropSuffix(assignments, ", ");
  DropSuffix(conditions, " AND ");
  conditions += " ";
  // With key ID and a Name parameter this gives "UPDATE [T] SET [Name] = :Name WHERE [ID] = :ID ".
  return FormatSQL("UPDATE {0}{2}{1} SET {3:nfq} WHERE {4:nfq}", {prefix, sufix, tableName, assignments, conditions});
}

std::string TDataBaseConnection::GetSqlInsertSatatement(const std::string& tableName, const DataSet& fields,
                                                        bool excludeNulls) {
  return GetSqlInsertSatatement(tableName, CreateDBParamsFromFields(fields), excludeNulls);
}

std::string TDataBaseConnection::GetSqlUpdateSatatement(const std::string& tableName, const DataSet& fields,
                                                        bool excludeNulls) {
  return GetSqlUpdateSatatement(tableName, CreateDBParamsFromFields(fields), excludeNulls);
}

// ---- writing records -----------------------------------------------------------------

TParams TDataBaseConnection::CreateDBParamsFromFields(const DataSet& ds) {
  // Builds one parameter per field, in field order, from the current record. Name, kind and size
  // are taken from the field definition.
  TParams params;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const FieldDef& f = ds.Fields()[static_cast<std::size_t>(i)];
    params.Add(TParam{f.Name, f.Kind, f.Size, ds.Value(i)});
  }
  return params;
}

void TDataBaseConnection::Insert(const std::string& tableName, const TParams& params, bool excludeNulls) {
  // `params` is passed on even when the text holds literals, so the same call serves both modes.
  Execute(GetSqlInsertSatatement(tableName, params, excludeNulls), &params);
}

void TDataBaseConnection::Insert(const std::string& tableName, const DataSet& fields, bool excludeNulls) {
  Insert(tableName, CreateDBParamsFromFields(fields), excludeNulls);
}

void TDataBaseConnection::Update(const std::string& tableName, const TParams& params, bool excludeNulls) {
  const std::string sql = GetSqlUpdateSatatement(tableName, params, excludeNulls);
  // Nothing runs when only key columns have parameters, as the generated text is then empty.
  if (!sql.empty()) Execute(sql, &params);
}

void TDataBaseConnection::Update(const std::string& tableName, const DataSet& fields, bool excludeNulls) {
  Update(tableName, CreateDBParamsFromFields(fields), excludeNulls);
}

void TDataBaseConnection::Delete(const std::string& tableName, const TParams& params) {
  const std::string prefix = Prefix(), sufix = Sufix();
  std::string conditions;
  ForEachCachedColumn(tableName, [&](const TDBColumn& column) {
    const TParam* p = params.FindParam(column.Name);
    // Only key columns that have a parameter form the condition; other parameters are ignored.
    if (column.IsPrimaryKey && p) conditions += prefix + column.Name + sufix + " = " + ValueText(column, *p) + " and ";
  });
  DropSuffix(conditions, " and ");
  conditions += " ";
  // The conditions may hold quoted literals: placed unchanged, never re-quoted.
  Execute(FormatSQL("DELETE FROM {0}{2}{1} WHERE {3:nfq}", {prefix, sufix, tableName, conditions}), &params);
}

void TDataBaseConnection::Delete(const std::string& tableName, const DataSet& fields) {
  Delete(tableName, CreateDBParamsFromFields(fields));
}

void TDataBaseConnection::Save(const std::string& tableName, const DataSet& ds, bool excludeNulls) {
  // A record counts as new when the dataset is in Insert state or the current row's status is
  // Inserted. Any other record is updated.
  const bool inserted = ds.State() == DataSetState::Insert || ds.RowStatus(ds.CurrentRow()) == UpdateStatus::Inserted;
  if (inserted)
    Insert(tableName, ds, excludeNulls);
  else
    Update(tableName, ds, excludeNulls);
}

void TDataBaseConnection::InitValues(DataSet& ds) {
  // Now() is read once, so every date field of the record gets the same instant.
  const TDateTime now = Now();
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const FieldDef& f = ds.Fields()[static_cast<std::size_t>(i)];
    Variant value = Variant::Null();
    // The name test comes first, so RecordStatusID gets 1 whatever its kind.
    if (SameText(f.Name, "RecordStatusID"))
      value = Variant(1);
    else if (IsTextKind(f.Kind))
      value = Variant(std::string());
    else if (f.Kind == FieldKind::Boolean)
      value = Variant(false);
    else if (IsIntegerKind(f.Kind))
      value = Variant(0);
    else if (IsFloatKind(f.Kind))
      value = f.Kind == FieldKind::Currency ? Variant::FromCurrency(0) : Variant(0.0);
    else if (IsDateKind(f.Kind))
      value = Variant::FromDateTime(now);
    // Fields of a kind not matched above get Null.
    ds.SetValue(i, std::move(value));
  }
}

void TDataBaseConnection::AddToSync(const std::string& tableName, const std::string& uuid) {
  // The table name is upper-cased and Deleted is 'F'. LastUpdate is the current time, and the
  // values go through the placeholder formats of Execute.
  Execute("INSERT INTO [Sync]([UUID], [LastUpdate], [TableName], [Deleted]) VALUES({0:s}, {1:dt}, {2:s}, 'F')",
          {uuid, Variant::FromDateTime(Now()), UpperCase(tableName)});
}

}  // namespace zant
