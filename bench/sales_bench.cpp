// sales-bench: sales per second with 8 workstations through the real zant-local-service
// process, on SQLite and on MariaDB (the test server of ZANT_TEST_MYSQL, skipped without
// it), next to the same inserts and stock updates issued directly in this process.
//
//   sales-bench [SECONDS-PER-RUN] [--history N] [--statements] [--statement-cache N]
//               [--serial-direct]
//
// SECONDS-PER-RUN defaults to 10; the service is found beside this program. --history N
// stores N earlier sales first (both sides); --statements prints what the service runs for
// one sale, from its SQL debug log; --statement-cache N gives the service that
// StatementCacheSize (the SQLite statements each connection keeps prepared) instead of its
// default; --serial-direct makes the direct side save one sale at a time on MariaDB too (as
// the service's process-wide write section does), to tell what that section alone costs.
//
// A sale has 5 lines of distinct items (1 to 3 units) and 2 payments, cash and card (the card
// payment carries a payment reference). Folios are numbered per workstation (option 20004),
// so that no two workstations need the same counter. Both sides start from the same store
// rows in a database that the service's --init-db gave the baseline schema and its indexes.
//
// The direct side runs, per sale and in one transaction, what the save must write: the two
// folio counters (sale and kiosk invoice: read, advance), the header, the lines, the payment
// reference, the payments, one change-queue row for each of those, and the stock of each
// line (one UPDATE that also refuses stock below zero). Every statement is prepared once per
// workstation thread with its values bound. SQLite: one connection per thread on the same
// WAL file with the library's default synchronous setting (what the service uses), the
// writers taking turns on a mutex (SQLite has one writer; the mutex is cheaper than the
// busy handler's sleeps). MariaDB: one connection per thread, READ COMMITTED (the service's
// level), lines in item order so that two sales never wait on each other in a cycle, no
// lock of ours.

#include <mysql.h>
#include <sqlite3.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bench_http.h"
#include "bench_process.h"
#include "common/dataset_builders.h"
#include "common/date_time.h"
#include "common/packet_codec.h"
#include "data/drivers/driver_factory.h"
#include "e2e/sale_packets.h"
#include "e2e/sale_store.h"
#include "server/raw_http_client.h"
#include "support/mysql_test_database.h"

