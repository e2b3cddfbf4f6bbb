// pos-bench: the POS item look-ups through the real zant-local-service process on a
// 100,000-item SQLite store, next to the same SQL run directly with sqlite3 in this process.
//
//   pos-bench [SECONDS-PER-RUN]   (default 5; the service is found beside this program)
//
// The catalogue is written straight into a store file that the service's --init-db gave the
// baseline schema and its indexes. The direct side runs the statements the service itself
// ran for one call of each method (the service is started once with SQLDebug on, called, and
// its debug log read), each prepared once per thread with the varying literal as a bound
// parameter, on a read-only connection per thread with SQLite's memory statistics off: the
// fastest honest way to run the same SQL. Both sides run 1 and 8 workstations; the barcode
// look-up runs again after a 2.5 KB picture was given to every item. Last, the barcode look-up
// once more directly with its statements prepared at every call, and through the service with
// its statement cache off (StatementCacheSize=0): what keeping statements prepared saves.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_http.h"
#include "bench_process.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using zant::bench::Figures;
using zant::bench::LocalServiceProcess;

constexpr int kStoreID = 1;
constexpr int kItems = 100000;
constexpr int kWorkstations = 8;
constexpr int kListLimit = 0;   // the list's default limit (1000 rows)
constexpr int kListRows = 100;  // the items of one code prefix
constexpr int kPictureBytes = 2560;

std::string Format(const char* pattern, int n) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, n);
  return text;
}

std::string ItemCode(int id) {
  return Format("P%06d", id);
}
std::string ItemBarcode(int id) {
  return Format("7500%09d", id);
}
std::string Workstation(int n) {
  return Format("CAJA%02d", n + 1);
}
//! A filter that selects the 100 items whose codes start with "P0" and the three digits.
std::string CodeFilter(int hundred) {
  return "Item.Code LIKE '" + Format("P0%03d", hundred) + "%'";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ---- sqlite3 ------------------------------------------------------------------------------------

[[noreturn]] void Fail(sqlite3* db, const std::string& sql) {
  throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql.substr(0, 300));
}

//! A statement prepared once and run many times.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
      Fail(db_, sql);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  //! Binds `value` to every parameter (there is one or none), steps through every row reading
  //! every column, resets; the row count.
  int Run(const std::string& value) {
    if (sqlite3_bind_parameter_count(statement_) > 0)
      sqlite3_bind_text(statement_, 1, value.c_str(), static_cast<int>(value.size()), SQLITE_STATIC);
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0, n = sqlite3_column_count(statement_); c < n; ++c) {
        if (sqlite3_column_type(statement_, c) == SQLITE_TEXT) sqlite3_column_text(statement_, c);
        if (sqlite3_column_type(statement_, c) == SQLITE_BLOB) sqlite3_column_blob(statement_, c);
      }
    }
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) Fail(db_, sql_);
    return rows;
  }

 private:
  sqlite3* db_;
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
};

class Database {
 public:
  Database(const fs::path& file, int flags) {
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }

  void Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, sql);
  }

  //! The query plan of `sql`, one line per step.
  std::string Plan(const std::string& sql) {
    std::string plan;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(db_, sql);
    while (sqlite3_step(s) == SQLITE_ROW)
      plan += std::string("  ") + reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + "\n";
    sqlite3_finalize(s);
    return plan;
  }

  //! Runs `sql` once per `bind(statement, i)` call, i from 0 to count - 1.
  void InsertRows(const std::string& sql, int count, const std::function<void(sqlite3_stmt*, int)>& bind) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(db_, sql);
    for (int i = 0; i < count; ++i) {
      bind(statement, i);
      if (sqlite3_step(statement) != SQLITE_DONE) {
        sqlite3_finalize(statement);
        Fail(db_, sql);
      }
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }

 private:
  sqlite3* db_ = nullptr;
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string RowUUID(int table, int id) {
  return Format("BE%06X", table) + Format("-0000-4000-8000-%012d", id);
}

