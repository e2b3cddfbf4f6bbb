// data-bench: rows per second of the data access layer on SQLite, plain and encrypted,
// beside the same work done directly with the sqlite3 API in the same run.
//
//   data-bench [--rows N] [--batch N] [--password TEXT]
//
// Every method gets a fresh database file in a temporary directory, inserts the rows in
// transactions of --batch rows, then reads every row once by UUID in a shuffled order
// (the same rows and the same order for every method). The methods:
//  - sqlite3 prepared statements with bound parameters, prepared once and reused (the
//    baseline every ratio refers to);
//  - sqlite3_exec of the literal SQL text the connection generates (generated before the
//    timing), which shows what parsing a new statement per row costs on its own;
//  - TDataBaseConnection as the service uses it: literal values (NoUseParamsForExecute),
//    bracket rewriting (ParseQueryBeforeRun), Insert(table, params) and GetByUUID.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_process.h"
#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/params.h"
#include "data/connection_settings.h"
#include "data/database_connection.h"
#include "data/drivers/driver_factory.h"
#include "data/drivers/sqlite_crypto_vfs.h"
#include "data/statement_prepare.h"

namespace zant {
namespace {

// Also the message thrown by ParseOptions for any malformed argument list, so a bad call prints
// this line after "data-bench: ".
constexpr const char* kUsage = "usage: data-bench [--rows N] [--batch N] [--password TEXT]";
constexpr const char* kTable = "Item";
// The same DDL is run by all three methods, so each fresh file gets an identical table; SQLite
// accepts the square-bracket identifier quoting directly, and the connection also receives it
// unchanged through Execute.
constexpr const char* kCreateTable =
    "CREATE TABLE [Item]([UUID] VARCHAR(36) NOT NULL PRIMARY KEY, [Code] VARCHAR(20), "
    "[Description] VARCHAR(100), [Price] NUMERIC(18,4), [LastUpdate] DATETIME)";
// The five placeholders are bound by position 1..5 in RunRawPrepared, in the column order written
// here.
constexpr const char* kRawInsert = "INSERT INTO Item(UUID, Code, Description, Price, LastUpdate) VALUES(?, ?, ?, ?, ?)";
constexpr const char* kRawSelect = "SELECT * FROM Item WHERE UUID=?";
// The template TDataBaseConnection::GetByUUID fills.
constexpr const char* kSelectTemplate = "SELECT * FROM {0}{1}{2} WHERE UUID={3:s}";
// One minute, applied by OpenRaw with sqlite3_busy_timeout.
constexpr int kBusyTimeoutMs = 60000;

// Defaults used when an option is not given; the password is used only for the encrypted run.
struct Options {
  std::size_t rows = 100000;
  std::size_t batch = 1000;
  std::string password = "bench";  // of throwaway files in a temporary directory
};

// Rejects empty text, a leading minus (which strtoull would otherwise negate and wrap into a huge
// value), trailing characters and zero. For example, "12x" leaves end on 'x' and throws, while
// "250" returns 250.
std::size_t PositiveCount(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || n == 0)
    throw std::invalid_argument(option + " needs a positive whole number");
  return static_cast<std::size_t>(n);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Every option takes a value, so a flag at the end with nothing after it throws the usage text;
  // an unknown option or an empty --password also throws it.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(kUsage);
    const std::string value = argv[++i];
    if (arg == "--rows")
      o.rows = PositiveCount(value, arg);
    else if (arg == "--batch")
      o.batch = PositiveCount(value, arg);
    else if (arg == "--password" && !value.empty())
      o.password = value;
    else
      throw std::invalid_argument(kUsage);
  }
  return o;
}

// ---- the workload ------------------------------------------------------------------------

struct ItemRow {
  std::string uuid, code, description;
  double price = 0;
  TDateTime lastUpdate = 0;
};

struct Workload {
  std::vector<ItemRow> rows;
  std::vector<std::size_t> readOrder;  // indexes into rows
  std::size_t batch = 0;
};

