// query-answer-bench: peak memory of zant-local-service while it answers large GL_OpenQuery
// results, through the real protocol, next to the size of the answer itself (the baseline:
// the text that has to be sent).
//
//   query-answer-bench [ROWS]   (default 2000000; the service is found beside this program)
//
// The store's Item table gets ROWS rows (the columns a store fills for an item; the rest
// null), written straight into a SQLite store file that the service's --init-db made. Each
// query then runs on a freshly started service, so that its peak resident size (VmHWM) is
// that query's; the figure is the peak above the resident size before the call.

#include <sqlite3.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_process.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "server/raw_http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using zant::bench::LocalServiceProcess;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kStoreID = 1;

// ---- the store ---------------------------------------------------------------------------------

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

//! `rows` items as a store holds them: keys, code, descriptions, flags, prices; the other
//! columns null.
void WriteItems(const std::filesystem::path& file, int rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail(db, "open");
  const char* sql =
      "INSERT INTO Item (ID, UUID, Code, Description, LargeDescription, ItemTypeID, NoInventory, UseCombination, "
      "UnitID, SaleUnitID, CurrencyID, ApplyTax1, Tax1, ToSale, ItemStatusID, Price, AverageCost, LastCost) "
      "VALUES (?, ?, ?, ?, ?, 1, 0, 0, 1, 1, 1, 1, 16, 1, 1, ?, ?, ?)";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, "begin");
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(db, "prepare");
  char uuid[40];
  for (int id = 1; id <= rows; ++id) {
    std::snprintf(uuid, sizeof uuid, "BE00000A-0000-4000-8000-%012d", id);
    const double price = 10 + id % 490 + (id % 4) * 0.25;
    const std::string description = "Producto " + std::to_string(id);
    sqlite3_bind_int(s, 1, id);
    BindText(s, 2, uuid);
    BindText(s, 3, "P" + std::to_string(1000000 + id));
    BindText(s, 4, description);
    BindText(s, 5, description);
    sqlite3_bind_double(s, 6, price);
    sqlite3_bind_double(s, 7, price * 0.6);
    sqlite3_bind_double(s, 8, price * 0.6);
    if (sqlite3_step(s) != SQLITE_DONE) Fail(db, "insert");
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, "commit");
  sqlite3_close(db);
}

// ---- one query -----------------------------------------------------------------------------------

//! A kilobyte figure of /proc/PID/status ("VmHWM", "VmRSS").
double StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

std::string OpenQueryCall(const std::string& sql) {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", kStoreID, "CAJA01", 1, zant::Variant::Null(), "R01"}, zant::UpdateStatus::Inserted);
  return R"({"jsonrpc":"2.0","id":1,"method":"GL_OpenQuery","params":[)" + zant::EncodePacket(rid) + "," +
         zant::SerializeJson(boost::json::value(sql)) + ",false]}";
}

struct Figures {
  double AnswerMiB = 0;
  double PeakMiB = 0;  //!< peak resident size above the size before the call
  double Seconds = 0;
  std::string Outcome;  //!< "ok" or the start of a failed answer
};

Figures Measure(LocalServiceProcess& service, const std::string& sql) {
  service.Start();
  const pid_t pid = service.Pid();
  Figures f;
  {
    zant::test::RawHttpClient warmup(service.Port());
    warmup.Exchange("POST", "/rpc", OpenQueryCall("SELECT ID FROM Item WHERE ID = 1"));
  }
  const double before = StatusKiB(pid, "VmRSS");
  const auto started = Clock::now();
  zant::test::RawHttpClient client(service.Port(), std::chrono::minutes(10));
  const auto reply = client.Exchange("POST", "/rpc", OpenQueryCall(sql));
  f.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
  f.PeakMiB = (StatusKiB(pid, "VmHWM") - before) / 1024;
  if (!reply)
    f.Outcome = "no answer";
  else if (reply->Status != 200 || reply->Body.find("\"result\":{\"fields\"") == std::string::npos)
    f.Outcome = std::to_string(reply->Status) + " " + reply->Body.substr(0, 120);
  else
    f.Outcome = "ok";
  f.AnswerMiB = reply ? reply->Body.size() / kMiB : 0;
  service.Stop();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 2'000'000;
  LocalServiceProcess service("query-answer-bench");
  service.WriteSettings("StoreID=" + std::to_string(kStoreID) +
                        "\nRegister=R01\nIntervalSync=600000\nQueryTimeLimit=0\n");
  service.InitDatabase();
  WriteItems(service.Database(), rows);

  struct Shape {
    const char* Name;
    std::string Sql;
  };
  const Shape shapes[] = {
      {"5 columns (ID, UUID, Code, Description, Price)", "SELECT ID, UUID, Code, Description, Price FROM Item"},
      {"1 integer column (ID)", "SELECT ID FROM Item"},
      {"1 flag column (NoInventory, all 0)", "SELECT NoInventory FROM Item"},
      {"the whole Item table (57 columns), a quarter of the rows",
       "SELECT * FROM Item WHERE ID <= " + std::to_string(rows / 4)},
      {"5 computed columns (kinds from the values)",
       "SELECT ID + 0 AS N, UUID || '' AS U, Code || '' AS C, Price * 1 AS P, 'x' AS X FROM Item"},
  };
  std::printf(
      "GL_OpenQuery answers of zant-local-service (SQLite store, %d items), peak resident size above "
      "the size before the call\n",
      rows);
  std::printf("  %-50s %10s %10s %8s %8s  %s\n", "query", "answer MiB", "peak MiB", "ratio", "seconds", "outcome");
  for (const Shape& shape : shapes) {
    const Figures f = Measure(service, shape.Sql);
    std::printf("  %-50s %10.1f %10.1f %8.2f %8.2f  %s\n", shape.Name, f.AnswerMiB, f.PeakMiB,
                f.AnswerMiB > 0 ? f.PeakMiB / f.AnswerMiB : 0.0, f.Seconds, f.Outcome.c_str());
    std::fflush(stdout);
  }
  return 0;
}
