// Download and apply of central packets against a fake central server and a real store
// database.

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/exception.h"
#include "packet_fixture.h"

namespace zant::test {
namespace {

using zant::test::StoreDbTargets;

// Every test starts from a State table holding the single row S-0 named "old name", so a State
// packet both updates a row that is already there and inserts new ones.
class PacketDownloadTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    // The base setup can skip the test for this database target; then no table may be created on
    // its connection.
    if (IsSkipped()) return;
    CreateTables({"State"});
    cnn->Execute("INSERT INTO [State]([UUID], [Name]) VALUES('S-0', 'old name')");
  }

  //! A State packet of `rows` rows: S-0 (already local, renamed) and new ones.
  static DataSet StatePacket(int rows) {
    // Row i is UUID "S-i", Name "name i", CountryUUID "MX"; for rows = 3 the packet is S-0, S-1,
    // S-2, and S-0 brings "name 0" over the local "old name".
    DataSet packet = TablePacket("State", {Text("UUID", 36), Text("Name"), Text("CountryUUID", 36)});
    for (int i = 0; i < rows; ++i) packet.AppendRow({"S-" + std::to_string(i), "name " + std::to_string(i), "MX"});
    return packet;
  }
};

// With Exchange(5), a 5-row packet is expected to be logged as row mode and a 6-row one as batch
// mode, so 5 and 6 sit on either side of the switch.
TEST_P(PacketDownloadTest, AppliesRowByRowUpToTheBatchThresholdAndInBatchAbove) {
  struct Case {
    int rows;
    const char* mode;
  };
  for (const Case c : {Case{5, "row mode"}, Case{6, "batch mode"}}) {
    SCOPED_TRACE(c.rows);
    // Each pass first puts State back to S-0 alone with its old name and clears the log, so both
    // passes start alike and the log check sees only this pass.
    cnn->Execute("DELETE FROM [State] WHERE [UUID]<>'S-0'");
    cnn->Execute("UPDATE [State] SET [Name]='old name'");
    log.Clear();
    ServePacketList({"STATE.0001"});
    ServeCompressed(StatePacket(c.rows));

    Exchange(5).GetPackets();

    // The count equals the row count because S-0 is updated in place rather than inserted a second
    // time.
    EXPECT_EQ(Count("State"), c.rows);
    EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-0'"), "name 0");
    // S-4 is in both packets, and CountryUUID is a column the setup's insert never fills, so this
    // checks a value that only the packet can bring.
    EXPECT_EQ(Scalar("SELECT [CountryUUID] FROM [State] WHERE [UUID]='S-4'"), "MX");
    EXPECT_TRUE(Logged(std::string("Packet STATE.0001: table State, ") + c.mode + ", " + std::to_string(c.rows) +
                       " rows applied"));
    if (c.rows > 5) {
      // Only batch mode is expected to touch the UUID work table; it must be empty once the packet
      // is applied.
      EXPECT_EQ(Count("UUID"), 0);  // the work table is left empty
    }
  }
  // Each of the two passes drops the packet once. The first fetch has true as its fourth
  // parameter, while the uncompressed refetch in the truncated-stream test has false.
  ASSERT_EQ(Calls("POS_DropPacket").size(), 2u);
  EXPECT_EQ(Calls("POS_DropPacket")[0].params.at(2).as_string(), "STATE.0001");
  EXPECT_EQ(Calls("POS_GetPacket")[0].params.at(3).as_bool(), true);
}

TEST_P(PacketDownloadTest, ApplyingTheSamePacketTwiceGivesTheSameRows) {
  // The same packet is served under two names, so it is applied twice; 3 rows stays in row mode
  // and 8 goes to batch mode, and neither may leave duplicates.
  for (int rows : {3, 8}) {
    ServePacketList({"STATE.A", "STATE.B"});
    ServeCompressed(StatePacket(rows));
    Exchange(5).GetPackets();
    EXPECT_EQ(Count("State"), rows);
  }
}