// Produces 32 random uppercase hex digits with dashes before digits 8, 12, 16 and 20, giving the
// 8-4-4-4-12 shape and exactly 36 characters, which fits the VARCHAR(36) key.
std::string RandomUUID(std::mt19937_64& rng) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += kHex[rng() & 15];
  }
  return s;
}

Workload MakeWorkload(const Options& o) {
  // A fixed seed makes the rows and the read order the same on every run for a given --rows. One
  // generator feeds the UUIDs, prices and shuffle, so the order also depends on how many rows were
  // drawn first.
  std::mt19937_64 rng(20240601);
  Workload w;
  w.batch = o.batch;
  w.rows.reserve(o.rows);
  const TDateTime start = EncodeDate(2024, 1, 1);
  for (std::size_t i = 0; i < o.rows; ++i) {
    char code[24];
    // Zero-padded codes: row 42 becomes "C0000042".
    std::snprintf(code, sizeof code, "C%07zu", i);
    // Prices come from rng() % 1000000 / 100, so they fall between 0.00 and 9999.99. Each row's
    // LastUpdate is 1.5/86400 after the previous row's.
    w.rows.push_back(ItemRow{RandomUUID(rng), code, "Article " + std::to_string(i) + " - 500 g bag, store brand",
                             static_cast<double>(rng() % 1000000) / 100.0,
                             start + static_cast<double>(i) * 1.5 / 86400.0});
  }
  // readOrder starts as the identity permutation and is then shuffled, so every row is read
  // exactly once.
  w.readOrder.resize(o.rows);
  for (std::size_t i = 0; i < o.rows; ++i) w.readOrder[i] = i;
  std::shuffle(w.readOrder.begin(), w.readOrder.end(), rng);
  return w;
}

//! The parameters the service hands to Insert for one record.
TParams ItemParams(const ItemRow& r) {
  // Parameter names match the table's columns; the string sizes match the declared VARCHAR
  // lengths, and non-string kinds pass size 0.
  TParams p;
  p.Add(TParam{"UUID", FieldKind::String, 36, Variant(r.uuid)});
  p.Add(TParam{"Code", FieldKind::String, 20, Variant(r.code)});
  p.Add(TParam{"Description", FieldKind::String, 100, Variant(r.description)});
  p.Add(TParam{"Price", FieldKind::Float, 0, Variant(r.price)});
  p.Add(TParam{"LastUpdate", FieldKind::DateTime, 0, Variant::FromDateTime(r.lastUpdate)});
  return p;
}

//! Calls insertRow(i) for every row, in transactions of w.batch rows.
template <typename Begin, typename InsertRow, typename Commit>
void InBatches(const Workload& w, Begin begin, InsertRow insertRow, Commit commit) {
  // With 2500 rows and a batch of 1000, this runs three transactions: rows 0-999, 1000-1999 and
  // 2000-2499. The batch must not be zero or first never advances; PositiveCount guarantees this.
  // With no rows, no transaction is started.
  for (std::size_t first = 0; first < w.rows.size(); first += w.batch) {
    begin();
    const std::size_t last = std::min(first + w.batch, w.rows.size());
    for (std::size_t i = first; i < last; ++i) insertRow(i);
    commit();
  }
}

template <typename Work>
double SecondsOf(Work work) {
  // Measures with the steady clock, so wall-clock adjustments during a run do not distort the
  // figures.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

//! What a method reports: timings, and what it read (compared across methods).
struct Result {
  // Times a method's open on its own, so opening cost stays out of the per-row rates.
  double openSeconds = 0;
  double firstUseSeconds = 0;  // the connection's first statement built for the table
  double insertSeconds = 0;
  double readSeconds = 0;
  // found and priceSum are accumulated during reads and compared across methods by CheckReads.
  std::size_t found = 0;
  double priceSum = 0;
};

// ---- files -------------------------------------------------------------------------------

//! Removes a database file with its WAL and shared-memory files once a method is done.
void RemoveDatabase(const std::string& path) {
  // Passing an error_code makes a missing companion file a no-op instead of an exception.
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ignored);
}

