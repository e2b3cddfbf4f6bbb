// Single-line returns over the wire, on SQLite and MariaDB, with the store service and the
// central server simulator as real processes: a sale of two lines returned in part, then the
// rest, each return a document of its own refunded over the sale's payments, cash first; a
// third return of a line with nothing left is refused and changes nothing in the database.
// The sale queries answer from the store, or from the central server when asked to.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/packet_codec.h"
#include "e2e/e2e_support.h"
#include "e2e/sale_scenario.h"

namespace zant {
namespace {

using test::RpcAnswer;
using test::Sale;
using test::SaleStore;
using test::StoreDriver;

//! The rows of the tables a return may touch, as text, to compare before and after.
std::vector<std::string> Dump(SaleStore& store) {
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT * FROM SaleDocument ORDER BY UUID", "SELECT * FROM SaleDocumentDetail ORDER BY UUID",
        "SELECT * FROM SaleDocumentPayment ORDER BY UUID", "SELECT * FROM Folio ORDER BY UUID",
        "SELECT * FROM InventoryOnHand ORDER BY UUID", "SELECT TableName, UUID FROM Sync ORDER BY TableName, UUID"}) {
    const DataSet table = store.Db().SelectDataSet(sql);
    rows.push_back(std::string(sql) + ": " + std::to_string(table.RowCount()) + " rows");
    for (std::size_t i = 0; i < table.RowCount(); ++i) {
      std::string row;
      for (const Variant& cell : table.Row(i)) row += cell.AsString() + "|";
      rows.push_back(row);
    }
  }
  return rows;
}

class SaleReturnsE2ETest : public ::testing::TestWithParam<StoreDriver> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreDriver::MariaDB && !test::MySqlTestServer()) GTEST_SKIP() << test::kNoMySqlServer;
  }

  //! The stored line `uuid` as the workstation sends it back to be returned, `quantity` units.
  static boost::json::value LineToReturn(SaleStore& store, const std::string& uuid, double quantity) {
    DataSet line = store.Db().SelectDataSet("SELECT * FROM SaleDocumentDetail WHERE UUID='" + uuid + "'");
    line.First();
    line.SetValue("Quantity", quantity);
    line.SetValue("QuantityItemUnit", quantity);
    line.SetValue("Total", quantity * line.Value("Price").AsDouble());
    line.Post();
    return boost::json::parse(EncodePacket(line));
  }

  static RpcAnswer Return(SaleStore& store, const std::string& line, double quantity) {
    return store.Pair().PosAs(test::WorkstationName(0), "POS_ReturnSaleDocumentDetail",
                              {LineToReturn(store, line, quantity)}, test::kSaveTimeout);
  }
};

