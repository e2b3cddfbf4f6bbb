// Upload of the change queue against a fake central server and a real store database.

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "packet_fixture.h"

namespace zant::test {
namespace {

using zant::test::StoreDbTargets;

class PacketUploadTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    // A skipped base SetUp leaves cnn null, so the derived setup must stop here.
    if (IsSkipped()) return;
    CreateTables({"State", "Person", "SaleDocumentDetail", "Item"});
    // A null answer makes every send succeed unless a test changes it.
    server.Answer("POS_SendPacket", nullptr);
  }

  //! A State row and its queue entry, changed at `minute` past 10:00 of a fixed day.
  void ChangeState(const std::string& uuid, int minute) {
    // UUID and Name both take argument {0}, so each State row's name equals its UUID.
    cnn->Execute(FormatSQL("INSERT INTO [State]([UUID], [Name]) VALUES({0:s}, {0:s})", {uuid}));
    Queue("STATE", uuid, minute);
  }
  // The table name is given upper-case, as the upload reports it; minute must be 0 to 59, and a
  // larger minute is a later change.
  void Queue(const std::string& table, const std::string& uuid, int minute) {
    cnn->Execute(
        FormatSQL("INSERT INTO [Sync]([UUID], [LastUpdate], [TableName], [Deleted]) "
                  "VALUES({0:s}, {1:dt}, {2:s}, 'F')",
                  {uuid, Variant::FromDateTime(EncodeDateTime({2024, 3, 1, 10, minute, 0, 0})), table}));
  }

  //! The table name and the UUIDs of each POS_SendPacket call, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> Sent() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    // Parameter 1 of each send holds the table name and parameter 2 the packet JSON.
    for (const auto& call : Calls("POS_SendPacket")) {
      const DataSet rows = PacketFromJson(call.params.at(2));
      std::vector<std::string> uuids;
      for (std::size_t i = 0; i < rows.RowCount(); ++i)
        uuids.push_back(rows.Row(i)[rows.FieldIndex("UUID")].AsString());
      out.emplace_back(std::string(call.params.at(1).as_string()), uuids);
    }
    return out;
  }
};

TEST_P(PacketUploadTest, TwentyFiveRowsGoUpAsTenTenAndFiveInChangeOrder) {
  // Minute 59 - i makes S-100 the newest and S-124 the oldest, so insertion order is the reverse
  // of change order.
  for (int i = 0; i < 25; ++i) ChangeState("S-" + std::to_string(100 + i), 59 - i);  // newest first

  // Even with a batch setting of 5, packets hold ten rows each and the last holds the remainder:
  // 25 = 10 + 10 + 5.
  Exchange().SendPackets();

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].second.size(), 10u);
  EXPECT_EQ(sent[1].second.size(), 10u);
  EXPECT_EQ(sent[2].second.size(), 5u);
  EXPECT_EQ(sent[0].first, "STATE");
  EXPECT_EQ(sent[0].second.front(), "S-124");  // the oldest change
  EXPECT_EQ(sent[2].second.back(), "S-100");
  const DataSet packet = PacketFromJson(Calls("POS_SendPacket")[0].params.at(2));
  EXPECT_EQ(packet.FieldCount(), 3);  // the table's own columns only
  EXPECT_EQ(Count("Sync"), 0);
  // Both checks are needed: no entry is left and none stays marked pending.
  EXPECT_EQ(PendingSyncCount(*cnn), 0);
  EXPECT_TRUE(Logged("Uploaded STATE: 25 rows sent"));
}

TEST_P(PacketUploadTest, EachCellGoesUpAsTheTableReadsIt) {
  // Every kind of cell, nulls among them: each packet carries the fields and values that a
  // plain read of its table gives, and nothing of the queue.
  cnn->Execute(
      "INSERT INTO [Person]([ID], [UUID], [LastUpdate], [BirthDate], [Name], [Picture], [CustomerID]) "
      "VALUES(7, 'P-1', '2024-03-01 10:05:30', NULL, 'Mu\u00f1oz \"O''Hara\"', X'00FF0A', -42)");
  Queue("PERSON", "P-1", 1);
  cnn->Execute(
      "INSERT INTO [Item]([ID], [UUID], [Code], [NoInventory], [AverageCost], [Tax1]) "
      "VALUES(2000000000, 'I-1', '0075', 1, 0.1, 1234.5678)");
  Queue("ITEM", "I-1", 2);

  Exchange().SendPackets();

  const auto calls = Calls("POS_SendPacket");
  ASSERT_EQ(calls.size(), 2u);
  // The expected JSON comes from a plain select of the whole table, so column set, order and each
  // cell's encoding must match exactly.
  EXPECT_EQ(calls[0].params.at(2), PacketToJson(Query("SELECT [Person].* FROM [Person]")));
  EXPECT_EQ(calls[1].params.at(2), PacketToJson(Query("SELECT [Item].* FROM [Item]")));
}

