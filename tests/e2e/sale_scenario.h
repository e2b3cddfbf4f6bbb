#pragma once
// A store service that sells, for the sale scenarios: zant-local-service on SQLite or on a
// fresh MariaDB database with the rows of sale_store.h and the central server simulator
// beside it, the test's own connection to the same database, the save call, and the checks
// every scenario makes on what was stored: each sale whole or absent, folios without gap or
// repeat, stock, offer counter and the change queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/service_process.h"
#include "common/dataset.h"
#include "e2e/sale_packets.h"
#include "e2e/sale_store.h"
#include "e2e/store_and_central.h"
#include "e2e/store_backend.h"

namespace zant::test {

//! A save may wait for the write section behind every other workstation's save; on a busy
//! machine that takes far longer than a look-up.
inline constexpr std::chrono::seconds kSaveTimeout{120};

//! The rows a sale writes, by table: how to count them per sale and in all, and how many a
//! whole sale has.
struct SaleTable {
  const char* Name;
  const char* PerSale;  //!< sale UUID, row count
  std::int64_t (*Whole)(const Sale&);
};
inline const std::vector<SaleTable>& SaleTables() {
  // clang-format off
  static const std::vector<SaleTable> tables = {
      {"SaleDocument", "SELECT UUID, COUNT(*) FROM SaleDocument GROUP BY UUID",
       [](const Sale&) -> std::int64_t { return 1; }},
      {"SaleDocumentDetail", "SELECT SaleDocumentUUID, COUNT(*) FROM SaleDocumentDetail GROUP BY SaleDocumentUUID",
       [](const Sale& s) { return static_cast<std::int64_t>(s.Lines.size()); }},
      {"SaleDocumentDetailOffer",
       "SELECT D.SaleDocumentUUID, COUNT(*) FROM SaleDocumentDetailOffer O "
       "INNER JOIN SaleDocumentDetail D ON D.UUID=O.SaleDocumentDetailUUID GROUP BY D.SaleDocumentUUID",
       [](const Sale& s) { return static_cast<std::int64_t>(s.Offers.size()); }},
      {"SaleDocumentPayment", "SELECT SaleDocumentUUID, COUNT(*) FROM SaleDocumentPayment GROUP BY SaleDocumentUUID",
       [](const Sale& s) { return static_cast<std::int64_t>(s.Payments.size()); }},
      {"PaymentReference",
       "SELECT P.SaleDocumentUUID, COUNT(*) FROM SaleDocumentPayment P "
       "INNER JOIN PaymentReference R ON R.UUID=P.PaymentReferenceUUID GROUP BY P.SaleDocumentUUID",
       [](const Sale& s) {
         return static_cast<std::int64_t>(std::count_if(s.Payments.begin(), s.Payments.end(),
                                                        [](const SalePayment& p) { return !p.CardNumber.empty(); }));
       }},
      {"StoreCreditUsed",
       "SELECT TargetSaleDocumentUUID, COUNT(*) FROM StoreCreditUsed GROUP BY TargetSaleDocumentUUID",
       [](const Sale& s) { return static_cast<std::int64_t>(s.CreditsUsed.size()); }},
  };
  // clang-format on
  return tables;
}

//! How many rows of each sale table a sale has when it is stored whole.
inline std::vector<std::int64_t> WholeSaleRows(const Sale& sale) {
  std::vector<std::int64_t> rows;
  for (const SaleTable& table : SaleTables()) rows.push_back(table.Whole(sale));
  return rows;
}

//! The tables whose written rows must all wait in the change queue, and which of their rows
//! the service wrote.
struct QueuedTable {
  const char* Name;
  const char* Written;  //!< condition on the rows (alias X)
};
inline const std::vector<QueuedTable>& QueuedTables() {
  // The service stamps LastUpdate on each folio counter it advances; the fixture's counters
  // have none.
  static const std::vector<QueuedTable> tables = {{"SaleDocument", "1=1"},
                                                  {"SaleDocumentDetail", "1=1"},
                                                  {"SaleDocumentDetailOffer", "1=1"},
                                                  {"SaleDocumentPayment", "1=1"},
                                                  {"PaymentReference", "1=1"},
                                                  {"StoreCreditUsed", "1=1"},
                                                  {"Folio", "X.LastUpdate IS NOT NULL"},
                                                  {"OfferStore", "1=1"}};
  return tables;
}

//! The trailing digits of a folio as a number (its series prefix dropped); -1 without digits.
inline std::int64_t FolioNumber(const std::string& folio) {
  std::size_t start = folio.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(folio[start - 1]))) --start;
  return start == folio.size() ? -1 : std::stoll(folio.substr(start));
}

