// zant-central-sim as the store's real central link sees it: the simulator runs as a
// process and is reached through TRemoteConnection / TZantServerMethodsClient.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "central/remote_connection.h"
#include "central/rpc_client.h"
#include "common/dataset_builders.h"
#include "common/date_time.h"
#include "common/packet_codec.h"
#include "demo_data.h"
#include "service/config_ini.h"
#include "service/request_context.h"
#include "service/service_fixture.h"
#include "tools/central_sim_process.h"

namespace zant {
namespace {

using test::CentralSimProcess;

// The store the simulator accepts. SetUp registers it with kToken through a token file.
constexpr int kStore = 7;
// Written to token.txt and passed as "@path". TearDown checks that this and the other two tokens
// never appear in the simulator's output.
constexpr const char* kToken = "store7-tok-91c2e0";
// Not registered for any store; used to check rejection.
constexpr const char* kWrongToken = "wrong-tok-55aa01";
// Given to the simulator with --admin-token. Admin sends it as the authentication password of user
// "admin".
constexpr const char* kAdminToken = "admin-tok-3b7d44";

//! The content of a complete zlib stream; throws with zlib's message otherwise.
std::string Inflate(const Bytes& stream) {
  // zlib requires zalloc, zfree and opaque to be set before inflateInit; value-initialising the
  // stream sets them null, so zlib's default allocator is used.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  // zlib's input pointer is non-const, but inflate only reads through it.
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char chunk[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    // Each pass fills at most 16384 bytes. The loop continues while inflate makes progress and
    // either input remains or the chunk came back full, which means more output may be pending.
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  // A stream that stops before its end leaves rc at Z_OK with no input left. That is reported as
  // Z_BUF_ERROR, whose zError text, "buffer error", the damaged-packet test expects.
  if (rc != Z_STREAM_END) throw std::runtime_error(zError(rc == Z_OK ? Z_BUF_ERROR : rc));
  return out;
}

// Turns a packet returned by a server method into a DataSet.
DataSet Rows(const Variant& packet) {
  return FromPacket(packet);
}

//! The recorded parameters of a call (SIM_GetCalls' Params text) as values.
VariantArray RecordedParams(const DataSet& calls, std::size_t row) {
  // Params is a JSON text column; it is parsed and converted to an array of values.
  return VariantFromJson(ParseJson(calls.Row(row)[calls.FieldIndex("Params")].AsString())).AsArray();
}

std::string Cell(const DataSet& rows, std::size_t row, const char* field) {
  const Variant& cell = rows.Row(row)[rows.FieldIndex(field)];
  // Null cells read as "", so an unset Error or Note compares equal to the empty string.
  return cell.IsEmpty() ? std::string() : cell.AsString();
}

class CentralSimTest : public test::ProgramFolderTest {
 protected:
  // Starts with no extra arguments; CentralSimDemoTest overrides this to add --demo.
  void SetUp() override { Start({}); }

  void Start(std::vector<std::string> extra) {
    { std::ofstream(folder.Path() / "token.txt") << kToken << "\n"; }
    // "--store ID:@path" gives store kStore the token read from the file. The demo fixture adds a
    // second store with the token inline.
    std::vector<std::string> args{"--store", std::to_string(kStore) + ":@" + (folder.Path() / "token.txt").string(),
                                  "--admin-token", kAdminToken};
    args.insert(args.end(), extra.begin(), extra.end());
    // The process object returns only once the simulator is listening, so Port() is valid for
    // MakeConfig just below.
    sim = std::make_unique<CentralSimProcess>(args);
    // The config reads sim->Port(), so it must be built after the process has started.
    config = MakeConfig(kToken);
  }

  // Also called directly by the update-files test before it restarts the simulator. Output is read
  // before Stop, and Stop must return 0, the simulator's own exit after SIGTERM.
  void TearDown() override {
    if (!sim) return;
    const std::string output = sim->Output();
    EXPECT_EQ(sim->Stop(), 0);
    for (const char* secret : {kToken, kWrongToken, kAdminToken})
      EXPECT_EQ(output.find(secret), std::string::npos) << secret << " appears in:\n" << output;
  }

  // Points at the loopback simulator over http. Token and store ID are parameters so tests can try
  // wrong credentials.
  std::unique_ptr<TConfigIni> MakeConfig(const std::string& token, int storeID = kStore) {
    auto c = std::make_unique<TConfigIni>(folder.Path(), crypto);
    c->SetRemoteConnectionCommunicationProtocol("http");
    c->SetRemoteConnectionHostName("127.0.0.1");
    c->SetRemoteConnectionPort(sim->Port());
    c->SetRemoteConnectionAccessToken(token);
    c->SetLocalSettingsStoreID(storeID);
    return c;
  }

  //! An open connection of store kStore.
  std::unique_ptr<TRemoteConnection> Open() {
    auto remote = std::make_unique<TRemoteConnection>(*config);
    // Open throws EServerMethodError when the credentials are rejected, as the test below shows.
    remote->Open();
    return remote;
  }

  //! One administration call.
  Variant Admin(const std::string& method, const VariantArray& params) {
    // A separate client logs in as "admin" with the admin token. Each administration call opens
    // its own connection.
    TRpcClient client;
    client.Params() = {{kParamHostName, "127.0.0.1"},
                       {kParamPort, std::to_string(sim->Port())},
                       {kParamDSAuthenticationUser, "admin"},
                       {kParamDSAuthenticationPassword, kAdminToken}};
    client.Open();
    return client.Call(method, params);
  }

  // The RID of store kStore, with an empty second argument; it is the first parameter of most
  // store methods.
  Variant RID() const { return CreateServiceRID(kStore, ""); }

  std::unique_ptr<CentralSimProcess> sim;
  std::unique_ptr<TConfigIni> config;
};

TEST_F(CentralSimTest, TheStoresTokenOpensTheLinkOtherCredentialsAreRejectedWithTheExactText) {
  // TestRemoteConnection reports the outcome as a bool rather than throwing.
  EXPECT_TRUE(TestRemoteConnection(*config));
  EXPECT_FALSE(TestRemoteConnection(*MakeConfig(kWrongToken)));
  EXPECT_NO_THROW(Open());

  // Three rejections: a wrong token for the right store, the right token for store 8, and an empty
  // token.
  for (const auto& [storeID, token] : {std::pair{kStore, std::string(kWrongToken)}, std::pair{8, std::string(kToken)},
                                       std::pair{kStore, std::string()}}) {
    auto wrong = MakeConfig(token, storeID);
    TRemoteConnection remote(*wrong);
    try {
      remote.Open();
      ADD_FAILURE() << "store " << storeID << " opened";
    } catch (const EServerMethodError& e) {
      // All three get the same message, so the text does not reveal which part was wrong.
      EXPECT_STREQ(e.what(), "Authentication manager rejected user credentials.");
    }
  }
  // A store may not use the administration methods.
  auto remote = Open();
  // A SIM_ method called over a store's connection is refused.
  EXPECT_THROW(remote->SQLConnection().Call("SIM_ClearFaults", {}), EServerMethodError);
}

TEST_F(CentralSimTest, ClockAndReadOnlyQueriesRunOnTheSimulator) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  const TDateTime before = Now();
  const TDateTime clock = server.GL_GetDateTime();
  const double asDouble = server.GL_GetDateTimeAsDouble();
  const TDateTime after = Now();
  // One second as a fraction of a day. The clock must lie between the two local readings, allowing
  // that much slack either way.
  const double second = 1.0 / 86400;
  EXPECT_GE(clock, before - second);
  EXPECT_LE(clock, after + second);
  EXPECT_GE(asDouble, clock - second);
  EXPECT_LE(asDouble, after + second);

  // Only an administration call can write to the central database, because store queries are
  // read-only.
  Admin("SIM_Execute", {Variant("INSERT INTO Store (ID, UUID, Number, Name) VALUES (7, 'U7', '0007', 'Centro')")});
  // The second argument maps fields to types. Type 3 turns Number into an integer, so '0007' reads
  // as 7.
  const DataSet store = Rows(server.GL_OpenQuery2("SELECT ID, Number, Name FROM Store WHERE ID=7",
                                                  R"([{"fieldName":"Number","fieldType":3}])"));
  ASSERT_EQ(store.RowCount(), 1u);
  EXPECT_EQ(store.Row(0)[2].AsString(), "Centro");
  EXPECT_EQ(store.Fields()[1].Kind, FieldKind::Integer);  // the data type map applies
  EXPECT_EQ(store.Row(0)[1].AsInt(), 7);
  // ... to that query only.
  EXPECT_NE(Rows(server.GL_OpenQuery("SELECT Number FROM Store")).Fields()[0].Kind, FieldKind::Integer);
  EXPECT_EQ(Rows(server.GL_OpenQuery("SELECT COUNT(*) AS N FROM Store")).Row(0)[0].AsInt(), 1);

  // Each statement writes or attaches. Both query methods refuse them, including a write after a
  // SELECT, inside a WITH, or as a second statement.
  for (const char* statement : {"DELETE FROM Store", "UPDATE Store SET Name='x'", "SELECT 1; DELETE FROM Store",
                                "WITH s AS (SELECT 1) DELETE FROM Store", "SELECT * FROM Store; DROP TABLE Store",
                                "ATTACH DATABASE '/tmp/x.db' AS x"}) {
    EXPECT_THROW(server.GL_OpenQuery(statement), EServerMethodError) << statement;
    EXPECT_THROW(server.GL_OpenQueryLock(statement), EServerMethodError) << statement;
  }
  EXPECT_EQ(Rows(server.GL_OpenQueryLock("SELECT Name FROM Store")).Row(0)[0].AsString(), "Centro");
  EXPECT_EQ(server.GL_GetDriverConnection(RID()), 4);  // SQLite
}

TEST_F(CentralSimTest, OutParametersAndResultsDecodeInTheirPositions) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // Origins tie the first two fields to VirtualWallet columns; IdCard has no origin.
  DataSet wallet({FieldDef{.Name = "ID", .Kind = FieldKind::Integer, .Origin = "VirtualWallet.ID"},
                  FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36, .Origin = "VirtualWallet.UUID"},
                  FieldDef{.Name = "IdCard", .Kind = FieldKind::String, .Size = 50}});
  // ID -1 marks a new wallet. The simulator returns the assigned ID through the out parameter.
  wallet.AppendRow({Variant(-1), Variant("W-1"), Variant("CARD-1")});
  int firstID = 0, secondID = 0;
  // Returns a 36-character operation UUID and writes the new wallet ID into firstID.
  const std::string firstOperation = server.POS_SaveVirtualWallet(RID(), ToPacket(wallet), firstID);
  wallet.EmptyDataSet();
  wallet.AppendRow({Variant(-1), Variant("W-2"), Variant("CARD-2")});
  const std::string secondOperation = server.POS_SaveVirtualWallet(RID(), ToPacket(wallet), secondID);
  // IDs are assigned in sequence, 1 then 2.
  EXPECT_EQ(firstID, 1);
  EXPECT_EQ(secondID, 2);
  EXPECT_EQ(firstOperation.size(), 36u);
  EXPECT_NE(firstOperation, secondOperation);
  const DataSet stored = Rows(server.GL_OpenQuery("SELECT ID, IdCard FROM VirtualWallet WHERE UUID='W-2'"));
  ASSERT_EQ(stored.RowCount(), 1u);
  EXPECT_EQ(stored.Row(0)[0].AsInt(), 2);

