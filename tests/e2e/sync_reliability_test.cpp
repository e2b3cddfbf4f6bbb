// The synchronization cycle when things go wrong: the central server down, refusing or
// rejecting the store's credentials, the service killed in the middle of applying a packet,
// packets the store cannot apply, local changes made while an upload runs, and a store
// number that another installation holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/packet_codec.h"
#include "demo_data.h"
#include "e2e/store_and_central.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::StoreAndCentral;
using test::StoreAndCentralOptions;
using test::WaitUntil;
using namespace std::chrono_literals;

// True when `part` occurs anywhere in `text`.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The FileName of each packet the simulator still lists for the store, in the order it returns
// them.
std::vector<std::string> PacketNames(StoreAndCentral& pair) {
  const DataSet list = FromPacket(pair.Admin("SIM_GetPacketList", {Variant(pair.Options().StoreID)}));
  std::vector<std::string> names;
  for (std::size_t row = 0; row < list.RowCount(); ++row)
    names.push_back(list.Row(row)[list.FieldIndex("FileName")].AsString());
  return names;
}

// Whether `packet` is still among the store's listed packets.
bool Listed(StoreAndCentral& pair, const std::string& packet) {
  const std::vector<std::string> names = PacketNames(pair);
  return std::find(names.begin(), names.end(), packet) != names.end();
}

// Counts upload records whose UUID starts with `uuidPrefix`; a row sent twice counts twice.
std::int64_t UploadsOf(StoreAndCentral& pair, const std::string& uuidPrefix) {
  const DataSet uploads = FromPacket(pair.Admin("SIM_GetUploads", {Variant(pair.Options().StoreID)}));
  std::int64_t count = 0;
  for (std::size_t row = 0; row < uploads.RowCount(); ++row)
    if (uploads.Row(row)[uploads.FieldIndex("UUID")].AsString().starts_with(uuidPrefix)) ++count;
  return count;
}

//! `count` new Unit rows "<prefix>-n" queued for upload, in one transaction.
void AddLocalUnits(test::StoreDatabase& store, const std::string& prefix, int first, int count,
                   const std::string& name = "local") {
  // One BEGIN…COMMIT script; prefix "DOWN", first 1, count 3 gives DOWN-1..DOWN-3 with IDs
  // 1001..1003, each followed by its Sync row.
  std::string sql = "BEGIN;";
  for (int i = first; i < first + count; ++i) {
    const std::string uuid = prefix + "-" + std::to_string(i);
    sql += "INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (" + std::to_string(1000 + i) + ", '" + uuid + "', '" +
           name + "', 0);" + test::AddToSyncStatement("Unit", uuid);
  }
  store.Execute(sql + "COMMIT;");
}

//! The position of each text in `log`, in order; npos for a missing one.
std::vector<std::size_t> Positions(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::size_t> at;
  for (const std::string& text : texts)
    at.push_back(log.find(text, at.empty() || at.back() == std::string::npos ? 0 : at.back()));
  return at;
}

// ---- central server down, then refusing -------------------------------------------------------