TEST_P(SaleReturnsE2ETest, ALineReturnedInPartThenInFullRefusesAThirdReturnWithoutWriting) {
  // Cash gives change: it is refunded before the card.
  SaleStore store(GetParam(), false,
                  {"UPDATE TenderType SET GiveChange=1 WHERE ID=1", "UPDATE TenderType SET GiveChange=0 WHERE ID<>1"});
  store.Service().Start(/*initDatabase=*/false);

  Sale sale = test::NewStoreSale(test::WorkstationName(0));
  sale.Lines = {test::ItemLine(1, 2, 10), test::ItemLine(2, 1, 10)};
  sale.Payments.resize(2);
  sale.Payments[0].TenderTypeID = test::kCardTender;
  sale.Payments[0].Amount = 10;
  sale.Payments[1].TenderTypeID = test::kCashTender;
  sale.Payments[1].Amount = 20;
  // The payments as the workstation sends them, with their amount in the tender's currency.
  DataSet payments = store.Db().SelectDataSet("SELECT * FROM SaleDocumentPayment WHERE 1=0");
  for (const test::SalePayment& payment : sale.Payments) {
    payments.Append();
    for (const auto& [column, value] :
         std::vector<std::pair<const char*, Variant>>{{"UUID", payment.UUID},
                                                      {"SaleDocumentUUID", sale.UUID},
                                                      {"TenderTypeID", payment.TenderTypeID},
                                                      {"Amount", payment.Amount},
                                                      {"ActualAmount", payment.Amount},
                                                      {"RegisterUUID", sale.RegisterUUID},
                                                      {"CreationUserID", sale.UserID},
                                                      {"LastUpdateUserID", sale.UserID}})
      payments.SetValue(column, value);
    payments.Post();
  }
  boost::json::array params = test::SaveSaleParams(sale);
  params[3] = boost::json::parse(EncodePacket(payments));
  const RpcAnswer saved =
      store.Pair().PosAs(test::WorkstationName(0), "POS_SaveSaleDocument", std::move(params), test::kSaveTimeout);
  ASSERT_FALSE(saved.Error) << *saved.Error;
  const std::string cash = sale.Payments[1].UUID;
  const std::string card = sale.Payments[0].UUID;

  // Part of the first line, then the rest of it and the second line.
  std::vector<std::string> returns;
  for (const auto& [line, quantity] : std::vector<std::pair<std::string, double>>{
           {sale.Lines[0].UUID, 1}, {sale.Lines[0].UUID, 1}, {sale.Lines[1].UUID, 1}}) {
    const RpcAnswer answer = Return(store, line, quantity);
    ASSERT_FALSE(answer.Error) << *answer.Error;
    ASSERT_TRUE(answer.Result.is_string());
    returns.push_back(std::string(answer.Result.as_string()));
  }

  // Each return: a document of its own with one line pointing at the sold line, refunded
  // 10 from the cash until it ran out, then from the card.
  const std::vector<std::string> soldLines = {sale.Lines[0].UUID, sale.Lines[0].UUID, sale.Lines[1].UUID};
  const std::vector<std::string> refundedFrom = {"1", "1", "2"};
  for (std::size_t i = 0; i < returns.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string where = "SaleDocumentUUID='" + returns[i] + "'";
    EXPECT_EQ(store.Count("SELECT COUNT(*) FROM SaleDocument WHERE UUID='" + returns[i] +
                          "' AND Total=-10 AND Quantity=-1 AND ErpSendStatusID=1"),
              1);
    EXPECT_EQ(store.Column("SELECT ParentUUID FROM SaleDocumentDetail WHERE " + where + " AND Quantity=-1"),
              std::vector<std::string>{soldLines[i]});
    EXPECT_EQ(store.Column("SELECT TenderTypeID FROM SaleDocumentPayment WHERE " + where +
                           " AND Amount=-10 AND ActualAmount=-10 AND ErpSendStatusID=3 AND ErpDocumentID='N/A'"),
              std::vector<std::string>{refundedFrom[i]});
  }
  EXPECT_EQ(store.Column("SELECT Refund FROM SaleDocumentPayment WHERE UUID='" + cash + "'"),
            std::vector<std::string>{"20"});
  EXPECT_EQ(store.Column("SELECT Refund FROM SaleDocumentPayment WHERE UUID='" + card + "'"),
            std::vector<std::string>{"10"});
  // Four documents, each with a folio and a kiosk folio of its own.
  EXPECT_EQ(store.Count("SELECT COUNT(DISTINCT Folio) FROM SaleDocument"), 4);
  EXPECT_EQ(store.Count("SELECT COUNT(DISTINCT InvoiceKioskFolio) FROM SaleDocument"), 4);
  // No stock moved by the returns.
  EXPECT_EQ(store.Stock()[1], test::kInitialStock - 2);
  EXPECT_EQ(store.Stock()[2], test::kInitialStock - 1);

  // Every change waits for upload: each refunded payment once more per refund.
  store.ExpectEveryRowQueued();
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Sync WHERE TableName='SALEDOCUMENTPAYMENT' AND UUID='" + cash + "'"), 3);
  EXPECT_EQ(store.Count("SELECT COUNT(*) FROM Sync WHERE TableName='SALEDOCUMENTPAYMENT' AND UUID='" + card + "'"), 2);

  // A third return: refused with a business-rule error, the database as it was.
  const std::vector<std::string> before = Dump(store);
  for (const std::string& line : {sale.Lines[0].UUID, sale.Lines[1].UUID}) {
    const RpcAnswer refused = Return(store, line, 1);
    ASSERT_TRUE(refused.Error);
    const std::optional<EBusinessRuleException> error = EBusinessRuleException::FromTransportText(*refused.Error);
    ASSERT_TRUE(error) << *refused.Error;
    EXPECT_EQ(error->Code(), 0);
    EXPECT_EQ(error->Data(), line);
    EXPECT_NE(error->Msg().find("excede la cantidad pendiente de devolver (0)"), std::string::npos) << error->Msg();
  }
  EXPECT_EQ(Dump(store), before);

  // The sale queries read the store, or the central server when asked to.
  store.Pair().Admin("SIM_Execute", {Variant("INSERT INTO SaleDocument (UUID, Folio, StoreID) VALUES "
                                             "('C0000000-0000-4000-8000-0000000000C1', 'CENTRAL-1', 1)")});
  const std::string both = "SaleDocument.UUID IN ('" + sale.UUID + "', 'C0000000-0000-4000-8000-0000000000C1')";
  const auto folios = [&](const char* method, bool remote) {
    std::vector<std::string> texts;
    const boost::json::value packet = store.Pair().PosOk(test::WorkstationName(0), method, {both, remote});
    for (const boost::json::value& cell : test::PacketColumn(packet, "Folio")) texts.push_back(test::CellText(cell));
    return texts;
  };
  EXPECT_EQ(folios("POS_GetSaleDocuments", false), std::vector<std::string>{"A1"});
  EXPECT_EQ(folios("POS_GetSaleDocuments", true), std::vector<std::string>{"CENTRAL-1"});
  EXPECT_EQ(folios("POS_GetSaleDocumentsEx", true), std::vector<std::string>{"CENTRAL-1"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, SaleReturnsE2ETest, ::testing::Values(StoreDriver::SQLite, StoreDriver::MariaDB),
                         [](const ::testing::TestParamInfo<StoreDriver>& info) {
                           return test::DriverName(info.param);
                         });

}  // namespace
}  // namespace zant
