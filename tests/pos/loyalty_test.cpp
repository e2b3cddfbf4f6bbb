// Loyalty points operations on SQLite and MariaDB against zant-ws-sim: balances and every
// refusal code, redemptions with their confirmation, the exchange log, and the tickets of a
// sale, a return and a cancellation.

#include "pos/loyalty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/text.h"
#include "common/util.h"
#include "integrations/ws_sim_process.h"
#include "pos/loyalty_errors.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kCard = "5000000000000001";  // the simulator's card, 1000 points
// Branch 12, register 03, store 1: folio tickets are "1203001" + 8 digits.
constexpr const char* kFolioTicketPrefix = "1203001";

// clang-format off
const std::vector<std::string> kLoyaltyRows = {
    "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
    "('LY-21202', 21202, '5000'), ('LY-21206', 21206, '77')",
    "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) VALUES "
    "('LY-2001', 2001, 1, '12')",
    "INSERT INTO [ConfigurationWorkstationOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], "
    "[Workstation], [Val]) VALUES ('LY-11301', 11301, 1, 'CAJA1', '03'), ('LY-11001', 11001, 1, 'CAJA1', '9101')",
    "INSERT INTO [ConfigurationUserOption] ([UUID], [ConfigurationOptionDefinitionID], [UserID], [Val]) VALUES "
    "('LY-33201', 33201, 7, 'CAJ-7')",
    "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (9001, 'LY-IT-1', 'CP'), (9002, 'LY-IT-2', 'AR')",
    "INSERT INTO [Item] ([ID], [UUID], [ItemTypeID]) VALUES (9001, 'LY-I-1', 9001), (9002, 'LY-I-2', 9002)",
    "INSERT INTO [PriceListDetail] ([UUID], [PriceListID], [ItemID], [Price]) VALUES ('LY-PLD', 77, 9002, 12)",
    "INSERT INTO [TenderType] ([ID], [UUID], [Code], [ExternalID2]) VALUES (9101, 'LY-TT-1', 'EF', '01'), "
    "(9102, 'LY-TT-2', 'PN', 'PN1')",
    "INSERT INTO [SaleDocument] ([ID], [UUID], [CreationDate]) VALUES (9001, 'LY-SALE', '2026-03-04 05:06:07'), "
    "(9002, 'LY-RETURN', '2026-03-05 10:20:30')",
    // The sale: 2 x 10.50 (12 before discount, from price list 77) and a gift certificate
    // (type CP: its barcode describes it); paid 20 cash + 3 points, 3 left unpaid.
    "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [ItemID], [Quantity], [Price], "
    "[OriginalPrice], [ItemCode], [ItemDescription], [ItemBarcode], [ParentID]) VALUES "
    "(9001, 'LY-D-1', 'LY-SALE', 9002, 2, 10.5, 99, 'A1', 'A|B&C;D', 'X', 0), "
    "(9002, 'LY-D-2', 'LY-SALE', 9001, 1, 5, 5, 'C1', 'Cert', '750100', 0), "
    // The return: one A1 back (negative), beside a new positive line that is not part of it.
    "(9003, 'LY-D-3', 'LY-RETURN', 9002, -1, 10.5, 99, 'A1', 'A|B&C;D', 'X', 0), "
    "(9004, 'LY-D-4', 'LY-RETURN', 9001, 1, 5, 5, 'C1', 'Cert', '750100', 0)",
    "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [TenderTypeID], [Amount], [Authorization]) "
    "VALUES ('LY-P-1', 'LY-SALE', 9101, 20, ''), ('LY-P-2', 'LY-SALE', 9102, 3, 'AUT9'), "
    "('LY-P-3', 'LY-RETURN', 9101, -10.5, '')",
};
// Besides the LY- rows, this deletes the whole log, the Folio rows of type 31 and the Sync entries
// of these tables. The next test therefore sees no log or queued rows left over from this one.
const std::vector<std::string> kLoyaltyCleanUp = {
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [ConfigurationStoreOption] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [ConfigurationWorkstationOption] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [ConfigurationUserOption] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [ItemType] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [Item] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [PriceListDetail] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [TenderType] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [SaleDocument] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [SaleDocumentDetail] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [SaleDocumentPayment] WHERE [UUID] LIKE 'LY-%'",
    "DELETE FROM [PuntosNetLog]",
    "DELETE FROM [Folio] WHERE [DocumentTypeID]=31",
    "DELETE FROM [Sync] WHERE [TableName] IN ('PUNTOSNETLOG', 'SALEDOCUMENT', 'FOLIO')",
};
// clang-format on

