// Loyalty points over the wire: the store service, the central server simulator and the
// loyalty service simulator as processes; a workstation asks for balances, redeems
// points, confirms and sends tickets, and gets the service's refusals with their messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"
#include "integrations/ws_sim_process.h"
#include "pos/loyalty_errors.h"

namespace zant {
namespace {

using test::PacketColumn;
using test::RpcAnswer;
using test::StoreAndCentral;

// Runs the store service, the central server simulator and a loyalty service simulator as
// processes, and drives the loyalty methods over RPC as workstation CAJA01. The suite fixture
// starts them once, points option 21203 at the simulator, and seeds options, an item, a tender
// type, a sale and its return. Each test first clears injected faults. Tests read answers as
// packet columns, inject refusal codes through the simulator's control channel, and check what it
// recorded: confirmations, logs and ticket lines.
constexpr const char* kCard = "5000000000000001";

class LoyaltyE2ETest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the seeded rows and the simulator's account state are shared by
  // every test. The store is started first, and the seed rows then go in through a direct database
  // connection.
  static void SetUpTestSuite() {
    loyalty_ = std::make_unique<test::WsSimProcess>();
    test::StoreAndCentralOptions options;
    options.Demo = false;
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->StartStore(true);
    test::StoreDatabase db = pair_->OpenStoreDatabase();
    // The sale has 3 units at 40 with an original price of 50, paid by 120 in tender 1. The return
    // has -1 unit and -40 paid. These numbers drive the ticket totals checked below.
    for (const std::string& statement : std::vector<std::string>{
             "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
             "('E-21203', 21203, '" +
                 loyalty_->LoyaltyURL() + "'), ('E-21202', 21202, '5000')",
             "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
             "('E-2001', 2001, 1, '12')",
             "INSERT INTO ConfigurationWorkstationOption (UUID, ConfigurationOptionDefinitionID, StoreID, "
             "Workstation, Val) VALUES ('E-11301', 11301, 1, 'CAJA01', '03'), ('E-11001', 11001, 1, 'CAJA01', '1')",
             "INSERT INTO ConfigurationUserOption (UUID, ConfigurationOptionDefinitionID, UserID, Val) VALUES "
             "('E-33201', 33201, 7, 'CAJ-7')",
             "INSERT INTO Item (ID, UUID, Code) VALUES (1, 'E-I-1', 'A1')",
             "INSERT INTO TenderType (ID, UUID, Code, ExternalID2) VALUES (1, 'E-TT-1', 'EF', '01')",
             "INSERT INTO SaleDocument (ID, UUID, CreationDate) VALUES (1, 'E-SALE', '2026-03-04 05:06:07'), "
             "(2, 'E-RETURN', '2026-03-05 05:06:07')",
             "INSERT INTO SaleDocumentDetail (ID, UUID, SaleDocumentUUID, ItemID, Quantity, Price, OriginalPrice, "
             "ItemCode, ItemDescription, ParentID) VALUES (1, 'E-D-1', 'E-SALE', 1, 3, 40, 50, 'A1', 'Libro', 0), "
             "(2, 'E-D-2', 'E-RETURN', 1, -1, 40, 50, 'A1', 'Libro', 0)",
             "INSERT INTO SaleDocumentPayment (UUID, SaleDocumentUUID, TenderTypeID, Amount) VALUES "
             "('E-P-1', 'E-SALE', 1, 120), ('E-P-2', 'E-RETURN', 1, -40)",
         })
      db.Execute(statement);
  }
  // Stops the store before the simulator it was pointed at.
  static void TearDownTestSuite() {
    pair_.reset();
    loyalty_.reset();
  }
  // The simulator process is shared, so faults set by one test would otherwise reach the next.
  void SetUp() override { loyalty_->Control("clear-faults"); }

  static RpcAnswer Call(const std::string& method, boost::json::array params) {
    return pair_->PosAs("CAJA01", method, std::move(params));
  }
  static boost::json::value Ok(const std::string& method, boost::json::array params) {
    return pair_->PosOk("CAJA01", method, std::move(params));
  }
  //! The business-rule error of a call that must be refused.
  static EBusinessRuleException Refusal(const std::string& method, boost::json::array params) {
    // Both failure branches record a test failure yet return a placeholder, so the caller's
    // expectations still run and report their own mismatches instead of the test reading an absent
    // error.
    const RpcAnswer answer = Call(method, std::move(params));
    if (!answer.Error) {
      ADD_FAILURE() << method << " was not refused";
      return EBusinessRuleException("none");
    }
    auto error = EBusinessRuleException::FromTransportText(*answer.Error);
    if (!error) {
      ADD_FAILURE() << method << ": not a business-rule error: " << *answer.Error;
      return EBusinessRuleException("none");
    }
    return *error;
  }

