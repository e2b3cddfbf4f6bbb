#include "table_schema.h"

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

//! Look-up columns the simulator indexes besides the schema's own indexes and ID columns.
const std::pair<const char*, const char*> kLookupIndexes[] = {
    {"Item", "Code"},
    {"ItemBarcode", "Barcode"},
    {"ItemBarcode", "ItemID"},
    {"InventoryOnHand", "ItemID"},
    {"PriceListDetail", "ItemID"},
    {"Folio", "StoreID"},
};

Variant Converted(const Variant& v, FieldKind kind) {
  if (v.IsEmpty()) return Variant::Null();
  if (IsIntegerKind(kind)) return Variant(static_cast<long long>(v.AsInt64()));
  if (IsFloatKind(kind)) return Variant(v.AsDouble());
  if (IsDateKind(kind)) return Variant::FromDateTime(v.AsDateTime());
  if (kind == FieldKind::Boolean) return Variant(v.AsBoolean());
  if (IsTextKind(kind)) return Variant(v.AsString());
  return v;
}

}  // namespace

DataSet TableSchemaPacket(const std::string& tableName) {
  const BaselineTable& table = DefinedTable(tableName);
  std::vector<FieldDef> fields = BaselineFieldDefs(table);
  for (FieldDef& field : fields) field.Origin = table.Name + "." + field.Name;
  return DataSet(std::move(fields));
}

DataSet IndexSchemaPacket(const std::string& tableName) {
  const BaselineTable& table = DefinedTable(tableName);
  DataSet indexes({FieldDef{.Name = "Key_name", .Kind = FieldKind::String, .Size = 64},
                   FieldDef{.Name = "Column_name", .Kind = FieldKind::String, .Size = 64},
                   FieldDef{.Name = "Seq_in_index", .Kind = FieldKind::Integer}});
  auto add = [&](const std::string& name, const std::string& column, int position) {
    indexes.AppendRow({Variant(name), Variant(column), Variant(position)});
  };
  for (const BaselineIndex& index : table.Indexes) {
    for (std::size_t i = 0; i < index.Columns.size(); ++i) add(index.Name, index.Columns[i], static_cast<int>(i + 1));
  }
  const std::string prefix = "IX_" + UpperCase(table.Name) + "_";
  if (FindBaselineColumn(table, "ID")) add(prefix + "ID", "ID", 1);
  for (const auto& [tableName, column] : kLookupIndexes)
    if (SameText(tableName, table.Name) && FindBaselineColumn(table, column))
      add(prefix + UpperCase(column), column, 1);
  return indexes;
}

DataSet InTableShape(const std::string& tableName, const DataSet& rows) {
  DataSet shaped = TableSchemaPacket(tableName);
  std::vector<int> source;
  for (const FieldDef& field : shaped.Fields()) source.push_back(rows.FindField(field.Name));
  for (std::size_t r = 0; r < rows.RowCount(); ++r) {
    std::vector<Variant> cells;
    for (std::size_t i = 0; i < source.size(); ++i) {
      cells.push_back(source[i] < 0
                          ? Variant::Null()
                          : Converted(rows.Row(r)[static_cast<std::size_t>(source[i])], shaped.Fields()[i].Kind));
    }
    shaped.AppendRow(std::move(cells));
  }
  return shaped;
}

}  // namespace zant::sim