class LoyaltyTest : public PosTest {
 protected:
  // A skipped test starts no simulator and inserts nothing. Otherwise the simulator starts before
  // the rows are inserted, and its loyalty URL is stored as option 21203.
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    sim = std::make_unique<WsSimProcess>();
    for (const std::string& statement : kLoyaltyRows) Cnn().Execute(statement);
    SetServiceURL(sim->LoyaltyURL());
  }
  // Rows are deleted only when SetUp inserted them. sim is released either way, before the base
  // teardown.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kLoyaltyCleanUp) Cnn().Execute(statement);
    sim.reset();
    PosTest::TearDown();
  }

  // Deleting first lets a test replace the URL set in SetUp with one of its own without leaving
  // two rows.
  static void SetServiceURL(const std::string& url) {
    Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='LY-21203'");
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) "
        "VALUES ('LY-21203', 21203, '" +
        url + "')");
  }

  // Builds a fresh service object for each call, with no central server link.
  static TPOSLoyalty Loyalty() { return TPOSLoyalty(Rid(), NoCentral()); }

  //! The log rows, oldest first: operation, folio ticket, received, message.
  static std::vector<std::vector<std::string>> LogRows() {
    // Rows written in the same instant fall back to Operation descending, so SolicitaRedencion
    // sorts ahead of ConfirmaOperacion.
    DataSet rows = Cnn().SelectDataSet(
        "SELECT [Operation], [FolioTicket], [Received], [Message], [Authorization] FROM [PuntosNetLog] "
        "ORDER BY [LastUpdate], [Operation] DESC");
    std::vector<std::vector<std::string>> out;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < rows.FieldCount(); ++i)
        row.push_back(rows.Value(i).IsEmpty() ? "" : rows.Value(i).AsString());
      out.push_back(row);
    }
    return out;
  }
  // Counts distinct UUIDs, so a row queued more than once counts only once.
  static std::int64_t SyncCount(const std::string& table) {
    return Cnn().ExecuteScalar("SELECT COUNT(DISTINCT [UUID]) FROM [Sync] WHERE [TableName]='" + table + "'").AsInt64();
  }

  std::unique_ptr<WsSimProcess> sim;
};

TEST_P(LoyaltyTest, BalanceOfAMember) {
  // A balance query writes no log row.
  DataSet result = Rows(Loyalty().PuntosNetGetBalance(kCard));
  EXPECT_EQ(result.Value("CardHolder").AsString(), kCard);
  EXPECT_EQ(result.Value("Balance").AsInt(), 1000);
  EXPECT_EQ(result.Value("Message").AsString(), "Bienvenido");
  EXPECT_EQ(result.Value("CurrentLevel").AsString(), "Plata");
  EXPECT_EQ(result.Value("NextLevel").AsString(), "Oro");
  EXPECT_EQ(result.Value("PendingConfirmation").AsString(), "0");
  EXPECT_TRUE(LogRows().empty());
}

