#pragma once
// Internal to the inventory document sources: the document type numbers they act on and the
// small record steps they share (new records, copies, stamping, insert-and-queue). Every
// function works on the caller's connection inside the caller's write pattern.

#include <string>
#include <vector>

#include "common/dataset.h"
#include "data/database_connection.h"

namespace zant::inventory_documents {

// ---- document types ------------------------------------------------------------------------

//! Transfer orders a reception accepts, and the entry documents they are received as.
inline constexpr int kTransferOrderType = 51;
inline constexpr int kStoreTransferOrderType = 52;
inline constexpr int kDistributionTransferOrderType = 54;
inline constexpr int kTransferReceptionType = 61;
inline constexpr int kStoreTransferReceptionType = 56;
inline constexpr int kDistributionTransferReceptionType = 72;

//! A transfer sent to another store (also the surplus document sent back, in difference
//! mode 2), and one sent to a distribution centre.
inline constexpr int kTransferSentType = 55;
inline constexpr int kDistributionTransferSentType = 71;
inline constexpr int kSurplusDocumentType = 57;
inline constexpr int kAdjustmentEntryType = 58;
inline constexpr int kSurplusOrderType = 75;
inline constexpr int kShortageOrderType = 76;

//! Order statuses and record statuses.
inline constexpr int kOrderCancelled = 2;
inline constexpr int kOrderToSupply = 3;
inline constexpr int kNewDifferenceOrder = 5;
inline constexpr int kOrderClosed = 6;
inline constexpr int kOrderLockedRecord = 6;
inline constexpr int kOrderClosedByReceptionRecord = 7;

//! ErpSendStatusID of rows the store creates for the ERP.
inline constexpr int kErpToBeSent = 1;

//! Entry documents refuse a line with cost 0.00 and a positive quantity.
bool IsCostCheckedEntryType(int documentTypeID);

//! The message of -105 (filled with the line's ItemCode; Data = the line's Line).
extern const char* const kZeroCostEntryMessage;
inline constexpr int kZeroCostEntryCode = -105;

//! Raises -105 when `line` (the current record) has cost 0 and a positive quantity and
//! `documentTypeID` is an entry that refuses it.
void CheckEntryCost(const DataSet& line, int documentTypeID);

// ---- records -------------------------------------------------------------------------------

inline constexpr const char* kInventoryDocumentTable = "InventoryDocument";
inline constexpr const char* kInventoryDocumentDetailTable = "InventoryDocumentDetail";
inline constexpr const char* kInventoryDocumentOrderTable = "InventoryDocumentOrder";
inline constexpr const char* kInventoryDocumentOrderDetailTable = "InventoryDocumentOrderDetail";
inline constexpr const char* kInventoryOnHandDetailTable = "InventoryOnHandDetail";
inline constexpr const char* kInventoryOnHandUnitDetailTable = "InventoryOnHandUnitDetail";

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

//! The text of a global option read as an integer (0 when it is not a number).
int IntOption(const std::string& value);

}  // namespace zant::inventory_documents
