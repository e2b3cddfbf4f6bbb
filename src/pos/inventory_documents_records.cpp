// The record steps the inventory document sources share.

#include "pos/inventory_documents_records.h"

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/util.h"

namespace zant::inventory_documents {

const char* const kZeroCostEntryMessage =
    "El producto \"{0}\" tiene costo 0.00, por lo que no se puede procesar la entrada. Favor de corregir el costo en "
    "la orden e intentar nuevamente";

bool IsCostCheckedEntryType(int documentTypeID) {
  switch (documentTypeID) {
    case kStoreTransferReceptionType:
    case kAdjustmentEntryType:
    case 60:
    case kTransferReceptionType:
    case kDistributionTransferReceptionType:
      return true;
    default:
      return false;
  }
}

void CheckEntryCost(const DataSet& line, int documentTypeID) {
  if (NumberOf(line, "Cost") != 0 || NumberOf(line, "Quantity") <= 0 || !IsCostCheckedEntryType(documentTypeID)) return;
  throw EBusinessRuleException::WithFormattedMessage(kZeroCostEntryCode, kZeroCostEntryMessage, TextOf(line, "Line"),
                                                     {line.Value("ItemCode")});
}

DataSet RowsOf(const Variant& packet) {
  DataSet rows = FromPacket(packet);
  rows.First();
  return rows;
}

DataSet NewRecord(TDataBaseConnection& connection, const std::string& table, int userID) {
  DataSet row = connection.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
  row.Append();
  InitDataSetValues(row);
  row.SetValue("CreationUserID", userID);
  row.SetValue("LastUpdateUserID", userID);
  return row;
}

DataSet CopyRecord(TDataBaseConnection& connection, const std::string& table, const DataSet& source, int userID) {
  DataSet row = NewRecord(connection, table, userID);
  const Variant id = row.FindField("ID") >= 0 ? row.Value("ID") : Variant();
  const Variant now = row.Value("CreationDate");
  CopyFieldValues(row, source);
  row.SetValue("UUID", TUtil::NewUUID());
  if (!id.IsUnassigned()) row.SetValue("ID", id);
  row.SetValue("CreationDate", now);
  row.SetValue("LastUpdate", now);
  row.SetValue("CreationUserID", userID);
  row.SetValue("LastUpdateUserID", userID);
  return row;
}

void Stamp(DataSet& row, int userID) {
  row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  row.SetValue("LastUpdateUserID", userID);
}

void InsertAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row) {
  row.Post();
  connection.Insert(table, row);
  connection.AddToSync(table, TextOf(row, "UUID"));
}

void UpdateAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row) {
  row.Post();
  connection.Update(table, row);
  connection.AddToSync(table, TextOf(row, "UUID"));
}

DataSet RowByUUID(TDataBaseConnection& connection, const std::string& table, const std::string& uuid) {
  DataSet row = connection.SelectDataSet("SELECT * FROM [" + table + "] WHERE UUID={0:s}", {uuid});
  row.First();
  return row;
}

int IntOf(const DataSet& row, const char* column) {
  return TUtil::VarToInt(row.Value(column));
}

std::string TextOf(const DataSet& row, const char* column) {
  return row.Value(column).AsString();
}

double NumberOf(const DataSet& row, const char* column) {
  return TUtil::VarToExtended(row.Value(column));
}

int IntOption(const std::string& value) {
  return TUtil::VarToInt(Variant(value));
}

}  // namespace zant::inventory_documents