  // Under the simulator's plan this request is already finished, so the ask that follows succeeds.
  server.CFDi_CreateDocument(RID(), "REQ-1", Variant::Null());
  std::string error = "unset";
  // On success the error is set to "". The "unset" start value shows it was written.
  EXPECT_TRUE(server.GL_AskForAsynchronousRequest("REQ-1", error));
  EXPECT_EQ(error, "");
  std::string tableUUID;
  Variant data1, data2;
  // tableUUID, data1 and data2 are out parameters filled from the finished request.
  server.GL_ConfirmAsynchronousRequest("REQ-1", tableUUID, data1, data2);
  EXPECT_EQ(tableUUID.size(), 36u);
  ASSERT_EQ(data1.Kind(), VarKind::DataSet);
  // data1 is a dataset whose UUID column matches the returned tableUUID.
  EXPECT_EQ(Rows(data1).Row(0)[Rows(data1).FieldIndex("UUID")].AsString(), tableUUID);
  EXPECT_TRUE(data2.IsNull());
  // A result is delivered once.
  EXPECT_THROW(server.GL_ConfirmAsynchronousRequest("REQ-1", tableUUID, data1, data2), EServerMethodError);
  // After the confirmation the request is gone, so the ask returns false and sets an error text.
  EXPECT_FALSE(server.GL_AskForAsynchronousRequest("REQ-1", error));
  EXPECT_FALSE(error.empty());
}

