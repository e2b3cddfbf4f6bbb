/*
 * Builds the shared bench for packet exchange tests: each parameterized test gets a store database
 * of the chosen target, one connection to it, a fake central server that accepts this store's
 * credentials, and a config pointing the remote link at that server. SetUp must run first; it
 * skips the test when the target gives a reason, and it creates the Sync table so every test has a
 * change queue. Exchange() then wires a TPacketExchange to that connection and config, routing its
 * heartbeat and termination checks through fields the test can set. The central-side helpers
 * script the server's answers, and the local-side helpers read back the database and the captured
 * log.
 */
#pragma once
// A store database (SQLite, or MariaDB when ZANT_TEST_MYSQL is set) with the baseline tables
// a test names, a fake central server, and a TPacketExchange wired to both.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "central/central_link.h"
#include "central/fake_central_server.h"
#include "common/packet_codec.h"
#include "common/zlib_stream.h"
#include "data/baseline_install.h"
#include "data/baseline_schema.h"
#include "data/store_db_fixture.h"
#include "service/config_ini.h"
#include "service/request_context.h"
#include "service/service_fixture.h"
#include "sync/packet_exchange.h"

namespace zant::test {

inline constexpr const char* kPacketToken = "tok-packet-7c1e";
inline constexpr int kPacketStoreID = 12;

//! A packet whose fields all come from `table` (origin "Table.Field").
inline DataSet TablePacket(const std::string& table, std::vector<FieldDef> fields) {
  // Every field gets the same table prefix, which is what ExtractTableName reads to learn the
  // packet's table; e.g. table "State" and field "UUID" give the origin "State.UUID".
  for (FieldDef& f : fields) f.Origin = table + "." + f.Name;
  return DataSet(std::move(fields));
}

// Sets only name and kind; size and the other FieldDef members keep their defaults unless a helper
// below sets them.
inline FieldDef Kind(const std::string& name, FieldKind kind) {
  FieldDef field;
  field.Name = name;
  field.Kind = kind;
  return field;
}
inline FieldDef Text(const std::string& name, int size = 100) {
  FieldDef field = Kind(name, FieldKind::String);
  field.Size = size;
  return field;
}
inline FieldDef Int(const std::string& name) {
  return Kind(name, FieldKind::Integer);
}
inline FieldDef Stamp(const std::string& name) {
  return Kind(name, FieldKind::DateTime);
}

class PacketTest : public ::testing::TestWithParam<zant::test::StoreDbTarget> {
 protected:
  void SetUp() override {
    // GTEST_SKIP only returns from this SetUp, so db and cnn stay null; a derived fixture must
    // check IsSkipped() before it touches them.
    if (const std::string why = GetParam().SkipReason(); !why.empty()) GTEST_SKIP() << why;
    db = GetParam().Create();
    cnn = db->Connect();
    cnn->NoUseParamsForExecute = true;
    cnn->CanLock = !db->PerThreadConnections();
    // Credentials are the same store ID and token written into the config below, so requests made
    // through Exchange() authenticate against this server.
    server.AcceptCredentials(std::to_string(kPacketStoreID), kPacketToken);
    config = std::make_unique<TConfigIni>(programFolder.Path(), crypto);
    config->SetRemoteConnectionCommunicationProtocol("tcp/ip");
    config->SetRemoteConnectionHostName("127.0.0.1");
    config->SetRemoteConnectionPort(server.Port());
    config->SetRemoteConnectionAccessToken(kPacketToken);
    config->SetLocalSettingsStoreID(kPacketStoreID);
    // Every test gets the Sync queue table; derived fixtures add the tables their packets touch.
    CreateTables({"Sync"});
  }

  void CreateTables(const std::vector<std::string>& names) {
    // Names must be baseline tables, since the lookup's result is dereferenced directly.
    for (const std::string& name : names) cnn->CreateTable(name, BaselineFieldDefs(*FindBaselineTable(name)));
  }

  // Each call builds a fresh exchange over the same connection and config, so state kept by the
  // database or server carries over between calls while the exchange object does not.
  TPacketExchange Exchange(int recordsToBatchInsert = 5) {
    TPacketExchangeOptions options;
    options.RID = CreateServiceRID(kPacketStoreID, "REG-1");
    options.StoreID = kPacketStoreID;
    options.RecordsToBatchInsert = recordsToBatchInsert;
    options.Central = RemoteCentralLink(*config);
    // Counts every call, then runs the test's hook, which lets a test act between steps of an
    // exchange, such as changing rows in the middle of an upload.
    options.Heartbeat = [this] {
      ++heartbeats;
      if (onHeartbeat) onHeartbeat();
    };
    // Reads the fixture's flag on each call, so a flag set during a run is seen by the exchange
    // already running.
    options.Terminated = [this] { return terminated; };
    return TPacketExchange(*cnn, std::move(options));
  }

  // ---- central side --------------------------------------------------------------------
  void ServePacketList(const std::vector<std::string>& names) {
    // The list is itself a packet with one FileName column; POS_DropPacket answers null so that
    // dropping any listed name succeeds.
    DataSet list({Text("FileName", 200)});
    for (const std::string& name : names) list.AppendRow({name});
    server.Answer("POS_GetPacketList", PacketToJson(list));
    server.Answer("POS_DropPacket", nullptr);
  }
  //! POS_GetPacket answers the packet as a zlib stream of its JSON text.
  void ServeCompressed(const DataSet& packet) { ServeBytes(ZlibDeflate(EncodePacket(packet))); }
  // Wraps raw bytes in a Variant, so a test can serve damaged or non-zlib data as the packet body.
  void ServeBytes(const Bytes& bytes) { server.Answer("POS_GetPacket", VariantToJson(Variant(bytes))); }

  std::vector<FakeCentralServer::Request> Calls(const std::string& method) const { return server.Requests(method); }

  // ---- local side ----------------------------------------------------------------------
  DataSet Query(const std::string& sql) { return cnn->SelectDataSet(sql); }
  std::string Scalar(const std::string& sql) { return cnn->ExecuteScalar(sql).AsString(); }
  std::int64_t Count(const std::string& table) {
    // The name is only bracket-quoted, not checked, so tests pass only names they created.
    return cnn->ExecuteScalar("SELECT COUNT(*) FROM [" + table + "]").AsInt64();
  }
  bool Logged(const std::string& part, TLogLevel level = TLogLevel::llNormal) const {
    // Matches a substring of any line captured at the given level.
    for (const std::string& line : log.Lines(level))
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  zant::test::TLogCapture log;
  FakeCentralServer server;
  TempFolder programFolder;
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConfigIni> config;
  // Members are destroyed in reverse order of declaration, which is what makes db outlive cnn
  // here.
  std::unique_ptr<zant::test::TStoreTestDatabase> db;  // outlives cnn
  std::unique_ptr<TDataBaseConnection> cnn;
  // Counts Heartbeat calls from every exchange this fixture builds during the test.
  int heartbeats = 0;
  std::function<void()> onHeartbeat;
  bool terminated = false;
};

}  // namespace zant::test
