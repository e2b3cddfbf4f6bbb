// Register openings, cash activities and their cancellation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/cash_fixture.h"

namespace zant::test {
namespace {

// The TEST_P cases below run for each parameter that INSTANTIATE_POS_TEST supplies at the end of
// the file.
class CashActivitiesTest : public CashTest {};

TEST_P(CashActivitiesTest, OpeningStoresTheRegisterAndItsFundUnderTheNextFolio) {
  // A folio series for store 61 and document type 22 whose next number is 57, length 4 and prefix
  // F; the opening's fund is numbered from it.
  Cnn().Execute(
      "INSERT INTO [Folio] ([UUID], [StoreID], [DocumentTypeID], [Number], [Length], [Prefix], [OverrideParentID]) "
      "VALUES ('CSH-F-22', 61, 22, 57, 4, 'F', 0)");
  Row fund = Activity("CSH-FX-OPEN", "CSH-R1", kFund, kPesos, 500.25);
  fund.emplace_back("Folio", "POS-9");  // replaced whatever the workstation sent
  Cash().SaveRegisterActivity(Packet("Register", {RegisterRow("CSH-R1", "CSH-T1")}),
                              Packet("RegisterActivity", {fund}));

  // The Register packet is stored as the opening, with its tag and Closed 0.
  const DataSet opening = Read("SELECT * FROM [Register] WHERE [UUID]='CSH-R1'");
  ASSERT_EQ(opening.RecordCount(), 1u);
  EXPECT_EQ(CellText(opening.Value("Tag")), "CSH-T1");
  EXPECT_EQ(CellText(opening.Value("Closed")), "0");
  const DataSet activity = Read("SELECT * FROM [RegisterActivity] WHERE [UUID]='CSH-FX-OPEN'");
  ASSERT_EQ(activity.RecordCount(), 1u);
  // Number 57 padded to length 4 behind prefix F gives F0057, whatever Folio the row carried.
  EXPECT_EQ(CellText(activity.Value("Folio")), "F0057");
  EXPECT_EQ(activity.Value("Amount").AsDouble(), 500.25);
  EXPECT_EQ(CellText(activity.Value("RegisterUUID")), "CSH-R1");
  // The series moved from 57 to 58 after handing out one number.
  EXPECT_EQ(Count("SELECT [Number] FROM [Folio] WHERE [UUID]='CSH-F-22'"), 58);
  // Each stored row is expected once in the queue: one register and one activity.
  EXPECT_EQ(Queued("Register", "CSH-R1"), 1);
  EXPECT_EQ(Queued("RegisterActivity", "CSH-FX-OPEN"), 1);
}

// Two cases: tender type 0 is refused with code 1000, and an exchange rate of 0 with code 1004.
TEST_P(CashActivitiesTest, OpeningWithoutTenderTypeOrExchangeRateWritesNothing) {
  const struct {
    int tenderType;
    double rate;
    int code;
    const char* message;
  } cases[] = {
      {0, 1, 1000, "La forma de pago de la actividad de caja es un valor requerido"},
      {kPesos, 0, 1004, "El tipo de cambio de la actividad de caja es un valor requerido \"0\""},
  };
  for (const auto& c : cases) {
    // The trace prints the code beside any failure raised in the loop, telling the two cases
    // apart.
    SCOPED_TRACE(c.code);
    Row fund = Activity(NewUUID("A"), "CSH-R1", kFund, c.tenderType, 100);
    fund.emplace_back("ExchangeRate", c.rate);
    ExpectRefused(
        [&] {
          Cash().SaveRegisterActivity(Packet("Register", {RegisterRow("CSH-R1", "CSH-T1")}),
                                      Packet("RegisterActivity", {fund}));
        },
        c.code, c.message);
  }
}

// Two opposite transfer rows (out of R1, into R2), a cash-out, and a row that brings its own
// folio.
TEST_P(CashActivitiesTest, TransferSidesShareOneFolioAndOtherRowsTakeTheirOwn) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  OpenRegister("CSH-R2", "CSH-T2", 200);
  Row kept = Activity("CSH-FX-KEPT", "CSH-R1", kCashOut, kPesos, -20);
  kept.emplace_back("Folio", "MANUAL-7");
  Cash().SaveOperationRegisterActivity(
      Packet("RegisterActivity", {Activity("CSH-FX-OUT", "CSH-R1", kTransfer, kPesos, -100),
                                  Activity("CSH-FX-IN", "CSH-R2", kTransfer, kPesos, 100),
                                  Activity("CSH-FX-8", "CSH-R1", kCashOut, kPesos, -30), kept}),
      Packet("RegisterActivityDenomination", {{{"UUID", "CSH-FX-AD-1"}}, {{"UUID", "CSH-FX-AD-2"}}}));

