#pragma once
// The baseline store schema: every table the service knows with the columns, keys and
// indexes named for it, in a driver-neutral form. It is compiled in from
// schema/baseline.json and serves as the starting schema and as a test reference; at run
// time the central server's definitions take precedence.

#include <string>
#include <string_view>
#include <vector>

#include "common/field_kind.h"

namespace zant {

enum class BaselineTableKind {
  Synchronized,     //!< one of the synchronized tables, created locally from central definitions
  ServiceInternal,  //!< a work table the service creates for itself
  CentralOnly,      //!< lives on the central server only
  External,         //!< belongs to an outside database
};

struct BaselineColumn {
  std::string Name;
  FieldKind Kind = FieldKind::Unknown;  //!< String, Memo, Integer, LargeInt, Float, Date, Time, DateTime or Blob
  int Size = 0;                         //!< width of a String column, 0 otherwise
  int Precision = 0;                    //!< 0: the driver's default
  int Scale = 0;                        //!< 0: the driver's default
  bool AutoIncrement = false;           //!< the database assigns the value on insert
  bool Required = false;                //!< NOT NULL (primary key columns)
};

struct BaselineIndex {
  std::string Name;  //!< IX_<TABLE>_<COLUMN>, at most 64 characters (IX_<TABLE>_<COLUMN>_NOCASE when CaseInsensitive)
  std::vector<std::string> Columns;
  //! Orders text without regard to letter case, so that LIKE can use it where the column
  //! itself compares case-sensitively (SQLite). Other databases compare text
  //! case-insensitively by default and use the plain index of the column instead.
  bool CaseInsensitive = false;
};

struct BaselineTable {
  std::string Name;
  BaselineTableKind Kind = BaselineTableKind::Synchronized;
  bool Synchronized = false;  //!< Kind == Synchronized
  std::vector<BaselineColumn> Columns;
  std::vector<std::string> PrimaryKey;  //!< empty when the table has none
  std::vector<BaselineIndex> Indexes;
};

//! All baseline tables: the synchronized ones first, in synchronization order, then the
//! others. Parsed on first use (thread-safe) and kept for the life of the process.
//! Throws EPacketError when the compiled-in definition is malformed (see ParseBaselineSchema).
const std::vector<BaselineTable>& BaselineTables();

//! Parses a baseline definition in the format of schema/baseline.json (documented in
//! schema/README.md). Throws EPacketError naming the table or column at fault when the text
//! is not JSON, a member is missing or mistyped, a type or kind word is unknown, a string
//! column has no size (or another column has one), a name appears twice in its list, or a
//! key or index names a column the table does not have.
std::vector<BaselineTable> ParseBaselineSchema(std::string_view json);

//! The table of that name, letter case ignored; nullptr when there is none.
const BaselineTable* FindBaselineTable(std::string_view name);

//! The column of that name in `table`, letter case ignored; nullptr when there is none.
const BaselineColumn* FindBaselineColumn(const BaselineTable& table, std::string_view name);

}  // namespace zant