// ---- raw sqlite3 -------------------------------------------------------------------------

struct StatementDeleter {
  // Lets a unique_ptr finalize each prepared statement when it goes out of scope, including when
  // Fail throws.
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  // sqlite3_errmsg reports the connection's most recent error, so Fail must be called right after
  // the failing call.
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**) = nullptr, void* arg = nullptr) {
  // The optional callback is invoked once per result row; the error-message out-parameter is not
  // used, and Fail reads the error from the handle instead.
  if (sqlite3_exec(db, sql, callback, arg, nullptr) != SQLITE_OK) Fail(db, sql);
}

StatementPtr Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  // A length of -1 makes SQLite read the SQL up to its terminating NUL.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(db, sql);
  return StatementPtr(st);
}

void BindText(sqlite3_stmt* st, int index, const std::string& text, sqlite3_destructor_type lifetime) {
  // With SQLITE_STATIC, the string must stay unchanged until the statement is reset or rebound;
  // SQLITE_TRANSIENT makes SQLite copy it at once.
  sqlite3_bind_text64(st, index, text.data(), text.size(), lifetime, SQLITE_UTF8);
}

std::string ColumnText(sqlite3_stmt* st, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  // A NULL column gives an empty string. The byte count is used so the copy does not depend on a
  // terminating NUL.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
}

//! Opened as the SQLite driver opens its connections.
SqliteHandle OpenRaw(const std::string& path, const std::string& password) {
  SqliteHandle h = OpenSqliteDatabase(path, password);
  sqlite3_busy_timeout(h.get(), kBusyTimeoutMs);
  Exec(h.get(), "PRAGMA foreign_keys = ON");
  return h;
}

//! Where the baselines copy a row they read, as a caller would.
struct ReadRow {
  // The baselines copy each column into this struct so their reads pay the same string copies a
  // real caller would.
  std::string uuid, code, description, lastUpdate;
  double price = 0;
};

Result RunRawPrepared(const std::string& path, const std::string& password, const Workload& w) {
  Result r;
  SqliteHandle h;
  // Only the open is inside this timing; creating the table and preparing the insert statement are
  // left out.
  r.openSeconds = SecondsOf([&] { h = OpenRaw(path, password); });
  sqlite3* db = h.get();
  Exec(db, kCreateTable);
  StatementPtr insert = Prepare(db, kRawInsert);
  r.insertSeconds = SecondsOf([&] {
    InBatches(
        w, [&] { Exec(db, "BEGIN IMMEDIATE"); },
        [&](std::size_t i) {
          const ItemRow& row = w.rows[i];
          sqlite3_stmt* st = insert.get();
          // SQLITE_STATIC works here because the strings live in the Workload, which outlives each
          // step.
          BindText(st, 1, row.uuid, SQLITE_STATIC);
          BindText(st, 2, row.code, SQLITE_STATIC);
          BindText(st, 3, row.description, SQLITE_STATIC);
          sqlite3_bind_double(st, 4, row.price);
          // The date text is a temporary formatted per row inside the timing, so it is bound as
          // transient and copied by SQLite.
          BindText(st, 5, FormatDateTimeMs(row.lastUpdate), SQLITE_TRANSIENT);
          if (sqlite3_step(st) != SQLITE_DONE) Fail(db, "insert");
          // Resetting lets the one prepared statement be reused; its old bindings are overwritten
          // by the next row's binds.
          sqlite3_reset(st);
        },
        [&] { Exec(db, "COMMIT"); });
  });

  // Prepared only after all inserts, and outside the read timing.
  StatementPtr select = Prepare(db, kRawSelect);
  r.readSeconds = SecondsOf([&] {
    ReadRow row;
    for (std::size_t i : w.readOrder) {
      sqlite3_stmt* st = select.get();
      BindText(st, 1, w.rows[i].uuid, SQLITE_STATIC);
      int rc;
      // UUID is the primary key, so this loop sees at most one row per lookup.
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        row.uuid = ColumnText(st, 0);
        row.code = ColumnText(st, 1);
        row.description = ColumnText(st, 2);
        row.price = sqlite3_column_double(st, 3);
        row.lastUpdate = ColumnText(st, 4);
        ++r.found;
        r.priceSum += row.price;
      }
      // Anything other than SQLITE_DONE after the rows (a busy or I/O error, say) aborts the
      // method.
      if (rc != SQLITE_DONE) Fail(db, "select");
      sqlite3_reset(st);
    }
  });
  return r;
}

