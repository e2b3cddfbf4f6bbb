#pragma once
// Internal to the inventory document sources: the document type numbers they act on, the
// entry cost check and their tables; the record steps come from record_steps.h. Every
// function works on the caller's connection inside the caller's write pattern.

#include <string>
#include <vector>

#include "common/dataset.h"
#include "data/database_connection.h"
#include "pos/record_steps.h"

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

using records::CopyRecord;
using records::InsertAndQueue;
using records::IntOf;
using records::NewRecord;
using records::NumberOf;
using records::RowByUUID;
using records::RowsOf;
using records::Stamp;
using records::TextOf;
using records::UpdateAndQueue;

inline constexpr const char* kInventoryDocumentTable = "InventoryDocument";
inline constexpr const char* kInventoryDocumentDetailTable = "InventoryDocumentDetail";
inline constexpr const char* kInventoryDocumentOrderTable = "InventoryDocumentOrder";
inline constexpr const char* kInventoryDocumentOrderDetailTable = "InventoryDocumentOrderDetail";
inline constexpr const char* kInventoryOnHandDetailTable = "InventoryOnHandDetail";
inline constexpr const char* kInventoryOnHandUnitDetailTable = "InventoryOnHandUnitDetail";

//! The text of a global option read as an integer (0 when it is not a number).
int IntOption(const std::string& value);

}  // namespace zant::inventory_documents