TEST_P(PacketUploadTest, OneAuthenticatedConnectionCarriesTheWholeUpload) {
  for (int i = 0; i < 25; ++i) ChangeState("S-" + std::to_string(100 + i), i);
  cnn->Execute("INSERT INTO [Person]([UUID]) VALUES('P-1')");
  Queue("PERSON", "P-1", 40);

  Exchange().SendPackets();

  EXPECT_EQ(Calls("POS_SendPacket").size(), 4u);
  // Four sends (State as 10, 10 and 5 rows, then Person) share one clock check and one connection.
  EXPECT_EQ(Calls("GL_GetDateTime").size(), 1u);
  EXPECT_EQ(server.Connections(), 1);
  // The delete of carried entries filters by UUID: the queue is indexed on it.
  EXPECT_FALSE(cnn->SelectDataSet(cnn->GetSQLStatementCheckIndex("Sync", "IX_SYNC_UUID")).IsEmpty());
  EXPECT_EQ(Count("Sync"), 0);
}

TEST_P(PacketUploadTest, TablesGoUpInDependencyOrderAndUnlistedTablesLast) {
  cnn->Execute("INSERT INTO [Item]([UUID]) VALUES('I-1')");
  Queue("ITEM", "I-1", 1);
  // D-2 is queued before D-1 but has the higher line, so the sent order D-1, D-2 shows line beats
  // change time.
  cnn->Execute("INSERT INTO [SaleDocumentDetail]([UUID], [Line]) VALUES('D-2', 2), ('D-1', 1)");
  Queue("SALEDOCUMENTDETAIL", "D-2", 2);
  Queue("SALEDOCUMENTDETAIL", "D-1", 3);
  cnn->Execute("INSERT INTO [Person]([UUID]) VALUES('P-1')");
  Queue("PERSON", "P-1", 4);
  ChangeState("S-1", 5);

  Exchange().SendPackets();

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].first, "STATE");
  EXPECT_EQ(sent[1].first, "PERSON");
  EXPECT_EQ(sent[2].first, "SALEDOCUMENTDETAIL");
  EXPECT_EQ(sent[2].second, (std::vector<std::string>{"D-1", "D-2"}));  // by line before change time
  // Item was queued first yet goes up last.
  EXPECT_EQ(sent[3].first, "ITEM");
  EXPECT_EQ(Count("Sync"), 0);
}

TEST_P(PacketUploadTest, ChangeLoggedDuringTheUploadStaysQueued) {
  // Second case: the newer entry was also marked pending (a second upload running beside
  // this one); it is newer than the row that was sent, so it stays too.
  for (const bool markedPending : {false, true}) {
    SCOPED_TRACE(markedPending);
    cnn->Execute("DELETE FROM [Sync]");
    cnn->Execute("DELETE FROM [State]");
    server.Answer("POS_SendPacket", nullptr);
    const std::size_t callsBefore = Calls("POS_SendPacket").size();
    // Twelve rows at minutes 0 to 11 go up as 10, then 2.
    for (int i = 0; i < 12; ++i) ChangeState("S-" + std::to_string(10 + i), i);
    // Acts only after the first send and while all 12 entries remain, i.e. before that packet's
    // entries are deleted; its own new entry makes the count 13, so it acts once per pass.
    onHeartbeat = [&] {
      if (Calls("POS_SendPacket").size() != callsBefore + 1 || Count("Sync") != 10 + 2) return;
      cnn->Execute("UPDATE [State] SET [Name]='changed' WHERE [UUID]='S-10'");
      Queue("STATE", "S-10", 30);
      // Only the new 10:30 entry is past 10:20, so only it is marked.
      if (markedPending) cnn->Execute("UPDATE [Sync] SET [Status]='P' WHERE [LastUpdate]>'2024-03-01 10:20:00'");
    };

    Exchange().SendPackets();
    onHeartbeat = nullptr;

    const DataSet left = Query("SELECT [UUID], [LastUpdate] FROM [Sync]");
    // The delete spares an entry newer than the row that was sent, even though it shares the UUID
    // S-10.
    ASSERT_EQ(left.RowCount(), 1u);
    EXPECT_EQ(left.Row(0)[0].AsString(), "S-10");
    EXPECT_EQ(FormatDateTime(left.Row(0)[1].AsDateTime()), "2024-03-01 10:30:00");
  }
}