namespace {

using zant::bench::Figures;
using zant::bench::LocalServiceProcess;
using zant::bench::WorkerCall;
using zant::test::Sale;
using zant::test::WorkstationName;
using Clock = std::chrono::steady_clock;

constexpr int kWorkstations = 8;
constexpr int kLines = 5;
constexpr int kItems = 1000;
constexpr int kSaleDocumentType = 1;
constexpr int kKioskFolioDocumentType = 46;
constexpr auto kWarmUp = std::chrono::seconds(1);

// ---- the sale and the store -----------------------------------------------------------------------

Sale BenchSale(std::mt19937& random, int workstation, int number) {
  Sale sale = zant::test::NewStoreSale(WorkstationName(workstation));
  std::vector<int> items(kItems);
  std::iota(items.begin(), items.end(), 1);
  for (int i = 0; i < kLines; ++i) {
    std::swap(items[static_cast<std::size_t>(i)],
              items[static_cast<std::size_t>(std::uniform_int_distribution<int>(i, kItems - 1)(random))]);
    const int item = items[static_cast<std::size_t>(i)];
    sale.Lines.push_back(zant::test::ItemLine(item, std::uniform_int_distribution<int>(1, 3)(random), 10 + item % 50));
  }
  const double cash = static_cast<double>(static_cast<int>(sale.Total() / 2));
  sale.Payments.push_back({zant::test::kCashTender, cash, "", ""});
  sale.Payments.push_back(
      {zant::test::kCardTender, sale.Total() - cash, "AUT-" + std::to_string(number), "4111********1111"});
  return sale;
}

std::string FolioUUID(int documentType, int workstation) {
  char uuid[64];
  std::snprintf(uuid, sizeof uuid, "B0000000-0000-4000-8000-%06d%06d", documentType, workstation + 1);
  return uuid;
}

//! The store of the tests with kItems items, and the sale and kiosk folio counters of every
//! workstation.
std::vector<std::string> StoreRows() {
  std::vector<std::string> rows = zant::test::SaleStoreRows(/*folioPerWorkstation=*/true, kItems);
  for (int w = 0; w < kWorkstations; ++w)
    for (const int type : {kSaleDocumentType, kKioskFolioDocumentType})
      rows.push_back(
          "INSERT INTO Folio (UUID, StoreID, DocumentTypeID, Workstation, Number, Length, Prefix) VALUES ('" +
          FolioUUID(type, w) + "', 1, " + std::to_string(type) + ", '" + WorkstationName(w) + "', 1, 0, '" +
          (type == kSaleDocumentType ? "A" : "") + "')");
  return rows;
}

//! Writes the store rows through the project's driver for `settings`.
void WriteStore(const zant::ConnectionSettings& settings) {
  std::unique_ptr<zant::TDataBaseConnection> db = zant::CreateDataBaseConnection(settings);
  db->Open();
  db->StartTransaction();
  for (const std::string& sql : StoreRows()) db->Execute(sql);
  db->Commit();
}

//! `count` earlier sales (headers only, folios "H1"...), as a store has them after a while.
void WriteHistory(const zant::ConnectionSettings& settings, int count) {
  constexpr int kRowsPerStatement = 500;
  std::unique_ptr<zant::TDataBaseConnection> db = zant::CreateDataBaseConnection(settings);
  db->Open();
  db->StartTransaction();
  for (int first = 0; first < count; first += kRowsPerStatement) {
    std::string sql =
        "INSERT INTO SaleDocument (UUID, DocumentTypeID, Folio, StoreID, Workstation, CreationDate, Total) VALUES ";
    for (int i = first; i < std::min(count, first + kRowsPerStatement); ++i) {
      char row[200];
      std::snprintf(row, sizeof row, "%s('%s', 1, 'H%d', 1, '%s', '2025-%02d-%02d %02d:%02d:%02d', 100)",
                    i == first ? "" : ", ", zant::TUtil::NewUUID().c_str(), i + 1,
                    WorkstationName(i % kWorkstations).c_str(), 1 + i % 12, 1 + i % 28, i / 3600 % 24, i / 60 % 60,
                    i % 60);
      sql += row;
    }
    db->Execute(sql);
  }
  db->Commit();
}

std::int64_t CountSales(const zant::ConnectionSettings& settings) {
  std::unique_ptr<zant::TDataBaseConnection> db = zant::CreateDataBaseConnection(settings);
  db->Open();
  return db->ExecuteScalar("SELECT COUNT(*) FROM SaleDocument").AsInt64();
}

// ---- one run's database ------------------------------------------------------------------------------

//! A store database for one side of one driver: the service's program folder (which --init-db
//! gives the schema), and on MariaDB a fresh database; the store rows and `history` earlier
//! sales.
class RunDatabase {
 public:
  //! `localSettings`: "Key=Value" lines added to the service's "[Local Settings]".
  RunDatabase(const std::string& name, bool mariaDB, int history, std::string localSettings = {})
      : service_(name), localSettings_(std::move(localSettings)) {
    if (mariaDB) database_.emplace();
    service_.WriteSettings(LocalSettings(false), StoreSection());
    service_.InitDatabase();
    WriteStore(Settings());
    WriteHistory(Settings(), history);
  }

  LocalServiceProcess& Service() { return service_; }
  bool MariaDB() const { return database_.has_value(); }

  std::string StoreSection() const { return database_ ? database_->IniSectionBody() : std::string(); }
  zant::ConnectionSettings Settings() const {
    if (database_) return database_->Settings("bench-" + database_->Name());
    zant::ConnectionSettings settings;
    settings.Name = "bench-" + service_.Home().string();
    settings.Driver = "SQLite";
    settings.Database = service_.Database().string();
    return settings;
  }

  //! Starts the service, with every statement logged when `sqlDebug`.
  void StartService(bool sqlDebug) {
    service_.Stop();
    service_.WriteSettings(LocalSettings(sqlDebug), StoreSection());
    service_.Start();
  }

 private:
  std::string LocalSettings(bool sqlDebug) const {
    return std::string("StoreID=1\nRegister=R01\nIntervalSync=600000\nSQLDebug=") + (sqlDebug ? "True" : "False") +
           "\n" + localSettings_;
  }