// ---- the catalogue --------------------------------------------------------------------------------

void WriteStoreRows(Database& db) {
  db.Execute(
      "INSERT INTO Store (ID, UUID, Number, Name, MainWarehouseID, UseStoreItem, PriceListID) "
      "VALUES (1, '" +
      RowUUID(1, 1) +
      "', '0001', 'Tienda', 1, 0, 1);"
      "INSERT INTO Warehouse (ID, UUID, StoreID, Name) VALUES (1, '" +
      RowUUID(2, 1) +
      "', 1, 'Piso');"
      "INSERT INTO ItemStatus (ID, UUID, Name, ToSale) VALUES (1, '" +
      RowUUID(3, 1) +
      "', 'Alta', 1);"
      "INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (1, '" +
      RowUUID(4, 1) +
      "', 'Pieza', 0);"
      "INSERT INTO UnitConversion (UUID, UnitID, Factor) VALUES ('" +
      RowUUID(5, 1) +
      "', 1, 1);"
      "INSERT INTO PriceList (ID, UUID, Name) VALUES (1, '" +
      RowUUID(6, 1) +
      "', 'General');"
      "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) "
      "VALUES ('" +
      RowUUID(7, 1) + "', 20507, '0');");
  db.InsertRows("INSERT INTO WorkstationLicense (UUID, MainWarehouseID, StoreID, Workstation) VALUES (?, 1, 1, ?)",
                kWorkstations, [](sqlite3_stmt* s, int i) {
                  BindText(s, 1, RowUUID(8, i + 1));
                  BindText(s, 2, Workstation(i));
                });
}

void WriteItems(Database& db) {
  db.InsertRows(
      "INSERT INTO Item (ID, UUID, Code, Description, LargeDescription, ItemTypeID, NoInventory, UseCombination, "
      "UnitID, SaleUnitID, CurrencyID, ApplyTax1, Tax1, ToSale, ItemStatusID, Price, AverageCost, LastCost) "
      "VALUES (?, ?, ?, ?, ?, 1, 0, 0, 1, 1, 1, 1, 16, 1, 1, ?, ?, ?)",
      kItems, [](sqlite3_stmt* s, int i) {
        const int id = i + 1;
        const double price = 10 + id % 490 + (id % 4) * 0.25;
        const std::string description = "Producto " + std::to_string(id);
        sqlite3_bind_int(s, 1, id);
        BindText(s, 2, RowUUID(10, id));
        BindText(s, 3, ItemCode(id));
        BindText(s, 4, description);
        BindText(s, 5, description);
        sqlite3_bind_double(s, 6, price);
        sqlite3_bind_double(s, 7, price * 0.6);
        sqlite3_bind_double(s, 8, price * 0.6);
      });
  // An item without combination has none (NULL), as the store writes its own rows.
  db.InsertRows(
      "INSERT INTO ItemBarcode (UUID, UnitID, Barcode, Quantity, ItemID, ItemCombinationID, [Default]) "
      "VALUES (?, 1, ?, 1, ?, NULL, 1)",
      kItems, [](sqlite3_stmt* s, int i) {
        BindText(s, 1, RowUUID(11, i + 1));
        BindText(s, 2, ItemBarcode(i + 1));
        sqlite3_bind_int(s, 3, i + 1);
      });
  db.InsertRows(
      "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, QuantityOnHand, "
      "QuantityReserved, AverageCost, LastCost, ExtraCost1, ExtraCost2) VALUES (?, ?, 1, 1, ?, NULL, ?, 0, 1, 1, 0, 0)",
      kItems, [](sqlite3_stmt* s, int i) {
        sqlite3_bind_int(s, 1, i + 1);
        BindText(s, 2, RowUUID(12, i + 1));
        sqlite3_bind_int(s, 3, i + 1);
        sqlite3_bind_double(s, 4, 10 + (i + 1) % 90);
      });
  db.InsertRows(
      "INSERT INTO PriceListDetail (UUID, ItemID, Price, UnitID, PriceListID, ItemCombinationID, CurrencyID) "
      "VALUES (?, ?, ?, 1, 1, NULL, 1)",
      kItems, [](sqlite3_stmt* s, int i) {
        BindText(s, 1, RowUUID(13, i + 1));
        sqlite3_bind_int(s, 2, i + 1);
        sqlite3_bind_double(s, 3, 12 + (i + 1) % 300);
      });
}