TEST(SyncReliabilityTest, WhileTheCentralServerIsDownOrRefusingCyclesEndAndRetryThePosIsServedAndNothingIsLost) {
  StoreAndCentral pair;
  // Stopped before the service starts, so its first cycle cannot reach the central server.
  pair.Central().Stop();
  // The database is made now so the local rows can be written without the central schema.
  pair.StartStore(/*initDatabase=*/true);
  {
    test::StoreDatabase store = pair.OpenStoreDatabase();
    // The block's end closes this connection again.
    AddLocalUnits(store, "DOWN", 1, 3);
  }

  ASSERT_TRUE(WaitUntil([&] { return Contains(pair.Store().Log("ERROR"), "Error in CheckLocalSchema"); }, 30s));
  const std::string down = pair.Store().Log("ERROR");
  EXPECT_TRUE(Contains(down, "Error in RegisterStore")) << down;
  // With the central server down the POS is still served from the local settings.
  EXPECT_EQ(pair.Pos("GL_GetStoreID", {}).Result, test::kDemoStoreID);
  // The three queued rows are still waiting.
  EXPECT_EQ(pair.PosQuery("SELECT COUNT(*) FROM Sync")[0].as_array()[0].as_int64(), 3);

  // Back, but refusing the first upload call.
  pair.Central().Restart();
  // Only the next upload call fails, with this message.
  pair.Admin("SIM_FailNext", {Variant("POS_SendPacket"), Variant(1), Variant("Central en mantenimiento")});
  ASSERT_TRUE(WaitUntil([&] { return Contains(pair.Store().Log("ERROR"), "Central en mantenimiento"); }, 40s));
  EXPECT_TRUE(Contains(pair.Store().Log("ERROR"), "Error in SendPackets"));
  // After the refused call nothing of the DOWN rows has reached the central server, and they are
  // still in the store.
  EXPECT_EQ(UploadsOf(pair, "DOWN-"), 0);
  EXPECT_EQ(pair.PosQuery("SELECT COUNT(*) FROM Unit WHERE UUID LIKE 'DOWN-%'")[0].as_array()[0].as_int64(), 3);

  // The next cycle sends everything that waited.
  ASSERT_TRUE(WaitUntil([&] { return UploadsOf(pair, "DOWN-") == 3; }, 40s)) << pair.Store().Log("ERROR");
  EXPECT_EQ(pair.CentralCount("SELECT COUNT(*) FROM Unit WHERE UUID LIKE 'DOWN-%' AND Name='local'"), 3);
  // The queue empties once its rows have been sent.
  EXPECT_TRUE(
      WaitUntil([&] { return pair.PosQuery("SELECT COUNT(*) FROM Sync")[0].as_array()[0].as_int64() == 0; }, 10s));
  EXPECT_TRUE(pair.Store().Running());
}

TEST(SyncReliabilityTest, RejectedCredentialsLogServiceTerminatedAndEveryLaterCycleTriesAgain) {
  StoreAndCentralOptions options;
  // Differs from the StoreToken the simulator was given, so the central server rejects the
  // service.
  options.ServiceToken = "e2e-wrong-token-0b55e3";
  StoreAndCentral pair(options);
  pair.StartStore(/*initDatabase=*/true);

  // Two "Service Terminated" lines show that a later cycle tried again after the first rejection.
  ASSERT_TRUE(WaitUntil([&] { return pair.Store().CountLogged(std::regex("Service Terminated"), "ERROR") >= 2; }, 40s))
      << pair.Store().Log("ERROR");
  const std::string errors = pair.Store().Log("ERROR");
  EXPECT_TRUE(Contains(errors, "Authentication manager rejected user credentials.")) << errors;
  EXPECT_TRUE(pair.Store().Running());
  EXPECT_EQ(pair.Pos("GL_GetStoreID", {}).Result, test::kDemoStoreID);
  // The wrong token's plain text must appear in neither the settings nor any of the four logs.
  EXPECT_FALSE(Contains(pair.Store().SettingsText(), options.ServiceToken)) << "the token is kept enciphered";
  for (const char* level : {"NORMAL", "ERROR", "WARNING", "DATASNAP"})
    EXPECT_FALSE(Contains(pair.Store().Log(level), options.ServiceToken)) << level;
}

// ---- the service killed while a packet is written ---------------------------------------------

constexpr int kBulkRows = 120000;

std::string BulkUUID(int i) {
  char uuid[40];
  // Zero-padded to 12 digits like the printf of the seed statement, e.g. BulkUUID(7) is
  // "B0000000-0000-4000-8000-000000000007"; the 36 characters and their terminator fit in 40.
  std::snprintf(uuid, sizeof uuid, "B0000000-0000-4000-8000-%012d", i);
  return uuid;
}