TEST_F(CentralSimTest, PublishedPacketsAreListedFetchedBothWaysAndDropped) {
  // Three units, two of them with zero decimals.
  Admin("SIM_Execute", {Variant("INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (1, 'U-1', 'Pieza', 0), "
                                "(2, 'U-2', 'Kilo', 3), (3, 'U-3', 'Caja', 0)")});
  // The lower-case table name is accepted. The filter "Decimals=0" limits the rows, and the call
  // returns the packet's file name.
  const std::string table =
      Admin("SIM_PublishTable", {Variant(kStore), Variant("unit"), Variant("Decimals=0")}).AsString();
  const std::string script =
      Admin("SIM_PublishScript", {Variant(kStore), Variant("UPDATE Unit SET Decimals=2;")}).AsString();
  const std::string deletion =
      Admin("SIM_PublishDeletion", {Variant(kStore), Variant("Unit"), Variant("U-1, U-3")}).AsString();
  // Script packet names begin with this prefix.
  EXPECT_TRUE(script.starts_with("ZANT.SCRIPT"));

  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // Listed in the order published: table, script, deletion.
  DataSet list = Rows(server.POS_GetPacketList(RID(), kStore));
  ASSERT_EQ(list.RowCount(), 3u);
  const int name = list.FieldIndex("FileName");
  EXPECT_EQ(list.Row(0)[name].AsString(), table);
  EXPECT_EQ(list.Row(1)[name].AsString(), script);
  EXPECT_EQ(list.Row(2)[name].AsString(), deletion);

  // true asks for the zlib-compressed form; false returns the packet itself.
  const Variant compressed = server.POS_GetPacket(RID(), kStore, table, true);
  ASSERT_EQ(compressed.Kind(), VarKind::Bytes);
  const DataSet fromStream = DecodePacket(Inflate(compressed.AsBytes()));
  const DataSet plain = Rows(server.POS_GetPacket(RID(), kStore, table, false));
  // Both forms decode to the same dataset.
  EXPECT_EQ(fromStream, plain);
  // Field origins are qualified as Table.Column.
  EXPECT_EQ(plain.Fields().front().Origin, "Unit.ID");
  ASSERT_EQ(plain.RowCount(), 2u);  // the filter kept the units without decimals
  EXPECT_EQ(plain.Row(1)[plain.FieldIndex("UUID")].AsString(), "U-3");

  // A script packet inflates to the SQL text itself, not to a dataset.
  EXPECT_EQ(Inflate(server.POS_GetPacket(RID(), kStore, script, true).AsBytes()), "UPDATE Unit SET Decimals=2;");
  // A deletion packet is a SyncStandby dataset with one row per UUID in "U-1, U-3": the table name
  // in the first column and the UUID in the second.
  const DataSet standby = DecodePacket(Inflate(server.POS_GetPacket(RID(), kStore, deletion, true).AsBytes()));
  EXPECT_EQ(standby.Fields().front().Origin, "SyncStandby.TableName");
  ASSERT_EQ(standby.RowCount(), 2u);
  EXPECT_EQ(standby.Row(0)[0].AsString(), "Unit");
  EXPECT_EQ(standby.Row(1)[1].AsString(), "U-3");

  server.POS_DropPacket(RID(), kStore, script);
  server.POS_DropPacket(RID(), kStore, script);  // a repeated drop is harmless
  list = Rows(server.POS_GetPacketList(RID(), kStore));
  ASSERT_EQ(list.RowCount(), 2u);
  EXPECT_EQ(list.Row(1)[name].AsString(), deletion);
  // A dropped packet can no longer be fetched.
  EXPECT_THROW(server.POS_GetPacket(RID(), kStore, script, true), EServerMethodError);
  // A store sees only its own packets.
  EXPECT_THROW(server.POS_GetPacketList(RID(), 8), EServerMethodError);
  EXPECT_THROW(server.POS_DropPacket(RID(), 8, table), EServerMethodError);
}

TEST_F(CentralSimTest, ADamagedPacketFailsToInflateWithBufferErrorButArrivesWholeUncompressed) {
  Admin("SIM_Execute", {Variant("INSERT INTO Unit (ID, UUID, Name) VALUES (1, 'U-1', 'Pieza')")});
  // An empty filter publishes every row.
  const std::string name = Admin("SIM_PublishTable", {Variant(kStore), Variant("Unit"), Variant("")}).AsString();
  // Only the compressed form is damaged; the uncompressed packet still arrives whole.
  Admin("SIM_DamagePacket", {Variant(kStore), Variant(name), Variant(true)});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  try {
    Inflate(server.POS_GetPacket(RID(), kStore, name, true).AsBytes());
    ADD_FAILURE() << "a damaged stream inflated";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "buffer error");
  }
  EXPECT_EQ(Rows(server.POS_GetPacket(RID(), kStore, name, false)).RowCount(), 1u);
  // Damaging a packet name that does not exist is refused.
  EXPECT_THROW(Admin("SIM_DamagePacket", {Variant(kStore), Variant("nope"), Variant(true)}), EServerMethodError);
}

TEST_F(CentralSimTest, SentPacketsReplaceRowsByUUIDAndAreRecorded) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // NotAColumn matches no Unit column; the send still succeeds.
  DataSet units({FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36},
                 FieldDef{.Name = "ID", .Kind = FieldKind::Integer},
                 FieldDef{.Name = "Name", .Kind = FieldKind::String, .Size = 50},
                 FieldDef{.Name = "NotAColumn", .Kind = FieldKind::String, .Size = 5}});
  units.AppendRow({Variant("A"), Variant(1), Variant("Pieza"), Variant("x")});
  units.AppendRow({Variant("B"), Variant(2), Variant("Kilo"), Variant("x")});
  // The upper-case table name is accepted.
  server.POS_SendPacket(RID(), "UNIT", ToPacket(units));
  units.EmptyDataSet();
  // The second packet replaces A by its UUID with a new name, and adds C.
  units.AppendRow({Variant("A"), Variant(1), Variant("Pieza suelta"), Variant::Null()});
  units.AppendRow({Variant("C"), Variant(3), Variant("Caja"), Variant::Null()});
  server.POS_SendPacket(RID(), "Unit", ToPacket(units));

  const DataSet stored = Rows(server.GL_OpenQuery("SELECT UUID, Name FROM Unit ORDER BY UUID"));
  // Three rows, A, B and C. A carries the second packet's name.
  ASSERT_EQ(stored.RowCount(), 3u);
  EXPECT_EQ(stored.Row(0)[1].AsString(), "Pieza suelta");
  EXPECT_EQ(stored.Row(2)[0].AsString(), "C");
  const DataSet uploads = Rows(Admin("SIM_GetUploads", {Variant(kStore)}));
  // One upload row per row sent, in order, four in all. The last is C under "Unit".
  ASSERT_EQ(uploads.RowCount(), 4u);
  EXPECT_EQ(uploads.Row(3)[0].AsString(), "Unit");
  EXPECT_EQ(uploads.Row(3)[1].AsString(), "C");

  // An unknown table, a name carrying extra SQL, and a packet without a UUID field are each
  // refused; the row count stays 3.
  EXPECT_THROW(server.POS_SendPacket(RID(), "NoSuchTable", ToPacket(units)), EServerMethodError);
  EXPECT_THROW(server.POS_SendPacket(RID(), "Unit]; DROP TABLE Unit; --", ToPacket(units)), EServerMethodError);
  DataSet noUUID({FieldDef{.Name = "ID", .Kind = FieldKind::Integer}});
  noUUID.AppendRow({Variant(9)});
  EXPECT_THROW(server.POS_SendPacket(RID(), "Unit", ToPacket(noUUID)), EServerMethodError);
  EXPECT_EQ(Rows(server.GL_OpenQuery("SELECT COUNT(*) FROM Unit")).Row(0)[0].AsInt(), 3);
}