  LocalServiceProcess service_;
  std::string localSettings_;
  std::optional<zant::test::MySqlTestDatabase> database_;
};

// ---- through the service --------------------------------------------------------------------------------

std::string SaveBody(const Sale& sale, int workstation) {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", 1, WorkstationName(workstation), 7, zant::Variant::Null(), "R01"},
                zant::UpdateStatus::Inserted);
  boost::json::array params = zant::test::SaveSaleParams(sale);
  params.insert(params.begin(), boost::json::parse(zant::EncodePacket(rid)));
  return boost::json::serialize(
      boost::json::object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "POS_SaveSaleDocument"}, {"params", params}});
}

//! A workstation that saves sales through the service.
WorkerCall ServiceWorkstation(std::uint16_t port, int workstation) {
  auto http = std::make_shared<zant::test::RawHttpClient>(port, std::chrono::seconds(120));
  auto random = std::make_shared<std::mt19937>(100 + workstation);
  auto number = std::make_shared<int>(0);
  return [=] {
    const std::string body = SaveBody(BenchSale(*random, workstation, ++*number), workstation);
    const auto reply = http->Exchange("POST", "/rpc", body);
    const bool saved = reply && reply->Body.find("\"result\":null") != std::string::npos;
    if (!saved && *number <= 3)
      std::fprintf(stderr, "not saved: %s\n", reply ? reply->Body.substr(0, 300).c_str() : "no answer");
    return saved;
  };
}

//! The statements of the service's debug log, in order (each starts at a "[DEBUG]" line head;
//! the parameters of a statement follow as an entry of their own, lines "[Name]: {value}").
std::vector<std::string> LoggedStatements(const std::string& log) {
  const std::regex head(R"((^|\r?\n)\[Thread: \d+\] \[DEBUG\] \[[0-9:.]+\] )");
  std::vector<std::string> statements;
  std::sregex_iterator it(log.begin(), log.end(), head), end;
  for (; it != end; ++it) {
    const auto next = std::next(it);
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::size_t to = next == end ? log.size() : static_cast<std::size_t>(next->position());
    std::string text = log.substr(from, to - from);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t start = text.find_first_not_of("\r\n ");
    if (start != std::string::npos && text[start] != '[') statements.push_back(text);
  }
  return statements;
}

bool IsRead(const std::string& statement) {
  std::string word = statement.substr(0, 6);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  return word == "SELECT";
}

//! The statements the service runs for one sale: those logged for a second sale (the first
//! one fills the process's caches).
std::vector<std::string> StatementsOfASale(RunDatabase& run) {
  run.StartService(/*sqlDebug=*/true);
  const WorkerCall save = ServiceWorkstation(run.Service().Port(), 0);
  if (!save()) throw std::runtime_error("the first sale was refused");
  const std::size_t before = run.Service().LogText(".DEBUG.log").size();
  if (!save()) throw std::runtime_error("the second sale was refused");
  std::vector<std::string> statements = LoggedStatements(run.Service().LogText(".DEBUG.log").substr(before));
  run.Service().Stop();
  return statements;
}

// ---- directly --------------------------------------------------------------------------------------------

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Values = std::vector<Value>;

//! A prepared statement of either client library.
class Statement {
 public:
  virtual ~Statement() = default;
  //! Runs with `values` bound in order; the rows changed.
  virtual std::int64_t Run(const Values& values) = 0;
  //! Runs a query with `values` bound; the integer in its first column of its first row.
  virtual std::int64_t Scalar(const Values& values) = 0;
};

