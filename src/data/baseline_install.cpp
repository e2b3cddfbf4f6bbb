/*
 * Installs the baseline schema into a connected database. Each table of BaselineTables() that has
 * known columns is turned into field definitions. It is created when its upper-cased name is not
 * among the database's tables and passed to UpdateTable otherwise. Its indexes that apply to the
 * driver are then added when the driver's index check finds none. Index statements quote names
 * with the connection's Prefix and Sufix; a single-column case-sensitive index comes from the
 * connection's own generator, and every other index is built here.
 */
#include "data/baseline_install.h"

#include <set>
#include <string>

#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "data/database_connection.h"

namespace zant {

namespace {

// Upper-casing makes the existence test ignore letter case, so a database table named orders
// matches a baseline ORDERS.
std::set<std::string> UpperCaseTableNames(TDataBaseConnection& connection) {
  std::set<std::string> names;
  for (const auto& name : connection.GetTableNames()) names.insert(UpperCase(name));
  return names;
}

// Non-unique ascending index over one or more columns; a case-insensitive one compares
// its columns with SQLite's NOCASE collation.
std::string CreateIndexStatement(TDataBaseConnection& connection, const std::string& tableName,
                                 const BaselineIndex& index) {
  if (index.Columns.size() == 1 && !index.CaseInsensitive)
    return connection.GetSqlCreateIndexStatement(tableName, index.Name, index.Columns.front(), false, true);
  const std::string collation = index.CaseInsensitive ? " COLLATE NOCASE" : "";
  std::string columns;
  for (const auto& column : index.Columns)
    columns += (columns.empty() ? " " : ", ") + connection.Prefix() + column + connection.Sufix() + collation + " ASC";
  return FormatSQL("CREATE  INDEX {0}{2}{1} on {0}{3}{1}({4:nfq} )",
                   {connection.Prefix(), connection.Sufix(), index.Name, tableName, columns});
}

// MySQL's and SQL Server's default collations already compare text without regard to case,
// so there the plain index of the column serves; a second one would only slow writes.
bool Applies(const TDataBaseConnection& connection, const BaselineIndex& index) {
  return !index.Columns.empty() && (!index.CaseInsensitive || connection.Driver() == TDriverOption::drSQLite);
}

void InstallIndexes(TDataBaseConnection& connection, const BaselineTable& table) {
  for (const auto& index : table.Indexes) {
    if (!Applies(connection, index)) continue;
    // A non-empty result from the driver's index-check statement means the index already exists,
    // so a repeated run does not issue the CREATE again.
    if (!connection.SelectDataSet(connection.GetSQLStatementCheckIndex(table.Name, index.Name)).IsEmpty()) continue;
    LogText("Creating index " + index.Name, TLogLevel::llNormal);
    connection.Execute(CreateIndexStatement(connection, table.Name, index));
  }
}

}  // namespace

std::vector<FieldDef> BaselineFieldDefs(const BaselineTable& table) {
  std::vector<FieldDef> fields;
  fields.reserve(table.Columns.size());
  for (const auto& column : table.Columns) {
    FieldDef field;
    field.Name = column.Name;
    field.Kind = column.Kind;
    field.Size = column.Size;
    field.Precision = column.Precision;
    field.Scale = column.Scale;
    field.Required = column.Required;
    fields.push_back(std::move(field));
  }
  return fields;
}

void InstallBaselineSchema(TDataBaseConnection& connection) {
  const std::set<std::string> existing = UpperCaseTableNames(connection);
  for (const auto& table : BaselineTables()) {
    if (table.Columns.empty()) {
      LogText("Baseline table " + table.Name + " has no known columns; not created", TLogLevel::llDebug);
      continue;
    }
    const std::vector<FieldDef> fields = BaselineFieldDefs(table);
    if (existing.contains(UpperCase(table.Name))) {
      connection.UpdateTable(table.Name, fields, false);
    } else {
      LogText("Creating table " + table.Name, TLogLevel::llNormal);
      connection.CreateTable(table.Name, fields);
    }
    // Indexes are checked for existing tables as well, so a baseline index that an installed table
    // lacks is still added.
    InstallIndexes(connection, table);
  }
}

}  // namespace zant
