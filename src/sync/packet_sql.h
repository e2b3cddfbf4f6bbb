#pragma once
// SQL text of the packet exchange: field values as SQL literals, the table name of a
// packet, identifier checks, and the statements of the UUID work table. Pure functions;
// any thread.

#include <string>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "common/packet_codec.h"
#include "data/connection_settings.h"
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
  //! One INSERT per UUID, each on its own line.
  std::string InsertScript(const std::vector<std::string>& uuids) const;
  //! DELETE FROM <table> WHERE UUID IN (SELECT UUID FROM UUID) (three lines).
  std::string DeleteListedRows(const std::string& tableName) const;
};

}  // namespace zant