void WriteCatalogue(const fs::path& file) {
  Database db(file, SQLITE_OPEN_READWRITE);
  db.Execute("BEGIN");
  WriteStoreRows(db);
  WriteItems(db);
  db.Execute("COMMIT");
}

//! A default picture of kPictureBytes (and a small thumbnail) for every item.
void WritePictures(const fs::path& file) {
  Database db(file, SQLITE_OPEN_READWRITE);
  const std::vector<unsigned char> picture(kPictureBytes, 0xA5);
  const std::vector<unsigned char> thumbnail(256, 0x5A);
  db.Execute("BEGIN");
  db.InsertRows("INSERT INTO ItemPicture (UUID, Picture, Thumbail, ItemID, [Default]) VALUES (?, ?, ?, ?, 1)", kItems,
                [&](sqlite3_stmt* s, int i) {
                  BindText(s, 1, RowUUID(14, i + 1));
                  sqlite3_bind_blob(s, 2, picture.data(), kPictureBytes, SQLITE_STATIC);
                  sqlite3_bind_blob(s, 3, thumbnail.data(), static_cast<int>(thumbnail.size()), SQLITE_STATIC);
                  sqlite3_bind_int(s, 4, i + 1);
                });
  db.Execute("COMMIT");
}

// ---- the service ------------------------------------------------------------------------------------

//! Writes the settings; SQLDebug logs every statement the service runs; without
//! `keepStatements` the service prepares every statement at every run.
void Configure(const LocalServiceProcess& service, bool sqlDebug, bool keepStatements = true) {
  service.WriteSettings("StoreID=" + std::to_string(kStoreID) + "\nRegister=R01\nIntervalSync=600000\nSQLDebug=" +
                        (sqlDebug ? "True" : "False") + (keepStatements ? "" : "\nStatementCacheSize=0") + "\n");
}

void Start(LocalServiceProcess& service, bool sqlDebug, bool keepStatements = true) {
  Configure(service, sqlDebug, keepStatements);
  service.Start();
}

// ---- calls through the service ----------------------------------------------------------------------

std::string RidJson(int workstation) {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", kStoreID, Workstation(workstation), 1, zant::Variant::Null(), "R01"},
                zant::UpdateStatus::Inserted);
  return zant::EncodePacket(rid);
}

std::string BarcodeCall(const std::string& rid, const std::string& barcode) {
  return R"({"jsonrpc":"2.0","id":1,"method":"POS_GetItemByBarcode","params":[)" + rid + ",\"" + barcode + "\",1]}";
}

std::string ListCall(const std::string& rid, const std::string& filter) {
  return R"({"jsonrpc":"2.0","id":1,"method":"POS_GetItemsForList","params":[)" + rid + "," +
         boost::json::serialize(boost::json::value(filter)) + "," + std::to_string(kListLimit) + ",1]}";
}

//! A keep-alive JSON-RPC connection to the service.
class RpcConnection {
 public:
  explicit RpcConnection(std::uint16_t port) : socket_(ctx_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(tcp::no_delay(true));
  }

  //! The rows of the answer's packet; -1 for an error answer or a broken exchange.
  int Rows(const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/rpc", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::response<http::string_body> res;
    beast::error_code ec;
    http::write(socket_, req, ec);
    if (!ec) http::read(socket_, buffer_, res, ec);
    if (ec || res.result() != http::status::ok) return -1;
    const boost::json::value answer = boost::json::parse(res.body(), ec);
    const auto* result = ec ? nullptr : answer.as_object().if_contains("result");
    if (!result || !result->is_object()) return -1;
    return static_cast<int>(result->at("rows").as_array().size());
  }