//! A connection of either client library, used by one thread.
class Direct {
 public:
  virtual ~Direct() = default;
  virtual std::unique_ptr<Statement> Prepare(const std::string& sql) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

// -- sqlite3

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) Fail();
  }
  ~SqliteStatement() override { sqlite3_finalize(statement_); }

  std::int64_t Run(const Values& values) override {
    Bind(values);
    const int rc = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) Fail();
    return sqlite3_changes(db_);
  }
  std::int64_t Scalar(const Values& values) override {
    Bind(values);
    if (sqlite3_step(statement_) != SQLITE_ROW) {
      sqlite3_reset(statement_);
      Fail();
    }
    const std::int64_t value = sqlite3_column_int64(statement_, 0);
    sqlite3_reset(statement_);
    return value;
  }

 private:
  void Bind(const Values& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (const auto* n = std::get_if<std::int64_t>(&values[i]))
        sqlite3_bind_int64(statement_, at, *n);
      else if (const auto* d = std::get_if<double>(&values[i]))
        sqlite3_bind_double(statement_, at, *d);
      else if (const auto* s = std::get_if<std::string>(&values[i]))
        sqlite3_bind_text(statement_, at, s->c_str(), static_cast<int>(s->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(statement_, at);
    }
  }
  [[noreturn]] void Fail() const { throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql_); }

  sqlite3* db_;
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDirect final : public Direct {
 public:
  SqliteDirect(const std::string& file, std::mutex& writers) : writers_(writers) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + file);
    sqlite3_busy_timeout(db_, 60000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA foreign_keys=ON");
  }
  ~SqliteDirect() override { sqlite3_close(db_); }

  std::unique_ptr<Statement> Prepare(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }
  void Begin() override {
    lock_ = std::unique_lock(writers_);
    Exec("BEGIN IMMEDIATE");
  }
  void Commit() override {
    Exec("COMMIT");
    lock_.unlock();
  }
  void Rollback() override {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (lock_.owns_lock()) lock_.unlock();
  }

  //! PRAGMA synchronous as this connection has it.
  int Synchronous() { return static_cast<int>(SqliteStatement(db_, "PRAGMA synchronous").Scalar({})); }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
  }

  sqlite3* db_ = nullptr;
  std::mutex& writers_;
  std::unique_lock<std::mutex> lock_;
};

// -- MySQL C client

class MySqlStatement final : public Statement {
 public:
  MySqlStatement(MYSQL* db, const std::string& sql) : sql_(sql), statement_(mysql_stmt_init(db)) {
    if (!statement_ || mysql_stmt_prepare(statement_, sql.c_str(), sql.size()) != 0) Fail();
  }
  ~MySqlStatement() override { mysql_stmt_close(statement_); }

  std::int64_t Run(const Values& values) override {
    Execute(values);
    return static_cast<std::int64_t>(mysql_stmt_affected_rows(statement_));
  }
  std::int64_t Scalar(const Values& values) override {
    Execute(values);
    long long value = 0;
    MYSQL_BIND result{};
    result.buffer_type = MYSQL_TYPE_LONGLONG;
    result.buffer = &value;
    if (mysql_stmt_bind_result(statement_, &result) != 0 || mysql_stmt_fetch(statement_) != 0) Fail();
    mysql_stmt_free_result(statement_);
    return value;
  }

 private:
  void Execute(const Values& values) {
    std::vector<MYSQL_BIND> binds(values.size());
    std::vector<unsigned long> lengths(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<std::int64_t*>(n);
      } else if (const auto* d = std::get_if<double>(&values[i])) {
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(d);
      } else if (const auto* s = std::get_if<std::string>(&values[i])) {
        lengths[i] = s->size();
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(s->data());
        b.buffer_length = s->size();
        b.length = &lengths[i];
      } else {
        b.buffer_type = MYSQL_TYPE_NULL;
      }
    }
    if ((!binds.empty() && mysql_stmt_bind_param(statement_, binds.data()) != 0) || mysql_stmt_execute(statement_) != 0)
      Fail();
  }
  [[noreturn]] void Fail() const {
    throw std::runtime_error(std::string(statement_ ? mysql_stmt_error(statement_) : "out of memory") + " in: " + sql_);
  }

  std::string sql_;
  MYSQL_STMT* statement_;
};

class MySqlDirect final : public Direct {
 public:
  explicit MySqlDirect(const zant::ConnectionSettings& s) : db_(mysql_init(nullptr)) {
    mysql_optionsv(db_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(db_, s.Server.c_str(), s.UserName.c_str(), s.Password.c_str(), s.Database.c_str(),
                            static_cast<unsigned>(s.Port), nullptr, 0))
      Fail("connect");
    Exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    mysql_autocommit(db_, 0);
  }
  ~MySqlDirect() override { mysql_close(db_); }

