// sync-bench: the synchronization packet exchange against zant-central-sim run as a
// process, over the real protocol (JSON-RPC over HTTP on loopback, Basic authentication).
//
//   sync-bench [--rows N] [--upload N] [--upload-large N] [--repeat N]
//
// In one run, each timed step repeated --repeat times (default 3) and its best time kept,
// the baselines likewise:
//  1. download and apply: the simulator's Item table gets N rows (default 300000), published
//     as one table packet; TPacketExchange::GetPackets lists it, fetches it compressed,
//     inflates, decodes and applies it in batch mode to an empty SQLite store file (the
//     table is created from the packet) and drops it on the simulator: the whole round trip;
//     beside it, a bare client making the same three calls (list, fetch, drop) for the same
//     packet with no local work: the simulator's and the protocol's own share; and the
//     inflating and decoding of the fetched stream alone, applying nothing;
//  2. apply only: the same packet, already decoded in memory, through ProccessPacket into a
//     fresh file (what part of 1 is the local database work);
//  3. baseline: plain sqlite3, the same rows into the same table (the DDL that 2 created)
//     with one prepared INSERT, values bound, in one transaction;
//  4. upload: --upload rows (default 10000), then once --upload-large rows (default 100000),
//     of that Item table (given the unique UUID index a store's schema has) queued in [Sync]
//     and sent by TPacketExchange::SendPackets, 10 rows per POS_SendPacket call; baseline:
//     the same 10-row packets sent by one bare client on one connection, with no local
//     database work (for both counts);
//  5. look-ups during an apply: GetPackets of the packet again into that store, whose Item
//     table now holds the rows (the packet replaces them, through the UUID work table), while
//     another connection to the same file looks up random item codes one after the other, as
//     a till does; the latency of each look-up.
//
// The peak resident set of the process is read (VmHWM) right after the download runs,
// before anything else holds the packet decoded.

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "central/central_link.h"
#include "central/rpc_client.h"
#include "common/crypto_services.h"
#include "common/format_sql.h"
#include "common/packet_codec.h"
#include "data/connection_settings.h"
#include "data/drivers/sqlite_connection.h"
#include "service/config_ini.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/packet_exchange.h"
#include "sync/packet_rows.h"

namespace zant {
namespace {

constexpr const char* kUsage = "usage: sync-bench [--rows N] [--upload N] [--upload-large N] [--repeat N]";
constexpr int kStoreID = 1;
// Throwaway credentials of a simulator that lives for this run only, on loopback.
constexpr const char* kStoreToken = "sync-bench-store-token";
constexpr const char* kAdminToken = "sync-bench-admin-token";

struct Options {
  int rows = 300000;
  int upload = 10000;
  int uploadLarge = 100000;
  int repeat = 3;
};

//! The process's peak resident set in MB (VmHWM of /proc/self/status).
double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

//! The shortest of `times` runs of `step` (each returns the seconds it measured): the run
//! least disturbed by the other work of a shared machine.
template <class Step>
double Best(int times, Step step) {
  double best = step();
  for (int i = 1; i < times; ++i) best = std::min(best, step());
  return best;
}

void Progress(const std::string& text) {
  std::cout << "  .. " << text << std::endl;
}

void WriteSecret(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
  ::chmod(file.c_str(), 0600);
}

//! zant-central-sim (next to this program) on a free loopback port; SIGTERM at the end.
class CentralSim {
 public:
  explicit CentralSim(const std::filesystem::path& folder) {
    WriteSecret(folder / "store.token", kStoreToken);
    WriteSecret(folder / "admin.token", kAdminToken);
    const std::filesystem::path out = folder / "sim.out", err = folder / "sim.err";
    pid_ = test::Spawn((bench::BinDir() / "zant-central-sim").string(),
                       {"--port", "0", "--address", "127.0.0.1", "--db", (folder / "central.db").string(), "--store",
                        std::to_string(kStoreID) + ":@" + (folder / "store.token").string(), "--admin-token",
                        "@" + (folder / "admin.token").string()},
                       {}, out, err);
    port_ = test::WaitForListeningPort(pid_, out, err, "zant-central-sim");
  }
  ~CentralSim() { bench::Terminate(pid_); }
  CentralSim(const CentralSim&) = delete;
  CentralSim& operator=(const CentralSim&) = delete;

