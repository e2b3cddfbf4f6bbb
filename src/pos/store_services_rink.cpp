// Rink times: the admission of a serial, saving rink times and pauses, and the item handed
// out with an admission (one unit reserved while it is out).

#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "pos/record_steps.h"
#include "pos/store_services.h"

namespace zant {

namespace {

using records::InsertAndQueue;
using records::IntOf;
using records::NumberOf;
using records::RowsOf;
using records::TextOf;
using records::UpdateAndQueue;

// Target tables of the record steps; InventoryOnHand is written when a dispatch reserves or
// releases stock.
constexpr const char* kRinkTimeTable = "RinkTime";
constexpr const char* kRinkTimePauseTable = "RinkTimePause";
constexpr const char* kInventoryOnHandTable = "InventoryOnHand";

// Values: the stock detail's serial.
// clang-format off
const std::vector<std::string> kRinkTimeBySerialSQL = {
    "SELECT",
    "  RinkTime.*,",
    "  SDD.UUID       AS [SaleDocumentDetail.UUID],",
    "  I2.ID          AS [ItemToDispatch.ID],",
    "  I2.Description AS [ItemToDispatch.Description],",
    "  I.Custom01     AS [Item.Custom01],",
    "  IOHD.Quantity  AS [InventoryOnHandDetail.Quantity]",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN InventoryOnHandDetail IOHD ON IOHD.UUID=SDD.InventoryOnHandDetailUUID",
    "INNER JOIN Item I ON I.ID=SDD.ItemID",
    "LEFT JOIN Item I2 ON I2.ID=I.ItemID",
    "LEFT JOIN SaleDocumentDetail SDD2 ON SDD2.ParentUUID=SDD.UUID",
    "LEFT JOIN RinkTime ON RinkTime.SaleDocumentDetailUUID=SDD.UUID",
    "WHERE",
    "  SDD.Quantity>0 AND",
    "  SDD2.ParentUUID IS NULL AND",
    "  IOHD.Serial={0:s}",
};

// The existence test for SaveRinkTime: a count above zero means the row is updated, and zero means
// it is inserted.
const std::vector<std::string> kRinkTimeCountSQL = {
    "SELECT COUNT(*) FROM RinkTime WHERE UUID={0:s}",
};

// The whole stored pause is read so that SaveRinkTimePause can see whether it already had an End
// before this save.
const std::vector<std::string> kRinkTimePauseSQL = {
    "SELECT * FROM RinkTimePause WHERE UUID = {0:s}",
};

// Values: identifier prefix, identifier suffix, running status.
const std::vector<std::string> kRunningRinkTimesSQL = {
    "SELECT * FROM RinkTime",
    "WHERE {0}Start{1} IS NOT NULL",
    "AND {0}End{1} IS NULL",
    "AND {0}Status{1} = {2}",
};

// Values: store, workstation, item, combination (0 = none). The warehouse is the
// workstation's own when option 20507 is "1", the store's main warehouse otherwise.
const std::vector<std::string> kDispatchStockSQL = {
    "SELECT InventoryOnHand.*",
    "FROM InventoryOnHand",
    "INNER JOIN Store ON Store.ID=InventoryOnHand.StoreID",
    "INNER JOIN WorkstationLicense ON WorkstationLicense.StoreID=Store.ID AND WorkstationLicense.Workstation={1:s}",
    "LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "WHERE",
    "  InventoryOnHand.StoreID = {0} AND",
    "  InventoryOnHand.WarehouseID = CASE WHEN COALESCE(WarehouseEnabled.Val,'')='1'",
    "    THEN WorkstationLicense.MainWarehouseID ELSE Store.MainWarehouseID END AND",
    "  InventoryOnHand.ItemID = {2} AND",
    "  COALESCE(InventoryOnHand.ItemCombinationID, 0) = {3}",
};
// clang-format on

constexpr int kRunningStatus = 1;
// The Source value of a pause that applies to the whole rink; pauses from other sources never
// touch running admissions.
constexpr int kRinkWidePause = 1;
// DispatchStatus values: handing out reserves a unit, while returned and cancelled release one;
// any other status leaves stock unchanged.
constexpr int kHandingOut = 2;
constexpr int kReturned = 1;
constexpr int kCancelled = 3;

// Business-rule texts shown to the user; the second one fills {0} with the rink row's
// ItemDescription.
const char* const kNoDispatchStockMessage = "No se encontro inventario para el despacho de productos";
const char* const kNothingToDispatchMessage = "No hay inventario disponible para el despacho de este producto \"{0}\"";

//! A date-time column read as a length of time (null: none).
TDateTime DurationOf(const DataSet& row, const char* column) {
  // A null column gives 0, so an admission that never paused starts its Paused total from zero.
  const Variant& value = row.Value(column);
  return value.IsEmpty() ? 0.0 : value.AsDateTime();
}

bool HasValue(const DataSet& row, const char* column) {
  return !row.Value(column).IsEmpty();
}

//! Moves the stock row's reserved quantity by `units` and stores it.
void ChangeReserved(TDataBaseConnection& connection, DataSet& stock, int units) {
  // For example, QuantityReserved 4 with units +1 is stored as 5, and with -1 as 3; Edit must come
  // before SetValue.
  stock.Edit();
  stock.SetValue("QuantityReserved", NumberOf(stock, "QuantityReserved") + units);
  UpdateAndQueue(connection, kInventoryOnHandTable, stock);
}

}  // namespace

// Reads only the local database, with no remote switch. The query keeps only sold lines with a
// positive quantity and no child line, and its left join leaves the rink columns null until a rink
// time exists.
Variant TPOSStoreServices::GetRinkTimeBySerial(const std::string& ASerial) {
  return SelectLocal(kRinkTimeBySerialSQL, {ASerial});
}

// Each row gets its own transaction, so rows saved before a failing one stay committed; the
// existence check shares its row's transaction with the write.
void TPOSStoreServices::SaveRinkTime(const Variant& rinkTimeData) {
  DataSet rows = RowsOf(rinkTimeData);
  for (; !rows.Eof(); rows.Next()) {
    WriteInTransaction([&] {
      const bool stored = Connection().ExecuteScalar(kRinkTimeCountSQL, {TextOf(rows, "UUID")}).AsInt64() > 0;
      if (stored)
        UpdateAndQueue(Connection(), kRinkTimeTable, rows);
      else
        InsertAndQueue(Connection(), kRinkTimeTable, rows);
    });
  }
}

void TPOSStoreServices::SaveRinkTimePause(const Variant& rinkTimePauseData) {
  DataSet pauses = RowsOf(rinkTimePauseData);
  for (; !pauses.Eof(); pauses.Next()) {
    WriteInTransaction([&] {
      DataSet stored = Connection().SelectDataSet(kRinkTimePauseSQL, {TextOf(pauses, "UUID")});
      stored.First();
      // Taken from the stored row before writing: a new pause, or a stored one without End, counts
      // as open. A resent closed pause does not, so its length is added only once.
      const bool wasOpen = stored.IsEmpty() || !HasValue(stored, "End");
      if (stored.IsEmpty())
        InsertAndQueue(Connection(), kRinkTimePauseTable, pauses);
      else
        UpdateAndQueue(Connection(), kRinkTimePauseTable, pauses);

      const bool closesNow = wasOpen && HasValue(pauses, "End") && IntOf(pauses, "Source") == kRinkWidePause;
      if (!closesNow) return;
      // The length is a fraction of a day: Start 10:00 and End 10:05 give 5/1440, about 0.00347.
      const TDateTime length = DurationOf(pauses, "End") - DurationOf(pauses, "Start");
      // The connection's identifier prefix and suffix wrap Start, End and Status; running means
      // started, not ended and status 1.
      DataSet running = Connection().SelectDataSet(kRunningRinkTimesSQL,
                                                   {Connection().Prefix(), Connection().Sufix(), kRunningStatus});
      for (running.First(); !running.Eof(); running.Next()) {
        running.Edit();
        // Paused accumulates: an admission with 2 minutes paused becomes 7 after that 5-minute
        // pause, stamped with Now() and UserID().
        running.SetValue("Paused", Variant::FromDateTime(DurationOf(running, "Paused") + length));
        running.SetValue("LastUpdate", Variant::FromDateTime(Now()));
        running.SetValue("LastUpdateUserID", UserID());
        UpdateAndQueue(Connection(), kRinkTimeTable, running);
      }
    });
  }
}

void TPOSStoreServices::UpdateDispatchStatusRinkTime(const Variant& RinkTimeData) {
  DataSet rinkTime = RowsOf(RinkTimeData);
  // Only the first row is used; an empty packet returns without opening a transaction.
  if (rinkTime.Eof()) return;
  WriteInTransaction([&] {
    // The SQL picks either the workstation's warehouse or the store's main one, bound to this
    // store and workstation.
    DataSet stock = Connection().SelectDataSet(
        kDispatchStockSQL, {StoreID(), Machine(), IntOf(rinkTime, "ItemID"), IntOf(rinkTime, "ItemCombinationID")});
    stock.First();
    // Throwing inside the transaction rolls it back, so neither the stock nor the rink time is
    // written.
    if (stock.Eof()) throw EBusinessRuleException(std::string(kNoDispatchStockMessage));

    const int status = IntOf(rinkTime, "DispatchStatus");
    if (status == kHandingOut) {
      // Available stock is on hand minus reserved: 3 on hand and 3 reserved gives 0 and throws,
      // while 3 on hand and 2 reserved reserves the third unit.
      if (NumberOf(stock, "QuantityOnHand") - NumberOf(stock, "QuantityReserved") <= 0)
        throw EBusinessRuleException(kNothingToDispatchMessage, {rinkTime.Value("ItemDescription")});
      ChangeReserved(Connection(), stock, +1);
    } else if (status == kReturned || status == kCancelled) {
      ChangeReserved(Connection(), stock, -1);
    }
    // The rink time is written after the stock change and in the same transaction, so a failed
    // stock check leaves it unchanged.
    UpdateAndQueue(Connection(), kRinkTimeTable, rinkTime);
  });
}

}  // namespace zant
