// A day of one workstation's register over the wire, on SQLite and on MariaDB: opening with
// a fund, sales, cash taken out and brought in, a cancelled activity, a transfer to another
// register, the balances, the close-out with its counted tenders, the withdrawals it makes
// and the daily close-out; every figure against a hand-made sum, every written row queued
// and uploaded to the central server. And every business rule of the registers refused over
// the wire with its code and text, leaving nothing written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/cash_store.h"
#include "e2e/e2e_support.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::CashRow;
using test::CashStore;
using test::StoreDriver;
using namespace std::chrono_literals;

// Converts integer and floating JSON numbers alike to double, so a figure like 1031 compares equal
// whether the server sent it as an integer or as a double.
double Number(const boost::json::value& value) {
  return value.to_number<double>();
}

//! One column of a packet answer as numbers.
std::vector<double> Numbers(const boost::json::value& packet, const std::string& column) {
  std::vector<double> numbers;
  // A null cell counts as 0, so a column that leaves some rows empty still gives one number per
  // row, in row order.
  for (const auto& cell : test::PacketColumn(packet, column)) numbers.push_back(cell.is_null() ? 0 : Number(cell));
  return numbers;
}

// A null cell becomes an empty text, so rows without a value (such as the pesos and dollars rows'
// BankAccount) still keep their places in the vector.
std::vector<std::string> Texts(const boost::json::value& packet, const std::string& column) {
  std::vector<std::string> texts;
  for (const auto& cell : test::PacketColumn(packet, column))
    texts.push_back(cell.is_null() ? "" : test::CellText(cell));
  return texts;
}

// Returns a copy of `row` with `more`'s columns appended after it; the caller's row is untouched,
// and a column already present is appended again rather than replaced.
CashRow With(CashRow row, const CashRow& more) {
  row.insert(row.end(), more.begin(), more.end());
  return row;
}

// Each test runs once per store driver, against a fresh CashStore built for that driver.
class CashDayTest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    // The MariaDB run is skipped, not failed, when no test server is reachable.
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
  }
};