TEST_F(CentralSimTest, AStoreRegistersOnceAnotherInstallationIsRefused) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // The store records installation REG-1 in its Register column.
  server.POS_RegisterStore(kStore, "REG-1");
  server.POS_RegisterStore(kStore, "REG-1");  // the same installation again
  try {
    server.POS_RegisterStore(kStore, "REG-2");
    ADD_FAILURE() << "a second installation registered";
  } catch (const EServerMethodError& e) {
    // The refusal is checked by a substring of its message.
    EXPECT_NE(std::string(e.what()).find("ya se encuentra registrada."), std::string::npos) << e.what();
  }
  EXPECT_THROW(server.POS_RegisterStore(8, "REG-3"), EServerMethodError);  // not its own store
  const DataSet store = Rows(server.GL_OpenQuery("SELECT Register FROM Store WHERE ID=7"));
  ASSERT_EQ(store.RowCount(), 1u);
  EXPECT_EQ(store.Row(0)[0].AsString(), "REG-1");
}

TEST_F(CentralSimTest, InjectedFaultsFailCutAndDelayCallsUntilUsedUpOrCleared) {
  // The next two calls of this method fail with this text; the third succeeds.
  Admin("SIM_FailNext", {Variant("GL_GetDateTimeAsDouble"), Variant(2), Variant("Central en mantenimiento")});
  auto remote = Open();
  for (int i = 0; i < 2; ++i) {
    try {
      remote->Server()->GL_GetDateTimeAsDouble();
      ADD_FAILURE() << "call " << i << " did not fail";
    } catch (const EServerMethodError& e) {
      EXPECT_STREQ(e.what(), "Central en mantenimiento");
    }
  }
  EXPECT_NO_THROW(remote->Server()->GL_GetDateTimeAsDouble());

  // The cut ends the connection on the next call, so the client sees a connection error rather
  // than a server error. A fresh connection works.
  Admin("SIM_CutNext", {Variant("GL_GetDateTimeAsDouble"), Variant(1)});
  EXPECT_THROW(remote->Server()->GL_GetDateTimeAsDouble(), ERemoteConnectionError);
  auto again = Open();
  EXPECT_NO_THROW(again->Server()->GL_GetDateTimeAsDouble());

  // A 3000 ms delay against a 300 ms timeout ends in a connection error.
  Admin("SIM_Delay", {Variant("GL_GetDateTimeAsDouble"), Variant(3000)});
  again->SetCommunicationTimeout(300);
  EXPECT_THROW(again->Server()->GL_GetDateTimeAsDouble(), ERemoteConnectionError);
  // Clearing the faults removes the delay, so a 2000 ms timeout suffices.
  Admin("SIM_ClearFaults", {});
  auto cleared = Open();
  cleared->SetCommunicationTimeout(2000);
  EXPECT_NO_THROW(cleared->Server()->GL_GetDateTimeAsDouble());
}

TEST_F(CentralSimTest, SchemaDescribesColumnsAndIndexesForTheStoresSchemaStep) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // A schema answer carries field definitions only, with no rows.
  const DataSet columns = Rows(server.GL_GetSchema("Item"));
  EXPECT_EQ(columns.RowCount(), 0u);
  const FieldDef& price = columns.FieldDefByName("Price");
  EXPECT_EQ(price.Kind, FieldKind::Float);
  // Origins name the table and column, which is what the schema step reads.
  EXPECT_EQ(price.Origin, "Item.Price");
  EXPECT_EQ(columns.FieldDefByName("UUID").Size, 36);

  // The columns the item look-ups join or filter on; the store names the indexes itself, so
  // only the column counts. The case-insensitive code index is the store's own.
  const struct {
    const char* table;
    std::vector<std::string> columns;
  } published[] = {
      {"ItemBarcode", {"Barcode", "ItemID"}},
      {"ItemPicture", {"ItemID"}},
      {"ItemUnitConversion", {"ItemID"}},
      {"FixedCategory", {"ID"}},
      {"Item", {"ID", "Code", "CategoryBranchID"}},
      {"InventoryOnHandDetail", {"ID", "InventoryOnHandID", "InventoryOnHandUUID", "Serial", "SerialGroup"}},
      {"Sync", {"UUID"}},  // what an upload deletes by
  };
  for (const auto& p : published) {
    SCOPED_TRACE(p.table);
    // One row per indexed column, in Column_name. Order is not fixed, so both lists are sorted
    // before comparing.
    DataSet indexes = Rows(server.GL_GetIndexSchema(p.table));
    std::vector<std::string> columns;
    for (indexes.First(); !indexes.Eof(); indexes.Next()) columns.push_back(indexes.Value("Column_name").AsString());
    std::sort(columns.begin(), columns.end());
    std::vector<std::string> expected = p.columns;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(columns, expected);
  }
  EXPECT_THROW(server.GL_GetSchema("NoSuchTable"), EServerMethodError);
}

TEST_F(CentralSimTest, UpdateFilesComeFromTheAdministratorAndTheUpdatesFolder) {
  // Stops the default simulator and runs TearDown's output checks, so it can be started again with
  // --updates. Start replaces sim.
  TearDown();
  const auto updates = folder.Path() / "updates";
  std::filesystem::create_directories(updates);
  std::ofstream(updates / "pos.zip") << "ZIPDATA";
  // Each line reads product|file|version|download, and "#" starts a comment. The second entry's
  // download path leaves the folder.
  std::ofstream(updates / "files.txt") << "# product|file|version|download\n"
                                       << "POS|Kelm.Zant.POS.exe|2.0.0.1|pos.zip\n"
                                       << "POS Map|Kelm.Zant.POS.map|2.0.0.1|../token.txt\n";
  Start({"--updates", updates.string()});
  // Adds a list entry whose file bytes the simulator holds itself.
  Admin("SIM_PutUpdateFile",
        {Variant("Link Service"), Variant("Link.exe"), Variant("1.1"), Variant("link.zip"), Variant(Bytes{1, 2, 3})});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  const DataSet list = Rows(server.UPD_GetFileList(RID()));
  ASSERT_EQ(list.RowCount(), 2u);  // the entry that leaves the folder is not served
  // The administrator's entry comes first, ahead of the folder's.
  EXPECT_EQ(list.Row(0)[list.FieldIndex("Product")].AsString(), "Link Service");
  EXPECT_EQ(list.Row(1)[list.FieldIndex("Version")].AsString(), "2.0.0.1");
  EXPECT_EQ(server.UPD_GetFile(RID(), "link.zip").AsBytes(), (Bytes{1, 2, 3}));
  const Bytes pos = server.UPD_GetFile(RID(), "pos.zip").AsBytes();
  EXPECT_EQ(std::string(pos.begin(), pos.end()), "ZIPDATA");
  // A path outside the updates folder is refused even though files.txt lists it.
  EXPECT_THROW(server.UPD_GetFile(RID(), "../token.txt"), EServerMethodError);
  EXPECT_THROW(server.UPD_GetFile(RID(), "missing.zip"), EServerMethodError);
}