  static inline std::unique_ptr<test::WsSimProcess> loyalty_;
  static inline std::unique_ptr<StoreAndCentral> pair_;
};

TEST_F(LoyaltyE2ETest, BalanceAndEveryRefusalCodeReachTheWorkstation) {
  // The simulator's account starts at 1000 points, level Plata. Each listed code is then injected
  // into ConsultaSaldo and must come back with that code, the card as its data, and the message
  // mapped for that code.
  const boost::json::value balance = Ok("POS_PuntosNetGetBalance", {kCard});
  EXPECT_EQ(PacketColumn(balance, "Balance")[0].to_number<int>(), 1000);
  EXPECT_EQ(test::CellText(PacketColumn(balance, "CurrentLevel")[0]), "Plata");

  for (const int code : {-1,  0,   100, 101, 102, 200, 201, 202, 203, 204, 300, 301, 302, 303, 304, 305, 306, 307, 309,
                         310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 329,
                         330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 400, 500, 501, 502, 503, 504, 505,
                         506, 507, 508, 509, 510, 511, 512, 513, 514, 515, 516, 517, 518, 600, 601, 602, 603, 604}) {
    loyalty_->Control("fault ConsultaSaldo code " + std::to_string(code));
    const EBusinessRuleException e = Refusal("POS_PuntosNetGetBalance", {kCard});
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.Data(), kCard);
    EXPECT_EQ(e.Msg(), PuntosNetMessage(code));
  }
}

TEST_F(LoyaltyE2ETest, RedemptionConfirmationAndRejection) {
  // Redeeming 200 of 1000 leaves 800. The request by itself makes one ConfirmaOperacion call, with
  // no explicit confirmation from the test.
  const boost::json::value redemption = Ok("POS_PuntosNetRedemptionRequest", {kCard, 200});
  const std::string folio = test::CellText(PacketColumn(redemption, "FolioTicket")[0]);
  EXPECT_THAT(folio, ::testing::StartsWith("1203001"));
  EXPECT_EQ(PacketColumn(redemption, "Balance")[0].to_number<int>(), 800);
  EXPECT_EQ(loyalty_->Count("ConfirmaOperacion"), 1);

  // A rejection of an operation the service does not know.
  const EBusinessRuleException e = Refusal("POS_PuntosNetConfirmOperation", {kCard, "999", 0});
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(e.Msg(), "Error en la solicitud de confirmación de la operación");

  // The filter is a SQL condition on FolioTicket; sorting makes the check independent of the order
  // in which the two log rows come back.
  const boost::json::value logs = Ok("POS_GetPuntosNetLogs", {"FolioTicket='" + folio + "'", false});
  std::vector<std::string> operations;
  for (const auto& cell : PacketColumn(logs, "Operation")) operations.push_back(test::CellText(cell));
  std::sort(operations.begin(), operations.end());
  EXPECT_EQ(operations, (std::vector<std::string>{"ConfirmaOperacion", "SolicitaRedencion"}));
}

TEST_F(LoyaltyE2ETest, TicketsOfASaleAReturnAndACancellation) {
  Ok("POS_PuntosNetSaveFolioTicket", {"E-SALE"});
  // After the folio is saved and the sale sent, the sale's folio is read from Custom01 to build
  // the expected ticket lines.
  const boost::json::value sale = Ok("POS_PuntosNetSendTicket", {kCard, "", "E-SALE", 1});
  EXPECT_EQ(test::CellText(PacketColumn(sale, "Message")[0]), "Ticket registrado");
  const std::string saleFolio =
      test::CellText(pair_->PosQuery("SELECT Custom01 FROM SaleDocument WHERE UUID='E-SALE'")[0].as_array()[0]);

  Ok("POS_PuntosNetSaveFolioTicket", {"E-RETURN"});
  Ok("POS_PuntosNetSendTicket", {kCard, saleFolio, "E-RETURN", 2});
  Ok("POS_PuntosNetSendTicket", {kCard, "", "E-SALE", 3});

  // Splits the simulator's received tickets, one per text line, in the order they were sent.
  const std::vector<std::string> tickets = [] {
    std::vector<std::string> lines;
    std::istringstream text(loyalty_->Tickets());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }();
  ASSERT_EQ(tickets.size(), 3u);
  // Traced from the seed: 12 is store option 2001, 150.00 and 120.00 are 3 × 50 and 3 × 40, 01 is
  // the tender's ExternalID2 with 120.00 paid, and CAJ-7 is option 33201 of user 7.
  EXPECT_EQ(tickets[0], saleFolio + "|12|2026/03/04 05:06|150.00|120.00|3|" + kCard +
                            "|A1;Libro;3;150.00;120.00|01;120.00|CAJ-7||1");
  // The return's -1 unit appears as 1 at 50.00 and 40.00, and the return references the sale's
  // folio followed by ;0.
  EXPECT_THAT(tickets[1], ::testing::EndsWith("|A1;Libro;1;50.00;40.00|01;40.00|CAJ-7|" + saleFolio + ";0|1"));
  // The resend of the sale with argument 3 references the sale's own folio and ends in 0 instead
  // of 1.
  EXPECT_EQ(tickets[2], saleFolio + "|12|2026/03/04 05:06|150.00|120.00|3|" + kCard +
                            "|A1;Libro;3;150.00;120.00|01;120.00|CAJ-7|" + saleFolio + ";0|0");
}

}  // namespace
}  // namespace zant
