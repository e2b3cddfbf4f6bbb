#include "data/column_cache.h"

#include "common/exception.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/database_connection.h"

namespace zant {

namespace {

std::string TrimmedText(const TDataBaseQuery& q, std::string_view field) {
  return Trim(q.GetFieldValue(field).AsString());
}

TDBColumn ColumnFromRow(const TDataBaseQuery& q, TDriverOption driver) {
  TDBColumn column;
  if (driver == TDriverOption::drSQLite) {
    column.Name = TrimmedText(q, "name");
    // "pk" numbers the columns of a composite key 1, 2, ...: every non-zero one is a key column.
    std::int64_t pk = 0;
    column.IsPrimaryKey = TryStrToInt64(TrimmedText(q, "pk"), pk) && pk > 0;
    column.Default = TrimmedText(q, "dflt_value");
  } else {
    column.Name = TrimmedText(q, "Field");
    column.IsPrimaryKey = TrimmedText(q, "Key") == "PRI";
    column.Default = TrimmedText(q, "Default");
    column.Extra = TrimmedText(q, "Extra");
  }
  return column;
}

//! The columns of a table as the database lists them, read over a link of its own.
bool TableExists(TDataBaseConnection& cnn, const std::string& name) {
  for (const std::string& table : cnn.GetTableNames())
    if (SameText(table, name)) return true;
  return false;
}

std::vector<TDBColumn> LoadColumns(const std::string& name, const TDataBaseConnection& cnn) {
  std::unique_ptr<TDataBaseConnection> separate = cnn.CreateSeparateConnection();
  std::unique_ptr<TDataBaseQuery> q = separate->CreateDBQuery();
  q->SetSQL(separate->GetSQLStatementFromColumns(name));
  if (SQLDebugEnabled() || cnn.SQLDebug) LogText(q->SQL(), TLogLevel::llDebug);
  try {
    q->Open();
  } catch (const EDatabaseError&) {
    // MySQL and SQL Server answer the column listing of a missing table with an error; a
    // table that does not exist has no columns, as on SQLite.
    if (!TableExists(*separate, name)) return {};
    throw;
  }
  std::vector<TDBColumn> columns;
  for (q->First(); !q->Eof(); q->Next()) columns.push_back(ColumnFromRow(*q, separate->Driver()));
  return columns;
}

}  // namespace

const TDBColumn* TDBColumns::Find(std::string_view name) const {
  for (const auto& c : Items)
    if (SameText(c.Name, name)) return &c;
  return nullptr;
}

TDBTable* TDBTables::Find(std::string_view name) {
  for (const auto& t : items_)
    if (SameText(t->Name, name)) return t.get();
  return nullptr;
}

TDBTable& TDBTables::GetSafeTable(const std::string& name, const TDataBaseConnection& cnn) {
  // Every writer of a table's column list holds this list's lock, so the emptiness test
  // needs no column lock.
  TDBTable* table = Find(name);
  if (table && !table->Columns.Items.empty()) return *table;
  std::vector<TDBColumn> columns = LoadColumns(name, cnn);
  if (!table) {
    items_.push_back(std::make_unique<TDBTable>());
    table = items_.back().get();
    table->Name = name;
  }
  if (!columns.empty()) {
    TCacheLock guard(table->Columns);
    table->Columns.Items = std::move(columns);
  }
  return *table;
}

std::optional<std::vector<FieldDef>> TDBTableFields::Find(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [table, fields] : items_)
    if (SameText(table, name)) return fields;
  return std::nullopt;
}

void TDBTableFields::Store(const std::string& name, std::vector<FieldDef> fields) {
  std::lock_guard lock(mutex_);
  for (auto& [table, stored] : items_)
    if (SameText(table, name)) {
      stored = std::move(fields);
      return;
    }
  items_.emplace_back(name, std::move(fields));
}

TDBSchema& TDBSchemas::Get(std::string_view name) {
  std::lock_guard lock(mutex_);
  for (const auto& s : items_)
    if (SameText(s->Name, name)) return *s;
  auto schema = std::make_unique<TDBSchema>();
  schema->Name = std::string(name);
  items_.push_back(std::move(schema));
  return *items_.back();
}

TDBSchemas& TDBSchemas::Instance() {
  static TDBSchemas instance;
  return instance;
}

}  // namespace zant
