// What a sale save runs: every statement finds its rows through an index of the store
// schema (no scan of a table, no automatic index built per call), and no read is made twice
// in one save.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pos/sales_fixture.h"

namespace zant::test {
namespace {

class SalesStatementsTest : public SalesTest {
 protected:
  //! The statements of the save of a sale that reaches the look-ups of a save: a plain
  //! line, a serial line, limited offers counted per store and per customer, a card payment
  //! with its reference, a wallet payment and a passenger.
  std::vector<std::string> FullSaleStatements() const {
    Cnn().Execute("INSERT INTO [TenderType] ([ID], [UUID], [Code]) VALUES (7003, 'SA-TT-VW', 'VW')");
    Cnn().Execute(
        "INSERT INTO [VirtualWallet] ([ID], [UUID], [IdCard], [ItemCode], [Earned], [Used], [Balance]) VALUES "
        "(7001, 'SA-VW', 'SA-CARD', 'SA4', 0, 0, 50)");
    Cnn().Execute(
        "INSERT INTO [Offer] ([ID], [UUID], [LimitedUnitsQuantity], [LimitedUnitsByCustomer]) VALUES "
        "(7001, 'SA-OF-1', 100, 0), (7002, 'SA-OF-2', 100, 1)");
    SalePackets sale = NewSale("SA-ST", 30);
    AddLine(sale, 7101, "SA-ST-L1", 1, 7001, 2);
    AddLine(sale, 7102, "SA-ST-L2", 2, 7002, 1, "SER-1");
    for (const auto& [uuid, offer] : {std::pair{"SA-ST-O1", 7001}, std::pair{"SA-ST-O2", 7002}})
      AddRow(sale.offers,
             {{"UUID", uuid}, {"SaleDocumentDetailUUID", "SA-ST-L1"}, {"OfferID", offer}, {"QuantityApplied", 2.0}});
    AddPayment(sale, "SA-ST-P1", 7002, 20, "4111");
    AddPayment(sale, "SA-ST-P2", 7003, 10);
    sale.payments.Last();
    sale.payments.SetValue("Reference", "SA-CARD");
    sale.payments.Post();
    DataSet person = EmptyPacket("Person");
    AddRow(person, {{"UUID", "SA-PER"}, {"Passport", "SA-PASS-1"}, {"Name", "Pasajero Uno"}});
    DataSet flight = EmptyPacket("FlightInfo");
    AddRow(flight, {{"UUID", "SA-FLT"}, {"SaleDocumentUUID", "SA-ST"}, {"FlightNumber", "LA800"}});
    const std::string json =
        "{\"Passenger\":\"" + ZippedHex(person) + "\",\"FlightInfo\":\"" + ZippedHex(flight) + "\"}";

    const std::vector<std::string> statements = Statements([&] { Save(sale, false, json); });
    // Every path ran.
    EXPECT_EQ(Number("SELECT [Balance] FROM [VirtualWallet] WHERE [UUID]='SA-VW'"), 40);
    EXPECT_EQ(Number("SELECT [UnitsQuantity] FROM [OfferCustomer] WHERE [OfferID]=7002"), 2);
    EXPECT_EQ(Number("SELECT [UnitsQuantity] FROM [OfferStore] WHERE [OfferID]=7001"), 2);
    EXPECT_EQ(Scalar("SELECT [PersonUUID] FROM [FlightInfo] WHERE [UUID]='SA-FLT'"), "SA-PER");
    EXPECT_EQ(OnHand(7002), 0);
    return statements;
  }
};

TEST_P(SalesStatementsTest, EveryStatementOfASaveUsesAnIndex) {
  // EXPLAIN QUERY PLAN is SQLite's; the other databases pick their plans by their statistics.
  if (GetParam() != "SQLite") GTEST_SKIP() << "plans are read on SQLite";
  const std::vector<std::string> statements = FullSaleStatements();

  // A scan in the order of an index stops at the first row it needs (ORDER BY ... LIMIT 1);
  // a plain scan reads the whole table, one that finds no row at all ("WHERE 1=0") none.
  std::string scans;
  for (const std::string& sql : statements) {
    if (sql.starts_with("INSERT") || sql.find("WHERE 1=0") != std::string::npos) continue;
    for (const std::string& step : Plan(sql)) {
      const bool fullScan = step.starts_with("SCAN ") && step.find(" USING ") == std::string::npos;
      if (fullScan || step.find("AUTOMATIC") != std::string::npos) scans += step + "\n  in: " + sql + "\n";
    }
  }
  EXPECT_EQ(scans, "");
}

TEST_P(SalesStatementsTest, NoReadIsMadeTwiceInOneSave) {
  std::map<std::string, int> reads;
  for (const std::string& sql : FullSaleStatements())
    if (sql.starts_with("SELECT")) ++reads[sql];
  std::string repeated;
  for (const auto& [sql, count] : reads)
    if (count > 1) repeated += std::to_string(count) + "x " + sql + "\n";
  EXPECT_EQ(repeated, "");
}

INSTANTIATE_POS_TEST(SalesStatementsTest);

}  // namespace
}  // namespace zant::test