// F-0 exists locally with Number 42 and Prefix A. The packet sends it Number 7 and Prefix B, but
// only the prefix is expected to change.
TEST_P(PacketDownloadTest, FolioRowsKeepTheLocalNumberAndAreNeverBatchApplied) {
  CreateTables({"Folio"});
  cnn->Execute(
      "INSERT INTO [Folio]([UUID], [StoreID], [DocumentTypeID], [Number], [Prefix]) "
      "VALUES('F-0', 12, 10, 42, 'A')");
  DataSet packet =
      TablePacket("Folio", {Text("UUID", 36), Int("StoreID"), Int("DocumentTypeID"), Int("Number"), Text("Prefix")});
  for (int i = 0; i < 7; ++i) packet.AppendRow({"F-" + std::to_string(i), 12, 10 + i, 7 + i, "B"});
  ServePacketList({"FOLIO.1"});
  ServeCompressed(packet);

  Exchange(5).GetPackets();

  EXPECT_EQ(Scalar("SELECT [Number] FROM [Folio] WHERE [UUID]='F-0'"), "42");
  EXPECT_EQ(Scalar("SELECT [Prefix] FROM [Folio] WHERE [UUID]='F-0'"), "B");
  // F-3 is new, so it keeps the packet's number, 7 + 3 = 10.
  EXPECT_EQ(Scalar("SELECT [Number] FROM [Folio] WHERE [UUID]='F-3'"), "10");
  EXPECT_EQ(Count("Folio"), 7);
  // Seven rows exceed the threshold of 5, yet Folio is still expected to be logged as row mode.
  EXPECT_TRUE(Logged("table Folio, row mode, 7 rows applied"));
}

// O-1 (status 1) and O-2 (NULL status) are overwritten by the packet; O-0, with RecordStatusID 7,
// keeps its status and observation.
TEST_P(PacketDownloadTest, InventoryDocumentOrdersWithStatusSevenStayUntouched) {
  CreateTables({"InventoryDocumentOrder"});
  cnn->Execute(
      "INSERT INTO [InventoryDocumentOrder]([UUID], [RecordStatusID], [Observation]) "
      "VALUES('O-0', 7, 'local'), ('O-1', 1, 'local'), ('O-2', NULL, 'local')");
  DataSet packet =
      TablePacket("InventoryDocumentOrder", {Text("UUID", 36), Int("RecordStatusID"), Text("Observation")});
  for (int i = 0; i < 7; ++i) packet.AppendRow({"O-" + std::to_string(i), 2, "central"});
  ServePacketList({"IDO.1"});
  ServeCompressed(packet);

  Exchange(5).GetPackets();

  const DataSet rows = Query(
      "SELECT [UUID], [RecordStatusID], [Observation] FROM [InventoryDocumentOrder] "
      "ORDER BY [UUID]");
  ASSERT_EQ(rows.RowCount(), 7u);
  EXPECT_EQ(rows.Row(0)[1].AsInt(), 7);
  EXPECT_EQ(rows.Row(0)[2].AsString(), "local");
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(rows.Row(i)[2].AsString(), "central") << i;
  // Seven packet rows minus the untouched O-0 gives 6 rows applied, and row mode is logged
  // although 6 exceeds the threshold.
  EXPECT_TRUE(Logged("table InventoryDocumentOrder, row mode, 6 rows applied"));
}

TEST_P(PacketDownloadTest, PersonBirthDatesBeforeDayZeroBecomeNull) {
  CreateTables({"Person"});
  DataSet packet = TablePacket("Person", {Text("UUID", 36), Stamp("BirthDate")});
  // A date of -1.5 lies before day zero and is expected to be stored as NULL; 0.0 itself is kept
  // as 0.0.
  packet.AppendRow({"P-early", Variant::FromDateTime(-1.5)});
  packet.AppendRow({"P-zero", Variant::FromDateTime(0.0)});
  packet.AppendRow({"P-real", Variant::FromDateTime(EncodeDate(1980, 5, 17))});
  ServePacketList({"PERSON.1"});
  ServeCompressed(packet);

  Exchange().GetPackets();

  EXPECT_TRUE(cnn->ExecuteScalar("SELECT [BirthDate] FROM [Person] WHERE [UUID]='P-early'").IsNull());
  EXPECT_DOUBLE_EQ(cnn->ExecuteScalar("SELECT [BirthDate] FROM [Person] WHERE [UUID]='P-zero'").AsDateTime(), 0.0);
  EXPECT_DOUBLE_EQ(cnn->ExecuteScalar("SELECT [BirthDate] FROM [Person] WHERE [UUID]='P-real'").AsDateTime(),
                   EncodeDate(1980, 5, 17));
}

