/*
 * Builds packets from the baseline schema definitions. TableSchemaPacket gives a table's fields
 * with Table.Column origins, IndexSchemaPacket lists its index columns, and InTableShape fills
 * TableSchemaPacket's fields with query rows, converting each cell. DefinedTable refuses any table
 * the baseline does not define.
 */
#include "table_schema.h"

#include <set>

#include "common/exception.h"
#include "common/text.h"
#include "data/baseline_install.h"
#include "data/baseline_schema.h"

namespace zant::sim {

namespace {

const BaselineTable& DefinedTable(const std::string& tableName) {
  const BaselineTable* table = FindBaselineTable(tableName);
  if (!table) throw Exception("Table \"" + tableName + "\" is not defined on the central server");
  return *table;
}

Variant Converted(const Variant& v, FieldKind kind) {
  if (v.IsEmpty()) return Variant::Null();
  // Text such as "12" in an integer column becomes the number 12 held as long long.
  if (IsIntegerKind(kind)) return Variant(static_cast<long long>(v.AsInt64()));
  if (IsFloatKind(kind)) return Variant(v.AsDouble());
  if (IsDateKind(kind)) return Variant::FromDateTime(v.AsDateTime());
  if (kind == FieldKind::Boolean) return Variant(v.AsBoolean());
  if (IsTextKind(kind)) return Variant(v.AsString());
  // Kinds not matched above are passed through unchanged.
  return v;
}

}  // namespace

DataSet TableSchemaPacket(const std::string& tableName) {
  const BaselineTable& table = DefinedTable(tableName);
  std::vector<FieldDef> fields = BaselineFieldDefs(table);
  // The origin uses the baseline's spelling of the table name, for example "Item.ID".
  for (FieldDef& field : fields) field.Origin = table.Name + "." + field.Name;
  return DataSet(std::move(fields));
}

DataSet IndexSchemaPacket(const std::string& tableName) {
  const BaselineTable& table = DefinedTable(tableName);
  DataSet indexes({FieldDef{.Name = "Key_name", .Kind = FieldKind::String, .Size = 64},
                   FieldDef{.Name = "Column_name", .Kind = FieldKind::String, .Size = 64},
                   FieldDef{.Name = "Seq_in_index", .Kind = FieldKind::Integer}});
  std::set<std::string> names;
  auto add = [&](const std::string& name, const std::string& column, int position) {
    // Names are compared in upper case, and only when a column at position 1 is added: an ID index
    // named "IX_ITEM_ID" is left out when the baseline already listed an index with that name in
    // any letter case.
    if (position == 1 && !names.insert(UpperCase(name)).second) return;
    indexes.AppendRow({Variant(name), Variant(column), Variant(position)});
  };
  // A case-insensitive index is the store's own choice of collation: the central listing
  // (MySQL's, case-insensitive by default) has no such index.
  for (const BaselineIndex& index : table.Indexes) {
    if (index.CaseInsensitive) continue;
    for (std::size_t i = 0; i < index.Columns.size(); ++i) add(index.Name, index.Columns[i], static_cast<int>(i + 1));
  }
  // Added after the baseline's indexes, so it is listed last.
  if (FindBaselineColumn(table, "ID")) add("IX_" + UpperCase(table.Name) + "_ID", "ID", 1);
  return indexes;
}

DataSet InTableShape(const std::string& tableName, const DataSet& rows) {
  DataSet shaped = TableSchemaPacket(tableName);
  std::vector<int> source;
  // Each schema field's source column is looked up once for all rows; -1 marks a column the rows
  // lack.
  for (const FieldDef& field : shaped.Fields()) source.push_back(rows.FindField(field.Name));
  for (std::size_t r = 0; r < rows.RowCount(); ++r) {
    std::vector<Variant> cells;
    for (std::size_t i = 0; i < source.size(); ++i) {
      // A column the rows lack is null in every row; every other value is converted to the schema
      // field's kind.
      cells.push_back(source[i] < 0
                          ? Variant::Null()
                          : Converted(rows.Row(r)[static_cast<std::size_t>(source[i])], shaped.Fields()[i].Kind));
    }
    shaped.AppendRow(std::move(cells));
  }
  return shaped;
}

}  // namespace zant::sim
