#pragma once
// What the cash register sources share: document types and statuses with a rule of their
// own, the rounding of money, and reading packets and cells. Internal to src/pos/cash*.

#include <string>
#include <utility>

#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/util.h"
#include "common/variant.h"
#include "data/database_connection.h"

namespace zant::cash {

inline constexpr int kCashOutActivity = 8;      //!< cash taken out while open
inline constexpr int kTransferActivity = 27;    //!< between registers
inline constexpr int kWithdrawalDocument = 43;  //!< every withdrawal
inline constexpr int kKeepOpenCloseOut = 47;    //!< a close-out that leaves the register open
inline constexpr int kCancelledStatus = 2;      //!< DocumentStatusID of a cancelled document
inline constexpr int kActiveStatus = 1;         //!< DocumentStatusID of an active document
inline constexpr int kToBeSentErpStatus = 1;    //!< ErpSendStatusID of a new document

//! Money as it is summed and answered: rounded half away from zero to 6 decimals, the
//! scale the decimal dialect stores, so that binary sums (0.1 + 0.2) carry no drift.
inline double Money(double value) {
  return RoundDecimals(6, value);
}

//! A cell as text: "" for null.
inline std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

inline std::string Text(const DataSet& row, const char* field) {
  return Text(row.Value(field));
}

//! The dataset of a packet positioned on its first row. Throws Exception naming `what`
//! when it has none.
inline DataSet OneRow(const Variant& packet, const char* what) {
  DataSet rows = FromPacket(packet);
  if (rows.IsEmpty()) throw Exception(std::string(what) + ": the packet has no row");
  rows.First();
  return rows;
}

//! Sets a field of the current record, adding the field first when the packet lacks it
//! (a value the service assigns, such as a folio).
inline void SetCell(DataSet& row, const char* field, Variant value, FieldKind kind, int size = 0) {
  if (row.FindField(field) < 0) CreateField(row, kind, field, size);
  row.SetValue(field, std::move(value));
}

//! The register's Closed value: 0 open, 1 closed, 2 reopened by a cancelled close-out; an
//! unknown register reads as open (0).
inline int RegisterClosedState(TDataBaseConnection& connection, const std::string& registerUUID) {
  return TUtil::VarToInt(connection.ExecuteScalar("SELECT [Closed] FROM Register WHERE UUID={0:s}", {registerUUID}));
}

//! The current row of `table` with this UUID; an empty dataset when there is none.
inline DataSet RowByUUID(TDataBaseConnection& connection, const std::string& table, const std::string& uuid) {
  DataSet row = FromPacket(connection.GetByUUID(table, uuid));
  row.First();
  return row;
}

}  // namespace zant::cash
