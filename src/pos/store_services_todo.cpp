// Daily to-do lists: the lists still open today and the day's entry of each detail.

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "pos/record_steps.h"
#include "pos/store_services.h"
#include "service/process_context.h"

namespace zant {

namespace {

using records::IntOf;
using records::RowsOf;
using records::TextOf;

constexpr const char* kDailyTable = "ToDoListDetailDaily";

// Values: the day, the day at 23:59:59.999, its weekday (Monday 1 .. Sunday 7), the store,
// the day at midnight as a date-time. The validity range compares with the date-time form:
// SQLite keeps date-times as text with their time, and a bare date sorts before the list's
// own first day there.
// clang-format off
const std::vector<std::string> kToDoListDailySQL = {
    "SELECT",
    "  TDL.ID AS [ToDoList.ID],",
    "  TDL.Name AS [ToDoList.Name],",
    "  FC301.ID AS [FixedCategory301.ID],",
    "  FC301.Name AS [FixedCategory301.Name],",
    "  FC302.ID AS [FixedCategory302.ID],",
    "  FC302.Name AS [FixedCategory302.Name],",
    "  TDLD.ID AS [ToDoListDetail.ID],",
    "  TDLD.Description AS [ToDoListDetail.Description],",
    "  TDLD.IsMandatory AS [ToDoListDetail.IsMandatory],",
    "  U.ID AS [User.ID],",
    "  U.Login AS [User.Login],",
    "  TDLDD.*",
    "FROM ToDoList TDL",
    "INNER JOIN ToDoListDetail TDLD ON TDLD.ToDoListID=TDL.ID",
    "LEFT JOIN ToDoListDetailDaily TDLDD ON TDLDD.ToDoListDetailID=TDLD.ID AND TDLDD.CreationDate BETWEEN {0:d} AND {1:dtz}",
    "LEFT JOIN [User] U ON U.ID=TDLDD.UserID",
    "LEFT JOIN FixedCategory FC301 ON FC301.ID=TDL.FixedCategory301ID AND  FC301.[Index]=301",
    "LEFT JOIN FixedCategory FC302 ON FC302.ID=TDL.FixedCategory302ID AND  FC302.[Index]=302",
    "WHERE",
    "  TDL.StoreID={3} AND",
    "  {4:dtz} BETWEEN TDL.StartDate AND TDL.EndDate AND",
    "  TDL.Weekday LIKE {2:lk} AND",
    "  EXISTS (",
    "    SELECT 1",
    "    FROM ToDoListDetail TDLD1",
    "    LEFT JOIN ToDoListDetailDaily TDLDD1 ON TDLDD1.ToDoListDetailID=TDLD1.ID AND TDLDD1.CreationDate BETWEEN {0:d} AND {1:dtz}",
    "    WHERE TDLD1.ToDoListID=TDL.ID",
    "    GROUP BY TDLD1.ToDoListID",
    "    HAVING COUNT(TDLD1.ID) <> COUNT(TDLDD1.ID)",
    "  )",
    "ORDER BY",
    "  FC301.ID,",
    "  FC302.ID,",
    "  TDLD.ID",
};

// Values: the detail, the day, the day at 23:59:59.999.
const std::vector<std::string> kDayEntrySQL = {
    "SELECT * FROM ToDoListDetailDaily",
    "WHERE ToDoListDetailID={0} AND CreationDate BETWEEN {1:d} and {2:dtz}",
};
// clang-format on

TDateTime LastMomentOf(TDateTime day) {
  return day + EncodeTime(23, 59, 59, 999);
}

}  // namespace

Variant TPOSStoreServices::GetToDoListDaily() {
  return GetToDoListDailyOf(TProcessContext::Current().Config().LocalSettingsStoreID(), Today());
}

Variant TPOSStoreServices::GetToDoListDailyOf(int storeID, TDateTime day) {
  return SelectLocal(kToDoListDailySQL, {Variant::FromDateTime(day), Variant::FromDateTime(LastMomentOf(day)),
                                         std::to_string(ISODayOfWeek(day)), storeID, Variant::FromDateTime(day)});
}

void TPOSStoreServices::SaveToDoListDetailDaily(const Variant& AToDoListDetailDailyData) {
  SaveToDoListDetailDailyOn(AToDoListDetailDailyData, Today());
}

void TPOSStoreServices::SaveToDoListDetailDailyOn(const Variant& AToDoListDetailDailyData, TDateTime day) {
  DataSet rows = RowsOf(AToDoListDetailDailyData);
  WriteInTransaction([&] {
    for (; !rows.Eof(); rows.Next()) {
      DataSet entry = Connection().SelectDataSet(
          kDayEntrySQL,
          {IntOf(rows, "ToDoListDetailID"), Variant::FromDateTime(day), Variant::FromDateTime(LastMomentOf(day))});
      entry.First();
      if (entry.Eof()) {
        entry.Append();
      } else {
        rows.Edit();
        rows.SetValue("UUID", entry.Value("UUID"));
        rows.Post();
        entry.Edit();
      }
      const Variant storedID = entry.Value("ID");  // null for a new entry
      CopyFieldValues(entry, rows);
      // A new entry without an ID keeps 0 until the central server numbers it: never null,
      // since the open-lists query counts the day's entries by ID.
      if (!storedID.IsEmpty())
        entry.SetValue("ID", storedID);
      else if (entry.Value("ID").IsEmpty())
        entry.SetValue("ID", 0);
      entry.Post();
      Connection().Save(kDailyTable, entry);
      Connection().AddToSync(kDailyTable, TextOf(entry, "UUID"));
    }
  });
}

}  // namespace zant
