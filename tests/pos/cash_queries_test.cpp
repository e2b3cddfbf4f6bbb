// Register, close-out, withdrawal, daily close-out and tender type queries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pos/cash_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

// Checks the read queries of TPOSCash and several of its save paths against the store-61 rows that
// CashTest seeds and clears around each test. Each test writes through the public Save methods or
// plain SQL, then reads back through the Get methods and compares column texts, Sync queue counts
// or field definitions. Remote queries go to a FakeCentral that records each call, so the tests
// can check the method name, the SQL sent and the local connection's state.
class CashQueriesTest : public CashTest {};

// Two registers are opened so that the LIKE filter with ORDER BY must return both, in UUID order.
// The Ex query must also bring in the seeded Store number and the login of user 61.
TEST_P(CashQueriesTest, RegisterQueriesApplyTheFilter) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  OpenRegister("CSH-R2", "CSH-T2", 100);

  EXPECT_EQ(ColumnTexts(Cash().GetRegisters("Register.UUID LIKE 'CSH-R%' ORDER BY Register.UUID"), "Tag"),
            (std::vector<std::string>{"CSH-T1", "CSH-T2"}));
  const DataSet ex = Rows(Cash().GetRegistersEx("Register.UUID='CSH-R2'"));
  ASSERT_EQ(ex.RecordCount(), 1u);
  EXPECT_EQ(CellText(ex.Value("Store.Number")), "0061");
  EXPECT_EQ(CellText(ex.Value("Cashier.User.Login")), "cajera1");
  EXPECT_EQ(ColumnTexts(Cash().GetRegisterActivities("RegisterActivity.RegisterUUID='CSH-R2'"), "Amount"),
            (std::vector<std::string>{"100"}));
}

TEST_P(CashQueriesTest, CloseOutDetailsShowAttachedActivitiesNegated) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  // Activity already sets DocumentStatusID to 1; the pair appended here comes later in the Row,
  // and Packet sets values in order, so the last one wins (status 2 for A5).
  const auto attached = [](const char* uuid, int type, double amount, int status = 1) {
    Row row = Activity(uuid, "CSH-R1", type, kPesos, amount);
    row.emplace_back("RegisterCloseOutUUID", "CSH-CO-1");
    row.emplace_back("DocumentStatusID", status);
    row.emplace_back("Difference", 0.5);
    return row;
  };
  Cash().SaveCloseOut(
      Packet("RegisterCloseOut", {{{"UUID", "CSH-CO-1"},
                                   {"RegisterUUID", "CSH-R1"},
                                   {"DocumentTypeID", kCloseOutType},
                                   {"DocumentStatusID", 1},
                                   {"CreationDate", At(0)}}}),
      Packet("RegisterCloseOutDetail", {{{"UUID", "CSH-FX-D1"},
                                         {"RegisterCloseOutUUID", "CSH-CO-1"},
                                         {"TenderTypeID", kPesos},
                                         {"TenderTypeName", "Efectivo"},
                                         {"Amount", 480},
                                         {"ActualAmount", 479.5},
                                         {"Difference", -0.5},
                                         {"BankAccount", "B-1"}}}),
      Variant(),
      Packet("RegisterActivity", {attached("CSH-FX-A1", kShownWhenNegative, -20),
                                  attached("CSH-FX-A2", kShownWhenNegative, 20), attached("CSH-FX-A3", kNeverShown, -7),
                                  attached("CSH-FX-A4", kCashOut, -3), attached("CSH-FX-A5", kCashOut, -4, 2)}),
      Variant());

  // The detail, then the negative type-29 and the type-8 activities, sign inverted.
  const Variant details = Cash().GetRegisterCloseOutDetailsEx("CSH-CO-1", false);
  // Of the five attached activities, only A1 (type 29, -20) and A4 (type 8, -3) join the detail
  // row. A2 is positive, A3 is never shown and A5 has status 2.
  EXPECT_EQ(ColumnTexts(details, "TenderTypeName"), (std::vector<std::string>{"Efectivo", "Efectivo", "Efectivo"}));
  std::vector<std::string> amounts = ColumnTexts(details, "Amount");
  // The sort is by text, so "20" comes before "3".
  std::sort(amounts.begin(), amounts.end());
  EXPECT_EQ(amounts, (std::vector<std::string>{"20", "3", "480"}));
  EXPECT_EQ(ColumnTexts(details, "BankAccount")[0], "B-1");
  EXPECT_EQ(ColumnTexts(Cash().GetRegisterCloseOuts("RegisterCloseOut.RegisterUUID='CSH-R1'", false), "UUID"),
            (std::vector<std::string>{"CSH-CO-1"}));
  // Unlike the Ex query, the plain detail query returns only the stored detail row. The withdrawal
  // read below expects 483: the 480 counted plus the 3 of A4, with A5 not counted.
  EXPECT_EQ(ColumnTexts(Cash().GetRegisterCloseOutDetails("RegisterCloseOutUUID='CSH-CO-1'", false), "UUID"),
            (std::vector<std::string>{"CSH-FX-D1"}));
  // The counted cash and the cash taken out that came with the close-out.
  EXPECT_EQ(ColumnTexts(Cash().GetWithdrawals("Withdrawal.RegisterUUID='CSH-R1'"), "Amount"),
            (std::vector<std::string>{"483"}));
}