TEST_P(LoyaltyTest, EveryRefusalCodeReachesTheCallerWithItsMessage) {
  // Each code is injected in turn into ConsultaSaldo. Every one must come back as a refusal that
  // carries the card as its data and the message table's text for that code, which for 500 is
  // empty.
  const std::vector<int> codes = {-1,  0,   100, 101, 102, 200, 201, 202, 203, 204, 300, 301, 302, 303, 304,
                                  305, 306, 307, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320,
                                  321, 322, 323, 324, 325, 326, 327, 329, 330, 331, 332, 333, 334, 335, 336,
                                  337, 338, 339, 340, 341, 400, 500, 501, 502, 503, 504, 505, 506, 507, 508,
                                  509, 510, 511, 512, 513, 514, 515, 516, 517, 518, 600, 601, 602, 603, 604};
  for (const int code : codes) {
    sim->Control("fault ConsultaSaldo code " + std::to_string(code));
    const EBusinessRuleException e = Refusal([&] { Loyalty().PuntosNetGetBalance(kCard); });
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.Data(), kCard);
    EXPECT_EQ(e.Msg(), PuntosNetMessage(code)) << code;
  }
  EXPECT_EQ(PuntosNetMessage(309), "El Número de Tarjeta no es valido");
  EXPECT_EQ(PuntosNetMessage(500), "");
  EXPECT_FALSE(PuntosNetMessage(508).empty());
  // A code outside the table is an error of its own.
  sim->Control("fault ConsultaSaldo code 999");
  // 999 is not in the table. The first handler catches a refusal so that only some other error
  // reaches the second, whose text must name the code.
  try {
    Loyalty().PuntosNetGetBalance(kCard);
    FAIL() << "no error for code 999";
  } catch (const EBusinessRuleException&) {
    FAIL() << "code 999 reported as a refusal";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("999"));
  }
}

TEST_P(LoyaltyTest, RedemptionIsAuthorisedConfirmedAndLogged) {
  // 300 points out of 1000 leaves 700. This is the first folio ticket of the test, so it ends in
  // 00000001.
  DataSet result = Rows(Loyalty().PuntosNetRedemptionRequest(kCard, 300));
  const std::string folio = result.Value("FolioTicket").AsString();
  EXPECT_EQ(folio, std::string(kFolioTicketPrefix) + "00000001");
  EXPECT_EQ(result.Value("Authorization").AsString(), "AUT1");
  EXPECT_EQ(result.Value("Balance").AsInt(), 700);
  EXPECT_EQ(result.Value("Message").AsString(), "Redencion autorizada");
  EXPECT_EQ(result.Value("PendingRedemption").AsInt(), 0);

  // Two log rows: first the request, whose Received column holds the service's reply joined with
  // '|', then the confirmation.
  const auto log = LogRows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], (std::vector<std::string>{"SolicitaRedencion", folio, "AUT1|700|Redencion autorizada|Plata|Oro|0",
                                              "", "AUT1"}));
  EXPECT_EQ(log[1], (std::vector<std::string>{"ConfirmaOperacion", folio, "1|Operacion confirmada", "", ""}));
  // Both log rows are queued for upload.
  EXPECT_EQ(SyncCount("PUNTOSNETLOG"), 2);
  // The service deducted the points when the redemption was confirmed.
  EXPECT_EQ(Rows(Loyalty().PuntosNetGetBalance(kCard)).Value("Balance").AsInt(), 700);
}

TEST_P(LoyaltyTest, RefusedAndPendingRedemptions) {
  // More points than the member has.
  EBusinessRuleException e = Refusal([&] { Loyalty().PuntosNetRedemptionRequest(kCard, 5000); });
  // The service refuses with 331, and the log's Message column keeps the refusal text.
  EXPECT_EQ(e.Code(), 331);
  EXPECT_EQ(e.Msg(), "Error en la Redención");
  EXPECT_EQ(LogRows().back()[3], "Error en la Redención");

  // A failed confirmation reaches the caller; the redemption stays pending at the service.
  sim->Control("fault ConfirmaOperacion http500");
  // When the confirmation fails at the HTTP level, the server's error text reaches both the caller
  // and the log's Received column.
  try {
    Loyalty().PuntosNetRedemptionRequest(kCard, 100);
    FAIL() << "the failed confirmation was not reported";
  } catch (const Exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("Simulated server error"));
  }
  EXPECT_EQ(LogRows().back()[0], "ConfirmaOperacion");
  EXPECT_EQ(LogRows().back()[2], "Simulated server error");

  // Any further redemption is refused with code 0 and the pending one's details: the second folio
  // ticket drawn in this test, store 12, station 03, the 100 points and the card.
  e = Refusal([&] { Loyalty().PuntosNetRedemptionRequest(kCard, 50); });
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(e.Msg(), TUtil::ConcatLn({"Existe una redención pendiente",
                                      "Número de Ticket: " + std::string(kFolioTicketPrefix) + "00000002",
                                      "Tienda: 12  Estación: 03", "Importe: 100", "Socio: " + std::string(kCard)}));
  EXPECT_EQ(LogRows().back()[3], "Existe una redención pendiente");

  // A declined operation (-1) and a rejected confirmation.
  sim->Control("fault SolicitaRedencion code -1");
  // The -1 refusal and a confirmation for an unknown folio each bring their own message, and the
  // latter has code 0.
  EXPECT_EQ(Refusal([&] { Loyalty().PuntosNetRedemptionRequest(kCard, 10); }).Msg(), "La operación fue declinada");
  e = Refusal([&] { Loyalty().PuntosNetConfirmOperation(kCard, "no-such-folio", 1); });
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(e.Msg(), "Error en la solicitud de confirmación de la operación");
}