TEST_F(CentralSimTest, ServiceReportsAreRecorded) {
  // Code C-42 may be used once, for permission 15.
  Admin("SIM_AddRemoteCode", {Variant("C-42"), Variant(15)});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  server.POS_SendStoreCurrentVersion(RID(), "1.0.0", "10.0.0.5|");
  // A 100-byte attachment; the simulator records its size.
  server.POS_SendMailReceipt(RID(), "a@b.mx", "Ticket", "t.pdf", Variant(Bytes(100, 7)));
  EXPECT_FALSE(server.POS_TryUseRemoteCode(RID(), "C-42", 16).AsBoolean());  // another permission
  EXPECT_TRUE(server.POS_TryUseRemoteCode(RID(), "C-42", 15).AsBoolean());
  EXPECT_FALSE(server.POS_TryUseRemoteCode(RID(), "C-42", 15).AsBoolean());  // used up
  // No file is held, so the answer is null.
  EXPECT_TRUE(server.POS_GetLogMeInRescueFile(RID()).IsNull());

  const DataSet versions = Rows(Admin("SIM_GetVersions", {Variant(kStore)}));
  ASSERT_EQ(versions.RowCount(), 1u);
  EXPECT_EQ(versions.Row(0)[versions.FieldIndex("Addresses")].AsString(), "10.0.0.5|");
  const DataSet mails = Rows(Admin("SIM_GetMails", {Variant(kStore)}));
  ASSERT_EQ(mails.RowCount(), 1u);
  EXPECT_EQ(mails.Row(0)[mails.FieldIndex("PdfSize")].AsInt(), 100);
}

TEST_F(CentralSimTest, ReturnedQuantitiesMarkTheCentralLinesAndTheNegatedListTakesThemBack) {
  // L-1 has no returned quantity yet; L-2 already has 1.
  Admin("SIM_Execute", {Variant("INSERT INTO SaleDocumentDetail (UUID, Quantity, QuantityReturn) "
                                "VALUES ('L-1', 3, NULL), ('L-2', 2, 1)")});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  const auto returnedQuantities = [&] {
    const DataSet rows = Rows(server.GL_OpenQuery("SELECT QuantityReturn FROM SaleDocumentDetail ORDER BY UUID"));
    return std::vector<double>{rows.Row(0)[0].AsDouble(), rows.Row(1)[0].AsDouble()};
  };
  DataSet returned({FieldDef{.Name = "ID", .Kind = FieldKind::Integer},
                    FieldDef{.Name = "ParentID", .Kind = FieldKind::Integer},
                    FieldDef{.Name = "ParentUUID", .Kind = FieldKind::String, .Size = 36},
                    FieldDef{.Name = "Quantity", .Kind = FieldKind::Float}});
  returned.AppendRow({Variant(11), Variant(1), Variant("L-1"), Variant(2.0)});
  returned.AppendRow({Variant(12), Variant(2), Variant("L-2"), Variant(0.5)});
  returned.AppendRow({Variant(13), Variant(9), Variant("L-404"), Variant(1.0)});  // not held centrally
  // Each row adds its Quantity to the line whose UUID is ParentUUID: L-1 becomes 2, and L-2
  // becomes 1 + 0.5 = 1.5. L-404 is skipped and noted.
  server.POS_MarkSaleDocumentDetailAsReturned(RID(), ToPacket(returned));
  EXPECT_EQ(returnedQuantities(), (std::vector<double>{2.0, 1.5}));

  // Negated quantities subtract: 2 − 2 = 0 and 1.5 − 0.5 = 1.0.
  DataSet negated = returned;
  for (negated.First(); !negated.Eof(); negated.Next()) {
    negated.Edit();
    negated.SetValue("Quantity", Variant(-negated.Value("Quantity").AsDouble()));
    negated.Post();
  }
  server.POS_MarkSaleDocumentDetailAsReturned(RID(), ToPacket(negated));
  EXPECT_EQ(returnedQuantities(), (std::vector<double>{0.0, 1.0}));

  DataSet noParent({FieldDef{.Name = "Quantity", .Kind = FieldKind::Float}});
  noParent.AppendRow({Variant(1.0)});
  // Without ParentUUID the whole call is refused and nothing changes.
  EXPECT_THROW(server.POS_MarkSaleDocumentDetailAsReturned(RID(), ToPacket(noParent)), EServerMethodError);
  EXPECT_EQ(returnedQuantities(), (std::vector<double>{0.0, 1.0}));

  // What was sent, with the line the simulator does not hold noted, reads back.
  const DataSet calls = Rows(Admin("SIM_GetCalls", {Variant("POS_MarkSaleDocumentDetailAsReturned")}));
  // All three calls are recorded in order, the refused one included.
  ASSERT_EQ(calls.RowCount(), 3u);
  EXPECT_EQ(calls.Row(0)[calls.FieldIndex("StoreID")].AsInt(), kStore);
  EXPECT_EQ(Cell(calls, 0, "Error"), "");
  EXPECT_EQ(Cell(calls, 0, "Note"), "unknown lines: \"L-404\"");
  const VariantArray params = RecordedParams(calls, 0);
  ASSERT_EQ(params.size(), 1u);
  // The recorded parameters decode back to exactly the dataset sent.
  EXPECT_EQ(Rows(params[0]), returned);
  EXPECT_NE(Cell(calls, 2, "Error").find("ParentUUID"), std::string::npos) << Cell(calls, 2, "Error");
}