TEST_P(PacketDownloadTest, DeletionPacketRemovesTheListedRows) {
  cnn->Execute("INSERT INTO [State]([UUID], [Name]) VALUES('S-1', 'a'), ('S-2', 'b'), ('S-3', 'c')");
  // A deletion packet is a SyncStandby table of (table name, UUID) pairs.
  DataSet packet = TablePacket("SyncStandby", {Text("TableName"), Text("UUID", 36)});
  packet.AppendRow({"State", "S-1"});
  packet.AppendRow({"State", "S-3"});
  // A UUID that has no local row must not fail the packet: S-1 and S-3 go, and S-0 and S-2 stay.
  packet.AppendRow({"State", "S-missing"});
  ServePacketList({"DEL.1"});
  ServeCompressed(packet);

  Exchange().GetPackets();

  const DataSet rows = Query("SELECT [UUID] FROM [State] ORDER BY [UUID]");
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.Row(0)[0].AsString(), "S-0");
  EXPECT_EQ(rows.Row(1)[0].AsString(), "S-2");
  EXPECT_EQ(Count("UUID"), 0);
  EXPECT_EQ(Calls("POS_DropPacket").size(), 1u);
}

TEST_P(PacketDownloadTest, ScriptPacketRunsEveryStatement) {
  // The script is raw zlib-compressed SQL text with statements ending in ";\r\n", and the doubled
  // quote is stored as a single one, "it's new".
  const std::string script =
      "INSERT INTO [State]([UUID], [Name]) VALUES('S-9', 'from script');\r\n"
      "UPDATE [State] SET [Name]='it''s new' WHERE [UUID]='S-0';\r\n";
  ServePacketList({"zant.script.0007"});
  ServeBytes(ZlibDeflate(script));

  Exchange().GetPackets();

  EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-9'"), "from script");
  EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-0'"), "it's new");
  EXPECT_EQ(Calls("POS_DropPacket").size(), 1u);
}

TEST_P(PacketDownloadTest, TruncatedStreamIsFetchedAgainUncompressed) {
  Bytes damaged = ZlibDeflate(EncodePacket(StatePacket(3)));
  // Half of the compressed stream is cut off, so inflating it runs out of input.
  damaged.resize(damaged.size() / 2);
  ServePacketList({"STATE.2"});
  ServeBytes(damaged);
  bool switched = false;
  // After the first POS_GetPacket call, the server is switched to answer with the packet as JSON;
  // `switched` makes the switch happen only once.
  onHeartbeat = [&] {
    if (switched || Calls("POS_GetPacket").size() != 1) return;
    switched = true;
    server.Answer("POS_GetPacket", PacketToJson(StatePacket(3)));
  };

  Exchange().GetPackets();

  const auto gets = Calls("POS_GetPacket");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_TRUE(gets[0].params.at(3).as_bool());
  // The first fetch asks for the compressed form (true) and the refetch asks without it (false).
  EXPECT_FALSE(gets[1].params.at(3).as_bool());
  EXPECT_EQ(Count("State"), 3);
  EXPECT_EQ(Calls("POS_DropPacket").size(), 1u);
}

TEST_P(PacketDownloadTest, StreamCutAmongItsRowsFailsWhileAppliedAndIsFetchedAgainUncompressed) {
  // The field definitions inflate; the rows end early, after many were written in batch mode.
  for (const bool localRows : {true, false}) {
    SCOPED_TRACE(localRows);
    if (!localRows) cnn->Execute("DELETE FROM [State]");
    const DataSet packet = StatePacket(300);
    Bytes cut = ZlibDeflate(EncodePacket(packet));
    // Cutting at 9/10 of the stream keeps the field definitions and many rows, so the failure
    // comes while rows are already being written.
    cut.resize(cut.size() * 9 / 10);
    ServePacketList({"STATE.7"});
    ServeBytes(cut);
    const std::size_t before = Calls("POS_GetPacket").size();
    onHeartbeat = [&] {
      // `before` is taken per pass, so only the second fetch of this pass gets the uncompressed
      // answer.
      if (Calls("POS_GetPacket").size() == before + 1) server.Answer("POS_GetPacket", PacketToJson(packet));
    };

    Exchange(5).GetPackets();

    const auto gets = Calls("POS_GetPacket");
    ASSERT_EQ(gets.size(), before + 2);
    EXPECT_FALSE(gets.back().params.at(3).as_bool());
    EXPECT_TRUE(Logged("Packet STATE.7: damaged compressed stream, fetching it uncompressed", TLogLevel::llWarning));
    EXPECT_EQ(Count("State"), 300);
    // 300 distinct UUIDs show that the rows written before the cut were not kept alongside the
    // refetched ones.
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT [UUID]) FROM [State]"), "300");
    EXPECT_EQ(Count("UUID"), 0);
  }
}