//! The connection's statements, filled and prepared as it runs them.
struct SqlTexts {
  // Each insert text belongs to rows[i] and each select text to readOrder[i]. RunRawExec relies on
  // these orders.
  std::vector<std::string> inserts;  // in row order
  std::vector<std::string> selects;  // in read order
  double insertSeconds = 0;
  double selectSeconds = 0;
};

// This is the context passed through sqlite3_exec's void pointer; result points at the Result
// being filled.
struct ExecRead {
  ReadRow row;
  Result* result;
};

int CopyExecRow(void* arg, int columns, char** values, char**) {
  auto& read = *static_cast<ExecRead*>(arg);
  // Guards against a short row or NULL values, which sqlite3_exec passes as null pointers.
  auto text = [&](int c) { return c < columns && values[c] ? std::string(values[c]) : std::string(); };
  read.row.uuid = text(0);
  read.row.code = text(1);
  read.row.description = text(2);
  // sqlite3_exec hands every value over as text, so the price is parsed back with strtod.
  read.row.price = columns > 3 && values[3] ? std::strtod(values[3], nullptr) : 0;
  read.row.lastUpdate = text(4);
  ++read.result->found;
  read.result->priceSum += read.row.price;
  // Returning 0 lets sqlite3_exec continue; a nonzero value would make it abort with SQLITE_ABORT.
  return 0;
}

Result RunRawExec(const std::string& path, const std::string& password, const Workload& w, const SqlTexts& sql) {
  Result r;
  SqliteHandle h;
  r.openSeconds = SecondsOf([&] { h = OpenRaw(path, password); });
  sqlite3* db = h.get();
  Exec(db, kCreateTable);
  r.insertSeconds = SecondsOf([&] {
    // The texts were generated beforehand, so this timing covers only SQLite parsing and running
    // each statement.
    InBatches(
        w, [&] { Exec(db, "BEGIN IMMEDIATE"); }, [&](std::size_t i) { Exec(db, sql.inserts[i].c_str()); },
        [&] { Exec(db, "COMMIT"); });
  });
  // Declared outside the timing so the callback writes its counts straight into r.
  ExecRead read{{}, &r};
  r.readSeconds = SecondsOf([&] {
    for (const std::string& select : sql.selects) Exec(db, select.c_str(), CopyExecRow, &read);
  });
  return r;
}

// ---- the data access layer ---------------------------------------------------------------

//! A connection set up as the service sets up its own.
std::unique_ptr<TDataBaseConnection> OpenServiceConnection(const std::string& name, const std::string& path,
                                                           const std::string& password) {
  ConnectionSettings settings;
  // Only the connection name, driver, database path and password are set; every other setting
  // keeps its default.
  settings.Name = name;
  settings.Driver = "SQLite";
  settings.Database = path;
  settings.Password = password;
  std::unique_ptr<TDataBaseConnection> c = CreateDataBaseConnection(settings);
  c->NoUseParamsForExecute = true;
  c->ParseQueryBeforeRun = true;
  c->Open();
  return c;
}