class SaleStore {
 public:
  //! Starts the central server simulator (no demo data) and writes the service's settings
  //! and the store rows (plus `extraRows`); the service is not started. No synchronization
  //! cycle runs during a test, so the change queue keeps every row.
  SaleStore(StoreDriver driver, bool folioPerWorkstation, const std::vector<std::string>& extraRows = {})
      : backend_(driver), folio_per_workstation_(folioPerWorkstation) {
    StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kSaleStoreID;
    options.IntervalSync = 600000;
    options.StoreSection = backend_.StoreSection();
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->InitStoreDatabase();
    db_ = backend_.Connect(Service());
    std::vector<std::string> rows = SaleStoreRows(folioPerWorkstation);
    rows.insert(rows.end(), extraRows.begin(), extraRows.end());
    ExecuteAll(*db_, rows);
  }

  ServiceProcess& Service() { return pair_->Store(); }
  StoreAndCentral& Pair() { return *pair_; }
  TDataBaseConnection& Db() { return *db_; }
  StoreDriver Driver() const { return backend_.Driver(); }

  //! POS_SaveSaleDocument over `client`; nullopt when no answer came.
  static std::optional<RpcAnswer> Save(RpcClient& client, const Sale& sale) {
    boost::json::array params = SaveSaleParams(sale);
    params.insert(params.begin(), RidJson(kSaleStoreID, sale.Workstation));
    return client.Call("POS_SaveSaleDocument", params);
  }
  //! The same on a connection of its own; a missing answer is a test failure.
  RpcAnswer Save(const Sale& sale) {
    RpcClient client(Service().Port(), kSaveTimeout);
    std::optional<RpcAnswer> answer = Save(client, sale);
    if (!answer) {
      ADD_FAILURE() << "POS_SaveSaleDocument: no answer";
      return RpcAnswer{0, nullptr, "no answer", ""};
    }
    return *answer;
  }

