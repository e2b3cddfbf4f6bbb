#pragma once
// SQL text of the packet exchange: field values as SQL literals, the table name of a
// packet, identifier checks, and the statements of the UUID work table. Pure functions;
// any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "common/packet_codec.h"
#include "data/connection_settings.h"
#include "data/database_connection.h"
#include "data/sql_literal.h"

namespace zant {

//! The platform's field type name of a kind ("ftString", "ftInteger", ...).
std::string FieldTypeName(FieldKind kind);

//! One value of `field` as an SQL literal followed by a comma: "NULL," for null; texts
//! quoted with ' doubled; integers and Booleans (True/False) unquoted; floating kinds with
//! exactly six decimals; dates, times and date-times quoted; binary kinds as upper-case hex
//! (0x... on SQL Server, X'...' elsewhere). Throws Exception "GetValueFromField:" CR LF
//! "Field: <name>" CR LF "Type: <type>" CR LF "Size: <size>" CR LF <error class> CR LF
//! <error message>; a kind without a rendering fails with "Field data type not supported".
std::string GetValueFromField(const FieldDef& field, const Variant& value, TDriverOption driver);

//! Throws the "GetValueFromField:" error of GetValueFromField when `value` is not null and
//! `field`'s kind has no SQL form (a value is bound, not rendered, when packets are applied).
void CheckValueHasSqlForm(const FieldDef& field, const Variant& value);

//! "INSERT INTO t(a, b) VALUES(:P0, :P1)" (names already quoted).
std::string InsertStatement(const std::string& quotedTable, const std::vector<std::string>& quotedColumns);
//! "UPDATE t SET a=:P0, b=:P1 WHERE UUID=:K" (names already quoted).
std::string UpdateByUUIDStatement(const std::string& quotedTable, const std::vector<std::string>& quotedColumns,
                                  const std::string& quotedKey);

//! 1 when the table (name already quoted) holds a row, else 0; one row on every dialect.
std::string TableHasRowsStatement(const std::string& quotedTable);

//! The definition a local column must take to hold the values of the packet's column of the
//! same name: a longer VARCHAR, or a type that holds everything the local one holds and more
//! (text for numbers and dates, TEXT for VARCHAR, BIGINT or a float for INT, DATETIME for
//! DATE), keeping the local name and nullability. None when the local column already holds
//! them, when the change would lose local values (a column is never narrowed), and on
//! SQLite, whose columns take any value.
std::optional<FieldDef> WiderColumn(const FieldDef& local, const FieldDef& packet, TDriverOption driver);
//! ALTER TABLE ... MODIFY COLUMN (MySQL) / ALTER COLUMN (SQL Server) giving a column `field`.
std::string AlterColumnStatement(const TDataBaseConnection& connection, const std::string& tableName,
                                 const FieldDef& field);

//! Letters, digits, '_' and '$' only, not empty.
bool IsPlainIdentifier(std::string_view name);
//! Throws Exception "Invalid <what> name in packet: \"<name>\"" unless `name` is a plain
//! identifier (letters, digits, '_' and '$', not empty). Names that reach SQL text from a
//! packet or the change queue pass through here first.
void CheckIdentifier(const std::string& name, std::string_view what);

//! Statements of the UUID work table ({0}/{1} filled with the dialect's quotes).
struct TUUIDTableSql {
  std::string Prefix, Sufix;

  std::string Create() const;                     //!< CREATE TABLE UUID(UUID VARCHAR(36));
  std::string Clear(TDriverOption driver) const;  //!< DELETE FROM (SQLite) / TRUNCATE TABLE
  std::string DeleteRows() const;                 //!< DELETE FROM UUID; (inside a transaction)
  //! INSERT of one UUID, bound to the marker :UUID.
  std::string InsertOne() const;
  //! DELETE FROM <table> WHERE UUID IN (SELECT UUID FROM UUID) (three lines).
  std::string DeleteListedRows(const std::string& tableName) const;
};

}  // namespace zant