 private:
  asio::io_context ctx_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// ---- measuring ------------------------------------------------------------------------------------

//! A call of one worker: true when it got the answer it expected.
using Call = std::function<bool(std::mt19937&)>;

//! `threads` workers, each built by `makeWorker(thread)` on its own thread, calling as fast
//! as they can for `run` after a short warm-up.
Figures RunLoad(int threads, std::chrono::milliseconds run, const std::function<Call(int)>& makeWorker) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<std::uint64_t> failures{0};
  const auto warmUntil = Clock::now() + std::chrono::milliseconds(500);
  const auto until = warmUntil + run;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::mt19937 random(1234 + t);
      const Call call = makeWorker(t);
      std::vector<double> mine;
      for (auto start = Clock::now(); start < until; start = Clock::now()) {
        const bool ok = call(random);
        if (!ok) ++failures;
        if (ok && start >= warmUntil)
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      const std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  for (auto& w : workers) w.join();
  return zant::bench::Summarize(std::move(latencies), failures, run);
}

int RandomItem(std::mt19937& random) {
  return std::uniform_int_distribution<int>(1, kItems)(random);
}
//! A code prefix of 100 items (hundreds 1 to 999: item 0 does not exist).
int RandomHundred(std::mt19937& random) {
  return std::uniform_int_distribution<int>(1, kItems / 100 - 1)(random);
}

// ---- the statements the service runs ------------------------------------------------------------------

//! The statements of the debug log, in order.
std::vector<std::string> LoggedStatements(const std::string& log) {
  const std::regex head(R"((^|\r?\n)\[Thread: \d+\] \[DEBUG\] \[[0-9:.]+\] )");
  std::vector<std::string> statements;
  std::sregex_iterator it(log.begin(), log.end(), head), end;
  for (; it != end; ++it) {
    const auto next = std::next(it);
    const std::size_t from = it->position() + it->length();
    const std::size_t to = next == end ? log.size() : static_cast<std::size_t>(next->position());
    std::string text = log.substr(from, to - from);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    statements.push_back(text);
  }
  return statements;
}

//! The statements the service runs for `body`: the ones logged by a second call (the first
//! one fills the process's caches).
std::vector<std::string> CaptureStatements(LocalServiceProcess& service, const std::string& body) {
  RpcConnection connection(service.Port());
  if (connection.Rows(body) < 1) throw std::runtime_error("no rows for " + body.substr(0, 200));
  const std::size_t before = LoggedStatements(service.LogText(".DEBUG.log")).size();
  connection.Rows(body);
  const std::vector<std::string> all = LoggedStatements(service.LogText(".DEBUG.log"));
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

//! The literal that varies between calls of a method, in the captured text.
struct TVarying {
  std::string Literal;                             //!< as the captured text carries it, quoted
  std::function<std::string(std::mt19937&)> Next;  //!< a random value for the next call
};

const TVarying kBarcodeValue{"'" + ItemBarcode(1) + "'", [](std::mt19937& r) { return ItemBarcode(RandomItem(r)); }};
const TVarying kCodePrefixValue{"'" + Format("P0%03d", 1) + "%'",
                                [](std::mt19937& r) { return Format("P0%03d", RandomHundred(r)) + "%"; }};

struct CapturedSQL {
  std::vector<std::string> Barcode;  //!< for ItemBarcode(1)
  std::vector<std::string> List;     //!< for CodeFilter(1)
};

CapturedSQL CaptureServiceSQL(LocalServiceProcess& service) {
  Start(service, true);
  const std::string rid = RidJson(0);
  CapturedSQL sql{CaptureStatements(service, BarcodeCall(rid, ItemBarcode(1))),
                  CaptureStatements(service, ListCall(rid, CodeFilter(1)))};
  service.Stop();
  return sql;
}

//! One workstation of the direct side: its own read-only connection and the method's
//! statements, the varying literal replaced by a parameter; prepared once, or again on every
//! call when `prepareEachCall` (to show what preparing costs).
class DirectWorker {
 public:
  DirectWorker(const fs::path& file, const std::vector<std::string>& statements, const std::string& literal,
               bool prepareEachCall)
      : db_(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX), prepareEachCall_(prepareEachCall) {
    for (const std::string& sql : statements) texts_.push_back(ReplaceAll(sql, literal, "?"));
    Prepare();
  }

  //! Runs the statements in order; the last one's rows.
  int Run(const std::string& value) {
    if (prepareEachCall_) Prepare();
    int rows = 0;
    for (const auto& statement : statements_) rows = statement->Run(value);
    return rows;
  }

 private:
  void Prepare() {
    statements_.clear();
    for (const std::string& sql : texts_) statements_.push_back(std::make_unique<Statement>(db_.Handle(), sql));
  }

  Database db_;
  const bool prepareEachCall_;
  std::vector<std::string> texts_;
  std::vector<std::unique_ptr<Statement>> statements_;
};

// ---- the two sides ---------------------------------------------------------------------------------

Figures MeasureService(std::uint16_t port, int workstations, std::chrono::milliseconds run,
                       const std::function<std::string(const std::string& rid, std::mt19937&)>& body, int rows) {
  return RunLoad(workstations, run, [&](int t) -> Call {
    auto connection = std::make_shared<RpcConnection>(port);
    return
        [connection, rid = RidJson(t), &body, rows](std::mt19937& r) { return connection->Rows(body(rid, r)) == rows; };
  });
}

Figures MeasureDirect(const fs::path& file, int workstations, std::chrono::milliseconds run,
                      const std::vector<std::string>& statements, const TVarying& varying, int rows,
                      bool prepareEachCall = false) {
  return RunLoad(workstations, run, [&](int) -> Call {
    auto worker = std::make_shared<DirectWorker>(file, statements, varying.Literal, prepareEachCall);
    return [worker, &varying, rows](std::mt19937& r) { return worker->Run(varying.Next(r)) == rows; };
  });
}

std::string BarcodeBody(const std::string& rid, std::mt19937& r) {
  return BarcodeCall(rid, ItemBarcode(RandomItem(r)));
}
std::string ListBody(const std::string& rid, std::mt19937& r) {
  return ListCall(rid, CodeFilter(RandomHundred(r)));
}

// ---- report -----------------------------------------------------------------------------------------

struct TResult {
  std::string Case;
  int Workstations;
  Figures Service;
  Figures Direct;
};

void PrintResults(const std::vector<TResult>& results) {
  std::printf("%-30s %3s | %-30s | %-30s | %-17s\n", "", "", "zant-local-service", "same SQL, sqlite3, prepared",
              "service / direct");
  std::printf("%-30s %3s | %9s %9s %10s | %9s %9s %10s | %8s %8s\n", "case", "ws", "calls/s", "p50 us", "p99 us",
              "calls/s", "p50 us", "p99 us", "calls/s", "p50");
  for (const TResult& r : results) {
    const Figures& s = r.Service;
    const Figures& d = r.Direct;
    std::printf("%-30s %3d | %9.0f %9.1f %10.1f | %9.0f %9.1f %10.1f | %8.3f %8.2f\n", r.Case.c_str(), r.Workstations,
                s.CallsPerSecond, s.P50Micros, s.P99Micros, d.CallsPerSecond, d.P50Micros, d.P99Micros,
                d.CallsPerSecond > 0 ? s.CallsPerSecond / d.CallsPerSecond : 0.0,
                d.P50Micros > 0 ? s.P50Micros / d.P50Micros : 0.0);
    if (s.Failures + d.Failures > 0)
      std::printf("  unexpected answers: service %llu, direct %llu\n", static_cast<unsigned long long>(s.Failures),
                  static_cast<unsigned long long>(d.Failures));
  }
}

void PrintStatements(Database& db, const char* method, const std::vector<std::string>& statements) {
  std::printf("%s runs %zu statement(s):\n", method, statements.size());
  for (const std::string& sql : statements) std::printf("---\n%s\nplan:\n%s", sql.c_str(), db.Plan(sql).c_str());
  std::printf("\n");
}

//! The service, then the direct side, for 1 and 8 workstations.
void MeasureBoth(LocalServiceProcess& service, std::chrono::milliseconds run, const std::string& name,
                 const std::vector<std::string>& statements, const TVarying& varying,
                 const std::function<std::string(const std::string&, std::mt19937&)>& body, int rows,
                 std::vector<TResult>& results) {
  Start(service, false);
  std::vector<Figures> through;
  for (int workstations : {1, kWorkstations})
    through.push_back(MeasureService(service.Port(), workstations, run, body, rows));
  service.Stop();
  int i = 0;
  for (int workstations : {1, kWorkstations})
    results.push_back({name, workstations, through[static_cast<std::size_t>(i++)],
                       MeasureDirect(service.Database(), workstations, run, statements, varying, rows)});
}

}  // namespace

int main(int argc, char** argv) try {
  // Off before SQLite starts: with the statistics on, every allocation takes one process-wide
  // mutex and the direct side's threads queue on it.
  if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) throw std::runtime_error("SQLITE_CONFIG_MEMSTATUS");
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 5.0)));
  LocalServiceProcess service("zant-pos-bench");
  Configure(service, false);
  service.InitDatabase();
  auto written = Clock::now();
  WriteCatalogue(service.Database());
  std::printf("catalogue: %d items with barcode, stock and price written in %.1f s\n", kItems,
              std::chrono::duration<double>(Clock::now() - written).count());

  const CapturedSQL sql = CaptureServiceSQL(service);
  {
    Database db(service.Database(), SQLITE_OPEN_READONLY);
    PrintStatements(db, "POS_GetItemByBarcode", sql.Barcode);
    PrintStatements(db, "POS_GetItemsForList", sql.List);
  }

  std::vector<TResult> results;
  MeasureBoth(service, run, "GetItemByBarcode", sql.Barcode, kBarcodeValue, BarcodeBody, 1, results);
  MeasureBoth(service, run, "GetItemsForList, code prefix", sql.List, kCodePrefixValue, ListBody, kListRows, results);

  written = Clock::now();
  WritePictures(service.Database());
  std::printf("pictures: one of %d bytes per item written in %.1f s\n", kPictureBytes,
              std::chrono::duration<double>(Clock::now() - written).count());
  MeasureBoth(service, run, "GetItemByBarcode, 2.5 KB picture", sql.Barcode, kBarcodeValue, BarcodeBody, 1, results);

  const Figures reprepared =
      MeasureDirect(service.Database(), 1, run, sql.Barcode, kBarcodeValue, 1, /*prepareEachCall=*/true);
  Start(service, false, /*keepStatements=*/false);
  const Figures unkept = MeasureService(service.Port(), 1, run, BarcodeBody, 1);
  service.Stop();

  std::printf("\n%.1f s per run, keep-alive, %u hardware threads; list: default limit, a code prefix of %d items\n",
              std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency(), kListRows);
  PrintResults(results);
  std::printf("GetItemByBarcode direct, prepared again on every call, 1 workstation: %.0f calls/s, p50 %.1f us\n",
              reprepared.CallsPerSecond, reprepared.P50Micros);
  std::printf("GetItemByBarcode service, StatementCacheSize=0, 1 workstation: %.0f calls/s, p50 %.1f us\n",
              unkept.CallsPerSecond, unkept.P50Micros);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "pos-bench: %s\n", e.what());
  return 1;
}