// The central fake answers every query with the same one-row packet and watches the local
// connection, so each recorded call notes whether that connection was locked.
TEST_P(CashQueriesTest, RemoteCloseOutQueriesRunOnlyOnTheCentralServer) {
  FakeCentral central;
  central.answer = Packet("RegisterCloseOut", {{{"UUID", "CENTRAL-CO"}}});
  central.watched = &Cnn();
  SqlTracing<TPOSCash> cash(Rid(kCashStore, kCashMachine, kCashier), central.Link());

  EXPECT_EQ(ColumnTexts(cash.GetRegisterCloseOuts("RegisterCloseOut.Folio='7'", true), "UUID"),
            (std::vector<std::string>{"CENTRAL-CO"}));
  // An empty filter still produces a remote call, which the count of three below relies on.
  cash.GetRegisterCloseOutDetails("", true);
  cash.GetRegisterCloseOutDetailsEx("CSH-CO-9", true);
  ASSERT_EQ(central.calls.size(), 3u);
  // Each query must go through GL_OpenQuery, and none may run while the watched local connection
  // is locked.
  for (const auto& call : central.calls) {
    EXPECT_EQ(call.method, "GL_OpenQuery");
    EXPECT_FALSE(call.localLocked);
  }
  // The filter is appended after "WHERE 1=1", two spaces, "AND" and a CRLF, so the match depends
  // on that exact spacing.
  EXPECT_THAT(central.calls[0].params[0].AsString(), HasSubstr("WHERE 1=1  AND\r\nRegisterCloseOut.Folio='7'"));
  EXPECT_THAT(central.calls[2].params[0].AsString(), HasSubstr("RCOD.RegisterCloseOutUUID='CSH-CO-9'"));
  // The traced SQL must equal the text of the last remote call.
  EXPECT_EQ(cash.SQL(), central.calls[2].params[0].AsString());
}