TEST_F(CentralSimTest, StoreCreditsUsedChargeTheCentralCreditAndAnUnknownCreditRefusesTheWholePacket) {
  // 500 issued, none used, so the balance is 500.
  Admin("SIM_Execute", {Variant("INSERT INTO StoreCredit (UUID, Issued, Used, Balance) VALUES ('SC-1', 500, 0, 500)")});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  // What the sale save reads back after charging.
  const auto usedAndBalance = [&] {
    const DataSet credit = Rows(server.GL_OpenQuery("SELECT * FROM StoreCredit WHERE UUID='SC-1'"));
    return std::pair{credit.Row(0)[credit.FieldIndex("Used")].AsDouble(),
                     credit.Row(0)[credit.FieldIndex("Balance")].AsDouble()};
  };
  DataSet used({FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36},
                FieldDef{.Name = "StoreCreditUUID", .Kind = FieldKind::String, .Size = 36},
                FieldDef{.Name = "Amount", .Kind = FieldKind::Float}});
  used.AppendRow({Variant("U-1"), Variant("SC-1"), Variant(120.5)});
  used.AppendRow({Variant("U-2"), Variant("SC-1"), Variant(-20.5)});  // given back, as a cancellation does
  // U-1 charges 120.5 and U-2 gives back 20.5: 100 used and 400 left.
  server.POS_SaveCreditUsed(RID(), ToPacket(used));
  EXPECT_EQ(usedAndBalance(), (std::pair{100.0, 400.0}));

  used.EmptyDataSet();
  used.AppendRow({Variant("U-3"), Variant("SC-1"), Variant(50.0)});
  // SC-404 is unknown, so the whole packet is refused and U-3's 50 is not charged either.
  used.AppendRow({Variant("U-4"), Variant("SC-404"), Variant(10.0)});
  try {
    server.POS_SaveCreditUsed(RID(), ToPacket(used));
    ADD_FAILURE() << "an unknown store credit was charged";
  } catch (const EServerMethodError& e) {
    EXPECT_STREQ(e.what(), "Store credit \"SC-404\" does not exist");
  }
  EXPECT_EQ(usedAndBalance(), (std::pair{100.0, 400.0}));
}

TEST_F(CentralSimTest, ACancellationAsksAboutInvoicesAndCreditsCancelsUnusedCreditsAndUndoesARedemption) {
  // SC-1 is unused and SC-2 used, both at status 3. Wallet 5 has a balance of 100.
  for (const char* sql : {"INSERT INTO StoreCredit (UUID, Used, DocumentStatusID) VALUES ('SC-1', 0, 3), "
                          "('SC-2', 10, 3)",
                          "INSERT INTO VirtualWallet (ID, UUID, IdCard, Used, Balance) VALUES "
                          "(5, 'W-5', 'VW-5', 0, 100)"})
    Admin("SIM_Execute", {Variant(sql)});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();

  EXPECT_FALSE(server.POS_ReceiptHasInvoice(RID(), "S-1"));
  // Only S-1 is marked invoiced.
  Admin("SIM_SetReceiptInvoiced", {Variant("S-1"), Variant(true)});
  EXPECT_TRUE(server.POS_ReceiptHasInvoice(RID(), "S-1"));
  EXPECT_FALSE(server.POS_ReceiptHasInvoice(RID(), "S-2"));

  EXPECT_FALSE(server.POS_IsStoreCreditUsed(RID(), "SC-1"));
  EXPECT_TRUE(server.POS_IsStoreCreditUsed(RID(), "SC-2"));
  // An unknown credit reads as unused.
  EXPECT_FALSE(server.POS_IsStoreCreditUsed(RID(), "SC-404"));
  server.POS_CancelStoreCredit(RID(), "SC-1");
  server.POS_CancelStoreCredit(RID(), "SC-404");  // not uploaded yet: noted, not refused
  try {
    server.POS_CancelStoreCredit(RID(), "SC-2");
    ADD_FAILURE() << "a used store credit was cancelled";
  } catch (const EServerMethodError& e) {
    EXPECT_STREQ(e.what(), "Store credit \"SC-2\" was used and cannot be cancelled");
  }
  // Rows are ordered by UUID. The cancelled SC-1 moved to status 2, while the refused SC-2 kept 3.
  EXPECT_EQ(
      Cell(Rows(server.GL_OpenQuery("SELECT DocumentStatusID FROM StoreCredit ORDER BY UUID")), 0, "DocumentStatusID"),
      "2");
  EXPECT_EQ(
      Cell(Rows(server.GL_OpenQuery("SELECT DocumentStatusID FROM StoreCredit ORDER BY UUID")), 1, "DocumentStatusID"),
      "3");
  const DataSet cancels = Rows(Admin("SIM_GetCalls", {Variant("POS_CancelStoreCredit")}));
  // Three cancellations recorded; the second, for SC-404, carries the note.
  ASSERT_EQ(cancels.RowCount(), 3u);
  EXPECT_EQ(Cell(cancels, 1, "Note"), "unknown store credit \"SC-404\"");

  // The redemption a cancelled sale paid with is given back once: its operation cannot be
  // undone again.
  const std::string operation = server.POS_VirtualWalletRedemption(RID(), 5, 30, "venta");
  DataSet redemptions = CreateVirtualWalletRedemptionDataSet();
  // One row: the wallet's card, the operation, and the amount given back.
  redemptions.AppendRow({Variant("VW-5"), Variant(operation), Variant(30.0)});
  server.POS_VirtualWalletCancelRedemption(RID(), ToPacket(redemptions));
  const DataSet wallet = Rows(server.GL_OpenQuery("SELECT Used, Balance FROM VirtualWallet WHERE ID=5"));
  // Used returns to 0 and the balance to 100, so the redemption is fully undone.
  EXPECT_EQ(wallet.Row(0)[0].AsDouble(), 0.0);
  EXPECT_EQ(wallet.Row(0)[1].AsDouble(), 100.0);
  // The undone operation is refused here.
  EXPECT_THROW(server.POS_VirtualWalletCancelConfirmOperation(RID(), operation), EServerMethodError);
}

TEST_F(CentralSimTest, AWalletOperationIsConfirmedOnlyWhenTheSimulatorIssuedIt) {
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  DataSet wallet({FieldDef{.Name = "ID", .Kind = FieldKind::Integer},
                  FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36}});
  wallet.AppendRow({Variant(-1), Variant("W-1")});
  int walletID = 0;
  const std::string operation = server.POS_SaveVirtualWallet(RID(), ToPacket(wallet), walletID);
  const auto confirmedAt = [&] {
    const DataSet rows = Rows(server.GL_OpenQuery(
        "SELECT VirtualWalletID, ConfirmedAt FROM SimWalletOperation WHERE UUID='" + operation + "'"));
    EXPECT_EQ(rows.Row(0)[0].AsInt(), walletID);
    return rows.Row(0)[1];
  };
  // Saving a wallet does not confirm its operation.
  EXPECT_TRUE(confirmedAt().IsNull());

  server.POS_VirtualWalletConfirmOperation(RID(), operation);
  const Variant first = confirmedAt();
  ASSERT_FALSE(first.IsNull());
  server.POS_VirtualWalletConfirmOperation(RID(), operation);  // a repeated confirmation is accepted
  // A repeated confirmation keeps the first ConfirmedAt.
  EXPECT_EQ(confirmedAt().AsString(), first.AsString());
  try {
    server.POS_VirtualWalletConfirmOperation(RID(), "NOPE");
    ADD_FAILURE() << "an unknown operation was confirmed";
  } catch (const EServerMethodError& e) {
    EXPECT_STREQ(e.what(), "Virtual wallet operation \"NOPE\" does not exist");
  }
}

