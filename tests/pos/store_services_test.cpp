// The store services on SQLite and MariaDB: rink pauses and hand-outs, the admission of a
// serial, time clock and drugstore rows, passengers, and the daily to-do lists.

#include "pos/store_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/date_time.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

// Rows of these tests use IDs from 9100 and UUIDs starting with "SS-".
// clang-format off
const std::vector<std::string> kStoreServicesCleanUp = {
    "DELETE FROM [RinkTime] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [RinkTimePause] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [InventoryOnHand] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [SaleDocumentDetail] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [SaleDocument] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [Item] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [TimeClock] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [Drugstore_Doctor] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [Drugstore_Prescription] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [Drugstore_PrescriptionDetail] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [Person] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [FlightInfo] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [FlightNumber] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [ToDoList] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [ToDoListDetail] WHERE [UUID] LIKE 'SS-%'",
    "DELETE FROM [ToDoListDetailDaily] WHERE [ToDoListDetailID] >= 9100",
    "DELETE FROM [Sync] WHERE [UUID] LIKE 'SS-%'",
};
// clang-format on

using Values = std::vector<std::pair<std::string, Variant>>;

// Fixture for the store service tests: each test writes rows with IDs from 9100 and UUIDs starting
// with "SS-", so that TearDown can remove exactly those rows with the clean-up statements.
class StoreServicesTest : public PosTest {
 protected:
  // The clean-up runs only for tests that were not skipped, and it runs before the base TearDown.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kStoreServicesCleanUp) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  // Each call builds a new TPOSStoreServices from the fixture's RID with no central link, so
  // separate calls in one test share nothing except the database.
  static TPOSStoreServices Services() { return TPOSStoreServices(Rid(), NoCentral()); }

  //! A packet of the table's columns, one row per entry.
  static Variant Packet(const std::string& table, const std::vector<Values>& rows) {
    // A query that can match no row returns the table's full column set and no data, so the packet
    // has the table's real schema; only the fields named in an entry are set on its row.
    DataSet packet = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const Values& values : rows) {
      packet.Append();
      for (const auto& [field, value] : values) packet.SetValue(field, value);
      packet.Post();
    }
    return ToPacket(packet);
  }

  // Positions on the first row so the caller can read values from it directly.
  static DataSet Query(const std::string& sql) {
    DataSet rows = Cnn().SelectDataSet(sql);
    rows.First();
    return rows;
  }
  static std::int64_t Count(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsInt64(); }

  // A date-time on 2 March 2026 at the given time; for example, At(11, 10) is 11:10 on that day.
  static Variant At(int hour, int minute) {
    return Variant::FromDateTime(EncodeDate(2026, 3, 2) + EncodeTime(hour, minute, 0, 0));
  }

  //! Paused of a rink time in whole minutes (0 when null).
  static long PausedMinutes(const std::string& uuid) {
    const DataSet row = Query("SELECT [Paused] FROM [RinkTime] WHERE [UUID]='" + uuid + "'");
    const Variant& paused = row.Value("Paused");
    return paused.IsEmpty() ? 0 : std::lround(paused.AsDateTime() * 24 * 60);
  }
};

// ---- rink ------------------------------------------------------------------------------