TEST_P(PacketUploadTest, EntriesWithoutRowsAreDiscarded) {
  ChangeState("S-1", 1);
  // S-gone has no row, NOSUCHTABLE no table, and "BAD NAME;" is no plain identifier; all three
  // leave the queue without a send.
  Queue("STATE", "S-gone", 2);
  Queue("NOSUCHTABLE", "X-1", 3);
  Queue("BAD NAME;", "X-2", 4);

  Exchange().SendPackets();

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, std::vector<std::string>{"S-1"});
  EXPECT_EQ(Count("Sync"), 0);
}

TEST_P(PacketUploadTest, RefusedPacketKeepsItsEntriesQueued) {
  for (int i = 0; i < 12; ++i) ChangeState("S-" + std::to_string(10 + i), i);
  onHeartbeat = [&] {
    // Once the first send has happened, the server refuses the next, so the 2-row packet fails.
    if (Calls("POS_SendPacket").size() == 1) server.Fail("POS_SendPacket", "table locked", "EDatabaseError");
  };

  EXPECT_THROW(Exchange().SendPackets(), Exception);

  EXPECT_EQ(Count("Sync"), 2);  // the first ten went up
  // The refused entries stay marked 'P'.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM [Sync] WHERE [Status]='P'"), "2");
  EXPECT_TRUE(Logged("Error in SendPackets", TLogLevel::llError));
  // The status keeps the server's message without its exception class.
  EXPECT_EQ(PacketExchangeStatus().LastError, "table locked");
}

TEST_P(PacketUploadTest, TheStoresCommitsWaitForTheDiskAgainAfterAnUpload) {
  // Deleting carried entries is committed without waiting for the disk; nothing else may be.
  if (cnn->Driver() != TDriverOption::drSQLite) GTEST_SKIP() << "an SQLite setting";
  // Read before any upload; after a failed and then a successful upload the setting must be the
  // same.
  const std::string level = Scalar("PRAGMA synchronous");
  for (int i = 0; i < 12; ++i) ChangeState("S-" + std::to_string(10 + i), i);
  onHeartbeat = [&] {
    if (Calls("POS_SendPacket").size() == 1) server.Fail("POS_SendPacket", "table locked", "EDatabaseError");
  };
  EXPECT_THROW(Exchange().SendPackets(), Exception);
  EXPECT_EQ(Count("Sync"), 2);
  EXPECT_EQ(Scalar("PRAGMA synchronous"), level);

  onHeartbeat = nullptr;
  server.Answer("POS_SendPacket", nullptr);
  Exchange().SendPackets();
  EXPECT_EQ(Count("Sync"), 0);
  EXPECT_EQ(Scalar("PRAGMA synchronous"), level);
}

TEST_P(PacketUploadTest, SynchronizeDownloadsThenUploads) {
  ChangeState("S-1", 1);
  // The central packet carries S-2, while S-1 is the local change that must go up after the
  // download.
  DataSet packet = TablePacket("State", {Text("UUID", 36), Text("Name")});
  packet.AppendRow({"S-2", "central"});
  ServePacketList({"STATE.1", "STATE.2"});
  ServeCompressed(packet);

  Exchange().Synchronize();

  std::vector<std::string> order;
  for (const auto& r : server.Requests())
    if (r.method != "GL_GetDateTime") order.push_back(r.method);  // the connection's own check
  EXPECT_EQ(order,
            (std::vector<std::string>{"POS_GetPacketList", "POS_GetPacket", "POS_DropPacket", "POS_SendPacket"}));
  EXPECT_EQ(Scalar("SELECT [Name] FROM [State] WHERE [UUID]='S-2'"), "central");
  // The downloaded row leaves no pending entry, and the local change was sent.
  EXPECT_EQ(PendingSyncCount(*cnn), 0);
}

// One instance per store database target, named after the target.
INSTANTIATE_TEST_SUITE_P(Db, PacketUploadTest, ::testing::ValuesIn(StoreDbTargets()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace zant::test