TEST_P(CashDayTest, OneWorkstationsDayAddsUpToTheCentAndReachesTheCentralServer) {
  // The store under test is built inside the test, so each driver's run starts from its own
  // database and service.
  CashStore store(GetParam());
  const std::string r1 = TUtil::NewUUID(), r2 = TUtil::NewUUID();
  // The 1000 fund opened here is the starting point of every pesos figure below (1000 + 81 - 300 -
  // 100 = 681).
  store.Open(r1, "CAJA01", 1000);
  // The second register gets a fund of 500; it later receives the 100 transfer, giving its balance
  // of 600.
  store.Open(r2, "CAJA02", 500, "CAJA02");

  // Sales: pesos 30.30 + 50.40 + 0.10 + 0.20 = 81.00, card 200.
  std::vector<test::Sale> sales(3, test::NewStoreSale("CAJA01"));
  // 3 × 10.10 = 30.30, paid in full in pesos.
  sales[0].Lines = {test::ItemLine(1, 3, 10.10)};
  sales[0].Payments = {{test::kPesosTender, 30.30}};
  // 250.20 + 2 × 0.10 = 250.40, paid as 200 by card and 50.40 in pesos.
  sales[1].Lines = {test::ItemLine(2, 1, 250.20), test::ItemLine(3, 2, 0.10)};
  sales[1].Payments = {{test::kCardTender, 200}, {test::kPesosTender, 50.40}};
  // 3 × 0.10 = 0.30, split over two pesos payments; pesos from the three sales total 30.30 + 50.40
  // + 0.30 = 81.00.
  sales[2].Lines = {test::ItemLine(4, 3, 0.10)};
  sales[2].Payments = {{test::kPesosTender, 0.10}, {test::kPesosTender, 0.20}};
  // The three sales were copied from one template, so each sale, payment and line gets new UUIDs
  // here; otherwise all three would collide on the same keys.
  for (test::Sale& sale : sales) {
    sale.UUID = TUtil::NewUUID();
    sale.RegisterUUID = r1;
    for (test::SalePayment& payment : sale.Payments) payment.UUID = TUtil::NewUUID();
    for (test::SaleLine& line : sale.Lines) line.UUID = TUtil::NewUUID();
    // The save must succeed; the sale count of 3 and the 81 pesos are checked later.
    const test::RpcAnswer saved = store.Sales().Save(sale);
    ASSERT_FALSE(saved.Error) << *saved.Error;
  }

  // 300 pesos taken out, 20 dollars (350 pesos) brought in, 75 pesos brought in by mistake
  // and cancelled, 100 pesos handed to CAJA02's register.
  const std::string mistake = TUtil::NewUUID();
  // One call stores three activities. The amount is in pesos and the next figure is the amount in
  // the tender's own units, so 350 pesos stands for 20 dollars (rate 17.5). The 75 pesos entry is
  // given a known UUID so that it can be cancelled. The denomination packet holds a single
  // UUID-only row.
  store.Ok("POS_SaveOperationRegisterActivity",
           {store.Packet("RegisterActivity",
                         {CashStore::Activity(r1, test::kCashOutType, test::kPesosTender, -300, -300),
                          CashStore::Activity(r1, test::kCashInType, test::kDollarsTender, 350, 20),
                          CashStore::Activity(r1, test::kCashInType, test::kPesosTender, 75, 75, mistake)}),
            store.Packet("RegisterActivityDenomination", {{{"UUID", TUtil::NewUUID()}}})});
  // Cancelling takes the 75 back out, which is why no balance below includes it.
  store.Ok("POS_CancelRegisterActivity", {mistake});
  const std::string sent = TUtil::NewUUID(), received = TUtil::NewUUID();
  // Both sides of the transfer go in one call, with a null in place of the denomination packet:
  // 100 leaves CAJA01's register and 100 reaches CAJA02's.
  store.Ok("POS_SaveOperationRegisterActivity",
           {store.Packet("RegisterActivity",
                         {CashStore::Activity(r1, test::kTransferType, test::kPesosTender, -100, -100, sent),
                          CashStore::Activity(r2, test::kTransferType, test::kPesosTender, 100, 100, received)}),
            nullptr});
  // Each side of the transfer is expected to carry folio "1".
  EXPECT_EQ(store.Column("SELECT Folio FROM RegisterActivity WHERE UUID IN ('" + sent + "', '" + received + "')"),
            (std::vector<std::string>{"1", "1"}));

  // Pesos 1000 + 81 - 300 - 100 = 681; card 200; dollars 350 (20). Cash: 681 + 350.
  EXPECT_EQ(Number(store.Ok("POS_GetRegisterBalance", {r1})), 1031);
  // Only the card payment of 200 counts toward the card tender.
  EXPECT_EQ(Number(store.Ok("POS_GetRegisterBalanceByTenderType", {r1, test::kCardTender})), 200);
  // 500 fund + 100 received by transfer = 600.
  EXPECT_EQ(Number(store.Ok("POS_GetRegisterBalance", {r2})), 600);
  // One row per tender, in the order pesos, card, dollars: 681, 200 and 350 pesos, with IDs 1, 2
  // and 4.
  const boost::json::value balance = store.Ok("POS_GetTenderTypeMoneyBalance", {r1});
  EXPECT_EQ(Numbers(balance, "ID"), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(Numbers(balance, "Amount"), (std::vector<double>{681, 200, 350}));
  // The dollars row's ActualAmount is 20, in dollars, not its 350 pesos equivalent.
  EXPECT_EQ(Numbers(balance, "ActualAmount")[2], 20);
  // The tenders offered for counting at close-out show the same amounts as the balance.
  const boost::json::value toCount = store.Ok("POS_GetTenderTypesCloseOut", {r1});
  EXPECT_EQ(Numbers(toCount, "ID"), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(Numbers(toCount, "Amount"), (std::vector<double>{681, 200, 350}));
  // Only the card row carries a bank account; the other two come back null and are read as empty
  // texts.
  EXPECT_EQ(Texts(toCount, "BankAccount"), (std::vector<std::string>{"", "BANCO-0042", ""}));
  // The answer is an array whose first element is the packet: the 300 cash-out is still waiting
  // for a withdrawal.
  const boost::json::value pending = store.Ok("POS_GetPendingWithdrawalByRegister", {r1});
  EXPECT_EQ(Numbers(pending.as_array().at(0), "Amount"), (std::vector<double>{300}));

  // The close-out counts 680.50 pesos (0.50 short), 200 by card and 20 dollars, and hands
  // the pesos over.
  const std::string closeOut = TUtil::NewUUID(), handOver = TUtil::NewUUID();
  // The details pair each tender's expected amount with what was counted: 681 against 680.50 in
  // pesos, 200 against 200 by card, 350 pesos against 20 dollars. The hand-over activity is linked
  // to the close-out and carries the "<#Folio>" placeholder in its comment.
  const test::RpcAnswer closed =
      store.CloseOut(CashStore::CloseOutRow(closeOut, r1),
                     {CashStore::DetailRow(closeOut, test::kPesosTender, 681, 680.50),
                      CashStore::DetailRow(closeOut, test::kCardTender, 200, 200),
                      CashStore::DetailRow(closeOut, test::kDollarsTender, 350, 20)},
                     {With(CashStore::Activity(r1, test::kHandOverType, test::kPesosTender, -680.50, -680.50, handOver),
                           {{"Comment", "Entrega <#Folio>"}, {"RegisterCloseOutUUID", closeOut}})});
  // Everything after this point depends on the close-out having been stored.
  ASSERT_FALSE(closed.Error) << *closed.Error;

  // This is the first close-out of the store, so its folio is CC00001.
  EXPECT_EQ(store.Column("SELECT Folio FROM RegisterCloseOut WHERE UUID='" + closeOut + "'"),
            (std::vector<std::string>{"CC00001"}));
  // The stored comment is not the text sent: it comes back as "Folio: CC00001".
  EXPECT_EQ(store.Column("SELECT Comment FROM RegisterActivity WHERE UUID='" + handOver + "'"),
            (std::vector<std::string>{"Folio: CC00001"}));
  // Count reads the first column of the first row as an integer, so here it returns the Closed
  // flag itself, not a row count.
  EXPECT_EQ(store.Count("SELECT Closed FROM Register WHERE UUID='" + r1 + "'"), 1);
  EXPECT_EQ(store.Count("SELECT ClosedUserID FROM Register WHERE UUID='" + r1 + "'"), test::kCashier);
  // SalesCount holds the three sales saved on the register before it closed.
  EXPECT_EQ(store.Count("SELECT SalesCount FROM Register WHERE UUID='" + r1 + "'"), 3);
  // A closed register reports a balance of 0.
  EXPECT_EQ(Number(store.Ok("POS_GetRegisterBalance", {r1})), 0);

  // Withdrawals: pesos 300 taken out + 681 counted (980.50 in hand), dollars 350 (20).
  const boost::json::value withdrawals =
      store.Ok("POS_GetWithdrawals", {"Withdrawal.RegisterUUID='" + r1 + "' ORDER BY Folio"});
  // One withdrawal per cash tender, folioed in sequence; the card tender gets none.
  EXPECT_EQ(Texts(withdrawals, "Folio"), (std::vector<std::string>{"RV00001", "RV00002"}));
  EXPECT_EQ(Numbers(withdrawals, "TenderTypeID"), (std::vector<double>{1, 4}));
  // Pesos: 300 taken out + 681 expected = 981. Dollars: 350 pesos.
  EXPECT_EQ(Numbers(withdrawals, "Amount"), (std::vector<double>{981, 350}));
  // Counted amounts: 300 + 680.50 = 980.50 pesos, and 20 dollars in the currency's own units.
  EXPECT_EQ(Numbers(withdrawals, "ActualAmount"), (std::vector<double>{980.5, 20}));
  // 350 / 20 = 17.5, the rate of the dollars cash-in; pesos keep a rate of 1.
  EXPECT_EQ(Numbers(withdrawals, "ExchangeRate"), (std::vector<double>{1, 17.5}));
  EXPECT_EQ(Numbers(withdrawals, "CurrencyID"), (std::vector<double>{1, 2}));
  // Both withdrawals carry document type 43.
  EXPECT_EQ(Numbers(withdrawals, "DocumentTypeID"), (std::vector<double>{43, 43}));
  // Four amounts are expected from the detail query. They are sorted first, so the check does not
  // depend on row order.
  const boost::json::value details = store.Ok("POS_GetRegisterCloseOutDetailsEx", {closeOut, false});
  std::vector<double> shown = Numbers(details, "Amount");
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<double>{200, 350, 680.5, 681}));
  // The close-out's withdrawal absorbed the 300 cash-out, so nothing is pending any more.
  EXPECT_EQ(Numbers(store.Ok("POS_GetPendingWithdrawalByRegister", {r1}).as_array().at(0), "Amount"),
            std::vector<double>{});

  // The daily close-out covers the workstation's three sales.
  const std::string daily = TUtil::NewUUID();
  // The daily close-out is stored for the CAJA01 workstation and dated now.
  store.Ok("POS_SaveDailyCloseOut",
           {store.Packet("DailyCloseOut", {{{"UUID", daily},
                                            {"StoreID", test::kSaleStoreID},
                                            {"Workstation", "CAJA01"},
                                            {"CreationDate", Variant::FromDateTime(Now())}}})});
  // The three sales of the day are stamped with the daily close-out's UUID.
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM SaleDocument WHERE DailyCloseOutUUID='" + daily + "'"), 3);

  // An empty map means every row written above has its synchronization entry.
  EXPECT_EQ(store.RowsNotQueued(), (std::map<std::string, std::int64_t>{}));
  store.Sales().ExpectEveryRowQueued();

  // The next synchronization cycles upload every queued row: the central server holds the
  // same money, and the close-out queries read it there.
  test::ServiceProcess& service = store.Sales().Service();
  // The service is restarted with a 5-second synchronization interval so that the queued rows are
  // uploaded within the wait below.
  service.Stop();
  test::ServiceSettings settings = service.Settings();
  settings.IntervalSync = 5000;
  service.Configure(settings);
  service.Start(false);
  test::StoreAndCentral& pair = store.Sales().Pair();
  // The Sync table is polled every 200 ms for up to 120 s; an empty table means every queued row
  // was handed over.
  ASSERT_TRUE(test::WaitUntil([&] { return store.Count("SELECT COUNT(*) FROM Sync") == 0; }, 120s, 200ms));
  // Both databases are queried with the same condition built by Written, so the same set of rows
  // is compared. Sorting in C++ keeps the check independent of each database's UUID ordering.
  for (const std::string& table : test::CashTables()) {
    const std::string condition = " WHERE " + CashStore::Written(table, "");
    std::vector<std::string> local = store.Column("SELECT UUID FROM [" + table + "]" + condition + " ORDER BY UUID");
    std::vector<std::string> central;
    const DataSet rows = pair.CentralQuery("SELECT UUID FROM " + table + condition + " ORDER BY UUID");
    for (std::size_t i = 0; i < rows.RowCount(); ++i) central.push_back(rows.Row(i)[0].AsString());
    std::sort(local.begin(), local.end());
    std::sort(central.begin(), central.end());
    EXPECT_EQ(central, local) << table;
  }
  // The central server must hold the two withdrawals with the same pesos figures and counted
  // amounts as the store.
  const DataSet central =
      pair.CentralQuery("SELECT Amount, ActualAmount FROM Withdrawal WHERE RegisterUUID='" + r1 + "' ORDER BY Folio");
  ASSERT_EQ(central.RowCount(), 2u);
  EXPECT_EQ(central.Row(0)[0].AsDouble(), 981);
  EXPECT_EQ(central.Row(0)[1].AsDouble(), 980.5);
  EXPECT_EQ(central.Row(1)[1].AsDouble(), 20);
  // The close-out query, with its second argument true, still finds folio CC00001.
  EXPECT_EQ(Texts(store.Ok("POS_GetRegisterCloseOuts", {"RegisterCloseOut.UUID='" + closeOut + "'", true}), "Folio"),
            (std::vector<std::string>{"CC00001"}));
}