  const DataSet rows = Read(
      "SELECT [UUID], [Folio] FROM [RegisterActivity] WHERE [UUID] IN ('CSH-FX-OUT', 'CSH-FX-IN', 'CSH-FX-8', "
      "'CSH-FX-KEPT') ORDER BY [UUID]");
  // ORDER BY [UUID] puts the rows in the order 8, IN, KEPT, OUT, which the folio list below
  // follows.
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "UUID"),
            (std::vector<std::string>{"CSH-FX-8", "CSH-FX-IN", "CSH-FX-KEPT", "CSH-FX-OUT"}));
  // Transfers and cash taken out draw from their own series (store 61 has none: "1").
  EXPECT_EQ(ColumnTexts(ToPacket(rows), "Folio"), (std::vector<std::string>{"1", "1", "MANUAL-7", "1"}));
  EXPECT_EQ(Count("SELECT [Number] FROM [Folio] WHERE [StoreID]=61 AND [DocumentTypeID]=27"), 2);
  for (const char* uuid : {"CSH-FX-OUT", "CSH-FX-IN", "CSH-FX-8", "CSH-FX-KEPT"})
    EXPECT_EQ(Queued("RegisterActivity", uuid), 1) << uuid;
  // Both denomination rows are stored although they carry only a UUID.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [RegisterActivityDenomination] WHERE [UUID] LIKE 'CSH-FX-AD-%'"), 2);
  EXPECT_EQ(Queued("RegisterActivityDenomination", "CSH-FX-AD-2"), 1);
}

// In each packet the first row is valid on its own, so each refusal must stop the whole packet,
// not only the bad row.
TEST_P(CashActivitiesTest, RefusedActivityPacketWritesNoneOfItsRows) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  OpenRegister("CSH-R2", "CSH-T2", 200);
  // Closed 1 marks R2 closed, which refuses the incoming side of the transfer with code 1066.
  Cnn().Execute("UPDATE [Register] SET [Closed]=1 WHERE [UUID]='CSH-R2'");
  ExpectRefused(
      [&] {
        Cash().SaveOperationRegisterActivity(
            Packet("RegisterActivity", {Activity(NewUUID("A"), "CSH-R1", kTransfer, kPesos, -100),
                                        Activity(NewUUID("A"), "CSH-R2", kTransfer, kPesos, 100)}),
            Packet("RegisterActivityDenomination", {{{"UUID", NewUUID("AD")}}}));
      },
      1066, "La caja destino ya está cerrada");
  // The second cash-out has tender type 0, refused with code 1000 as in the opening test.
  ExpectRefused(
      [&] {
        Cash().SaveOperationRegisterActivity(
            Packet("RegisterActivity", {Activity(NewUUID("A"), "CSH-R1", kCashOut, kPesos, -10),
                                        Activity(NewUUID("A"), "CSH-R1", kCashOut, 0, -10)}),
            Variant());
      },
      1000);
}

// OpenRegister returns the UUID of the fund activity, which is what gets cancelled here.
TEST_P(CashActivitiesTest, CancelledActivityIsStampedAndQueued) {
  const std::string fund = OpenRegister("CSH-R1", "CSH-T1", 500);
  Cash().CancelRegisterActivity(fund);

  const DataSet activity = Read("SELECT * FROM [RegisterActivity] WHERE [UUID]={0:s}", {fund});
  // Cancelling sets status 2 and stamps user 61 and a time on the row.
  EXPECT_EQ(CellText(activity.Value("DocumentStatusID")), "2");
  EXPECT_EQ(CellText(activity.Value("LastUpdateUserID")), "61");
  EXPECT_FALSE(activity.Value("LastUpdate").IsEmpty());
  EXPECT_EQ(Queued("RegisterActivity", fund), 2);  // inserted, then cancelled
}

// Cases: an unknown UUID gives 1070, a transfer 1071, an already cancelled fund 1072, and a fund
// whose register has Closed 1 or Closed 2 gives 1073.
TEST_P(CashActivitiesTest, CancellationRulesWriteNothing) {
  const std::string fund = OpenRegister("CSH-R1", "CSH-T1", 500);
  const std::string transfer = NewUUID("A");
  Cash().SaveOperationRegisterActivity(
      Packet("RegisterActivity", {Activity(transfer, "CSH-R1", kTransfer, kPesos, -5)}), Variant());
  const std::string closedFund = OpenRegister("CSH-R2", "CSH-T2", 100);
  const std::string reopenedFund = OpenRegister("CSH-R3", "CSH-T3", 100);
  Cnn().Execute("UPDATE [Register] SET [Closed]=1 WHERE [UUID]='CSH-R2'");
  Cnn().Execute("UPDATE [Register] SET [Closed]=2 WHERE [UUID]='CSH-R3'");
  const std::string cancelled = OpenRegister("CSH-R4", "CSH-T4", 100);
  Cash().CancelRegisterActivity(cancelled);

  const struct {
    std::string uuid;
    int code;
  } cases[] = {{"CSH-NOT-THERE", 1070}, {transfer, 1071}, {cancelled, 1072}, {closedFund, 1073}, {reopenedFund, 1073}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uuid);
    ExpectRefused([&] { Cash().CancelRegisterActivity(c.uuid); }, c.code);
  }
  // The fund of R1, used only to set up the other cases, still has status 1.
  EXPECT_EQ(Count("SELECT [DocumentStatusID] FROM [RegisterActivity] WHERE [UUID]={0:s}", {fund}), 1);
}

INSTANTIATE_POS_TEST(CashActivitiesTest);

}  // namespace
}  // namespace zant::test