TEST_P(PacketDownloadTest, BatchIntoAnEmptyTableNeedsNoWorkTableAndIsStillAllOrNothing) {
  CreateTables({"City"});
  struct Case {
    bool duplicate;
    int stored;
  };
  for (const Case c : {Case{true, 0}, Case{false, 8}}) {
    SCOPED_TRACE(c.duplicate);
    DataSet packet = TablePacket("City", {Text("UUID", 36), Text("Name")});
    // In the duplicate case, row 7 reuses "C-0", so the 8-row batch must fail as a whole and store
    // nothing; the second pass stores all 8.
    for (int i = 0; i < 8; ++i) packet.AppendRow({"C-" + std::to_string(c.duplicate && i == 7 ? 0 : i), "city"});
    ServePacketList({"CITY.1"});
    ServeCompressed(packet);

    if (c.duplicate)
      EXPECT_ANY_THROW(Exchange(5).GetPackets());  // the last row repeats the key of the first
    else
      Exchange(5).GetPackets();

    EXPECT_EQ(Count("City"), c.stored);
    // Batch mode into an empty table is expected to leave the UUID work table empty in both the
    // failing and the passing case.
    EXPECT_EQ(Count("UUID"), 0);
  }
  EXPECT_TRUE(Logged("Packet CITY.1: table City, batch mode, 8 rows applied"));
}

TEST_P(PacketDownloadTest, OtherInflateErrorsStopTheDownloadWithoutDropping) {
  ServePacketList({"STATE.3"});
  // These bytes have no zlib header. Unlike a truncated stream, this error is not retried
  // uncompressed: there is a single fetch and no drop.
  ServeBytes(Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});

  EXPECT_THROW(Exchange().GetPackets(), Exception);

  EXPECT_EQ(Calls("POS_GetPacket").size(), 1u);
  EXPECT_TRUE(Calls("POS_DropPacket").empty());
  EXPECT_TRUE(Logged("Error in GetPackets", TLogLevel::llError));
  // The status keeps zlib's own message for this case.
  EXPECT_EQ(PacketExchangeStatus().LastError, "incorrect header check");
}

TEST_P(PacketDownloadTest, ValueWithoutSqlFormStopsThePacketAndKeepsItOnTheServer) {
  for (int rows : {2, 6}) {  // row mode and batch mode
    SCOPED_TRACE(rows);
    // A field of kind Variant has no SQL form; 2 rows applies in row mode and 6 in batch mode, and
    // both must fail with the same message.
    DataSet packet = TablePacket("State", {Text("UUID", 36), Text("Name"), Kind("Extra", FieldKind::Variant)});
    for (int i = 0; i < rows; ++i) packet.AppendRow({"S-" + std::to_string(i), "central", "opaque"});
    ServePacketList({"STATE.4"});
    ServeCompressed(packet);

    try {
      Exchange(5).GetPackets();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "GetValueFromField:\r\nField: Extra\r\nType: ftVariant\r\nSize: 0\r\nException\r\n"
                "Field data type not supported: \"ftVariant\"");
    }
    EXPECT_TRUE(Calls("POS_DropPacket").empty());
    // Even S-0, which would have been renamed to "central", keeps its old name, so whatever was
    // written before the error is undone.
    EXPECT_EQ(Count("State"), 1);
    EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-0'"), "old name");
  }
}

