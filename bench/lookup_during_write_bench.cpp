// lookup-during-write-bench: how long a barcode look-up waits while a long write
// transaction runs on the store's SQLite database.
//
//   lookup-during-write-bench [--items N] [--write-rows N]
//
// A table of --items items with an index on the barcode; one thread writes --write-rows new
// rows in one write transaction (the shape of a large packet apply) while another looks up
// random existing barcodes, one after the other, and records each look-up's latency.
// Three ways, in the same run, on fresh copies of the same database:
//  - direct: sqlite3 alone, a reader connection of its own in WAL mode with its statement
//    prepared once (the baseline: what SQLite itself allows);
//  - service: the request-context connections as the service uses them (each thread its
//    own connection, TReadScope / TWriteScope, SQL texts formatted per call);
//  - monitor: every thread on one connection serialised by its monitor, as before readers
//    had connections of their own.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto_services.h"
#include "common/deployment_key.h"
#include "common/format_sql.h"
#include "data/drivers/sqlite_crypto_vfs.h"
#include "data/drivers/sqlite_process.h"
#include "service/connections.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int items = 50000;
  int writeRows = 300000;
};

std::string Barcode(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "75%011d", i);
  return text;
}

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
}

void CreateDatabase(const std::string& path, int items) {
  SqliteHandle db = OpenSqliteDatabase(path, "");
  Exec(db.get(), "CREATE TABLE ItemBarcode (ID INTEGER PRIMARY KEY, Barcode VARCHAR(30), ItemID INTEGER)");
  Exec(db.get(), "CREATE INDEX IX_ItemBarcode_Barcode ON ItemBarcode (Barcode)");
  Exec(db.get(), "BEGIN");
  for (int i = 1; i <= items; ++i)
    Exec(db.get(), "INSERT INTO ItemBarcode (ID, Barcode, ItemID) VALUES (" + std::to_string(i) + ", '" + Barcode(i) +
                       "', " + std::to_string(i) + ")");
  Exec(db.get(), "COMMIT");
}

std::string InsertSQL(int id) {
  return "INSERT INTO ItemBarcode (ID, Barcode, ItemID) VALUES (" + std::to_string(id) + ", '" + Barcode(id) + "', " +
         std::to_string(id) + ")";
}

struct Figures {
  std::vector<double> latenciesMs;
  double writeSeconds = 0;
};

void Print(const char* name, Figures f) {
  std::sort(f.latenciesMs.begin(), f.latenciesMs.end());
  const auto at = [&](double q) {
    if (f.latenciesMs.empty()) return 0.0;
    return f.latenciesMs[std::min(f.latenciesMs.size() - 1, static_cast<std::size_t>(q * f.latenciesMs.size()))];
  };
  std::printf("%-8s look-ups %7zu  p50 %8.3f ms  p99 %8.3f ms  max %9.3f ms  (write %.2f s)\n", name,
              f.latenciesMs.size(), at(0.50), at(0.99), f.latenciesMs.empty() ? 0.0 : f.latenciesMs.back(),
              f.writeSeconds);
}

// Runs `write` on one thread and `lookup(barcode)` in a loop on another until the write ends.
template <class Write, class Lookup>
Figures Measure(const Options& options, Write&& write, Lookup&& lookup) {
  Figures figures;
  std::atomic<bool> writing{true};
  std::atomic<bool> started{false};
  std::thread reader([&] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, options.items);
    while (!started) std::this_thread::yield();
    while (writing) {
      const auto t0 = Clock::now();
      if (!lookup(Barcode(pick(random)))) throw std::runtime_error("a barcode was not found");
      figures.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  });
  const auto t0 = Clock::now();
  write(started);
  figures.writeSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  writing = false;
  reader.join();
  return figures;
}

// ---- direct sqlite3 ---------------------------------------------------------------------------