TEST_F(CentralSimTest, EachCentralEffectOfASaleFailsOnRequestAndEveryCallIsRecordedWithItsOutcome) {
  // Credit SC-1, with nothing used and a balance of 50.
  Admin("SIM_Execute", {Variant("INSERT INTO StoreCredit (UUID, Used, Balance) VALUES ('SC-1', 0, 50)")});
  auto remote = Open();
  TZantServerMethodsClient& server = *remote->Server();
  DataSet used({FieldDef{.Name = "StoreCreditUUID", .Kind = FieldKind::String, .Size = 36},
                FieldDef{.Name = "Amount", .Kind = FieldKind::Float}});
  used.AppendRow({Variant("SC-1"), Variant(10.0)});
  DataSet wallet({FieldDef{.Name = "UUID", .Kind = FieldKind::String, .Size = 36}});
  wallet.AppendRow({Variant("W-1")});
  std::string operation;
  // Order matters: the wallet save stores the operation that the confirmation entry after it uses.
  const struct {
    const char* method;
    std::function<void()> call;
  } effects[] = {
      {"POS_MarkSaleDocumentDetailAsReturned",
       [&] { server.POS_MarkSaleDocumentDetailAsReturned(RID(), Variant::Null()); }},
      {"POS_SaveCreditUsed", [&] { server.POS_SaveCreditUsed(RID(), ToPacket(used)); }},
      {"POS_FinalizeStoreCreditCashless", [&] { server.POS_FinalizeStoreCreditCashless(RID(), "SC-9", "S-1", 99.9); }},
      {"POS_SaveVirtualWallet",
       [&] {
         int id = 0;
         operation = server.POS_SaveVirtualWallet(RID(), ToPacket(wallet), id);
       }},
      {"POS_VirtualWalletConfirmOperation", [&] { server.POS_VirtualWalletConfirmOperation(RID(), operation); }},
  };
  for (const auto& effect : effects) {
    SCOPED_TRACE(effect.method);
    // Arms one failure for this method only.
    Admin("SIM_FailNext", {Variant(effect.method), Variant(1), Variant("Central ocupada")});
    try {
      effect.call();
      ADD_FAILURE() << "the armed failure did not come";
    } catch (const EServerMethodError& e) {
      EXPECT_STREQ(e.what(), "Central ocupada");
    }
    // The retry succeeds. For the confirmation, it uses the operation from the successful wallet
    // save.
    EXPECT_NO_THROW(effect.call());
  }
  // The failed calls changed nothing: the credit was charged and the wallet stored once.
  EXPECT_EQ(Rows(server.GL_OpenQuery("SELECT Used FROM StoreCredit")).Row(0)[0].AsDouble(), 10.0);
  EXPECT_EQ(Rows(server.GL_OpenQuery("SELECT COUNT(*) FROM VirtualWallet")).Row(0)[0].AsInt(), 1);

  const DataSet calls = Rows(Admin("SIM_GetCalls", {Variant("")}));
  // Each effect left two records, the failure then the success. An empty filter returns every
  // recorded call, and the administration calls are not among them.
  ASSERT_EQ(calls.RowCount(), 2 * std::size(effects));
  for (std::size_t i = 0; i < std::size(effects); ++i) {
    EXPECT_EQ(Cell(calls, 2 * i, "Method"), effects[i].method);
    EXPECT_EQ(Cell(calls, 2 * i, "Error"), "Central ocupada");
    EXPECT_EQ(Cell(calls, 2 * i + 1, "Error"), "") << effects[i].method;
  }
  const DataSet cashless = Rows(Admin("SIM_GetCalls", {Variant("POS_FinalizeStoreCreditCashless")}));
  ASSERT_EQ(cashless.RowCount(), 2u);
  EXPECT_EQ(cashless.Row(1)[cashless.FieldIndex("StoreID")].AsInt(), kStore);
  // The record holds the parameters that follow the RID.
  EXPECT_EQ(RecordedParams(cashless, 1), (VariantArray{Variant("SC-9"), Variant("S-1"), Variant(99.9)}));
  // The record is the administrator's.
  EXPECT_THROW(remote->SQLConnection().Call("SIM_GetCalls", {Variant("")}), EServerMethodError);
}

class CentralSimDemoTest : public CentralSimTest {
 protected:
  // --demo loads the demo data. Store 1 is added with its token inline, and Start still registers
  // kStore as well.
  void SetUp() override { Start({"--demo", "--store", "1:" + std::string(kToken)}); }
};

TEST_F(CentralSimDemoTest, TheDemoDataSetWaitsAsPacketsForStoreOne) {
  auto demo = MakeConfig(kToken, 1);
  TRemoteConnection remote(*demo);
  remote.Open();
  TZantServerMethodsClient& server = *remote.Server();
  const Variant rid = CreateServiceRID(1, "");
  const DataSet list = Rows(server.POS_GetPacketList(rid, 1));
  // The demo publishes more than twenty packets for store 1.
  ASSERT_GT(list.RowCount(), 20u);

  bool itemsSeen = false;
  for (std::size_t i = 0; i < list.RowCount(); ++i) {
    const std::string name = list.Row(i)[list.FieldIndex("FileName")].AsString();
    // Packet names end in ".Table", so only Item packets are decoded.
    if (!name.ends_with(".Item")) continue;
    const DataSet items = DecodePacket(Inflate(server.POS_GetPacket(rid, 1, name, true).AsBytes()));
    EXPECT_EQ(items.RowCount(), static_cast<std::size_t>(sim::kDemoItemRows));
    // The fields equal GL_GetSchema("Item").
    EXPECT_EQ(items.Fields(), Rows(server.GL_GetSchema("Item")).Fields());  // the schema step's definitions
    itemsSeen = true;
  }
  EXPECT_TRUE(itemsSeen);
  // The demo barcode 1 joins to an item with a positive price.
  const DataSet barcode = Rows(server.GL_OpenQuery(
      "SELECT Item.Price FROM ItemBarcode INNER JOIN Item ON Item.ID=ItemBarcode.ItemID WHERE Barcode='" +
      sim::DemoBarcode(1) + "'"));
  ASSERT_EQ(barcode.RowCount(), 1u);
  EXPECT_GT(barcode.Row(0)[0].AsDouble(), 0.0);
  const DataSet store = Rows(server.GL_OpenQuery("SELECT MainWarehouseID FROM Store WHERE ID=1"));
  EXPECT_EQ(store.Row(0)[0].AsInt(), 1);
}

