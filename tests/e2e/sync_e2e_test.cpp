// The synchronization cycle end to end: a store service started on an empty database takes
// its schema, registration and catalogue from the central server simulator, serves the POS
// from them, and sends its own changes back, 10 rows per call.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "demo_data.h"
#include "e2e/store_and_central.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::StoreAndCentral;
using test::WaitUntil;
using namespace std::chrono_literals;

//! The time of an upload as milliseconds of the day (the simulator records text or a date).
std::int64_t MillisecondsOf(const Variant& time) {
  const TDateTime value = time.Kind() == VarKind::Text ? ParseDateTime(time.AsString()) : time.AsDateTime();
  return static_cast<std::int64_t>(value * 86400000.0 + 0.5);
}

//! Sizes of the groups of uploads of `table`, a new group starting after a pause longer than
//! `gapMs` (each POS_SendPacket call is delayed, so calls stand apart in time).
std::vector<int> UploadGroups(const DataSet& uploads, const std::string& table, std::int64_t gapMs) {
  std::vector<int> groups;
  std::int64_t last = 0;
  for (std::size_t row = 0; row < uploads.RowCount(); ++row) {
    if (uploads.Row(row)[uploads.FieldIndex("TableName")].AsString() != table) continue;
    const std::int64_t at = MillisecondsOf(uploads.Row(row)[uploads.FieldIndex("ReceivedAt")]);
    if (groups.empty() || at - last > gapMs) groups.push_back(0);
    ++groups.back();
    last = at;
  }
  return groups;
}

int CountRows(const DataSet& rows, const std::string& column, const std::string& value) {
  int count = 0;
  for (std::size_t row = 0; row < rows.RowCount(); ++row)
    if (rows.Row(row)[rows.FieldIndex(column)].AsString() == value) ++count;
  return count;
}

//! A figure of a table's content that both sides compute the same way in SQLite.
std::string ContentFigure(const std::string& table, const std::string& textColumn, const std::string& numberColumn) {
  return "SELECT COUNT(*) || ':' || COALESCE(SUM(LENGTH(UUID || COALESCE(" + textColumn +
         ", ''))), 0) || ':' || COALESCE(ROUND(SUM(" + numberColumn + "), 4), 0) FROM " + table;
}

TEST(SyncE2ETest, AnEmptyStoreTakesSchemaRegistrationAndCatalogueThenSendsItsChangesInPacketsOfTen) {
  StoreAndCentral pair;
  ASSERT_FALSE(std::filesystem::exists(pair.Store().Database()));
  pair.StartStore();  // no database file, so no table at all

  // First cycle: schema, registration, every demo packet applied and dropped.
  ASSERT_TRUE(WaitUntil([&] { return FromPacket(pair.Admin("SIM_GetPacketList", {Variant(1)})).RowCount() == 0; }, 60s))
      << pair.Store().Log("ERROR");

  test::StoreDatabase store = pair.OpenStoreDatabase();
  for (const char* table : {"Sync", "SaleDocument", "ZipCode", "Item", "InventoryOnHand"}) {
    EXPECT_EQ(
        store.Count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + table + "'"), 1)
        << table;
  }
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='IX_ITEM_CODE'"), 1);

  const std::string settings = pair.Store().SettingsText();
  std::smatch registered;
  ASSERT_TRUE(std::regex_search(settings, registered, std::regex("\nRegister=([0-9A-F-]{36})\r?\n"))) << settings;
  EXPECT_EQ(pair.CentralQuery("SELECT Register FROM Store WHERE ID=1").Row(0)[0].AsString(), registered[1].str());

  // The POS reads what came down, exactly as the central server has it.
  struct Figure {
    const char* table;
    const char* text;
    const char* number;
  };
  for (const Figure f :
       {Figure{"Item", "Description", "ID"}, Figure{"ItemBarcode", "Barcode", "ItemID"},
        Figure{"PriceListDetail", "UnitID", "Price"}, Figure{"InventoryOnHand", "WarehouseID", "QuantityOnHand"},
        Figure{"User", "Login", "ID"}, Figure{"Folio", "Prefix", "Number"}}) {
    const std::string figure = ContentFigure(std::string("[") + f.table + "]", f.text, f.number);
    const std::string central = pair.CentralQuery(figure).Row(0)[0].AsString();
    EXPECT_NE(central.substr(0, 2), "0:") << f.table;
    EXPECT_EQ(pair.PosQuery(figure)[0].as_array()[0].as_string(), central) << f.table;
  }
  EXPECT_EQ(pair.PosQuery("SELECT COUNT(*) FROM Item")[0].as_array()[0].as_int64(), sim::kDemoItemRows);

  // Local changes: one catalogue row edited, 25 new rows of one table; each queued as
  // AddToSync queues it. Every upload call is slowed so the calls stand apart in time.
  pair.Admin("SIM_Delay", {Variant("POS_SendPacket"), Variant(400)});
  const std::string itemUUID = store.Column("SELECT UUID FROM Item WHERE Code='A00001'").at(0);
  std::string changes = "BEGIN; UPDATE Item SET Description='Editado en tienda' WHERE UUID='" + itemUUID + "';" +
                        test::AddToSyncStatement("Item", itemUUID);
  for (int i = 1; i <= 25; ++i) {
    const std::string uuid = "E2E00000-0000-4000-8000-0000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    changes += "INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (" + std::to_string(100 + i) + ", '" + uuid +
               "', 'Unidad " + std::to_string(i) + "', 0);" + test::AddToSyncStatement("Unit", uuid);
  }
  store.Execute(changes + "COMMIT;");

  ASSERT_TRUE(WaitUntil(
      [&] { return CountRows(FromPacket(pair.Admin("SIM_GetUploads", {Variant(1)})), "TableName", "Unit") >= 25; },
      60s))
      << pair.Store().Log("ERROR");
  const DataSet uploads = FromPacket(pair.Admin("SIM_GetUploads", {Variant(1)}));
  EXPECT_EQ(UploadGroups(uploads, "Unit", 200), (std::vector<int>{10, 10, 5}));
  EXPECT_EQ(CountRows(uploads, "UUID", itemUUID), 1);
  EXPECT_EQ(pair.CentralQuery("SELECT Description FROM Item WHERE UUID='" + itemUUID + "'").Row(0)[0].AsString(),
            "Editado en tienda");
  EXPECT_EQ(pair.CentralCount("SELECT COUNT(*) FROM Unit WHERE UUID LIKE 'E2E00000-%' AND Name LIKE 'Unidad %'"), 25);
  EXPECT_TRUE(WaitUntil([&] { return store.Count("SELECT COUNT(*) FROM Sync") == 0; }, 10s))
      << "the queue keeps what was sent";
}

}  // namespace
}  // namespace zant