TEST_P(LoyaltyTest, UnreachableServiceIsStoredInTheLogAndRaised) {
  // Nothing listens on port 1. The error is raised and still logged, with the address in the
  // Received column.
  SetServiceURL("http://127.0.0.1:1/puntosnet");
  EXPECT_THROW(Loyalty().PuntosNetConfirmOperation(kCard, "F-1", 1), Exception);
  const auto log = LogRows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0][2], HasSubstr("127.0.0.1:1"));
}

TEST_P(LoyaltyTest, TicketsOfASaleItsReturnAndItsCancellation) {
  // Saving the folio ticket writes it to the sale's Custom01 and queues the sale once.
  Loyalty().PuntosNetSaveFolioTicket("LY-SALE");
  const std::string saleFolio = std::string(kFolioTicketPrefix) + "00000001";
  EXPECT_EQ(Cnn().ExecuteScalar("SELECT [Custom01] FROM [SaleDocument] WHERE [UUID]='LY-SALE'").AsString(), saleFolio);
  EXPECT_EQ(SyncCount("SALEDOCUMENT"), 1);

  DataSet sale = Rows(Loyalty().PuntosNetSendTicket(kCard, "", "LY-SALE", 1));
  // Traced from the setup rows: A1 is 2 x 12.00 = 24.00 before discount and 2 x 10.50 = 21.00
  // after, and the certificate is 5.00, giving totals of 29.00 and 26.00. 'A|B&C;D' loses its
  // separators and becomes ABCD, and the certificate is described by its barcode 750100. Tenders
  // are 01 for 20.00, PN1 for 3.00 with AUT9, and the unpaid 3.00 under 01.
  const std::string saleTicket = saleFolio + "|12|2026/03/04 05:06|29.00|26.00|3|" + kCard +
                                 "|A1;ABCD;2;24.00;21.00&C1;750100;1;5.00;5.00|01;20.00&PN1;3.00;AUT9&01;3.00|CAJ-7||1";
  EXPECT_EQ(sim->Tickets(), saleTicket + "\n");
  EXPECT_EQ(sale.Value("Balance").AsInt(), 1002);
  EXPECT_EQ(sale.Value("Message").AsString(), "Ticket registrado");

  // The same ticket again is a duplicate.
  EBusinessRuleException e = Refusal([&] { Loyalty().PuntosNetSendTicket(kCard, "", "LY-SALE", 1); });
  // The duplicate still reaches the simulator, which records the sale ticket a second time, and
  // comes back as refusal 324.
  EXPECT_EQ(e.Code(), 324);
  EXPECT_EQ(e.Msg(), "El Ticket  esta duplicado");

  Loyalty().PuntosNetSaveFolioTicket("LY-RETURN");
  Loyalty().PuntosNetSendTicket(kCard, saleFolio, "LY-RETURN", 2);
  // The return ticket lists only its negative line, as 1 unit at 12.00 and 10.50, with the 10.50
  // cash refund and the sale's folio as origin. The positive LY-D-4 line is left out.
  const std::string returnTicket = std::string(kFolioTicketPrefix) + "00000002|12|2026/03/05 10:20|12.00|10.50|1|" +
                                   kCard + "|A1;ABCD;1;12.00;10.50|01;10.50|CAJ-7|" + saleFolio + ";0|1";
  Loyalty().PuntosNetSendTicket(kCard, "", "LY-SALE", 3);
  // Operation 3 resends the sale's lines with the sale's folio as origin and 0 as the last field.
  const std::string cancelTicket =
      saleFolio + "|12|2026/03/04 05:06|29.00|26.00|3|" + kCard +
      "|A1;ABCD;2;24.00;21.00&C1;750100;1;5.00;5.00|01;20.00&PN1;3.00;AUT9&01;3.00|CAJ-7|" + saleFolio + ";0|0";
  EXPECT_EQ(sim->Tickets(), saleTicket + "\n" + saleTicket + "\n" + returnTicket + "\n" + cancelTicket + "\n");
  // The last log row holds the cancellation's reply.
  EXPECT_EQ(LogRows().back(), (std::vector<std::string>{"guardaTicket", saleFolio,
                                                        "100|999|Cancelacion registrada|Plata|Oro|0", "", ""}));
}

