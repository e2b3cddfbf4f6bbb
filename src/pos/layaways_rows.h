#pragma once
// The tables, document states and row steps that the layaway, quote and store credit saves
// (pos/layaways*.cpp) share. Internal to TPOSLayaways.

#include <string>
#include <string_view>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/util.h"
#include "common/variant.h"
#include "data/database_connection.h"

namespace zant::layaway_rows {

inline constexpr const char* kLayawayTable = "LayawayDocument";
inline constexpr const char* kLayawayLineTable = "LayawayDocumentDetail";
inline constexpr const char* kStoreCreditTable = "StoreCredit";
inline constexpr const char* kPaymentTable = "StoreCreditPayment";
inline constexpr const char* kUsedTable = "StoreCreditUsed";
inline constexpr const char* kSaleTable = "SaleDocument";
inline constexpr const char* kSaleLineTable = "SaleDocumentDetail";

//! DocumentStatusID of a layaway or quote: fully paid and taken (or turned into a sale), and
//! cancelled.
inline constexpr int kClosedStatus = 1;
inline constexpr int kCancelledStatus = 2;

//! How the refusals name the document.
inline constexpr const char* kLayawayKind = "apartado";
inline constexpr const char* kQuoteKind = "documento de cotización";

//! Global option: "1" when the e-POS tax document interface is on.
inline constexpr int kEPOSInterfaceOption = 23201;

inline std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}
inline std::string Text(const DataSet& row, std::string_view field) {
  return Text(row.Value(field));
}

//! The tax document type a row asks for (its Paperless.TD, not a table column); 0 when none.
inline int PaperlessTD(const DataSet& row) {
  return row.FindField("Paperless.TD") >= 0 ? TUtil::VarToInt(row.Value("Paperless.TD")) : 0;
}

//! Calls `action` on each row of `rows` from the first; `action` posts what it edits.
template <class Action>
void EachRow(DataSet& rows, Action&& action) {
  for (rows.First(); !rows.Eof(); rows.Next()) action(rows);
}

//! Sets a column of the current record, adding it first when the packet lacks it, and posts.
inline void SetColumn(DataSet& row, const std::string& field, Variant value, FieldKind kind = FieldKind::String,
                      int size = 100) {
  if (row.FindField(field) < 0) {
    FieldDef def;
    def.Name = field;
    def.Kind = kind;
    def.Size = kind == FieldKind::String ? size : 0;
    row.AddField(def);
  }
  row.SetValue(field, std::move(value));
  row.Post();
}

//! Marks the current record as changed now by `userID` (not posted).
inline void Stamp(DataSet& row, int userID) {
  row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  row.SetValue("LastUpdateUserID", userID);
}

inline void InsertAndQueue(TDataBaseConnection& connection, const std::string& table, const DataSet& row) {
  connection.Insert(table, row);
  connection.AddToSync(table, Text(row, "UUID"));
}

inline void UpdateAndQueue(TDataBaseConnection& connection, const std::string& table, const DataSet& row) {
  connection.Update(table, row);
  connection.AddToSync(table, Text(row, "UUID"));
}

}  // namespace zant::layaway_rows