TEST_P(CashQueriesTest, DailyCloseOutCoversTheWorkstationsUncoveredSalesOncePerDay) {
  // A (NULL) and B (empty) are the uncovered sales of CSH-WS in store 61. C is already covered, D
  // is on another workstation and E is in store 62.
  Cnn().Execute(
      "INSERT INTO [SaleDocument] ([UUID], [StoreID], [Workstation], [DailyCloseOutUUID]) VALUES "
      "('CSH-SD-A', 61, 'CSH-WS', NULL), ('CSH-SD-B', 61, 'CSH-WS', ''), ('CSH-SD-C', 61, 'CSH-WS', 'CSH-DCO-OLD'), "
      "('CSH-SD-D', 61, 'OTRA', NULL), ('CSH-SD-E', 62, 'CSH-WS', NULL)");
  // The earlier close-out is dated a day back, so it does not count as today's and does not block
  // CSH-DCO-1.
  Cnn().Execute(
      "INSERT INTO [DailyCloseOut] ([UUID], [StoreID], [Workstation], [CreationDate]) VALUES "
      "('CSH-DCO-OLD', 61, 'CSH-WS', {0:dt})",
      {At(-1)});
  const auto dailyCloseOut = [](const char* uuid) {
    return Packet("DailyCloseOut",
                  {{{"UUID", uuid}, {"StoreID", kCashStore}, {"Workstation", kCashMachine}, {"CreationDate", At(0)}}});
  };
  Cash().SaveDailyCloseOut(dailyCloseOut("CSH-DCO-1"));

  // Rows come back in UUID order A to E. A and B take CSH-DCO-1, C keeps its old close-out, and D
  // and E stay empty.
  EXPECT_EQ(ColumnTexts(ToPacket(Read("SELECT [UUID], [DailyCloseOutUUID] FROM [SaleDocument] WHERE [UUID] LIKE "
                                      "'CSH-SD-%' ORDER BY [UUID]")),
                        "DailyCloseOutUUID"),
            (std::vector<std::string>{"CSH-DCO-1", "CSH-DCO-1", "CSH-DCO-OLD", "", ""}));
  EXPECT_EQ(Queued("SaleDocument", "CSH-SD-A"), 1);
  // Only the sales that changed are queued; C is left alone.
  EXPECT_EQ(Queued("SaleDocument", "CSH-SD-C"), 0);
  EXPECT_EQ(Queued("DailyCloseOut", "CSH-DCO-1"), 1);
  EXPECT_EQ(ColumnTexts(Cash().GetDailyCloseOuts("DailyCloseOut.UUID LIKE 'CSH-DCO-%' ORDER BY UUID"), "UUID"),
            (std::vector<std::string>{"CSH-DCO-1", "CSH-DCO-OLD"}));

  // The same one again is stored again; another one on the same day is refused.
  Cash().SaveDailyCloseOut(dailyCloseOut("CSH-DCO-1"));
  // Saving the same UUID again keeps one row but queues a second Sync entry. A different UUID on
  // the same day fails with code 1003 and must write nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [DailyCloseOut] WHERE [UUID]='CSH-DCO-1'"), 1);
  EXPECT_EQ(Queued("DailyCloseOut", "CSH-DCO-1"), 2);
  ExpectRefused([&] { Cash().SaveDailyCloseOut(dailyCloseOut("CSH-DCO-2")); }, 1003,
                "El corte Z del día de hoy ya fue realizado");
}

// Folio rows of store 61 are deleted before each test, so the first close-out is expected to take
// folio 1. Each time-clock row in the second packet gets its own Sync entry.
TEST_P(CashQueriesTest, TimeClockCloseOutTakesItsFolioAndQueuesTheClockRows) {
  Cnn().Execute("INSERT INTO [TimeClock] ([UUID]) VALUES ('CSH-TC-1'), ('CSH-TC-2')");
  Cash().SaveTimeClockCloseOut(Packet("TimeClockCloseOut", {{{"UUID", "CSH-TCC-1"}, {"DocumentTypeID", 71}}}),
                               Packet("TimeClock", {{{"UUID", "CSH-TC-1"}}, {{"UUID", "CSH-TC-2"}}}));
  EXPECT_EQ(CellText(Read("SELECT [Folio] FROM [TimeClockCloseOut] WHERE [UUID]='CSH-TCC-1'").Value(0)), "1");
  EXPECT_EQ(Queued("TimeClockCloseOut", "CSH-TCC-1"), 1);
  EXPECT_EQ(Queued("TimeClock", "CSH-TC-1"), 1);
  EXPECT_EQ(Queued("TimeClock", "CSH-TC-2"), 1);
}