Result RunConnection(const std::string& name, const std::string& path, const std::string& password, const Workload& w) {
  Result r;
  std::unique_ptr<TDataBaseConnection> c;
  // Opening is timed through the whole setup, including the two flags and Open.
  r.openSeconds = SecondsOf([&] { c = OpenServiceConnection(name, path, password); });
  // Creating the table is untimed, as in the raw methods.
  c->Execute(kCreateTable);
  // The table's column list is read once per process, over a separate connection: timed
  // on its own so that the rates below are the steady state.
  r.firstUseSeconds = SecondsOf([&] { c->GetSqlInsertSatatement(kTable, ItemParams(w.rows.front()), false); });
  r.insertSeconds = SecondsOf([&] {
    InBatches(
        w, [&] { c->StartTransaction(); }, [&](std::size_t i) { c->Insert(kTable, ItemParams(w.rows[i])); },
        [&] { c->Commit(); });
  });
  r.readSeconds = SecondsOf([&] {
    for (std::size_t i : w.readOrder) {
      // GetByUUID is called once per read, in the same shuffled order as the baselines.
      const std::shared_ptr<const DataSet> ds = c->GetByUUID(kTable, w.rows[i].uuid).AsDataSet();
      for (std::size_t row = 0; row < ds->RowCount(); ++row) {
        ++r.found;
        // The price column index is looked up by name on every row, as a caller of the data set
        // would do.
        r.priceSum += ds->Row(row)[static_cast<std::size_t>(ds->FieldIndex("Price"))].AsDouble();
      }
    }
  });
  return r;
}

std::string PreparedText(const TDataBaseConnection& c, const std::string& sql) {
  // Applies the same rewriting the connection applies before running a statement: bracket parsing,
  // the MySQL switch, and the driver's identifier prefix and suffix.
  return PrepareStatement(sql, c.ParseQueryBeforeRun, c.Driver() == TDriverOption::drMySQL, c.Prefix(), c.Sufix());
}

//! The statements the connection runs for the workload; the time it takes to build them is
//! the SQL-text share of the connection's cost.
SqlTexts GenerateTexts(const std::string& path, const Workload& w) {
  // Uses a file of its own with an empty password; Run deletes it afterwards, so the texts do not
  // depend on any measured file.
  std::unique_ptr<TDataBaseConnection> c = OpenServiceConnection("data-bench-texts", path, "");
  c->Execute(kCreateTable);
  // This untimed first call reads the column list, so the timing below measures only text
  // building.
  c->GetSqlInsertSatatement(kTable, ItemParams(w.rows.front()), false);  // column list read
  SqlTexts sql;
  sql.inserts.reserve(w.rows.size());
  sql.selects.reserve(w.readOrder.size());
  sql.insertSeconds = SecondsOf([&] {
    for (const ItemRow& row : w.rows)
      sql.inserts.push_back(PreparedText(*c, c->GetSqlInsertSatatement(kTable, ItemParams(row), false)));
  });
  sql.selectSeconds = SecondsOf([&] {
    for (std::size_t i : w.readOrder)
      sql.selects.push_back(
          PreparedText(*c, FormatSQL(kSelectTemplate, {c->Prefix(), kTable, c->Sufix(), w.rows[i].uuid})));
  });
  return sql;
}

// ---- report ------------------------------------------------------------------------------

