#pragma once
// Table definitions as the central server describes them (GL_GetSchema, GL_GetIndexSchema)
// and table packets in that same shape: the store makes its tables match a packet's field
// definitions, so packets must carry exactly the definitions the schema step sent.

#include <string>

#include "common/dataset.h"

namespace zant::sim {

//! An empty dataset whose fields are the table's columns (origins "Table.Column"). Throws
//! Exception for a table the schema does not define.
DataSet TableSchemaPacket(const std::string& tableName);
//! One row per index column: Key_name, Column_name, Seq_in_index: the baseline schema's
//! indexes (IDs and the columns the store's queries join or filter on) and the ID column of
//! any table that has one. Throws like above.
DataSet IndexSchemaPacket(const std::string& tableName);

//! The rows of `rows` (columns matched by name, letter case ignored) in the shape of
//! TableSchemaPacket(tableName), each value converted to its column's kind; columns the
//! rows lack are null.
DataSet InTableShape(const std::string& tableName, const DataSet& rows);

}  // namespace zant::sim