Figures Direct(const Options& options, const std::string& path) {
  SqliteHandle writer = OpenSqliteDatabase(path, "");
  SqliteHandle reader = OpenSqliteDatabase(path, "");
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(reader.get(), "SELECT ItemID FROM ItemBarcode WHERE Barcode=?", -1, &select, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(reader.get()));
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(writer.get(), "INSERT INTO ItemBarcode (ID, Barcode, ItemID) VALUES (?, ?, ?)", -1, &insert,
                         nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(writer.get()));
  Figures f = Measure(
      options,
      [&](std::atomic<bool>& started) {
        Exec(writer.get(), "BEGIN IMMEDIATE");
        started = true;
        for (int id = options.items + 1; id <= options.items + options.writeRows; ++id) {
          const std::string code = Barcode(id);
          sqlite3_bind_int(insert, 1, id);
          sqlite3_bind_text(insert, 2, code.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(insert, 3, id);
          if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(writer.get()));
          sqlite3_reset(insert);
        }
        Exec(writer.get(), "COMMIT");
      },
      [&](const std::string& code) {
        sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        const bool found = sqlite3_step(select) == SQLITE_ROW;
        sqlite3_reset(select);
        return found;
      });
  sqlite3_finalize(select);
  sqlite3_finalize(insert);
  return f;
}

// ---- the service's connections ------------------------------------------------------------------

class Environment {
 public:
  explicit Environment(const std::filesystem::path& folder, const std::string& path) {
    test::WriteFile(folder / "bench.ini",
                    "[Connections]\nDefault=Bench\nBench=214\n[Bench]\nDriver=SQLite\nDatabase=[blank]" + path + "\n");
    list_ = std::make_unique<TConnections>(folder, "bench.ini", crypto_);
    InstallRequestEnvironment(*list_, CreateServiceRID(1, ""));
    Globals().SetDriverCnn(TDriverOption::drSQLite);
  }
  ~Environment() {
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
  }

 private:
  TCryptoServices crypto_{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConnections> list_;
};

const std::vector<std::string> kLookupSQL = {"SELECT ItemID FROM ItemBarcode", "WHERE Barcode={0:s}"};

// `connectionFor()` gives the connection a thread uses.
template <class ConnectionFor>
Figures ThroughConnections(const Options& options, ConnectionFor&& connectionFor) {
  return Measure(
      options,
      [&](std::atomic<bool>& started) {
        TDataBaseConnection& cnn = connectionFor();
        TWriteScope write(cnn);
        started = true;
        for (int id = options.items + 1; id <= options.items + options.writeRows; ++id) cnn.Execute(InsertSQL(id));
        write.Commit();
        FreeThreadConnection();
      },
      [&](const std::string& code) {
        TDataBaseConnection& cnn = connectionFor();
        TReadScope read(cnn);
        return !cnn.ExecuteScalar(kLookupSQL, {code}).IsNull();
      });
}

Figures Service(const Options& options, const std::filesystem::path& folder, const std::string& path) {
  Environment environment(folder, path);
  return ThroughConnections(options, [] -> TDataBaseConnection& { return GetRequestConnection(); });
}

Figures Monitor(const Options& options, const std::filesystem::path& folder, const std::string& path) {
  Environment environment(folder, path);
  auto shared = CreateConnectionByName("");  // CanLock: every read and write takes its monitor
  return ThroughConnections(options, [&shared]() -> TDataBaseConnection& { return *shared; });
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) throw std::invalid_argument("bad value for " + name);
    if (name == "--items")
      options.items = value;
    else if (name == "--write-rows")
      options.writeRows = value;
    else
      throw std::invalid_argument("usage: lookup-during-write-bench [--items N] [--write-rows N]");
  }
  return options;
}

}  // namespace
}  // namespace zant

int main(int argc, char** argv) try {
  using namespace zant;
  ApplySqliteProcessSettings();
  const Options options = Parse(argc, argv);
  test::TempFolder folder{"zant-lookup-bench"};
  const std::string master = (folder.Path() / "master.db").string();
  CreateDatabase(master, options.items);
  const auto copy = [&](const char* name) {
    const std::filesystem::path to = folder.Path() / name;
    std::filesystem::copy_file(master, to);
    return to.string();
  };
  std::printf("items %d, rows written in one transaction %d\n", options.items, options.writeRows);
  Print("direct", Direct(options, copy("direct.db")));
  Print("service", Service(options, folder.Path(), copy("service.db")));
  Print("monitor", Monitor(options, folder.Path(), copy("monitor.db")));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