//! FNV-1a over the sorted UUIDs, each followed by a newline.
std::uint64_t UUIDChecksum(std::vector<std::string> uuids) {
  // Sorting makes the checksum independent of the order the rows are read in.
  std::sort(uuids.begin(), uuids.end());
  // The FNV-1a 64-bit offset basis; 1099511628211 below is its prime.
  std::uint64_t hash = 1469598103934665603ull;
  for (const std::string& uuid : uuids) {
    // The newline after each UUID keeps "AB" then "C" from hashing like "A" then "BC".
    for (const char c : uuid + "\n") hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

TEST(SyncReliabilityTest, AServiceKilledWhileWritingABatchPacketAppliesItAgainWholeAfterTheRestart) {
  StoreAndCentral pair;
  // Adds kBulkRows Items with IDs 100001..220000 to the simulator through a recursive CTE.
  pair.Admin(
      "SIM_Execute",
      {Variant("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBulkRows) +
               ") INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID) "
               "SELECT 100000 + i, printf('B0000000-0000-4000-8000-%012d', i), printf('B%06d', i), "
               "'Bulk ' || i, 1 FROM n")});
  // All bulk rows go out as one packet; its name identifies it in the log and in the packet list.
  const std::string packet =
      pair.Admin("SIM_PublishTable", {Variant(test::kDemoStoreID), Variant("Item"), Variant("ID > 100000")}).AsString();
  std::vector<std::string> expected;
  for (int i = 1; i <= kBulkRows; ++i) expected.push_back(BulkUUID(i));

  pair.StartStore();
  const std::regex writing("Table Item: more than [0-9]+ rows, writing in batch mode");
  // Polling every 5 ms lets the kill land while the batch is still being written.
  ASSERT_TRUE(WaitUntil([&] { return pair.Store().CountLogged(writing) > 0; }, 90s, 5ms)) << pair.Store().Log("ERROR");
  pair.Store().Kill();

  const std::string applied =
      "Packet " + packet + ": table Item, batch mode, " + std::to_string(kBulkRows) + " rows applied";
  // If the whole packet was already logged as applied, the kill tested nothing.
  ASSERT_FALSE(Contains(pair.Store().NormalLog(), applied)) << "the kill came too late to test anything";
  {
    test::StoreDatabase store = pair.OpenStoreDatabase();
    // No bulk row is left after the kill, while every demo Item is still there.
    EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Item WHERE ID > 100000"), 0) << "a half-written packet is never kept";
    EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Item"), sim::kDemoItemRows);
  }
  // The central server still offers the packet, so it can be applied again.
  EXPECT_TRUE(Listed(pair, packet));

  pair.StartStore();
  ASSERT_TRUE(WaitUntil([&] { return Contains(pair.Store().NormalLog(), applied); }, 90s)) << pair.Store().Log("ERROR");
  // Once applied, the packet leaves the central list.
  ASSERT_TRUE(WaitUntil([&] { return !Listed(pair, packet); }, 10s));
  test::StoreDatabase store = pair.OpenStoreDatabase();
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Item"), sim::kDemoItemRows + kBulkRows);
  // As many distinct UUIDs as rows: the second apply left no duplicates.
  EXPECT_EQ(store.Count("SELECT COUNT(DISTINCT UUID) FROM Item"), sim::kDemoItemRows + kBulkRows);
  const std::vector<std::string> bulk = store.Column("SELECT UUID FROM Item WHERE ID > 100000");
  EXPECT_EQ(bulk.size(), static_cast<std::size_t>(kBulkRows));
  EXPECT_EQ(UUIDChecksum(bulk), UUIDChecksum(expected));
  // Each bulk row's text matches its ID, e.g. ID 100042 gives 'Bulk 42' and 'B000042'.
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Item WHERE ID > 100000 AND Description = 'Bulk ' || (ID - 100000) "
                        "AND Code = printf('B%06d', ID - 100000)"),
            kBulkRows);
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM [UUID]"), 0);
}

// ---- packets the store cannot apply as they are -----------------------------------------------

FieldDef Field(const std::string& table, const std::string& name, FieldKind kind, int size = 0) {
  // Origin joins table and field name, e.g. "E2EExtra.UUID".
  FieldDef field;
  field.Name = name;
  field.Kind = kind;
  field.Size = size;
  field.Origin = table + "." + name;
  return field;
}