TEST_P(PacketDownloadTest, FailingPacketLeavesTheTableAsItWas) {
  // The second row has no UUID, which the table refuses: the whole packet is undone.
  for (int rows : {3, 7}) {
    SCOPED_TRACE(rows);
    DataSet packet = StatePacket(rows);
    // In the 3-row packet, row 1 loses its UUID, which the table refuses.
    packet.GotoRow(1);
    packet.SetValue("UUID", Variant::Null());
    packet.Post();
    // In the 7-row packet, row 1 takes the UUID of row 5 instead, and the batch insert fails on
    // the duplicate key.
    if (rows == 7) {  // batch mode: a duplicate UUID breaks the insert script instead
      packet.GotoRow(1);
      packet.SetValue("UUID", "S-5");
      packet.Post();
    }
    ServePacketList({"STATE.5"});
    ServeCompressed(packet);

    EXPECT_ANY_THROW(Exchange(5).GetPackets());

    EXPECT_EQ(Count("State"), 1);
    EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-0'"), "old name");
    EXPECT_TRUE(Calls("POS_DropPacket").empty());
  }
}

TEST_P(PacketDownloadTest, MissingTableIsCreatedAndLaterGainsNewColumns) {
  // StoreNote does not exist locally, so the first packet must create it from the packet's field
  // definitions.
  DataSet first = TablePacket("StoreNote", {Text("UUID", 36), Text("Body", 200)});
  first.AppendRow({"N-1", "hello"});
  ServePacketList({"NOTE.1"});
  ServeCompressed(first);
  Exchange().GetPackets();
  EXPECT_EQ(Scalar("SELECT [Body] FROM [StoreNote] WHERE [UUID]='N-1'"), "hello");

  // The second packet adds a Priority column; the existing table must gain it, and N-1 must be
  // updated rather than duplicated.
  DataSet second = TablePacket("StoreNote", {Text("UUID", 36), Text("Body", 200), Int("Priority")});
  second.AppendRow({"N-1", "changed", 3});
  ServeCompressed(second);
  Exchange().GetPackets();
  EXPECT_EQ(Scalar("SELECT [Body] FROM [StoreNote] WHERE [UUID]='N-1'"), "changed");
  EXPECT_EQ(Scalar("SELECT [Priority] FROM [StoreNote] WHERE [UUID]='N-1'"), "3");
  EXPECT_EQ(Count("StoreNote"), 1);
}

TEST_P(PacketDownloadTest, NumbersAndTimesArriveExactInRowAndBatchMode) {
  // A leap day with milliseconds checks that no part of the time is lost on the way to the
  // database.
  const TDateTime moment = EncodeDateTime({2024, 2, 29, 17, 5, 9, 730});
  for (int rows : {2, 6}) {  // row mode (new and existing rows) and batch mode
    SCOPED_TRACE(rows);
    DataSet packet = TablePacket("ExchangeRate", {Text("UUID", 36), Kind("Rate", FieldKind::Float), Stamp("Since")});
    for (int i = 0; i < rows; ++i)
      packet.AppendRow({"R-" + std::to_string(i), 17.1234567891 + i, Variant::FromDateTime(moment + i)});
    // With 2 rows the second packet updates the rows the first one inserted; with 6 the rows go
    // through batch mode.
    ServePacketList({"RATE.1", "RATE.2"});  // the second applies onto the rows of the first
    ServeCompressed(packet);

    Exchange(5).GetPackets();

    const DataSet stored = Query("SELECT [UUID], [Rate], [Since] FROM [ExchangeRate] ORDER BY [UUID]");
    // After the 2-row pass there are 2 rows; the 6-row pass then updates those and adds 4, giving
    // max(rows, 2).
    ASSERT_EQ(stored.RowCount(), static_cast<std::size_t>(std::max(rows, 2)));
    for (int i = 0; i < rows; ++i) {
      // Exact equality is intended: the rate must survive without rounding in both modes.
      EXPECT_EQ(stored.Row(i)[1].AsDouble(), 17.1234567891 + i);
      EXPECT_EQ(FormatDateTimeMs(stored.Row(i)[2].AsDateTime()), FormatDateTimeMs(moment + i));
    }
  }
}