  std::unique_ptr<Statement> Prepare(const std::string& sql) override {
    return std::make_unique<MySqlStatement>(db_, sql);
  }
  void Begin() override {}  // autocommit is off: the first statement starts the transaction
  void Commit() override {
    if (mysql_commit(db_) != 0) Fail("COMMIT");
  }
  void Rollback() override { mysql_rollback(db_); }

 private:
  void Exec(const std::string& sql) {
    if (mysql_real_query(db_, sql.c_str(), sql.size()) != 0) Fail(sql);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(std::string(mysql_error(db_)) + " in: " + what);
  }

  MYSQL* db_;
};

//! Begins a transaction; rolls it back unless committed.
class Transaction {
 public:
  explicit Transaction(Direct& db) : db_(db) { db_.Begin(); }
  ~Transaction() {
    if (!committed_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Commit();
    committed_ = true;
  }

 private:
  Direct& db_;
  bool committed_ = false;
};

// -- the sale's writes

std::string Placeholders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
  return text;
}

std::string Insert(const std::string& table, const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
  return "INSERT INTO " + table + " (" + list + ") VALUES (" + Placeholders(columns.size()) + ")";
}

// The columns of the packets that the tables have, and those the save fills in.
// clang-format off
const std::vector<std::string> kHeaderColumns = {
    "UUID", "DocumentTypeID", "Folio", "InvoiceKioskFolio", "StoreID", "Workstation", "CurrencyID", "ExchangeRate",
    "CustomerUUID", "RegisterUUID", "CreationDate", "CreationUserID", "LastUpdateUserID", "VirtualWalletID",
    "DocumentStatusID", "RecordStatusID", "ErpSendStatusID", "SubTotal", "Total", "Payment", "Custom01"};
const std::vector<std::string> kLineColumns = {
    "ID", "UUID", "SaleDocumentUUID", "SaleDocumentID", "Line", "ItemID", "ItemCode", "ItemDescription",
    "ItemCombinationID", "WarehouseID", "UnitID", "Quantity", "QuantityItemUnit", "Price", "OriginalPrice", "Total",
    "Discount", "Serial", "Batch", "CustomsInfo", "InventoryOnHandDetailUUID", "ParentID", "ParentUUID",
    "OperationOnHoldDetailUUID", "VirtualWalletEarned", "RecordStatusID", "CreationUserID", "LastUpdateUserID"};
const std::vector<std::string> kPaymentColumns = {
    "UUID", "SaleDocumentUUID", "TenderTypeID", "Reference", "Amount", "PaymentReferenceUUID", "RegisterUUID",
    "CurrencyID", "ExchangeRate", "CreationUserID", "LastUpdateUserID"};
const std::vector<std::string> kReferenceColumns = {
    "ID", "UUID", "CreationUserID", "LastUpdate", "LastUpdateUserID", "CardNumber", "BankName", "CheckNumber",
    "TransferNumber", "PaymentsNumber", "Folio", "ResultBalance", "ReturnedCheck"};
// clang-format on

// clang-format off
const std::vector<std::string> kDirectSQL = {
    "SELECT Number FROM Folio WHERE UUID=?",
    "UPDATE Folio SET Number=Number+1, LastUpdate=? WHERE UUID=?",
    Insert("SaleDocument", kHeaderColumns),
    Insert("SaleDocumentDetail", kLineColumns),
    "UPDATE InventoryOnHand SET QuantityOnHand=QuantityOnHand-?, LastCost=0, LastUpdate=?, LastUpdateUserID=? "
    "WHERE WarehouseID=? AND ItemID=? AND COALESCE(ItemCombinationID,0)=0 AND QuantityOnHand-QuantityReserved>=?",
    Insert("PaymentReference", kReferenceColumns),
    Insert("SaleDocumentPayment", kPaymentColumns),
    "INSERT INTO Sync (UUID, LastUpdate, TableName, Deleted) VALUES (?, ?, ?, 'F')",
};
// clang-format on
enum StatementID {
  kSelectFolio,
  kAdvanceFolio,
  kInsertHeader,
  kInsertLine,
  kMoveStock,
  kInsertReference,
  kInsertPayment,
  kQueue
};

std::string NowText() {
  return zant::FormatDateTime(zant::Now());
}