TEST_F(CentralSimDemoTest, TheDemoPublishesTheCustomerRegisterTendersAndItemKindsASaleReads) {
  auto demo = MakeConfig(kToken, 1);
  TRemoteConnection remote(*demo);
  remote.Open();
  TZantServerMethodsClient& server = *remote.Server();
  const DataSet list = Rows(server.POS_GetPacketList(CreateServiceRID(1, ""), 1));
  std::set<std::string> published;
  for (std::size_t i = 0; i < list.RowCount(); ++i) {
    const std::string name = Cell(list, i, "FileName");
    // The table name is the part after the last dot.
    published.insert(name.substr(name.rfind('.') + 1));
  }
  for (const char* table : {"Customer", "Register", "TenderType", "ItemType", "Folio", "InventoryOnHand"})
    EXPECT_TRUE(published.contains(table)) << table;

  const auto query = [&](const std::string& sql) { return Rows(server.GL_OpenQuery(sql)); };
  EXPECT_EQ(query("SELECT Name FROM Customer WHERE UUID='" + std::string(sim::kDemoCustomerUUID) + "'").RowCount(), 1u);
  const DataSet cashRegister =
      query("SELECT Tag, Closed, StoreID FROM Register WHERE UUID='" + std::string(sim::kDemoRegisterUUID) + "'");
  ASSERT_EQ(cashRegister.RowCount(), 1u);
  EXPECT_EQ(Cell(cashRegister, 0, "Tag"), "CAJA01");
  EXPECT_EQ(cashRegister.Row(0)[1].AsInt(), 0);
  EXPECT_EQ(cashRegister.Row(0)[2].AsInt(), 1);
  for (const auto& [id, code] : {std::pair{sim::kDemoCashTenderID, "EF"}, std::pair{sim::kDemoCardTenderID, "TC"},
                                 std::pair{sim::kDemoWalletTenderID, "VW"}})
    EXPECT_EQ(Cell(query("SELECT Code FROM TenderType WHERE ID=" + std::to_string(id)), 0, "Code"), code);

  // Each kind of item by its type code; stock rows only where a sale moves stock.
  const DataSet kinds = query(
      "SELECT I.ID, IT.Code, I.NoInventory, COUNT(S.ID) AS StockRows FROM Item I "
      "INNER JOIN ItemType IT ON IT.ID=I.ItemTypeID LEFT JOIN InventoryOnHand S ON S.ItemID=I.ID "
      "WHERE I.ID IN (1, 301, 302, 303, 304) GROUP BY I.ID, IT.Code, I.NoInventory ORDER BY I.ID");
  const struct {
    int id;
    const char* code;
    int noInventory;
    int stockRows;
  } expected[] = {{1, "AR", 0, 2},
                  {sim::kDemoServiceItemID, "SV", 1, 0},
                  {sim::kDemoGiftCertificateItemID, "GC", 1, 0},
                  {sim::kDemoDispatchItemID, "D", 0, 2},
                  {sim::kDemoWalletCardItemID, "VW", 1, 0}};
  ASSERT_EQ(kinds.RowCount(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(kinds.Row(i)[0].AsInt(), expected[i].id);
    EXPECT_EQ(kinds.Row(i)[1].AsString(), expected[i].code);
    EXPECT_EQ(kinds.Row(i)[2].AsInt(), expected[i].noInventory);
    EXPECT_EQ(kinds.Row(i)[3].AsInt(), expected[i].stockRows);
  }
}

// The example sale of tools/examples decodes with the protocol's codec and names rows the
// demo holds, so that it keeps working as the demo changes.
TEST_F(CentralSimDemoTest, TheExampleSaleDecodesNamesDemoRowsAndAddsUp) {
  // Reads a JSON file from the source tree and decodes it as a packet.
  const auto example = [](const char* name) {
    std::ifstream in(std::filesystem::path(ZANT_SOURCE_DIR) / "tools/examples/sale" / name);
    return DecodePacket(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const DataSet header = example("header.json");
  const DataSet lines = example("lines.json");
  const DataSet payments = example("payments.json");
  ASSERT_EQ(header.RowCount(), 1u);
  ASSERT_EQ(payments.RowCount(), 1u);
  ASSERT_GE(lines.RowCount(), 2u);
  const std::string sale = Cell(header, 0, "UUID");

  auto demo = MakeConfig(kToken, 1);
  TRemoteConnection remote(*demo);
  remote.Open();
  // Returns the first cell of the first row, for COUNT queries.
  const auto count = [&](const std::string& sql) { return Rows(remote.Server()->GL_OpenQuery(sql)).Row(0)[0].AsInt(); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM Customer WHERE UUID='" + Cell(header, 0, "CustomerUUID") + "'"), 1);
  // The register must be open and tagged with the header's workstation.
  EXPECT_EQ(count("SELECT COUNT(*) FROM Register WHERE Closed=0 AND UUID='" + Cell(header, 0, "RegisterUUID") +
                  "' AND Tag='" + Cell(header, 0, "Workstation") + "'"),
            1);
  double total = 0;
  for (std::size_t i = 0; i < lines.RowCount(); ++i) {
    SCOPED_TRACE(Cell(lines, i, "ItemCode"));
    EXPECT_EQ(Cell(lines, i, "SaleDocumentUUID"), sale);
    const std::string item = Cell(lines, i, "ItemID");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Item I INNER JOIN ItemBarcode B ON B.ItemID=I.ID WHERE I.ID=" + item +
                    " AND I.Code='" + Cell(lines, i, "ItemCode") + "' AND B.Barcode='" + Cell(lines, i, "ItemBarcode") +
                    "' AND B.UnitID=" + Cell(lines, i, "UnitID")),
              1);
    // Stock to move in the line's warehouse, unless the item has none.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM Item I LEFT JOIN InventoryOnHand S ON S.ItemID=I.ID AND S.WarehouseID=" +
              Cell(lines, i, "WarehouseID") + " WHERE I.ID=" + item + " AND (I.NoInventory=1 OR S.ID IS NOT NULL)"),
        1);
    total += lines.Row(i)[lines.FieldIndex("Total")].AsDouble();
  }
  EXPECT_EQ(Cell(payments, 0, "SaleDocumentUUID"), sale);
  EXPECT_EQ(count("SELECT COUNT(*) FROM TenderType WHERE ID=" + Cell(payments, 0, "TenderTypeID")), 1);
  // The header total and the single payment both equal the sum of the line totals.
  EXPECT_DOUBLE_EQ(header.Row(0)[header.FieldIndex("Total")].AsDouble(), total);
  EXPECT_DOUBLE_EQ(payments.Row(0)[payments.FieldIndex("Amount")].AsDouble(), total);
}

}  // namespace
}  // namespace zant