TEST_P(StoreServicesTest, SaveRinkTimeInsertsThenUpdatesByUUID) {
  // The first save inserts SS-RT-1 with status 1. The second save carries the same UUID with
  // status 2 plus a new SS-RT-2, so SS-RT-1 must be updated rather than duplicated, and each UUID
  // needs a RINKTIME Sync entry.
  Services().SaveRinkTime(Packet("RinkTime", {{{"ID", 9101}, {"UUID", "SS-RT-1"}, {"Status", 1}, {"Serial", "A1"}}}));
  Services().SaveRinkTime(Packet("RinkTime", {{{"ID", 9101}, {"UUID", "SS-RT-1"}, {"Status", 2}, {"Serial", "A1"}},
                                              {{"ID", 9102}, {"UUID", "SS-RT-2"}, {"Status", 1}}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [RinkTime] WHERE [UUID] LIKE 'SS-%'"), 2);
  EXPECT_EQ(Query("SELECT [Status] FROM [RinkTime] WHERE [UUID]='SS-RT-1'").Value("Status").AsInt(), 2);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT [UUID]) FROM [Sync] WHERE [TableName]='RINKTIME' AND [UUID] LIKE 'SS-RT-%'"),
            2);
}

// Four admissions: two running ones with status 1 and no End (one with 3 minutes already paused),
// one that has ended, and one with status 2. Only the two running status-1 admissions should gain
// the 10-minute pause.
TEST_P(StoreServicesTest, ClosingARinkWidePauseExtendsEveryRunningAdmissionOnce) {
  Cnn().Execute(
      "INSERT INTO [RinkTime] ([ID], [UUID], [Start], [End], [Status], [Paused]) VALUES "
      "(9101, 'SS-RT-RUN', '2026-03-02 10:00:00', NULL, 1, NULL), "
      "(9102, 'SS-RT-RUN2', '2026-03-02 10:05:00', NULL, 1, '1899-12-30 00:03:00'), "
      "(9103, 'SS-RT-ENDED', '2026-03-02 09:00:00', '2026-03-02 10:00:00', 1, NULL), "
      "(9104, 'SS-RT-OTHER', '2026-03-02 10:00:00', NULL, 2, NULL)");
  // `closed` copies `open` and adds End, with the same UUID, so the second save closes the pause
  // row that the first save created.
  const Values open = {{"UUID", "SS-P-1"}, {"Start", At(11, 0)}, {"Source", 1}};
  Values closed = open;
  closed.emplace_back("End", At(11, 10));

  // An open pause (no End) adds no time to any admission yet.
  Services().SaveRinkTimePause(Packet("RinkTimePause", {open}));
  EXPECT_EQ(PausedMinutes("SS-RT-RUN"), 0);
  Services().SaveRinkTimePause(Packet("RinkTimePause", {closed}));
  // Saving the closed pause a second time must not add its minutes again: SS-RT-RUN2 ends at 3 +
  // 10 = 13 minutes, not 23.
  Services().SaveRinkTimePause(Packet("RinkTimePause", {closed}));  // already closed: nothing more

  EXPECT_EQ(PausedMinutes("SS-RT-RUN"), 10);
  EXPECT_EQ(PausedMinutes("SS-RT-RUN2"), 13);
  EXPECT_EQ(PausedMinutes("SS-RT-ENDED"), 0);
  EXPECT_EQ(PausedMinutes("SS-RT-OTHER"), 0);
  const DataSet run = Query("SELECT * FROM [RinkTime] WHERE [UUID]='SS-RT-RUN'");
  // The expected user 7 and a non-empty LastUpdate show that the extension also stamps the
  // admission's update fields.
  EXPECT_EQ(run.Value("LastUpdateUserID").AsInt(), 7);
  EXPECT_FALSE(run.Value("LastUpdate").IsEmpty());
  EXPECT_FALSE(Query("SELECT [End] FROM [RinkTimePause] WHERE [UUID]='SS-P-1'").Value("End").IsEmpty());
}

// The 30-minute pause with Source 0 adds nothing. The 12:00 to 12:05 pause with Source 1 arrives
// already closed in its first save and adds exactly 5 minutes.
TEST_P(StoreServicesTest, APauseOfOneAdmissionOrSavedClosedFromTheStartIsHandledBySource) {
  Cnn().Execute(
      "INSERT INTO [RinkTime] ([ID], [UUID], [Start], [Status]) VALUES (9101, 'SS-RT-RUN', '2026-03-02 10:00:00', 1)");
  // Source 0 changes no admission; a rink-wide pause sent already closed counts once.
  Services().SaveRinkTimePause(
      Packet("RinkTimePause", {{{"UUID", "SS-P-0"}, {"Start", At(11, 0)}, {"End", At(11, 30)}, {"Source", 0}}}));
  EXPECT_EQ(PausedMinutes("SS-RT-RUN"), 0);
  Services().SaveRinkTimePause(
      Packet("RinkTimePause", {{{"UUID", "SS-P-1"}, {"Start", At(12, 0)}, {"End", At(12, 5)}, {"Source", 1}}}));
  EXPECT_EQ(PausedMinutes("SS-RT-RUN"), 5);
}

// In warehouse 10, item 9101 has 2 on hand and 1 reserved, so 1 unit is available. Item 9102 is
// stocked only in warehouse 11. Rink time SS-RT-1 starts with DispatchStatus 0.
class StoreServicesDispatchTest : public StoreServicesTest {
 protected:
  void SetUp() override {
    StoreServicesTest::SetUp();
    if (IsSkipped()) return;
    // Store 1 sells from its main warehouse 10 (the workstation option is off).
    Cnn().Execute(
        "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [ItemCombinationID], "
        "[QuantityOnHand], [QuantityReserved]) VALUES (9101, 'SS-IOH-1', 1, 10, 9101, NULL, 2, 1), "
        "(9102, 'SS-IOH-2', 1, 11, 9102, NULL, 5, 0)");
    Cnn().Execute(
        "INSERT INTO [RinkTime] ([ID], [UUID], [ItemID], [DispatchStatus]) VALUES (9101, 'SS-RT-1', 9101, 0)");
  }

  // A RinkTime packet for SS-RT-1 with the given dispatch status and item; its ItemDescription is
  // the text that the refusal message quotes.
  static Variant Dispatch(int status, int itemID = 9101) {
    return Packet("RinkTime", {{{"ID", 9101},
                                {"UUID", "SS-RT-1"},
                                {"ItemID", itemID},
                                {"ItemDescription", "Patines 27"},
                                {"DispatchStatus", status}}});
  }

  static double Reserved(int id) {
    return Query("SELECT [QuantityReserved] FROM [InventoryOnHand] WHERE [ID]=" + std::to_string(id))
        .Value("QuantityReserved")
        .AsDouble();
  }
  static int DispatchStatus() {
    return Query("SELECT [DispatchStatus] FROM [RinkTime] WHERE [UUID]='SS-RT-1'").Value("DispatchStatus").AsInt();
  }
};

// Handing out raises the reservation from 1 to 2, which equals the 2 on hand. After the status is
// reset to 0 directly, a second hand-out finds 2 - 2 = 0 available and must throw code 0 without
// changing the reservation or the status.
TEST_P(StoreServicesDispatchTest, HandingOutTheLastUnitReservesItAndTheNextIsRefused) {
  Services().UpdateDispatchStatusRinkTime(Dispatch(2));
  EXPECT_DOUBLE_EQ(Reserved(9101), 2);
  EXPECT_EQ(DispatchStatus(), 2);

  // The status is put back to 0 in the database so that the second call is again a change from 0
  // to 2.
  Cnn().Execute("UPDATE [RinkTime] SET [DispatchStatus]=0 WHERE [UUID]='SS-RT-1'");
  try {
    Services().UpdateDispatchStatusRinkTime(Dispatch(2));
    FAIL() << "a hand-out with nothing available passed";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Code(), 0);
    EXPECT_EQ(e.Msg(), "No hay inventario disponible para el despacho de este producto \"Patines 27\"");
  }
  EXPECT_DOUBLE_EQ(Reserved(9101), 2);
  EXPECT_EQ(DispatchStatus(), 0);
}