//! One workstation's sales written directly: every statement prepared once.
class DirectSaver {
 public:
  DirectSaver(std::unique_ptr<Direct> db, int workstation) : db_(std::move(db)), workstation_(workstation) {
    for (const std::string& sql : kDirectSQL) statements_.push_back(db_->Prepare(sql));
  }

  void Save(const Sale& sale) {
    Transaction transaction(*db_);
    Write(sale);
    transaction.Commit();
  }

 private:
  Statement& S(StatementID id) { return *statements_[id]; }

  std::string NextFolio(int documentType, const std::string& now) {
    const std::string uuid = FolioUUID(documentType, workstation_);
    const std::int64_t number = S(kSelectFolio).Scalar({uuid});
    S(kAdvanceFolio).Run({now, uuid});
    Queue("FOLIO", uuid, now);
    return std::to_string(number);
  }
  void Queue(const char* table, const std::string& uuid, const std::string& now) { S(kQueue).Run({uuid, now, table}); }

  void Write(const Sale& sale) {
    const std::string now = NowText();
    const std::string folio = "A" + NextFolio(kSaleDocumentType, now);
    std::string kiosk = "0001" + NextFolio(kKioskFolioDocumentType, now);
    kiosk.resize(18, '0');
    WriteHeader(sale, folio, kiosk, now);
    std::int64_t number = 0;
    for (const auto& line : sale.Lines) WriteLine(sale, line, ++number, now);
    MoveStock(sale, now);
    for (const auto& payment : sale.Payments) WritePayment(sale, payment, now);
  }

  void WriteHeader(const Sale& sale, const std::string& folio, const std::string& kiosk, const std::string& now) {
    double paid = 0;
    for (const auto& p : sale.Payments) paid += p.Amount;
    const std::int64_t user = sale.UserID;
    S(kInsertHeader)
        .Run({sale.UUID,
              std::int64_t{sale.DocumentTypeID},
              folio,
              kiosk,
              std::int64_t{sale.StoreID},
              sale.Workstation,
              std::int64_t{1},
              1.0,
              sale.CustomerUUID,
              sale.RegisterUUID,
              now,
              user,
              user,
              std::int64_t{0},
              std::int64_t{1},
              std::int64_t{1},
              std::int64_t{1},
              sale.Total(),
              sale.Total(),
              paid,
              std::string()});
    Queue("SALEDOCUMENT", sale.UUID, now);
  }

  void WriteLine(const Sale& sale, const zant::test::SaleLine& line, std::int64_t number, const std::string& now) {
    const std::int64_t user = sale.UserID;
    const std::string none;
    // clang-format off
    S(kInsertLine).Run({std::int64_t{0}, line.UUID, sale.UUID, std::int64_t{0}, number, std::int64_t{line.ItemID},
                        line.ItemCode, "Articulo " + line.ItemCode, std::int64_t{0}, std::int64_t{sale.WarehouseID},
                        std::int64_t{sale.UnitID}, line.Quantity, line.Quantity, line.Price, line.Price,
                        line.Quantity * line.Price, 0.0, line.Serial, none, none, none, std::int64_t{line.ParentID},
                        line.ParentUUID, none, 0.0, std::int64_t{1}, user, user});
    // clang-format on
    Queue("SALEDOCUMENTDETAIL", line.UUID, now);
  }

  //! In item order, so that two sales never wait on each other's rows in a cycle.
  void MoveStock(const Sale& sale, const std::string& now) {
    std::vector<const zant::test::SaleLine*> byItem;
    for (const auto& line : sale.Lines) byItem.push_back(&line);
    std::sort(byItem.begin(), byItem.end(), [](auto* a, auto* b) { return a->ItemID < b->ItemID; });
    for (const auto* line : byItem) {
      const Values values{
          line->Quantity, now, std::int64_t{sale.UserID}, std::int64_t{sale.WarehouseID}, std::int64_t{line->ItemID},
          line->Quantity};
      if (S(kMoveStock).Run(values) != 1) throw std::runtime_error("no stock of " + line->ItemCode);
    }
  }

