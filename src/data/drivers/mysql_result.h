#pragma once
// Result columns of the MySQL driver: the field definition of a column from the client's
// metadata, and cell values from the text protocol or from a prepared statement's bound
// date-time buffer. Internal to the driver; pure functions, any thread.
//
// Kinds: TINYINT (also TINYINT(1)), SMALLINT, MEDIUMINT, INT, YEAR → Integer (INT UNSIGNED
// → LargeInt); BIGINT, BIT → LargeInt; FLOAT, DOUBLE, DECIMAL → Float; CHAR, VARCHAR,
// ENUM, SET → String of the declared characters; TEXT → Memo; BINARY, VARBINARY → Bytes,
// VarBytes; BLOB → Blob; DATE → Date; TIME → Time; DATETIME, TIMESTAMP → DateTime.
// Zero dates ("0000-00-00") read as null.

#include <mysql.h>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant::mysql_detail {

//! How a column's values travel and are read.
enum class ValueClass { Integer, Float, Text, Binary, Date, Time, DateTime, Bit, Null };

struct ResultColumn {
  FieldDef def;
  ValueClass value_class = ValueClass::Text;
  bool is_unsigned = false;
};

//! Name, kind, size, origin "Table.Column" and required flag (NOT NULL and not
//! auto-increment, when `requiredFields`) of a result column.
ResultColumn DescribeColumn(const MYSQL_FIELD& field, bool requiredFields);

//! A cell from its text-protocol form (raw bytes for text and binary columns; a decimal or
//! date-time written out). A null pointer is a null cell.
Variant ValueFromText(const ResultColumn& column, const char* data, unsigned long length);

//! A date, time or date-time cell of a prepared statement.
Variant ValueFromTime(const MYSQL_TIME& t, ValueClass value_class);

//! MYSQL_TIME of a date-time value, as a date, time or date-time by `kind`.
MYSQL_TIME TimeFromValue(TDateTime value, FieldKind kind);

}  // namespace zant::mysql_detail