TEST_P(StoreServicesDispatchTest, ReturningOrCancellingReleasesTheReservation) {
  // Status 1 (returned) and status 3 (cancelled) must each bring the reservation from 1 down to 0.
  // The reservation is reset before each pass, while the stored status carries over, so the second
  // pass goes from 1 to 3.
  for (int status : {1, 3}) {
    SCOPED_TRACE(status);
    Cnn().Execute("UPDATE [InventoryOnHand] SET [QuantityReserved]=1 WHERE [ID]=9101");
    Services().UpdateDispatchStatusRinkTime(Dispatch(status));
    EXPECT_DOUBLE_EQ(Reserved(9101), 0);
    EXPECT_EQ(DispatchStatus(), status);
  }
}

// The refusal here uses a different message from the no-availability case, and it leaves warehouse
// 11's row and the dispatch status untouched.
TEST_P(StoreServicesDispatchTest, NoStockRowInTheWorkstationsWarehouseIsRefusedAndChangesNothing) {
  // Item 9102 is stocked only in warehouse 11, which is not the one the store sells from.
  try {
    Services().UpdateDispatchStatusRinkTime(Dispatch(2, 9102));
    FAIL() << "a hand-out without a stock row passed";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Msg(), "No se encontro inventario para el despacho de productos");
  }
  EXPECT_DOUBLE_EQ(Reserved(9102), 0);
  EXPECT_EQ(DispatchStatus(), 0);
}