  void WritePayment(const Sale& sale, const zant::test::SalePayment& payment, const std::string& now) {
    const std::int64_t user = sale.UserID;
    const std::string none;
    std::string reference;
    if (!payment.CardNumber.empty()) {
      reference = zant::TUtil::NewUUID();
      S(kInsertReference)
          .Run({std::int64_t{0}, reference, user, now, user, payment.CardNumber, none, none, none, none, none, Value{},
                Value{}});
      Queue("PAYMENTREFERENCE", reference, now);
    }
    S(kInsertPayment)
        .Run({payment.UUID, sale.UUID, std::int64_t{payment.TenderTypeID}, payment.Reference, payment.Amount, reference,
              sale.RegisterUUID, std::int64_t{1}, 1.0, user, user});
    Queue("SALEDOCUMENTPAYMENT", payment.UUID, now);
  }

  std::unique_ptr<Direct> db_;
  int workstation_;
  std::vector<std::unique_ptr<Statement>> statements_;
};

//! The statements a sale runs directly.
std::size_t DirectStatementsPerSale() {
  // Per folio counter: read, advance, queue; header and each line, reference and payment:
  // insert and queue; each line: stock.
  return 2 * 3 + 2 + kLines * 2 + 2 + 2 * 2 + kLines;
}

// ---- measuring --------------------------------------------------------------------------------------------

struct DriverFigures {
  std::string Driver;
  Figures Service, Direct;
  std::vector<std::string> ServiceStatements;
  std::int64_t ServiceStored = 0, DirectStored = 0;
  //! The service's CPU seconds over the sales it stored while measured (warm-up included).
  double ServiceCpuSeconds = 0;
};

Figures MeasureService(RunDatabase& run, std::chrono::milliseconds time, double* cpuSeconds) {
  run.StartService(/*sqlDebug=*/false);
  const double before = zant::bench::ProcessCpuSeconds(run.Service().Pid());
  Figures figures = zant::bench::RunWorkers(kWorkstations, kWarmUp, time,
                                            [&](int w) { return ServiceWorkstation(run.Service().Port(), w); });
  *cpuSeconds = zant::bench::ProcessCpuSeconds(run.Service().Pid()) - before;
  return figures;
}

//! `serial`: on MariaDB too, one sale at a time (a process-wide mutex held from the first
//! statement to the commit, as the service's write section); SQLite's writers always are.
Figures MeasureDirect(RunDatabase& run, std::chrono::milliseconds time, bool serial, int* synchronous) {
  std::mutex writers;
  std::mutex* const oneAtATime = serial && run.MariaDB() ? &writers : nullptr;
  const zant::ConnectionSettings settings = run.Settings();
  return zant::bench::RunWorkers(kWorkstations, kWarmUp, time, [&](int w) -> WorkerCall {
    std::unique_ptr<Direct> db;
    if (run.MariaDB()) {
      db = std::make_unique<MySqlDirect>(settings);
    } else {
      auto sqlite = std::make_unique<SqliteDirect>(settings.Database, writers);
      if (w == 0) *synchronous = sqlite->Synchronous();
      db = std::move(sqlite);
    }
    auto saver = std::make_shared<DirectSaver>(std::move(db), w);
    auto random = std::make_shared<std::mt19937>(100 + w);
    auto number = std::make_shared<int>(0);
    return [=] {
      try {
        const Sale sale = BenchSale(*random, w, ++*number);
        std::unique_lock<std::mutex> turn;
        if (oneAtATime) turn = std::unique_lock<std::mutex>(*oneAtATime);
        saver->Save(sale);
        return true;
      } catch (const std::exception& e) {
        if (*number <= 3) std::fprintf(stderr, "direct save failed: %s\n", e.what());
        return false;
      }
    };
  });
}

struct Options {
  int Seconds = 10;
  int History = 0;
  bool ShowStatements = false;
  //! The service's StatementCacheSize; its default when negative.
  int StatementCache = -1;
  bool SerialDirect = false;
};

