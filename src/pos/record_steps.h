#pragma once
// The small record steps the subjects share when they write rows from packets: new records,
// copies, stamping, insert or update with the upload queue, and typed reads of a column.
// Every function works on the caller's connection inside the caller's write pattern.

#include <string>

#include "common/dataset.h"
#include "data/database_connection.h"

namespace zant::records {

//! The rows of a packet with the cursor on the first.
DataSet RowsOf(const Variant& packet);

//! One new record of `table` (its columns, the new-record defaults, `userID` as creator and
//! updater, ID 0), being appended.
DataSet NewRecord(TDataBaseConnection& connection, const std::string& table, int userID);

//! A new record of `table` holding the values of the same-named columns of the current
//! record of `source`, with a new UUID, creation and update now by `userID`, and ID 0.
DataSet CopyRecord(TDataBaseConnection& connection, const std::string& table, const DataSet& source, int userID);

//! LastUpdate now and LastUpdateUserID on the current record (put in edit state).
void Stamp(DataSet& row, int userID);

//! Posts the current record, inserts it and queues it for upload.
void InsertAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row);
//! Posts the current record, updates it and queues it for upload.
void UpdateAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row);

//! The row of `table` with that UUID (empty when none), cursor on it.
DataSet RowByUUID(TDataBaseConnection& connection, const std::string& table, const std::string& uuid);

//! The integer value of a column of the current record (0 for null).
int IntOf(const DataSet& row, const char* column);
//! The text value of a column of the current record ("" for null).
std::string TextOf(const DataSet& row, const char* column);
//! The number value of a column of the current record (0 for null).
double NumberOf(const DataSet& row, const char* column);

}  // namespace zant::records