// ---- every refusal over the wire ------------------------------------------------------------

struct Refusal {
  // Label given to SCOPED_TRACE, so a failure names the refused case.
  const char* What;
  // Runs before Params and before the state snapshot, so anything it writes is not counted against
  // the refusal.
  std::function<void(CashStore&)> Prepare;  //!< may be empty
  // Builds the call's parameters after Prepare has run, so they can depend on what Prepare
  // changed.
  std::function<boost::json::array(CashStore&)> Params;
  const char* Method;
  // The expected business-rule code; the message must match exactly as well.
  int Code;
  const char* Message;
};

// All refusals share one store and run in list order. Some Prepare steps undo or build on the ones
// before, so reordering the list changes the cases.
TEST_P(CashDayTest, EveryBusinessRuleReachesTheWorkstationAndWritesNothing) {
  CashStore store(GetParam());
  // CAJA01's register is open with a sale, a cancelled activity and a transfer; CAJA02's
  // register was closed by close-out "closed" after a close-out of type 47 had kept it open;
  // a third register's close-out was cancelled; CAJA01's day is closed.
  const std::string open = TUtil::NewUUID(), shut = TUtil::NewUUID();
  // The open register is the target of most cancellation and close-out refusals.
  store.Open(open, "CAJA01", 1000);
  store.Open(shut, "CAJA02", 500, "CAJA02");
  test::Sale sale = test::NewStoreSale("CAJA01");
  sale.RegisterUUID = open;
  sale.Lines = {test::ItemLine(1, 1, 10)};
  sale.Payments = {{test::kPesosTender, 10}};
  // One sale on the open register, so it has something to close out.
  ASSERT_FALSE(store.Sales().Save(sale).Error);
  const std::string cancelled = TUtil::NewUUID(), transfer = TUtil::NewUUID();
  // The cash-in of 5 exists only to be cancelled once, which sets up "cancel twice". The one-sided
  // transfer of -1 sets up "cancel a transfer".
  store.Ok("POS_SaveOperationRegisterActivity",
           {store.Packet("RegisterActivity",
                         {CashStore::Activity(open, test::kCashInType, test::kPesosTender, 5, 5, cancelled),
                          CashStore::Activity(open, test::kTransferType, test::kPesosTender, -1, -1, transfer)}),
            nullptr});
  store.Ok("POS_CancelRegisterActivity", {cancelled});
  // A type-47 close-out leaves the register open. That makes the full close-out below possible and
  // gives "cancel a close-out that keeps the register open" its target.
  const std::string partial = TUtil::NewUUID(), closed = TUtil::NewUUID();
  ASSERT_FALSE(store
                   .CloseOut(CashStore::CloseOutRow(partial, shut, 47),
                             {CashStore::DetailRow(partial, test::kPesosTender, 100, 100)}, {}, "CAJA02")
                   .Error);
  // This close-out actually closes CAJA02's register; later cases reopen and reclose it.
  ASSERT_FALSE(store
                   .CloseOut(CashStore::CloseOutRow(closed, shut),
                             {CashStore::DetailRow(closed, test::kPesosTender, 400, 400)}, {}, "CAJA02")
                   .Error);
  // A third register is closed out and the close-out is cancelled at once, so cancelling that
  // close-out again is refused.
  const std::string third = TUtil::NewUUID(), cancelledCloseOut = TUtil::NewUUID();
  store.Open(third, "CAJA03", 100);
  ASSERT_FALSE(store
                   .CloseOut(CashStore::CloseOutRow(cancelledCloseOut, third),
                             {CashStore::DetailRow(cancelledCloseOut, test::kPesosTender, 100, 100)})
                   .Error);
  store.Ok("POS_CancelRegisterCloseOut", {cancelledCloseOut, "recuento"});
  // The fund activity (document type 22) of the closed register: cancelling it must be refused
  // because its register is closed.
  const std::string shutFund =
      store.Column("SELECT UUID FROM RegisterActivity WHERE RegisterUUID='" + shut + "' AND DocumentTypeID=22")[0];
  // Builds the daily close-out parameters for CAJA01. It is called once below to close the day,
  // and again in the refusal for a second one.
  const auto dailyCloseOut = [](CashStore& s, const std::string& uuid) {
    return boost::json::array{s.Packet("DailyCloseOut", {{{"UUID", uuid},
                                                          {"StoreID", test::kSaleStoreID},
                                                          {"Workstation", "CAJA01"},
                                                          {"CreationDate", Variant::FromDateTime(Now())}}})};
  };
  // CAJA01's day is closed here, before any refusal runs.
  store.Ok("POS_SaveDailyCloseOut", dailyCloseOut(store, TUtil::NewUUID()));
  // Returns a Params builder that opens a new CAJA09 register with a fund in the given tender and
  // exchange rate. A tender or rate of 0 triggers the two opening refusals.
  const auto openingWith = [](int tender, double rate) {
    return [tender, rate](CashStore& s) {
      const std::string uuid = TUtil::NewUUID();
      return boost::json::array{
          s.Packet("Register", {CashStore::RegisterRow(uuid, "CAJA09")}),
          s.Packet("RegisterActivity",
                   {With(CashStore::Activity(uuid, test::kFundType, tender, 100, 100), {{"ExchangeRate", rate}})})};
    };
  };
  // Returns a Params builder for a close-out dated `daysAgo` days before now, with its detail and
  // a cash-out activity in the packet positions used by POS_SaveCloseOut. With 1 the close-out
  // predates the opening.
  const auto closeOutOf = [](const std::string& registerUUID, double daysAgo = 0) {
    return [registerUUID, daysAgo](CashStore& s) {
      const std::string uuid = TUtil::NewUUID();
      return boost::json::array{
          s.Packet("RegisterCloseOut", {With(CashStore::CloseOutRow(uuid, registerUUID),
                                             {{"CreationDate", Variant::FromDateTime(Now() - daysAgo)}})}),
          s.Packet("RegisterCloseOutDetail", {CashStore::DetailRow(uuid, test::kPesosTender, 10, 10)}), nullptr,
          s.Packet("RegisterActivity",
                   {CashStore::Activity(registerUUID, test::kCashOutType, test::kPesosTender, -1, -1)}),
          nullptr};
    };
  };
  // Returns a Prepare step that runs the given SQL directly on the store database.
  const auto execute = [](std::vector<std::string> statements) {
    return [statements](CashStore& s) { test::ExecuteAll(s.Db(), statements); };
  };
  // Returns a Params builder with fixed parameters. Any NewUUID inside is drawn once, when the
  // list is built.
  const auto constant = [](boost::json::array params) { return [params](CashStore&) { return params; }; };

  // Each entry is a case label, an optional setup step, a parameter builder, the method, the
  // expected code and the exact message.
  const Refusal refusals[] = {
      {"opening without tender type",
       {},
       openingWith(0, 1),
       "POS_SaveRegisterActivity",
       1000,
       "La forma de pago de la actividad de caja es un valor requerido"},
      {"opening without exchange rate",
       {},
       openingWith(test::kPesosTender, 0),
       "POS_SaveRegisterActivity",
       1004,
       "El tipo de cambio de la actividad de caja es un valor requerido \"0\""},
      {"activity without tender type",
       {},
       [&](CashStore& s) {
         // The first activity is valid and only the second lacks a tender, so the State check
         // proves the valid one was not written either.
         return boost::json::array{
             s.Packet("RegisterActivity", {CashStore::Activity(open, test::kCashOutType, test::kPesosTender, -1, -1),
                                           CashStore::Activity(open, test::kCashOutType, 0, -1, -1)}),
             nullptr};
       },
       "POS_SaveOperationRegisterActivity",
       1000,
       "La forma de pago de la actividad de caja es un valor requerido"},
      {"transfer to a closed register",
       {},
       [&](CashStore& s) {
         // Money leaves the open register toward the register already closed.
         return boost::json::array{
             s.Packet("RegisterActivity", {CashStore::Activity(open, test::kTransferType, test::kPesosTender, -9, -9),
                                           CashStore::Activity(shut, test::kTransferType, test::kPesosTender, 9, 9)}),
             nullptr};
       },
       "POS_SaveOperationRegisterActivity",
       1066,
       "La caja destino ya está cerrada"},
      {"cancel an unknown activity",
       {},
       constant({TUtil::NewUUID()}),
       "POS_CancelRegisterActivity",
       1070,
       "RegisterActivity.UUID no encontrado"},
      {"cancel a transfer",
       {},
       constant({transfer}),
       "POS_CancelRegisterActivity",
       1071,
       "Movimiento de caja no soportado para cancelación"},
      {"cancel twice",
       {},
       constant({cancelled}),
       "POS_CancelRegisterActivity",
       1072,
       "El movimiento de caja ya se encuentra cancelado"},
      {"cancel on a closed register",
       {},
       constant({shutFund}),
       "POS_CancelRegisterActivity",
       1073,
       "No puede cancelar el movimiento de caja porque ya fue cerrada la caja que le corresponde"},
      {"close-out before the opening",
       {},
       closeOutOf(open, 1),
       "POS_SaveCloseOut",
       0,
       "La Fecha de la nota debe ser mayor que la Apertura de Caja"},
      {"close-out with sales on hold",
       execute({"INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
                "('CA000000-0000-4000-8000-000000000310', 310, 1, '1')",
                "INSERT INTO OperationOnHold (UUID, RegisterUUID, `Type`, DocumentStatusID) VALUES "
                "('CA000000-0000-4000-8000-000000000700', '" +
                    open + "', 1, 3)"}),
       closeOutOf(open), "POS_SaveCloseOut", 1056,
       "La tienda esta configurada para NO realizar el corte si hay ventas en espera"},
      {"close-out with a sale without fiscal document",
       execute({"DELETE FROM ConfigurationStoreOption WHERE ConfigurationOptionDefinitionID=310",
                "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
                "('CA000000-0000-4000-8000-000000022914', 22914, '1')"}),
       closeOutOf(open), "POS_SaveCloseOut", 1075,
       "Por configuración NO es posible realizar el corte si hay transacciones sin comprobante fiscal"},
      {"cancel an unknown close-out",
       {},
       constant({TUtil::NewUUID(), "x"}),
       "POS_CancelRegisterCloseOut",
       1032,
       "RegisterCloseOut.UUID no encontrado"},
      {"cancel a close-out that keeps the register open",
       {},
       constant({partial, "x"}),
       "POS_CancelRegisterCloseOut",
       1068,
       "Este tipo de documento no no puede ser cancelado"},
      {"cancel a close-out twice",
       {},
       constant({cancelledCloseOut, "x"}),
       "POS_CancelRegisterCloseOut",
       1036,
       "El corte de caja ya se encuentra cancelado"},
      {"cancel a close-out of a register open again",
       execute({"UPDATE Register SET Closed=0 WHERE UUID='" + shut + "'"}), constant({closed, "x"}),
       "POS_CancelRegisterCloseOut", 1033, "La caja aun no se ha cerrado"},
      {"cancel a close-out while the register has a new opening",
       [&](CashStore& s) {
         // The previous case reopened CAJA02's register. It is closed again here, and a new
         // register is opened on CAJA02, so the close-out's cancellation meets an active opening.
         test::ExecuteAll(s.Db(), {"UPDATE Register SET Closed=1 WHERE UUID='" + shut + "'"});
         s.Open(TUtil::NewUUID(), "CAJA02", 50, "CAJA02");
       },
       constant({closed, "x"}), "POS_CancelRegisterCloseOut", 1034,
       "No se puede cancelar el corte porque ya hay una apertura activa"},
      {"a second daily close-out today",
       {},
       [&](CashStore& s) { return dailyCloseOut(s, TUtil::NewUUID()); },
       "POS_SaveDailyCloseOut",
       1003,
       "El corte Z del día de hoy ya fue realizado"},
      {"ERP status of an unknown close-out",
       {},
       constant({TUtil::NewUUID(), 5}),
       "POS_UpdateCloseOutErpSendStatusID",
       1032,
       "RegisterCloseOut.UUID no encontrado"},
  };
  // Refusals run one after another on the same store, each seeing every earlier Prepare.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.What);
    // An empty Prepare is skipped.
    if (refusal.Prepare) refusal.Prepare(store);
    const boost::json::array params = refusal.Params(store);
    // Taken after Prepare and Params, so only the refused call itself could alter the state.
    const std::string before = store.State();
    // The returned error must be present: an accepted call fails the case.
    const auto error = store.Refused(refusal.Method, params);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code(), refusal.Code);
    EXPECT_EQ(error->Msg(), refusal.Message);
    // The refused call must leave the store exactly as it was.
    EXPECT_EQ(store.State(), before) << "rows were written";
  }
}

// Gives each driver's test instance a readable name taken from DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, CashDayTest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace zant