// Item 9101 is the admission item, and its ItemID points to item 9102, the one to dispatch. Serial
// SS-SER-1 has a sold line with a rink time. SS-SER-2 has a sale and its return line (quantity -1,
// parent SS-SDD-2) and no rink time. SS-SER-9 does not exist.
TEST_P(StoreServicesTest, TheAdmissionOfASerialIsItsSoldLineUnlessReturned) {
  Cnn().Execute(
      "INSERT INTO [Item] ([ID], [UUID], [Description], [ItemID], [Custom01]) VALUES "
      "(9101, 'SS-I-1', 'Entrada pista', 9102, 'pista'), (9102, 'SS-I-2', 'Patines', NULL, NULL)");
  Cnn().Execute(
      "INSERT INTO [InventoryOnHandDetail] ([UUID], [Serial], [Quantity]) VALUES "
      "('SS-IOHD-1', 'SS-SER-1', 1), ('SS-IOHD-2', 'SS-SER-2', 1)");
  Cnn().Execute(
      "INSERT INTO [SaleDocumentDetail] ([UUID], [ItemID], [Quantity], [InventoryOnHandDetailUUID], [ParentUUID]) "
      "VALUES ('SS-SDD-1', 9101, 1, 'SS-IOHD-1', NULL), ('SS-SDD-2', 9101, 1, 'SS-IOHD-2', NULL), "
      "('SS-SDD-2R', 9101, -1, 'SS-IOHD-2', 'SS-SDD-2')");
  Cnn().Execute(
      "INSERT INTO [RinkTime] ([ID], [UUID], [SaleDocumentDetailUUID], [Status]) VALUES (9101, 'SS-RT-1', "
      "'SS-SDD-1', 1)");

  // The single result row joins the rink time with its sale line, the item to dispatch and the
  // admission item's Custom01.
  DataSet sold = Rows(Services().GetRinkTimeBySerial("SS-SER-1"));
  ASSERT_EQ(sold.RowCount(), 1u);
  EXPECT_EQ(sold.Value("UUID").AsString(), "SS-RT-1");
  EXPECT_EQ(sold.Value("SaleDocumentDetail.UUID").AsString(), "SS-SDD-1");
  EXPECT_EQ(sold.Value("ItemToDispatch.ID").AsInt(), 9102);
  EXPECT_EQ(sold.Value("ItemToDispatch.Description").AsString(), "Patines");
  EXPECT_EQ(sold.Value("Item.Custom01").AsString(), "pista");
  // Both the returned serial and the unknown serial must yield an empty result.
  EXPECT_EQ(Rows(Services().GetRinkTimeBySerial("SS-SER-2")).RowCount(), 0u);
  EXPECT_EQ(Rows(Services().GetRinkTimeBySerial("SS-SER-9")).RowCount(), 0u);
}

// ---- time clock, drugstore, passengers -------------------------------------------------