  std::int64_t Count(const std::string& sql) { return db_->ExecuteScalar(sql).AsInt64(); }
  //! The first column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    const DataSet rows = db_->SelectDataSet(sql);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < rows.RowCount(); ++i) values.push_back(rows.Row(i)[0].AsString());
    return values;
  }

  //! Rows of each sale table per sale, in the order of SaleTables(), for every sale with a
  //! row in any of them.
  std::map<std::string, std::vector<std::int64_t>> StoredRows() {
    std::map<std::string, std::vector<std::int64_t>> stored;
    for (std::size_t t = 0; t < SaleTables().size(); ++t) {
      const DataSet rows = db_->SelectDataSet(SaleTables()[t].PerSale);
      for (std::size_t i = 0; i < rows.RowCount(); ++i) {
        std::vector<std::int64_t>& counts = stored[rows.Row(i)[0].AsString()];
        counts.resize(SaleTables().size(), 0);
        counts[t] = rows.Row(i)[1].AsInt64();
      }
    }
    return stored;
  }

  //! The rows of each sale table, in the order of SaleTables().
  std::vector<std::int64_t> TableRows() {
    std::vector<std::int64_t> counts;
    for (const SaleTable& table : SaleTables())
      counts.push_back(Count(std::string("SELECT COUNT(*) FROM ") + table.Name));
    return counts;
  }

  //! The folio numbers of the sales of each series (the workstation when folios go by
  //! workstation, else "").
  std::map<std::string, std::vector<std::int64_t>> FolioNumbers() {
    const DataSet rows = db_->SelectDataSet("SELECT Workstation, Folio FROM SaleDocument WHERE DocumentTypeID=1");
    std::map<std::string, std::vector<std::int64_t>> series;
    for (std::size_t i = 0; i < rows.RowCount(); ++i)
      series[folio_per_workstation_ ? rows.Row(i)[0].AsString() : ""].push_back(FolioNumber(rows.Row(i)[1].AsString()));
    return series;
  }

  //! Every folio counter as "document type/workstation/next number".
  std::vector<std::string> FolioCounters() {
    const DataSet rows = db_->SelectDataSet(
        "SELECT DocumentTypeID, Workstation, Number FROM Folio ORDER BY DocumentTypeID, Workstation");
    std::vector<std::string> counters;
    for (std::size_t i = 0; i < rows.RowCount(); ++i)
      counters.push_back(rows.Row(i)[0].AsString() + "/" + rows.Row(i)[1].AsString() + "/" + rows.Row(i)[2].AsString());
    return counters;
  }

  //! QuantityOnHand of every fixture item.
  std::map<int, double> Stock() {
    const DataSet rows = db_->SelectDataSet("SELECT ItemID, QuantityOnHand FROM InventoryOnHand WHERE WarehouseID=1");
    std::map<int, double> stock;
    for (std::size_t i = 0; i < rows.RowCount(); ++i)
      stock[static_cast<int>(rows.Row(i)[0].AsInt64())] = rows.Row(i)[1].AsDouble();
    return stock;
  }

  //! Per queued table, the rows with no entry in Sync.
  std::map<std::string, std::int64_t> RowsNotQueued() {
    std::map<std::string, std::int64_t> missing;
    for (const QueuedTable& table : QueuedTables()) {
      std::string upper = table.Name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::int64_t n =
          Count(std::string("SELECT COUNT(*) FROM ") + table.Name + " X WHERE " + table.Written +
                " AND NOT EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='" + upper + "' AND S.UUID=X.UUID)");
      if (n != 0) missing[table.Name] = n;
    }
    return missing;
  }

  // ---- the checks -------------------------------------------------------------------------

  //! Every sale of `sales` is stored whole or not at all; those of `stored` are stored; no
  //! other row of a sale table is. Returns the UUIDs found.
  std::set<std::string> ExpectWholeOrAbsent(const std::vector<Sale>& sales, const std::set<std::string>& stored) {
    const std::map<std::string, std::vector<std::int64_t>> rows = StoredRows();
    std::set<std::string> found;
    std::vector<std::int64_t> total(SaleTables().size(), 0);
    for (const Sale& sale : sales) {
      const auto it = rows.find(sale.UUID);
      if (it == rows.end()) {
        EXPECT_FALSE(stored.contains(sale.UUID)) << "sale " << sale.UUID << " was answered as saved but is missing";
        continue;
      }
      const std::vector<std::int64_t> whole = WholeSaleRows(sale);
      EXPECT_EQ(it->second, whole) << "sale " << sale.UUID << " is stored in part";
      for (std::size_t t = 0; t < whole.size(); ++t) total[t] += whole[t];
      found.insert(sale.UUID);
    }
    EXPECT_EQ(TableRows(), total) << "rows of sales nobody sent, or rows of no sale";
    return found;
  }

  //! Each series numbers its sales 1, 2, ... without gap or repeat.
  void ExpectConsecutiveFolios() {
    for (auto& [series, numbers] : FolioNumbers()) {
      std::sort(numbers.begin(), numbers.end());
      std::vector<std::int64_t> expected(numbers.size());
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int64_t>(i) + 1;
      EXPECT_EQ(numbers, expected) << "series '" << series << "'";
    }
  }

  //! Every stock item's stock is the initial stock less what `sold` sold of it (items without
  //! stock left aside).
  void ExpectStockAfter(const std::vector<Sale>& sold) {
    std::map<int, double> expected;
    for (int id = 1; id <= kSaleItems; ++id) expected[id] = kInitialStock;
    for (const Sale& sale : sold)
      for (const SaleLine& line : sale.Lines)
        if (const auto it = expected.find(line.ItemID); it != expected.end()) it->second -= line.Quantity;
    EXPECT_EQ(Stock(), expected);
  }

  //! The per-store counter of the limited offer holds every unit applied by `sold`.
  void ExpectOfferUnits(const std::vector<Sale>& sold) {
    double applied = 0;
    for (const Sale& sale : sold)
      for (const SaleOffer& offer : sale.Offers) applied += offer.QuantityApplied;
    const DataSet rows =
        db_->SelectDataSet("SELECT UnitsQuantity FROM OfferStore WHERE OfferID=" + std::to_string(kLimitedOfferID) +
                           " AND StoreID=" + std::to_string(kSaleStoreID));
    if (applied == 0) {
      EXPECT_LE(rows.RowCount(), 1u);
      return;
    }
    ASSERT_EQ(rows.RowCount(), 1u) << "one counter row per offer and store";
    EXPECT_EQ(rows.Row(0)[0].AsDouble(), applied);
  }

  void ExpectEveryRowQueued() { EXPECT_EQ(RowsNotQueued(), (std::map<std::string, std::int64_t>{})); }

 private:
  StoreBackend backend_;
  bool folio_per_workstation_;
  std::unique_ptr<StoreAndCentral> pair_;
  std::unique_ptr<TDataBaseConnection> db_;
};

}  // namespace zant::test