TEST_P(PacketDownloadTest, LocalColumnsNarrowerThanThePacketsAreWidened) {
  cnn->Execute(
      "CREATE TABLE [Narrow]([UUID] VARCHAR(36) NOT NULL, [Name] VARCHAR(250), [Code] INTEGER, PRIMARY KEY ([UUID]))");
  cnn->Execute("INSERT INTO [Narrow]([UUID], [Name], [Code]) VALUES('W-0', 'kept', 7)");
  const std::string longName(300, 'n');
  // The packet's Name is 300 wide against the local 250, and 5000000000 is larger than a 32-bit
  // INTEGER can hold (2147483647).
  DataSet packet = TablePacket("Narrow", {Text("UUID", 36), Text("Name", 300), Kind("Code", FieldKind::LargeInt)});
  packet.AppendRow({"W-1", longName, 5000000000LL});
  ServePacketList({"NARROW.1"});
  ServeCompressed(packet);

  Exchange().GetPackets();

  EXPECT_EQ(Scalar("SELECT [Name] FROM [Narrow] WHERE [UUID]='W-1'"), longName);
  EXPECT_EQ(Scalar("SELECT [Code] FROM [Narrow] WHERE [UUID]='W-1'"), "5000000000");
  // The row that was there keeps its values through the changes of type.
  EXPECT_EQ(Scalar("SELECT [Name] FROM [Narrow] WHERE [UUID]='W-0'"), "kept");
  EXPECT_EQ(Scalar("SELECT [Code] FROM [Narrow] WHERE [UUID]='W-0'"), "7");
  EXPECT_EQ(Calls("POS_DropPacket").size(), 1u);
}

TEST_P(PacketDownloadTest, DownloadingStopsAfterAPacketWhileLocalChangesWait) {
  struct Case {
    bool localChange;
    std::size_t fetched;
  };
  for (const Case c : {Case{false, 3}, Case{true, 1}}) {
    SCOPED_TRACE(c.localChange);
    // Sync is emptied each pass, so only the second pass has a pending local change.
    cnn->Execute("DELETE FROM [Sync]");
    if (c.localChange) cnn->AddToSync("State", "S-0");
    const std::size_t before = Calls("POS_DropPacket").size();
    ServePacketList({"STATE.A", "STATE.B", "STATE.C"});
    ServeCompressed(StatePacket(2));

    Exchange().GetPackets();

    // Without a local change, all three packets are fetched and dropped; with S-0 waiting in Sync,
    // downloading stops after the first.
    EXPECT_EQ(Calls("POS_DropPacket").size() - before, c.fetched);
  }
}

TEST_P(PacketDownloadTest, StoppingServiceKeepsNothingOfThePacketAndDoesNotDropIt) {
  ServePacketList({"STATE.6"});
  ServeCompressed(StatePacket(4));
  // Termination is raised during the first fetch, after more than 3 heartbeats, so the packet
  // stops while it is being applied.
  onHeartbeat = [&] { terminated = Calls("POS_GetPacket").size() == 1 && heartbeats > 3; };

  Exchange().GetPackets();

  EXPECT_EQ(Count("State"), 1);
  EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-0'"), "old name");
  EXPECT_TRUE(Calls("POS_DropPacket").empty());
}

TEST_P(PacketDownloadTest, HostileNamesNeverReachSql) {
  // A table name carrying SQL must be refused before any statement runs; Sync still exists, which
  // is why Count answers 0 instead of failing.
  DataSet packet = TablePacket("State; DROP TABLE Sync", {Text("UUID", 36)});
  packet.AppendRow({"S-1"});
  ServePacketList({"BAD.1"});
  ServeCompressed(packet);

  EXPECT_THROW(Exchange().GetPackets(), Exception);
  EXPECT_EQ(Count("Sync"), 0);  // still there
  EXPECT_TRUE(Calls("POS_DropPacket").empty());

  DataSet deletion = TablePacket("SyncStandby", {Text("TableName"), Text("UUID", 36)});
  // A UUID carrying SQL deletes nothing: State keeps its one row, S-0.
  deletion.AppendRow({"State", "x') OR ('1'='1"});
  ServeCompressed(deletion);
  Exchange().GetPackets();
  EXPECT_EQ(Count("State"), 1);
}

// Each test runs once per store database target, and the test name ends with the target's Name.
INSTANTIATE_TEST_SUITE_P(Db, PacketDownloadTest, ::testing::ValuesIn(StoreDbTargets()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace zant::test