DriverFigures MeasureDriver(bool mariaDB, const Options& options) {
  const std::chrono::milliseconds time{options.Seconds * 1000};
  DriverFigures f;
  f.Driver = mariaDB ? "MariaDB" : "SQLite";
  {
    const std::string cacheSize =
        options.StatementCache < 0 ? "" : "StatementCacheSize=" + std::to_string(options.StatementCache) + "\n";
    RunDatabase run("sales-bench-service", mariaDB, options.History, cacheSize);
    f.Service = MeasureService(run, time, &f.ServiceCpuSeconds);
    run.Service().Stop();
    f.ServiceStored = CountSales(run.Settings());
    try {
      f.ServiceStatements = StatementsOfASale(run);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "statements per sale not counted: %s\n", e.what());
    }
  }
  {
    RunDatabase run("sales-bench-direct", mariaDB, options.History);
    int synchronous = -1;
    f.Direct = MeasureDirect(run, time, options.SerialDirect, &synchronous);
    f.DirectStored = CountSales(run.Settings());
    if (synchronous >= 0) std::printf("sqlite3 direct: PRAGMA synchronous = %d (the library's default)\n", synchronous);
  }
  return f;
}

//! The service's CPU milliseconds per sale it saved while measured (the earlier sales left out).
double CpuMillisPerSale(const DriverFigures& f, int history) {
  const std::int64_t saved = f.ServiceStored - history;
  return saved > 0 ? f.ServiceCpuSeconds * 1000 / static_cast<double>(saved) : 0.0;
}

void Print(const std::vector<DriverFigures>& all, const Options& options) {
  std::printf("\nsales-bench: %d workstations, %d-line sales with 2 payments, %d s per run, %d earlier sales\n",
              kWorkstations, kLines, options.Seconds, options.History);
  std::printf("%-8s | %-30s | %-30s | %s\n", "", "service", "direct", "ratio service/direct");
  std::printf("%-8s | %10s %9s %9s | %10s %9s %9s | %8s %8s\n", "driver", "sales/s", "p50 ms", "p99 ms", "sales/s",
              "p50 ms", "p99 ms", "sales/s", "p50");
  for (const DriverFigures& f : all) {
    std::printf("%-8s | %10.1f %9.2f %9.2f | %10.1f %9.2f %9.2f | %8.2f %8.2f\n", f.Driver.c_str(),
                f.Service.CallsPerSecond, f.Service.P50Micros / 1000, f.Service.P99Micros / 1000,
                f.Direct.CallsPerSecond, f.Direct.P50Micros / 1000, f.Direct.P99Micros / 1000,
                f.Service.CallsPerSecond / f.Direct.CallsPerSecond, f.Service.P50Micros / f.Direct.P50Micros);
    if (f.Service.Failures + f.Direct.Failures > 0)
      std::printf("  failed: service %llu, direct %llu\n", static_cast<unsigned long long>(f.Service.Failures),
                  static_cast<unsigned long long>(f.Direct.Failures));
  }
  for (const DriverFigures& f : all) {
    const auto reads = std::count_if(f.ServiceStatements.begin(), f.ServiceStatements.end(), IsRead);
    std::printf(
        "%-8s statements per sale: service %zu (%lld reads), direct %zu; sales stored: service %lld, "
        "direct %lld; service CPU per sale %.2f ms\n",
        f.Driver.c_str(), f.ServiceStatements.size(), static_cast<long long>(reads), DirectStatementsPerSale(),
        static_cast<long long>(f.ServiceStored), static_cast<long long>(f.DirectStored),
        CpuMillisPerSale(f, options.History));
    if (options.ShowStatements)
      for (const std::string& statement : f.ServiceStatements) std::printf("    %s\n", statement.c_str());
  }
}

//! [SECONDS-PER-RUN] [--history N] [--statements] [--statement-cache N] [--serial-direct]
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--statements")
      options.ShowStatements = true;
    else if (arg == "--history" && i + 1 < argc)
      options.History = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--serial-direct")
      options.SerialDirect = true;
    else if (arg == "--statement-cache" && i + 1 < argc)
      options.StatementCache = std::max(0, std::atoi(argv[++i]));
    else
      options.Seconds = std::max(1, std::atoi(argv[i]));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  try {
    std::vector<DriverFigures> all;
    all.push_back(MeasureDriver(false, options));
    if (zant::test::MySqlTestServer())
      all.push_back(MeasureDriver(true, options));
    else
      std::printf("ZANT_TEST_MYSQL is not set: no MariaDB run\n");
    Print(all, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sales-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