TEST_P(LoyaltyTest, TicketsThatCannotBeSent) {
  // Operation 4 is refused by the client, and a return without an accepted ticket and an unknown
  // document fail too. None of them reaches the log or the simulator's guardaTicket.
  try {
    Loyalty().PuntosNetSendTicket(kCard, "", "LY-SALE", 4);
    FAIL() << "operation 4 accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Operation not supported in PuntosNetSendTicket");
  }
  EXPECT_THROW(Loyalty().PuntosNetSendTicket(kCard, "", "LY-RETURN", 3), Exception);  // no accepted ticket
  EXPECT_THROW(Loyalty().PuntosNetSaveFolioTicket("no-such-document"), Exception);
  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(sim->Count("guardaTicket"), 0);
}

TEST_P(LoyaltyTest, ReturnOfAnEarlierSaleAsksTheCentralServerForItsTenderAndTicket) {
  // The returned line points through ParentID 9001 at the sale's line LY-D-1. Only 4.50 of its
  // 10.50 is paid in cash.
  Cnn().Execute(
      "INSERT INTO [SaleDocument] ([ID], [UUID], [CreationDate]) VALUES (9003, 'LY-RETURN2', "
      "'2026-03-06 07:08:09')");
  Cnn().Execute(
      "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [ItemID], [Quantity], [Price], "
      "[OriginalPrice], [ItemCode], [ItemDescription], [ParentID]) VALUES "
      "(9005, 'LY-D-5', 'LY-RETURN2', 9002, -1, 10.5, 99, 'A1', 'Libro', 9001)");
  Cnn().Execute(
      "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [TenderTypeID], [Amount]) VALUES "
      "('LY-P-5', 'LY-RETURN2', 9101, -4.5)");
  // The central server knows the tender that paid the sold line and the sale's accepted ticket.
  FakeCentral central;
  // Every GL_OpenQuery gets the single Value C7, which serves as both the tender and the ticket.
  DataSet answer;
  FieldDef value;
  value.Name = "Value";
  value.Size = 20;
  answer.AddField(value);
  answer.AppendRow({Variant("C7")});
  central.answer = ToPacket(answer);
  central.watched = &Cnn();
  TPOSLoyalty loyalty(Rid(), central.Link());

  // Split on '|', the twelve fields follow the layout of the tickets above: index 8 holds the
  // tenders and index 10 the origin ticket.
  const std::vector<std::string> fields =
      Split(loyalty.BuildPuntosNetTicket("LY-RETURN2", kCard, "F-R", "F-GIVEN", true), '|');
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[8], "01;4.50&C7;6.00");  // the unpaid remainder goes to the sale's tender
  EXPECT_EQ(fields[10], "C7;0");            // the central server's ticket wins over the given one
  ASSERT_EQ(central.calls.size(), 2u);
  for (const auto& call : central.calls) {
    EXPECT_EQ(call.method, "GL_OpenQuery");
    EXPECT_FALSE(call.localLocked);
    EXPECT_THAT(call.params.at(0).AsString(), HasSubstr("SaleDocumentDetail.ID=9001"));
  }
  EXPECT_THAT(central.calls[0].params.at(0).AsString(), HasSubstr("NOT IN ('PN', 'CPN')"));
  EXPECT_THAT(central.calls[1].params.at(0).AsString(), HasSubstr("LIKE '100|%'"));
}

INSTANTIATE_POS_TEST(LoyaltyTest);

}  // namespace
}  // namespace zant::test