TEST_P(StoreServicesTest, TimeClockAndDrugstoreRowsAreWrittenAndQueued) {
  // Time clock saves only insert, so saving an existing UUID must throw. Doctor saves accept a
  // repeated UUID, so SS-DR-1 appears only once.
  Services().SaveTimeClock(Packet("TimeClock", {{{"UUID", "SS-TC-1"}}, {{"UUID", "SS-TC-2"}}}));
  Services().UpdateTimeClock(Packet("TimeClock", {{{"UUID", "SS-TC-1"}}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [TimeClock] WHERE [UUID] LIKE 'SS-%'"), 2);
  EXPECT_THROW(Services().SaveTimeClock(Packet("TimeClock", {{{"UUID", "SS-TC-1"}}})), Exception);

  Services().SaveDrugstore_Doctor(Packet("Drugstore_Doctor", {{{"UUID", "SS-DR-1"}}}));
  Services().SaveDrugstore_Doctor(Packet("Drugstore_Doctor", {{{"UUID", "SS-DR-1"}}, {{"UUID", "SS-DR-2"}}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Drugstore_Doctor] WHERE [UUID] LIKE 'SS-%'"), 2);

  Services().SaveDrugstore_Prescription(
      Packet("Drugstore_Prescription", {{{"UUID", "SS-RX-1"}}}),
      Packet("Drugstore_PrescriptionDetail", {{{"UUID", "SS-RXD-1"}}, {{"UUID", "SS-RXD-2"}}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Drugstore_Prescription] WHERE [UUID] LIKE 'SS-%'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Drugstore_PrescriptionDetail] WHERE [UUID] LIKE 'SS-%'"), 2);
  // Seven distinct UUIDs are queued: 2 time clocks, 2 doctors, 1 prescription and 2 prescription
  // details.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT [UUID]) FROM [Sync] WHERE [UUID] LIKE 'SS-%'"), 7);
}

// An existing person already holds passport SS-PP, so SavePassenger with a new UUID for that
// passport must update SS-PE-1 (its name becomes "Despues") instead of adding a second person.
TEST_P(StoreServicesTest, AKnownPassengerIsUpdatedWithANewFlightAndListedWithIt) {
  Cnn().Execute("INSERT INTO [Person] ([ID], [UUID], [Passport], [Name]) VALUES (9101, 'SS-PE-1', 'SS-PP', 'Antes')");
  Cnn().Execute(
      "INSERT INTO [FlightNumber] ([UUID], [Number], [AirLine], [Origin], [Destination]) VALUES "
      "('SS-FN-1', 'SS401', 'Aerolinea', 'MEX', 'CUN')");
  Cnn().Execute("INSERT INTO [SaleDocument] ([UUID], [CreationUserID]) VALUES ('SS-SD-1', 7)");

  Services().SavePassenger(
      Packet("Person", {{{"UUID", "SS-PE-NEW"}, {"Passport", "SS-PP"}, {"Name", "Despues"}}}),
      Packet(
          "FlightInfo",
          {{{"UUID", "SS-FI-1"}, {"SaleDocumentUUID", "SS-SD-1"}, {"Passport", "SS-PP"}, {"FlightNumber", "SS401"}}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Person] WHERE [Passport]='SS-PP'"), 1);
  EXPECT_EQ(Query("SELECT [Name] FROM [Person] WHERE [UUID]='SS-PE-1'").Value("Name").AsString(), "Despues");

  // This sets the flight info's person and nationality; the listing then reads Destination through
  // flight number SS401 and the name from Person.
  Services().UpdateFlightInfo(Packet("FlightInfo", {{{"UUID", "SS-FI-1"},
                                                     {"PersonUUID", "SS-PE-1"},
                                                     {"SaleDocumentUUID", "SS-SD-1"},
                                                     {"Nationality", "MX"},
                                                     {"FlightNumber", "SS401"}}}));
  DataSet listed = Rows(Services().GetPassenger("FlightInfo.UUID='SS-FI-1'", false));
  ASSERT_EQ(listed.RowCount(), 1u);
  EXPECT_EQ(listed.Value("PersonUUID").AsString(), "SS-PE-1");
  EXPECT_EQ(listed.Value("Nationality").AsString(), "MX");
  EXPECT_EQ(listed.Value("Destination").AsString(), "CUN");
  EXPECT_EQ(listed.Value("Person.Name").AsString(), "Despues");
}

// ---- to-do lists -----------------------------------------------------------------------

class StoreServicesToDoTest : public StoreServicesTest {
 protected:
  // List 9101 has a mandatory detail, 9101, and an optional one, 9102.
  void SetUp() override {
    StoreServicesTest::SetUp();
    if (IsSkipped()) return;
    // A list for store 1 valid 1-10 March 2026 on Mondays (2 March) and Tuesdays.
    Cnn().Execute(
        "INSERT INTO [ToDoList] ([ID], [UUID], [StoreID], [Name], [StartDate], [EndDate], [Weekday]) VALUES "
        "(9101, 'SS-TDL-1', 1, 'Apertura', '2026-03-01', '2026-03-10', '1,2')");
    Cnn().Execute(
        "INSERT INTO [ToDoListDetail] ([ID], [UUID], [ToDoListID], [Description], [IsMandatory]) VALUES "
        "(9101, 'SS-TDLD-1', 9101, 'Luces', 1), (9102, 'SS-TDLD-2', 9101, 'Caja', 0)");
  }

  // Midnight of the given day in March 2026.
  static TDateTime Day(int day) { return EncodeDate(2026, 3, day); }

  // Records that user 7 completed a detail at 9:00 on `day`, saved for that day.
  static void Done(int detailID, const std::string& uuid, TDateTime day) {
    Services().SaveToDoListDetailDailyOn(
        Packet("ToDoListDetailDaily", {{{"UUID", uuid},
                                        {"ToDoListDetailID", detailID},
                                        {"UserID", 7},
                                        {"CreationDate", Variant::FromDateTime(day + EncodeTime(9, 0, 0, 0))}}}),
        day);
  }
  // Counts a detail's daily entries across all days.
  static std::int64_t Entries(int detailID) {
    return Count("SELECT COUNT(*) FROM [ToDoListDetailDaily] WHERE [ToDoListDetailID]=" + std::to_string(detailID));
  }
};

// A second entry for the same detail and day adds nothing, and the first entry's UUID SS-D-1 is
// the one kept. An entry on the next day is counted separately, which makes 2.
TEST_P(StoreServicesToDoTest, OneEntryPerDetailAndDay) {
  Done(9101, "SS-D-1", Day(2));
  Done(9101, "SS-D-2", Day(2));
  EXPECT_EQ(Entries(9101), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [ToDoListDetailDaily] WHERE [UUID]='SS-D-1'"), 1);
  Done(9101, "SS-D-3", Day(3));
  EXPECT_EQ(Entries(9101), 2);
}

// On Monday 2 March, the list shows one row per detail, starting with "Luces". Once both details
// are done, even though 9102 is optional, the list disappears for that day.
TEST_P(StoreServicesToDoTest, AListIsOpenOnItsDaysUntilEveryDetailIsDone) {
  DataSet open = Rows(Services().GetToDoListDailyOf(1, Day(2)));
  ASSERT_EQ(open.RowCount(), 2u);
  EXPECT_EQ(open.Value("ToDoList.Name").AsString(), "Apertura");
  EXPECT_EQ(open.Value("ToDoListDetail.Description").AsString(), "Luces");

  Done(9101, "SS-D-1", Day(2));
  DataSet half = Rows(Services().GetToDoListDailyOf(1, Day(2)));
  ASSERT_EQ(half.RowCount(), 2u);
  // The login is read from user 7's row, so the check does not depend on its value.
  EXPECT_EQ(half.Value("User.Login").AsString(),
            Query("SELECT [Login] FROM [User] WHERE [ID]=7").Value("Login").AsString());
  // After 9101 is done, its row carries the daily entry (UUID and user) while the row for 9102 is
  // still listed.
  EXPECT_EQ(half.Value("UUID").AsString(), "SS-D-1");

  Done(9102, "SS-D-2", Day(2));
  EXPECT_EQ(Rows(Services().GetToDoListDailyOf(1, Day(2))).RowCount(), 0u);
  EXPECT_EQ(Rows(Services().GetToDoListDailyOf(1, Day(3))).RowCount(), 2u);   // a new day
  EXPECT_EQ(Rows(Services().GetToDoListDailyOf(1, Day(4))).RowCount(), 0u);   // a Wednesday
  EXPECT_EQ(Rows(Services().GetToDoListDailyOf(2, Day(3))).RowCount(), 0u);   // another store
  // 16 March is also a Monday, so only the list's end date excludes it.
  EXPECT_EQ(Rows(Services().GetToDoListDailyOf(1, Day(16))).RowCount(), 0u);  // after its end
}

// Start and end both equal 3 March with a midnight time. Day(3) must fall inside these inclusive
// bounds, so the list's single detail appears once; the rows of list 9101 are also present and are
// left out of the count.
TEST_P(StoreServicesToDoTest, AListOfOneDayStoredWithItsTimeIsOpenOnThatDay) {
  // Dates as the drivers store a date-time value (SQLite keeps it as text with the time).
  Cnn().Execute(
      "INSERT INTO [ToDoList] ([ID], [UUID], [StoreID], [Name], [StartDate], [EndDate], [Weekday]) VALUES "
      "(9102, 'SS-TDL-2', 1, 'Inventario', '2026-03-03 00:00:00.000', '2026-03-03 00:00:00.000', '2')");
  Cnn().Execute(
      "INSERT INTO [ToDoListDetail] ([ID], [UUID], [ToDoListID], [Description], [IsMandatory]) VALUES "
      "(9103, 'SS-TDLD-3', 9102, 'Contar', 1)");
  DataSet open = Rows(Services().GetToDoListDailyOf(1, Day(3)));
  std::size_t inventory = 0;
  for (open.First(); !open.Eof(); open.Next()) inventory += open.Value("ToDoList.ID").AsInt() == 9102 ? 1 : 0;
  EXPECT_EQ(inventory, 1u);
}

INSTANTIATE_POS_TEST(StoreServicesTest);
INSTANTIATE_POS_TEST(StoreServicesDispatchTest);
INSTANTIATE_POS_TEST(StoreServicesToDoTest);

}  // namespace
}  // namespace zant::test
