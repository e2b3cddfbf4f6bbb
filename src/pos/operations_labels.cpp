// Shelf labels to print, kept per store and workstation; not synchronized.

#include <string>

#include "common/dataset_util.h"
#include "common/util.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::RowsOf;

namespace {

//! Packet column -> Label column of the copied values.
// clang-format off
const std::pair<const char*, const char*> kLabelColumns[] = {
    {"ID", "InventoryOnHandID"},
    {"Item.ID", "ItemID"},
    {"Item.Code", "ItemCode"},
    {"Item.Barcode", "ItemBarcode"},
    {"Item.Description", "ItemDescription"},
    {"Item.Price", "ItemPrice"},
};
// clang-format on

}  // namespace

void TPOSOperations::SaveLabel(const Variant& labelsData) {
  DataSet rows = RowsOf(labelsData);
  // Only rows whose CheckBox is 1 pass the filter, so the loop below copies just those rows into
  // labels.
  rows.SetFilter("CheckBox = 1");
  rows.SetFiltered(true);
  WriteInTransaction([&] {
    // The WHERE 1=0 query returns no rows but gives a dataset with the Label table's columns. It
    // is emptied and refilled for each packet row, so every Insert sees one row: ID -1, a fresh
    // UUID, this store and machine, and the six mapped columns. No AddToSync follows the insert.
    DataSet label = Connection().SelectDataSet("SELECT * FROM [Label] WHERE 1=0");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      label.EmptyDataSet();
      label.Append();
      label.SetValue("ID", -1);
      label.SetValue("UUID", TUtil::NewUUID());
      label.SetValue("StoreID", StoreID());
      label.SetValue("WorkStation", Machine());
      for (const auto& [from, to] : kLabelColumns) label.SetValue(to, rows.Value(from));
      label.Post();
      Connection().Insert("Label", label);
    }
  });
}

void TPOSOperations::CleanLabel(int AStoreID, const std::string& AWorkstation) {
  WriteInTransaction([&] {
    // Removes all labels of that store and workstation pair in one statement; labels of other
    // workstations stay.
    Connection().Execute("DELETE FROM Label WHERE StoreID={0} AND Workstation={1:s}", {AStoreID, AWorkstation});
  });
}

}  // namespace zant