TEST_P(CashQueriesTest, TenderTypeCatalogues) {
  // The dollar tender type has CurrencyID 6102, whose seeded rate is 17.5.
  const DataSet dollars = Rows(Cash().GetTenderTypes("TenderType.ID=6103"));
  ASSERT_EQ(dollars.RecordCount(), 1u);
  EXPECT_EQ(CellText(dollars.Value("Name")), "Dolares");
  EXPECT_EQ(CellText(dollars.Value("ExchangeRate")), "17.5");  // the currency's
  EXPECT_EQ(ColumnTexts(Cash().GetTenderTypeGroups("TenderTypeGroup.ID=6102"), "Name"),
            (std::vector<std::string>{"Otros"}));
  EXPECT_EQ(ColumnTexts(Cash().GetTenderTypeDenominations("TenderTypeDenomination.UUID LIKE 'CSH-%'"), "UUID"),
            (std::vector<std::string>{"CSH-TTD-1"}));

  // The seeded prefix 415231 belongs to tender type 6106. The lookup must return both the tender's
  // ID and the prefix row's ID and emitter.
  const DataSet visa = Rows(Cash().GetTenderTypesByPrefixCard("415231"));
  ASSERT_EQ(visa.RecordCount(), 1u);
  EXPECT_EQ(CellText(visa.Value("ID")), "6106");
  EXPECT_EQ(CellText(visa.Value("CreditCardPrefix.ID")), "6101");
  EXPECT_EQ(CellText(visa.Value("Emitter")), "Visa");
  // A shorter string that the seeded prefix begins with finds nothing.
  EXPECT_EQ(Rows(Cash().GetTenderTypesByPrefixCard("41523")).RecordCount(), 0u);
}

TEST_P(CashQueriesTest, WorkstationTenderTypesAndTheirGroupsLineUp) {
  // The card chosen by its prefix is left out; no order reads as 1000.
  const Variant tenders = Cash().GetTenderTypesByWorkstation();
  // CSH-WS is seeded with 6101, 6102, 6103 and 6106. The cheque type is assigned only to
  // workstation OTRA, so it is absent. The rows come back ordered by Order: 1, 3, then 1000 for
  // the NULL.
  EXPECT_EQ(ColumnTexts(tenders, "ID"), (std::vector<std::string>{"6101", "6102", "6103"}));
  EXPECT_EQ(ColumnTexts(tenders, "Order"), (std::vector<std::string>{"1", "3", "1000"}));
  EXPECT_EQ(ColumnTexts(tenders, "Custom01"), (std::vector<std::string>{"", "BANCO-0042", ""}));
  EXPECT_EQ(ColumnTexts(tenders, "TenderTypeGroupID"), (std::vector<std::string>{"6101", "6102", "6101"}));
  EXPECT_EQ(ColumnTexts(tenders, "MaxChangeAmount"), (std::vector<std::string>{"1000", "0", "100.25"}));

  // Groups follow the same rule: 6101 keeps its Order 5, and 6102, with a NULL Order, reads as
  // 1000.
  const Variant groups = Cash().GetTenderTypeGroupsByWorkstation();
  EXPECT_EQ(ColumnTexts(groups, "ID"), (std::vector<std::string>{"6101", "6102"}));
  EXPECT_EQ(ColumnTexts(groups, "Order"), (std::vector<std::string>{"5", "1000"}));
  EXPECT_EQ(ColumnTexts(groups, "Type"), (std::vector<std::string>{"2", "2"}));

  const DataSet tenderRows = Rows(tenders), groupRows = Rows(groups);
  // Both result sets must carry the same column kinds and sizes, so callers can treat tender rows
  // and group rows alike.
  for (const DataSet* rows : {&tenderRows, &groupRows}) {
    EXPECT_EQ(rows->FieldDefByName("Type").Kind, FieldKind::Integer);
    EXPECT_EQ(rows->FieldDefByName("GiveChange").Kind, FieldKind::Integer);
    EXPECT_EQ(rows->FieldDefByName("MaxChangeAmount").Kind, FieldKind::Float);
    EXPECT_EQ(rows->FieldDefByName("Code").Kind, FieldKind::WideString);
    EXPECT_EQ(rows->FieldDefByName("Code").Size, 100);
    EXPECT_EQ(rows->FieldDefByName("Custom01").Size, 200);
  }
}

// Runs every TEST_P above once for each parameter that INSTANTIATE_POS_TEST supplies.
INSTANTIATE_POS_TEST(CashQueriesTest);

}  // namespace
}  // namespace zant::test
