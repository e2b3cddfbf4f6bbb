// Operations put on hold: a sale parked under a label to be finished later.

#include <cstdio>
#include <string>

#include "common/date_time.h"
#include "pos/inventory_documents_records.h"
#include "pos/operations.h"

namespace zant {

using inventory_documents::RowsOf;
using inventory_documents::TextOf;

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

void TPOSOperations::RemoveOperationOnHold(const std::string& AOperationOnHoldUUID) {
  WriteInTransaction([&] {
    Connection().Execute("DELETE FROM OperationOnHoldDetail WHERE OperationOnHoldUUID={0:s}", {AOperationOnHoldUUID});
    Connection().Execute("DELETE FROM OperationOnHold WHERE UUID={0:s}", {AOperationOnHoldUUID});
  });
}

}  // namespace zant