std::string Grouped(double value) {
  // The value is rounded and a comma is put before each group of three digits from the right. For
  // example, with 1234567, size is 7, so i=1 and i=4 satisfy (7-i)%3==0, giving "1,234,567".
  const std::string digits = std::to_string(std::llround(value));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Progress(const std::string& text) {
  // Progress goes to stderr so stdout carries only the report. std::endl flushes each line while
  // long methods run.
  std::cerr << "progress: " << text << std::endl;
}

struct FileRun {
  // Holds one Result per method for a single file, either plain or encrypted.
  std::string title;
  Result prepared, exec, connection;
};

//! One figure line: rate, time per row, time relative to the baseline (and to the plain file).
void PrintLine(const char* op, const char* method, std::size_t rows, double seconds, double baseline,
               const double* plain) {
  // Rate is rows over seconds, cost is microseconds per row, and "time x" is this method's time
  // over the baseline's. The extra column compares against the same method on the plain file.
  std::printf("  %-6s %-44s %11s rows/s %8.2f us/row %7.2fx", op, method, Grouped(rows / seconds).c_str(),
              seconds * 1e6 / rows, seconds / baseline);
  if (plain) std::printf(" %7.2fx", seconds / *plain);
  std::printf("\n");
}

void PrintFileRun(const FileRun& run, std::size_t rows, const FileRun* plain) {
  std::printf("\n%s\n  %-6s %-44s %18s %15s %8s%s\n", run.title.c_str(), "op", "method", "rate", "per row", "time x",
              plain ? " vs plain" : "");
  // Each entry pairs the insert and read labels with a pointer to member that picks that method's
  // Result out of a FileRun.
  const struct {
    const char* insertMethod;
    const char* readMethod;
    const Result FileRun::*result;
  } methods[] = {
      {"sqlite3 prepared + bound, reused (baseline)", "sqlite3 prepared + bound, reused (baseline)",
       &FileRun::prepared},
      {"sqlite3_exec of the connection's literal SQL", "sqlite3_exec of the connection's literal SQL", &FileRun::exec},
      {"TDataBaseConnection::Insert(table, params)", "TDataBaseConnection::GetByUUID", &FileRun::connection}};
  // All insert lines are printed first, then all read lines, each in the baseline, exec,
  // connection order.
  for (const bool insert : {true, false}) {
    auto seconds = [&](const Result& r) { return insert ? r.insertSeconds : r.readSeconds; };
    for (const auto& m : methods) {
      const double own = seconds(run.*m.result);
      const double plainSeconds = plain ? seconds(plain->*m.result) : 0;
      // The baseline is always run.prepared, so the baseline line prints 1.00x.
      PrintLine(insert ? "insert" : "read", insert ? m.insertMethod : m.readMethod, rows, own, seconds(run.prepared),
                plain ? &plainSeconds : nullptr);
    }
  }
}

void PrintOneTimeCosts(const FileRun& plain, const FileRun& encrypted) {
  // The %22s pads before "plain" so the column headings line up with the %-52s labels below.
  std::printf("\none-time costs (ms, not in the rates above)%22s %10s\n", "plain", "encrypted");
  const struct {
    const char* what;
    double (*seconds)(const FileRun&);
  } lines[] = {
      {"OpenSqliteDatabase (sqlite3 lines)",
       [](const FileRun& f) { return (f.prepared.openSeconds + f.exec.openSeconds) / 2; }},
      {"TDataBaseConnection::Open", [](const FileRun& f) { return f.connection.openSeconds; }},
      {"first statement built for a table (column list)",
       [](const FileRun& f) { return f.connection.firstUseSeconds; }},
  };
  for (const auto& line : lines)
    std::printf("  %-52s %10.1f %10.1f\n", line.what, line.seconds(plain) * 1e3, line.seconds(encrypted) * 1e3);
}

//! Every method must have read every row once, and the same prices.
void CheckReads(const FileRun& run, std::size_t rows) {
  // Every method must have found exactly rows results. Each price sum must be within a relative
  // 1e-9 of the baseline's; if the baseline sum were 0, the tolerance would be 0.
  for (const Result* r : {&run.prepared, &run.exec, &run.connection}) {
    if (r->found != rows)
      throw std::runtime_error(run.title + ": read " + std::to_string(r->found) + " rows of " + std::to_string(rows));
    if (std::abs(r->priceSum - run.prepared.priceSum) > 1e-9 * std::abs(run.prepared.priceSum))
      throw std::runtime_error(run.title + ": the methods read different prices");
  }
}

FileRun RunFile(const std::string& title, const std::string& tag, const std::string& password,
                const test::TempFolder& dir, const Workload& w, const SqlTexts& sql) {
  // The three Results start empty and are filled in order.
  FileRun run{title, {}, {}, {}};
  auto timed = [&](const std::string& method, auto body) {
    // Each method gets a fresh file named "<tag>-<method>.db", which is deleted with its WAL,
    // shared-memory and journal files right after the method finishes.
    const std::string path = dir.File(tag + "-" + method + ".db");
    Progress(tag + ": " + method + " ...");
    Result r = body(path);
    RemoveDatabase(path);
    Progress(tag + ": " + method + " inserts " + std::to_string(r.insertSeconds) + " s, reads " +
             std::to_string(r.readSeconds) + " s");
    return r;
  };
  // The methods run one after another on separate files, so none of them reads another's data.
  run.prepared = timed("sqlite3-prepared", [&](const std::string& p) { return RunRawPrepared(p, password, w); });
  run.exec = timed("sqlite3-exec", [&](const std::string& p) { return RunRawExec(p, password, w, sql); });
  run.connection =
      timed("connection", [&](const std::string& p) { return RunConnection("data-bench-" + tag, p, password, w); });
  CheckReads(run, w.rows.size());
  return run;
}

int Run(const Options& o) {
  // Every database file of the run lives in this temporary folder.
  test::TempFolder dir("data-bench");
  Progress("building " + std::to_string(o.rows) + " rows in " + dir.Path().string());
  const Workload w = MakeWorkload(o);
  Progress("generating the connection's SQL texts");
  // The SQL texts are generated once and shared by the plain and encrypted runs, since the literal
  // SQL does not depend on encryption.
  const SqlTexts sql = GenerateTexts(dir.File("texts.db"), w);
  RemoveDatabase(dir.File("texts.db"));

  const FileRun plain = RunFile("plain SQLite file", "plain", "", dir, w, sql);
  // Only this run uses the password; the plain run passes an empty one.
  const FileRun encrypted = RunFile("encrypted SQLite file (page encryption, password from --password)", "encrypted",
                                    o.password, dir, w, sql);

  // The summary is printed only after both files have run and passed CheckReads, so a failed check
  // leaves stdout empty.
  std::printf(
      "data-bench: %s rows of Item; inserts in transactions of %s rows (BEGIN IMMEDIATE ... COMMIT, "
      "every method); %s point reads by UUID in one shuffled order\n",
      Grouped(static_cast<double>(o.rows)).c_str(), Grouped(static_cast<double>(o.batch)).c_str(),
      Grouped(static_cast<double>(o.rows)).c_str());
  std::printf(
      "SQLite %s, WAL; each method on a fresh file; \"time x\" = time relative to the baseline line of the "
      "same file\n",
      sqlite3_libversion());
  PrintFileRun(plain, o.rows, nullptr);
  PrintFileRun(encrypted, o.rows, &plain);
  PrintOneTimeCosts(plain, encrypted);
  std::printf("\nSQL text generation alone (no database), part of the connection lines above\n");
  // Text-generation rates divide the full row count by the generation times measured in
  // GenerateTexts.
  std::printf("  %-6s %-44s %11s rows/s %8.2f us/row\n", "insert", "GetSqlInsertSatatement + bracket rewriting",
              Grouped(o.rows / sql.insertSeconds).c_str(), sql.insertSeconds * 1e6 / o.rows);
  std::printf("  %-6s %-44s %11s rows/s %8.2f us/row\n", "read", "FormatSQL template + bracket rewriting",
              Grouped(o.rows / sql.selectSeconds).c_str(), sql.selectSeconds * 1e6 / o.rows);
  return 0;
}

}  // namespace
}  // namespace zant

int main(int argc, char** argv) {
  try {
    // Help is recognized only as the single argument; anywhere else, -h falls through to
    // ParseOptions and is rejected.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::cout << zant::kUsage << "\n";
      return 0;
    }
    return zant::Run(zant::ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    // Any exception, whether a bad option, a SQLite error or a failed read check, is reported on
    // stderr and gives exit status 1.
    std::cerr << "data-bench: " << e.what() << "\n";
    return 1;
  }
}