  int Port() const { return port_; }

  Variant Admin(const std::string& method, const VariantArray& params) const {
    TRpcClient client;
    client.Params() = {{kParamHostName, "127.0.0.1"},
                       {kParamPort, std::to_string(port_)},
                       {kParamCommunicationTimeout, "600000"},
                       {kParamDSAuthenticationUser, "admin"},
                       {kParamDSAuthenticationPassword, kAdminToken}};
    client.Open();
    return client.Call(method, params);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

std::unique_ptr<TDataBaseConnection> StoreConnection(const std::filesystem::path& file) {
  ConnectionSettings settings;
  settings.Name = "Store";
  settings.Driver = "SQLite";
  settings.Database = file.string();
  return std::make_unique<TDataBaseConnectionSQLite>(settings);
}

TPacketExchangeOptions ExchangeOptions(const TConfigIni& config) {
  TPacketExchangeOptions options;
  options.RID = CreateServiceRID(kStoreID, "");
  options.StoreID = kStoreID;
  options.Central = RemoteCentralLink(config);
  return options;
}

// ---- plain sqlite3 -----------------------------------------------------------------------------

//! RAII over a sqlite3 handle; throws with SQLite's message.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "sqlite3_exec failed";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  std::string Text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    std::string value;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return value;
  }
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

void Bind(sqlite3_stmt* st, int index, const FieldDef& field, const Variant& value) {
  if (value.IsEmpty()) {
    sqlite3_bind_null(st, index);
  } else if (IsIntegerKind(field.Kind) || field.Kind == FieldKind::Boolean) {
    sqlite3_bind_int64(st, index, value.AsInt64());
  } else if (IsFloatKind(field.Kind)) {
    sqlite3_bind_double(st, index, value.AsDouble());
  } else {
    const std::string text = value.AsString();
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

//! The rows of `packet` into table `table` of `file` (created with `ddl`): one prepared
//! INSERT, one transaction. Seconds taken.
double PlainBulkLoad(const std::filesystem::path& file, const std::string& ddl, const std::string& table,
                     const DataSet& packet) {
  RawDatabase db(file);
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec(ddl);
  std::string names, markers;
  for (const FieldDef& field : packet.Fields()) {
    names += (names.empty() ? "[" : ", [") + field.Name + "]";
    markers += markers.empty() ? "?" : ", ?";
  }
  const Clock::time_point start = Clock::now();
  db.Exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  const std::string insert = "INSERT INTO [" + table + "] (" + names + ") VALUES (" + markers + ")";
  if (sqlite3_prepare_v2(db.Handle(), insert.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db.Handle()));
  for (std::size_t row = 0; row < packet.RowCount(); ++row) {
    const std::vector<Variant>& cells = packet.Row(row);
    for (std::size_t i = 0; i < cells.size(); ++i) Bind(st, static_cast<int>(i + 1), packet.Fields()[i], cells[i]);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.Handle()));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  db.Exec("COMMIT");
  return SecondsSince(start);
}

// ---- download and apply ------------------------------------------------------------------------

//! Deletes an SQLite file with its WAL companions.
void RemoveDatabase(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
}

//! A new store file holding the change queue, which every store has (the schema step makes
//! it); the rest comes from the packets.
std::unique_ptr<TDataBaseConnection> NewStore(const std::filesystem::path& file) {
  RemoveDatabase(file);
  auto store = StoreConnection(file);
  TWriteScope write(*store);
  store->Execute(
      "CREATE TABLE [Sync]([UUID] VARCHAR(36), [LastUpdate] DATETIME, [TableName] VARCHAR(100), "
      "[Deleted] VARCHAR(1), [Status] VARCHAR(1))");
  write.Commit();
  return store;
}

//! The simulator's Item table published again as one packet; its name.
std::string PublishItems(const CentralSim& sim) {
  const Clock::time_point start = Clock::now();
  const std::string name = sim.Admin("SIM_PublishTable", {Variant(kStoreID), Variant("Item"), Variant("")}).AsString();
  Progress("published " + name + " in " + std::to_string(SecondsSince(start)) + " s");
  return name;
}

//! GetPackets of a freshly published Item packet into an empty store `file`. Seconds.
double TimedDownload(const CentralSim& sim, const TConfigIni& config, const std::filesystem::path& file, int rows) {
  PublishItems(sim);
  auto store = NewStore(file);
  TPacketExchange exchange(*store, ExchangeOptions(config));
  Progress("GetPackets: list, fetch, inflate, decode, apply, drop");
  const Clock::time_point start = Clock::now();
  exchange.GetPackets();
  const double seconds = SecondsSince(start);
  TReadScope read(*store);
  const std::int64_t applied = store->ExecuteScalar("SELECT COUNT(*) FROM Item").AsInt64();
  if (applied != rows) throw std::runtime_error("GetPackets applied " + std::to_string(applied) + " rows");
  return seconds;
}

//! The calls of GetPackets for a freshly published packet, each on a session of its own as
//! there, by a bare client that does nothing with the packet: list, fetch compressed, drop.
//! Seconds; `stream` gets the packet as fetched.
double BareDownload(const CentralSim& sim, const TConfigIni& config, Variant& stream) {
  PublishItems(sim);
  Progress("bare client: list, fetch, drop");
  const Variant rid = CreateServiceRID(kStoreID, "");
  const TCentralLinkPtr central = RemoteCentralLink(config);
  const Clock::time_point start = Clock::now();
  DataSet list;
  central->Run([&](TZantServerMethodsClient& server) { list = FromPacket(server.POS_GetPacketList(rid, kStoreID)); });
  const std::string name = list.Row(0)[list.FieldIndex("FileName")].AsString();
  central->Run([&](TZantServerMethodsClient& server) { stream = server.POS_GetPacket(rid, kStoreID, name, true); });
  central->Run([&](TZantServerMethodsClient& server) { server.POS_DropPacket(rid, kStoreID, name); });
  return SecondsSince(start);
}

//! Inflating and decoding every row of the fetched `stream` as the download does, applying
//! nothing. Seconds.
double DecodeOnly(const Variant& stream, int rows) {
  Progress("inflate and decode only");
  const Clock::time_point start = Clock::now();
  const TCompressedPacketRows packet(stream.AsBytes());
  int decoded = 0;
  packet.ForEachRow([&](std::vector<Variant>&) { ++decoded; });
  const double seconds = SecondsSince(start);
  if (decoded != rows) throw std::runtime_error("decoded " + std::to_string(decoded) + " rows");
  return seconds;
}

//! The Item packet as the simulator sends it uncompressed, decoded.
DataSet PlainPacket(const CentralSim& sim, const TConfigIni& config) {
  const std::string name = PublishItems(sim);
  Progress("fetching the packet uncompressed for the apply-only and plain runs");
  const Variant rid = CreateServiceRID(kStoreID, "");
  DataSet packet;
  RemoteCentralLink(config)->Run([&](TZantServerMethodsClient& server) {
    packet = FromPacket(server.POS_GetPacket(rid, kStoreID, name, false));
    server.POS_DropPacket(rid, kStoreID, name);
  });
  return packet;
}

//! ProccessPacket of a copy of `packet` into an empty store `file`. Seconds.
double TimedApply(const TConfigIni& config, const std::filesystem::path& file, const DataSet& packet) {
  auto store = NewStore(file);
  TPacketExchange applier(*store, ExchangeOptions(config));
  DataSet copy = packet;
  Progress("ProccessPacket on the decoded packet");
  const Clock::time_point start = Clock::now();
  applier.ProccessPacket(copy);
  return SecondsSince(start);
}

// ---- upload --------------------------------------------------------------------------------------

//! Queues the first `rows` Item rows in [Sync] and times SendPackets; checks that the
//! simulator received them all.
double TimedUpload(TDataBaseConnection& store, TPacketExchange& exchange, const CentralSim& sim, int rows) {
  Progress("queueing " + std::to_string(rows) + " rows in Sync and sending them");
  const auto received = [&] {
    return FromPacket(sim.Admin("GL_OpenQuery", {Variant("SELECT COUNT(*) FROM SimUpload")})).Row(0)[0].AsInt64();
  };
  const std::int64_t before = received();
  {
    TWriteScope write(store);
    store.Execute(
        "INSERT INTO [Sync]([UUID], [LastUpdate], [TableName], [Deleted]) SELECT [UUID], "
        "strftime('%Y-%m-%d %H:%M:%S','now'), 'ITEM', 'F' FROM [Item] ORDER BY [ID] LIMIT " +
        std::to_string(rows));
    write.Commit();
  }
  const Clock::time_point start = Clock::now();
  exchange.SendPackets();
  const double seconds = SecondsSince(start);
  if (received() - before != rows) throw std::runtime_error("the simulator received " + std::to_string(received()));
  return seconds;
}

//! The first `rows` Item rows in packets of 10 through one client on one connection: the
//! protocol and the simulator's own work, nothing local. Seconds taken.
double BareUpload(TDataBaseConnection& store, const TConfigIni& config, int rows) {
  DataSet items;
  {
    TReadScope read(store);
    items = store.SelectDataSet("SELECT * FROM [Item] ORDER BY [ID] LIMIT " + std::to_string(rows));
  }
  std::vector<Variant> packets;
  for (std::size_t first = 0; first < items.RowCount(); first += 10) {
    DataSet batch(items.Fields());
    for (std::size_t row = first; row < std::min(first + 10, items.RowCount()); ++row) batch.AppendRow(items.Row(row));
    packets.push_back(ToPacket(batch));
  }
  const Variant rid = CreateServiceRID(kStoreID, "");
  const Clock::time_point start = Clock::now();
  RemoteCentralLink(config)->Run([&](TZantServerMethodsClient& server) {
    for (const Variant& packet : packets) server.POS_SendPacket(rid, "ITEM", packet);
  });
  return SecondsSince(start);
}

// ---- look-ups during an apply -------------------------------------------------------------------

struct LookupFigures {
  std::vector<double> latenciesMs;  // sorted
  double applySeconds = 0;

  double At(double quantile) const {
    if (latenciesMs.empty()) return 0;
    return latenciesMs[std::min(latenciesMs.size() - 1, static_cast<std::size_t>(quantile * latenciesMs.size()))];
  }
};

//! GetPackets by `exchange` of a freshly published Item packet into its store `file` (whose
//! Item table holds the rows, indexed by Code) while a connection of its own to `file` looks up random codes of
//! the first `rows` items one after the other, each in a read scope of its own.
LookupFigures LookupsDuringApply(const CentralSim& sim, TPacketExchange& exchange, const std::filesystem::path& file,
                                 int rows) {
  PublishItems(sim);
  LookupFigures figures;
  std::atomic<bool> applying{true};
  std::exception_ptr failure;
  std::thread till([&] {
    try {
      auto reader = StoreConnection(file);
      std::mt19937 random(7);
      std::uniform_int_distribution<int> pick(1, rows);
      char code[16];
      while (applying) {
        std::snprintf(code, sizeof code, "A%07d", pick(random));
        const Clock::time_point start = Clock::now();
        TReadScope read(*reader);
        if (reader->ExecuteScalar("SELECT [ID] FROM [Item] WHERE [Code]={0:s}", {Variant(std::string(code))}).IsNull())
          throw std::runtime_error(std::string("item ") + code + " not found during the apply");
        figures.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    } catch (...) {
      failure = std::current_exception();
    }
  });
  Progress("GetPackets replacing the rows, look-ups beside it");
  const Clock::time_point start = Clock::now();
  try {
    exchange.GetPackets();
  } catch (...) {
    applying = false;
    till.join();
    throw;
  }
  figures.applySeconds = SecondsSince(start);
  applying = false;
  till.join();
  if (failure) std::rethrow_exception(failure);
  std::sort(figures.latenciesMs.begin(), figures.latenciesMs.end());
  return figures;
}

// ---- the run -----------------------------------------------------------------------------------

void Report(const char* what, double seconds, int rows) {
  std::printf("%-46s %9.2f s %12.0f rows/s\n", what, seconds, rows / seconds);
}

void Run(const Options& options) {
  test::TempFolder scratch("zant-sync-bench");
  std::filesystem::create_directories(scratch.Path() / "central");
  std::filesystem::create_directories(scratch.Path() / "store");
  Progress("starting zant-central-sim");
  CentralSim sim(scratch.Path() / "central");

  Progress("filling the central Item table with " + std::to_string(options.rows) + " rows");
  sim.Admin("SIM_Execute",
            {Variant("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(options.rows) +
                     ") INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, AverageCost, Tax1) "
                     "SELECT i, printf('BE000000-0000-4000-8000-%012d', i), printf('A%07d', i), "
                     "'Articulo de prueba ' || i, 1, 1, i * 0.25, 16.0 FROM n")});

  const TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  TConfigIni config(scratch.Path() / "store", crypto);
  config.SetRemoteConnectionCommunicationProtocol("http");
  config.SetRemoteConnectionHostName("127.0.0.1");
  config.SetRemoteConnectionPort(sim.Port());
  config.SetRemoteConnectionAccessToken(kStoreToken);
  config.SetLocalSettingsStoreID(kStoreID);

  // 1. The whole download round trip into an empty store file, and the central side's share.
  const std::filesystem::path exchangeFile = scratch.Path() / "store" / "exchange.db";
  const double download = Best(options.repeat, [&] { return TimedDownload(sim, config, exchangeFile, options.rows); });
  const double peakMB = PeakResidentMB();
  Variant stream;
  const double bareDownload = Best(options.repeat, [&] { return BareDownload(sim, config, stream); });
  const double decodeOnly = Best(options.repeat, [&] { return DecodeOnly(stream, options.rows); });
  stream = Variant();

  // 2. Apply only, from the decoded packet.
  const DataSet packet = PlainPacket(sim, config);
  const std::filesystem::path applyFile = scratch.Path() / "store" / "apply.db";
  const double applyOnly = Best(options.repeat, [&] { return TimedApply(config, applyFile, packet); });

  // 3. Plain sqlite3 into the same table shape.
  std::string ddl;
  {
    RawDatabase db(applyFile);
    ddl = db.Text("SELECT sql FROM sqlite_master WHERE type='table' AND name='Item'");
  }
  Progress("plain sqlite3 bulk load");
  const std::filesystem::path plainFile = scratch.Path() / "store" / "plain.db";
  const double plain = Best(options.repeat, [&] {
    RemoveDatabase(plainFile);
    return PlainBulkLoad(plainFile, ddl, "Item", packet);
  });

  // 4. Upload of queued rows from the store of step 1, and the same packets sent bare.
  auto store = StoreConnection(exchangeFile);
  {
    // A store's schema keys Item by its UUID (the table made from the packet has no index):
    // the upload reads the queued rows through it, as in a store.
    TWriteScope write(*store);
    store->Execute("CREATE UNIQUE INDEX [IX_ITEM_UUID] ON [Item]([UUID])");
    write.Commit();
  }
  TPacketExchange exchange(*store, ExchangeOptions(config));
  const double upload = Best(options.repeat, [&] { return TimedUpload(*store, exchange, sim, options.upload); });
  const double uploadLarge = TimedUpload(*store, exchange, sim, options.uploadLarge);
  Progress("bare client: the same " + std::to_string(options.upload) + " rows, 10 per call, one connection");
  const double bare = Best(options.repeat, [&] { return BareUpload(*store, config, options.upload); });
  Progress("bare client: the same " + std::to_string(options.uploadLarge) + " rows, once");
  const double bareLarge = BareUpload(*store, config, options.uploadLarge);

  // 5. Look-ups by item code while the packet replaces the table's rows.
  {
    TWriteScope write(*store);
    store->Execute("CREATE INDEX [IX_ITEM_CODE] ON [Item]([Code])");
    write.Commit();
  }
  const LookupFigures lookups = LookupsDuringApply(sim, exchange, exchangeFile, options.rows);

  std::printf("\nsync-bench: %d-row Item packet (%d columns), zant-central-sim on loopback, best of %d\n", options.rows,
              packet.FieldCount(), options.repeat);
  Report("download+apply (GetPackets, round trip)", download, options.rows);
  Report("bare client: list, fetch, drop (no local work)", bareDownload, options.rows);
  Report("inflate+decode only (nothing applied)", decodeOnly, options.rows);
  Report("apply only (ProccessPacket, batch mode)", applyOnly, options.rows);
  Report("plain sqlite3 prepared INSERT, 1 transaction", plain, options.rows);
  std::printf("%-46s %9.1fx\n", "ratio download+apply / plain", download / plain);
  std::printf("%-46s %9.1fx\n", "ratio (download+apply - bare client) / plain", (download - bareDownload) / plain);
  std::printf("%-46s %9.1fx\n", "ratio apply only / plain", applyOnly / plain);
  std::printf("%-46s %9.0f MB\n", "peak RSS after download+apply", peakMB);
  Report(("upload " + std::to_string(options.upload) + " queued (SendPackets)").c_str(), upload, options.upload);
  Report(("upload " + std::to_string(options.uploadLarge) + " queued (SendPackets, once)").c_str(), uploadLarge,
         options.uploadLarge);
  Report(("bare client, same " + std::to_string(options.upload) + " rows, no local work").c_str(), bare,
         options.upload);
  Report(("bare client, same " + std::to_string(options.uploadLarge) + " rows, once").c_str(), bareLarge,
         options.uploadLarge);
  std::printf("%-46s %9.1fx\n", "ratio upload / bare client", upload / bare);
  std::printf("%-46s %9.1fx\n", "ratio large upload / its bare client", uploadLarge / bareLarge);
  std::printf("%-46s %9.1fx (rows %.1fx, bare client %.1fx)\n", "ratio large / small upload time", uploadLarge / upload,
              static_cast<double>(options.uploadLarge) / options.upload, bareLarge / bare);
  Report("re-apply replacing the rows (GetPackets, once)", lookups.applySeconds, options.rows);
  std::printf("%-46s %9zu   p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", "item look-ups by code during it",
              lookups.latenciesMs.size(), lookups.At(0.50), lookups.At(0.99),
              lookups.latenciesMs.empty() ? 0.0 : lookups.latenciesMs.back());
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(kUsage);
    if (arg == "--rows")
      options.rows = std::stoi(argv[++i]);
    else if (arg == "--upload")
      options.upload = std::stoi(argv[++i]);
    else if (arg == "--upload-large")
      options.uploadLarge = std::stoi(argv[++i]);
    else if (arg == "--repeat")
      options.repeat = std::stoi(argv[++i]);
    else
      throw std::invalid_argument(kUsage);
  }
  if (options.rows <= 0 || options.repeat <= 0 || options.upload <= 0 || options.upload > options.rows ||
      options.uploadLarge <= 0 || options.uploadLarge > options.rows)
    throw std::invalid_argument(kUsage);
  return options;
}

}  // namespace
}  // namespace zant

int main(int argc, char** argv) {
  try {
    zant::Run(zant::ParseOptions(argc, argv));
    return 0;
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "sync-bench: " << e.what() << '\n';
    return 1;
  }
}
