// Operations put on hold: a sale parked under a label to be finished later.

#include <cstdio>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::RowByUUID;
using records::RowsOf;
using records::Stamp;
using records::TextOf;

namespace {

//! The creation time as "yyyymmddhhnnsszzz" (17 digits).
std::string OnHoldCode(TDateTime now) {
  const DateParts p = DecodeDateTime(now);
  char text[24];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", p.year, p.month, p.day, p.hour, p.minute, p.second,
                p.millisecond);
  return text;
}

//! Inserts every row of `rows` as sent and registers it.
void InsertAllAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& rows) {
  for (rows.First(); !rows.Eof(); rows.Next()) {
    connection.Insert(table, rows);
    connection.AddToSync(table, TextOf(rows, "UUID"));
  }
}

constexpr int kActiveOnHoldStatus = 3, kActiveOnHoldStatus2 = 7;
//! LastUpdateUserID of a stored detail line that goes unless the update sends it again.
constexpr int kDetailDeletionMark = -100;
constexpr int kDuplicateLabelCode = 1061;

// clang-format off
const std::vector<std::string> kActiveLabelCountSQL = {
    "SELECT COUNT(*)",
    "FROM OperationOnHold",
    "WHERE [Label]={0:s}",
    "AND DocumentStatusID IN ({2}, {3})",
    "AND UUID<>{1:s}",
};
// clang-format on

//! Raises 1061 when another active operation on hold uses the header's label.
void CheckLabelIsFree(TDataBaseConnection& connection, const DataSet& header) {
  const std::string label = TextOf(header, "Label");
  if (label.empty()) return;
  const Variant others = connection.ExecuteScalar(
      kActiveLabelCountSQL, {label, TextOf(header, "UUID"), kActiveOnHoldStatus, kActiveOnHoldStatus2});
  if (others.AsInt64() > 0) throw EBusinessRuleException(kDuplicateLabelCode, {label});
}

//! Inserts or updates the stored row of `table` with the current record's UUID, copying
//! the record's columns into it, stamped by `userID`. `code` (when not null) fills an
//! empty Code.
void SaveByUUID(TDataBaseConnection& connection, const std::string& table, const DataSet& source, int userID,
                const std::string* code = nullptr) {
  DataSet row = RowByUUID(connection, table, TextOf(source, "UUID"));
  if (row.IsEmpty()) {
    row = connection.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    row.Append();
  } else {
    row.Edit();
  }
  CopyFieldValues(row, source);
  if (code && TextOf(row, "Code").empty()) row.SetValue("Code", *code);
  Stamp(row, userID);
  row.Post();
  connection.Save(table, row);
  connection.AddToSync(table, TextOf(row, "UUID"));
}

}  // namespace

void TPOSOperations::SaveOperationOnHold(const Variant& AOperationOnHoldData,
                                         const Variant& AOperationonHoldDetailData) {
  DataSet header = RowsOf(AOperationOnHoldData);
  DataSet details = RowsOf(AOperationonHoldDetailData);
  WriteInTransaction([&] {
    const std::string code = OnHoldCode(Now());
    for (header.First(); !header.Eof(); header.Next()) {
      header.Edit();
      header.SetValue("Code", code);
      header.Post();
    }
    InsertAllAndQueue(Connection(), "OperationOnHold", header);
    InsertAllAndQueue(Connection(), "OperationOnHoldDetail", details);
  });
}

void TPOSOperations::UpdateOperationOnHold(const Variant& AOperationOnHoldData,
                                           const Variant& AOperationonHoldDetailData,
                                           const Variant& AOperationonHoldDetailDeletedData) {
  DataSet headers = RowsOf(AOperationOnHoldData);
  DataSet details = RowsOf(AOperationonHoldDetailData);
  DataSet deleted = RowsOf(AOperationonHoldDetailDeletedData);
  const bool detailsSent = !AOperationonHoldDetailData.IsEmpty();
  WriteInTransaction([&] {
    TDataBaseConnection& cnn = Connection();
    // The stored lines of the last header: marked, then unmarked by the lines sent again,
    // and the ones still marked removed.
    DataSet stored;
    for (headers.First(); !headers.Eof(); headers.Next()) {
      CheckLabelIsFree(cnn, headers);
      const std::string code = OnHoldCode(Now());
      SaveByUUID(cnn, "OperationOnHold", headers, UserID(), &code);
      if (detailsSent)
        stored = cnn.SelectDataSet("SELECT * FROM [OperationOnHoldDetail] WHERE OperationOnHoldUUID = {0:s}",
                                   {TextOf(headers, "UUID")});
    }
    for (stored.First(); !stored.Eof(); stored.Next()) {
      stored.Edit();
      stored.SetValue("LastUpdateUserID", kDetailDeletionMark);
      stored.Post();
      cnn.Update("OperationOnHoldDetail", stored);
    }
    for (details.First(); !details.Eof(); details.Next()) SaveByUUID(cnn, "OperationOnHoldDetail", details, UserID());
    for (stored.First(); !stored.Eof(); stored.Next()) {
      const std::string uuid = TextOf(stored, "UUID");
      cnn.Execute("DELETE FROM [OperationOnHoldDetail] WHERE UUID = {0:s} AND LastUpdateUserID = {1}",
                  {uuid, kDetailDeletionMark});
      cnn.AddToSync("OperationOnHoldDetail", uuid);
    }
    for (deleted.First(); !deleted.Eof(); deleted.Next()) cnn.Delete("OperationOnHoldDetail", deleted);
  });
}

void TPOSOperations::RemoveOperationOnHold(const std::string& AOperationOnHoldUUID) {
  WriteInTransaction([&] {
    Connection().Execute("DELETE FROM OperationOnHoldDetail WHERE OperationOnHoldUUID={0:s}", {AOperationOnHoldUUID});
    Connection().Execute("DELETE FROM OperationOnHold WHERE UUID={0:s}", {AOperationOnHoldUUID});
  });
}

}  // namespace zant