// Three rows X-1..X-3 with Amount i * 1.5, so X-3 carries 4.5.
DataSet NewTablePacket() {
  DataSet packet({Field("E2EExtra", "UUID", FieldKind::String, 36), Field("E2EExtra", "Name", FieldKind::String, 40),
                  Field("E2EExtra", "Amount", FieldKind::Float)});
  for (int i = 1; i <= 3; ++i)
    packet.AppendRow({Variant("X-" + std::to_string(i)), Variant("extra " + std::to_string(i)), Variant(i * 1.5)});
  return packet;
}

//! A packet with a field kind that has no SQL literal.
DataSet OddFieldPacket() {
  DataSet packet({Field("E2EOdd", "UUID", FieldKind::String, 36), Field("E2EOdd", "Payload", FieldKind::Variant)});
  packet.AppendRow({Variant("O-1"), Variant("anything")});
  return packet;
}

TEST(SyncReliabilityTest, APacketForAMissingTableCreatesItAndAnUnknownFieldKindStopsTheDownloadAndStaysCentral) {
  StoreAndCentral pair;
  // Published in this order: the new table, the odd packet, then a Unit update that must wait
  // behind the odd one.
  pair.Admin("SIM_PublishPacket", {Variant(test::kDemoStoreID), ToPacket(NewTablePacket())});
  const std::string odd =
      pair.Admin("SIM_PublishPacket", {Variant(test::kDemoStoreID), ToPacket(OddFieldPacket())}).AsString();
  pair.Admin("SIM_Execute", {Variant("UPDATE Unit SET Name='after the odd packet' WHERE ID=1")});
  const std::string after =
      pair.Admin("SIM_PublishTable", {Variant(test::kDemoStoreID), Variant("Unit"), Variant("ID=1")}).AsString();

  pair.StartStore();
  // The download stops at the odd packet with this error.
  ASSERT_TRUE(WaitUntil([&] { return Contains(pair.Store().Log("ERROR"), "GetValueFromField:"); }, 40s))
      << pair.Store().Log("ERROR");
  const std::string errors = pair.Store().Log("ERROR");
  EXPECT_TRUE(Contains(errors, "Error in GetPackets"));
  // The message's lines go on indented in the log.
  EXPECT_TRUE(Contains(errors, "GetValueFromField:\r\n\tField: Payload\r\n\tType: ftVariant\r\n")) << errors;

  // Ordered by UUID, X-3 is at index 2.
  const boost::json::array extra = pair.PosQuery("SELECT UUID, Name, Amount FROM E2EExtra ORDER BY UUID");
  ASSERT_EQ(extra.size(), 3u);
  EXPECT_EQ(extra[2].as_array()[1].as_string(), "extra 3");
  EXPECT_DOUBLE_EQ(extra[2].as_array()[2].to_number<double>(), 4.5);

  // The first packet was applied and dropped; the odd one and the one after it stay listed, in
  // order.
  EXPECT_EQ(PacketNames(pair), (std::vector<std::string>{odd, after})) << "the failed packet and those after it wait";
  // PosQuery throws on an error answer, so this also shows the E2EOdd table exists, though with no
  // rows.
  EXPECT_EQ(pair.PosQuery("SELECT COUNT(*) FROM E2EOdd")[0].as_array()[0].as_int64(), 0);
  // The Unit change published after the odd packet has not been applied.
  EXPECT_NE(pair.PosQuery("SELECT Name FROM Unit WHERE ID=1")[0].as_array()[0].as_string(), "after the odd packet");
}

// ---- local changes while an upload runs -------------------------------------------------------

