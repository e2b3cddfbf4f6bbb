/*
 * Helpers that build, stamp and write single records, all working on a connection and dataset the
 * caller supplies. A record is made by NewRecord or CopyRecord, changed by the caller, marked by
 * Stamp, and then written by InsertAndQueue or UpdateAndQueue. Those two post the record, write
 * it, and queue its UUID for upload.
 */
#include "pos/record_steps.h"

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/util.h"

namespace zant::records {

DataSet RowsOf(const Variant& packet) {
  DataSet rows = FromPacket(packet);
  rows.First();
  return rows;
}

DataSet NewRecord(TDataBaseConnection& connection, const std::string& table, int userID) {
  // WHERE 1=0 fetches the table's columns with no rows, so the appended record starts from the
  // column list alone.
  DataSet row = connection.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
  row.Append();
  InitDataSetValues(row);
  row.SetValue("CreationUserID", userID);
  row.SetValue("LastUpdateUserID", userID);
  return row;
}

DataSet CopyRecord(TDataBaseConnection& connection, const std::string& table, const DataSet& source, int userID) {
  DataSet row = NewRecord(connection, table, userID);
  // The new record's ID and CreationDate are saved before CopyFieldValues, so they can be put back
  // over the source's values afterwards. A table without an ID column keeps whatever was copied.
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

}  // namespace zant::records