TEST(SyncReliabilityTest, ChangesMadeWhileAnUploadRunsGoWithTheNextUpload) {
  StoreAndCentral pair;
  pair.StartStore();
  // Waits until every demo packet has been applied and dropped, so only uploads remain.
  ASSERT_TRUE(WaitUntil([&] { return PacketNames(pair).empty(); }, 60s)) << pair.Store().Log("ERROR");

  test::StoreDatabase store = pair.OpenStoreDatabase();
  // A three-second delay on each upload call opens the window in which local changes are made.
  pair.Admin("SIM_Delay", {Variant("POS_SendPacket"), Variant(3000)});
  AddLocalUnits(store, "RACE", 1, 5, "first");
  // Polls every 20 ms until the simulator has logged an upload call in flight.
  ASSERT_TRUE(WaitUntil([&] { return Contains(pair.CentralLog(), "POS_SendPacket"); }, 40s, 20ms));

  // The upload has read the rows and waits for the central server: change one and add one.
  store.Execute("BEGIN; UPDATE Unit SET Name='second' WHERE UUID='RACE-1';" +
                test::AddToSyncStatement("Unit", "RACE-1") + "COMMIT;");
  // RACE-6 is added while that upload is still waiting.
  AddLocalUnits(store, "RACE", 6, 1, "second");
  // Later uploads are no longer held back.
  pair.Admin("SIM_Delay", {Variant("POS_SendPacket"), Variant(0)});

  ASSERT_TRUE(WaitUntil(
      [&] {
        return pair.CentralCount(
                   "SELECT COUNT(*) FROM Unit WHERE UUID IN ('RACE-1', 'RACE-6') "
                   "AND Name='second'") == 2;
      },
      40s))
      << pair.Store().Log("ERROR");
  // All six RACE rows reached the central server.
  EXPECT_EQ(pair.CentralCount("SELECT COUNT(*) FROM Unit WHERE UUID LIKE 'RACE-%'"), 6);
  // RACE-1 is uploaded twice: first as "first", then as "second".
  EXPECT_EQ(UploadsOf(pair, "RACE-1"), 2);
  // The queue ends empty, the rows queued during the upload included.
  EXPECT_TRUE(WaitUntil([&] { return store.Count("SELECT COUNT(*) FROM Sync") == 0; }, 10s));
}

// ---- registration conflict ---------------------------------------------------------------------

struct ConflictCase {
  // Used as the test's name suffix, through PrintTo and the instantiation's name generator.
  const char* name;
  const char* localRegister;  //!< the service's registration value
  const char* message;
};

// Prints only the case's name in gtest output.
void PrintTo(const ConflictCase& c, std::ostream* out) {
  *out << c.name;
}

class RegistrationConflictTest : public testing::TestWithParam<ConflictCase> {};

TEST_P(RegistrationConflictTest, EndsTheProcessWithTheConflictStatusAfterLoggingWhy) {
  StoreAndCentralOptions options;
  // Empty in the second case, so the service tries to register on its first cycle.
  options.Register = GetParam().localRegister;
  StoreAndCentral pair(options);
  // The central server's store 1 now holds another registration value, so both cases conflict.
  pair.Admin("SIM_Execute", {Variant("UPDATE Store SET Register='0THER000-0000-4000-8000-000000000001' WHERE ID=1")});
  pair.StartStore();

  // The service ends by itself with status 3 within 40 s.
  EXPECT_EQ(pair.Store().WaitForExit(40s), 3);
  const std::string errors = pair.Store().Log("ERROR");
  // The three messages must appear in this order.
  for (const std::size_t at : Positions(errors, {"Error in RegisterStore", GetParam().message, "Service Terminated"}))
    EXPECT_NE(at, std::string::npos) << errors;
  // For the empty case this looks for "\nRegister=\n".
  EXPECT_TRUE(Contains(pair.Store().SettingsText(), std::string("\nRegister=") + GetParam().localRegister + "\n"))
      << "the registration value is kept as it was";
  EXPECT_EQ(pair.CentralQuery("SELECT Register FROM Store WHERE ID=1").Row(0)[0].AsString(),
            "0THER000-0000-4000-8000-000000000001");
}

// One case with a differing registration value, one with none against a store already taken.
INSTANTIATE_TEST_SUITE_P(Cases, RegistrationConflictTest,
                         testing::Values(ConflictCase{"RegisteredValueDiffers", "5A11E000-0000-4000-8000-000000000042",
                                                      "El registro de la tienda no coincide con central"},
                                         ConflictCase{"StoreTakenByAnother", "",
                                                      "La tienda 1 ya se encuentra registrada."}),
                         [](const testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zant
