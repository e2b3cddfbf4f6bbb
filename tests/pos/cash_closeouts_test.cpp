// Register close-outs, withdrawals and their cancellation.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "pos/cash_fixture.h"

namespace zant::test {
namespace {

// Distinct from 61, the user the tests expect in LastUpdateUserID and in rows the server creates,
// so ClosedUserID 62 shows it was taken from the close-out.
constexpr int kSupervisor = 62;  // the close-out's CreationUserID

class CashCloseOutTest : public CashTest {
 protected:
  // The type defaults to kCloseOutType and the date to At(0); the refused test passes At(-1) to
  // date a close-out earlier. Folio "POS" is replaced from the series, as C003 shows.
  static Row CloseOutRow(const std::string& uuid, const std::string& registerUUID, int type = kCloseOutType,
                         const Variant& creationDate = At(0)) {
    return {{"UUID", uuid},          {"RegisterUUID", registerUUID}, {"DocumentTypeID", type},
            {"DocumentStatusID", 1}, {"CreationDate", creationDate}, {"CreationUserID", kSupervisor},
            {"Comment", ""},         {"ErpSendStatusID", 1},         {"Folio", "POS"}};
  }

  // One counted tender line. Amount is in store currency and ActualAmount in the tender's own,
  // linked by the rate: 10 dollars at 17.5 are an Amount of 175. Difference is always 0 here.
  static Row Detail(const std::string& uuid, const std::string& closeOutUUID, int tenderType, double amount,
                    double actualAmount, double rate = 1) {
    return {{"UUID", uuid},
            {"RegisterCloseOutUUID", closeOutUUID},
            {"TenderTypeID", tenderType},
            {"TenderTypeName", "T" + std::to_string(tenderType)},
            {"ExchangeRate", rate},
            {"StoreExchangeRate", 1},
            {"Amount", amount},
            {"ActualAmount", actualAmount},
            {"Difference", 0},
            {"BankAccount", ""}};
  }

  //! A close-out of type 24 for `registerUUID` with one cash detail and nothing else.
  static void CloseWithCash(const std::string& closeOutUUID, const std::string& registerUUID, double cash,
                            int type = kCloseOutType) {
    // Only one peso detail, with Amount and ActualAmount both equal to cash; no denominations and
    // no activities are sent.
    Cash().SaveCloseOut(Packet("RegisterCloseOut", {CloseOutRow(closeOutUUID, registerUUID, type)}),
                        Packet("RegisterCloseOutDetail", {Detail(NewUUID("D"), closeOutUUID, kPesos, cash, cash)}),
                        Variant(), Variant(), Variant());
  }

  //! Cash taken out of the register during the day: 0.10 and 0.20 and 150 pesos, 20 dollars
  //! (350 pesos), and a cancelled row that never counts.
  static void TakeCashOut(const std::string& registerUUID) {
    // Status 2 keeps this row out of every sum and every link; the checks expect it never to get a
    // withdrawal.
    Row cancelled = Activity("CSH-FX-8X", registerUUID, kCashOut, kPesos, -999);
    cancelled.emplace_back("DocumentStatusID", 2);
    // The peso rows add up to 0.1 + 0.2 + 150 = 150.3; the dollar row is 350 pesos at 17.5, that
    // is 20 dollars.
    Cash().SaveOperationRegisterActivity(
        Packet("RegisterActivity", {Activity("CSH-FX-8A", registerUUID, kCashOut, kPesos, -0.1),
                                    Activity("CSH-FX-8B", registerUUID, kCashOut, kPesos, -0.2),
                                    Activity("CSH-FX-8C", registerUUID, kCashOut, kPesos, -150),
                                    Activity("CSH-FX-8D", registerUUID, kCashOut, kDollars, -350, 17.5), cancelled}),
        Variant());
  }

  // Status and RecordStatusID let a test add a live sale, a cancelled one and a non-live record;
  // only the first counts towards SalesCount.
  static void InsertSale(const std::string& uuid, const std::string& registerUUID, int status, int recordStatus = 1) {
    Cnn().Execute(
        "INSERT INTO [SaleDocument] ([UUID], [RegisterUUID], [DocumentStatusID], [RecordStatusID], [StoreID], "
        "[Workstation]) VALUES ({0:s}, {1:s}, {2}, {3}, 61, 'CSH-WS')",
        {uuid, registerUUID, status, recordStatus});
  }

  // Ordered by folio, so once a close-out has run the first row is the pesos withdrawal (folio 1)
  // and the next the dollars one (folio 2).
  static DataSet Withdrawals(const std::string& registerUUID) {
    return Read("SELECT * FROM [Withdrawal] WHERE [RegisterUUID]={0:s} ORDER BY [Folio]", {registerUUID});
  }

  // An empty result means the row is linked to no withdrawal, so its money is still pending.
  static std::string Linked(const std::string& table, const std::string& uuid) {
    return CellText(Read("SELECT [WithdrawalUUID] FROM [" + table + "] WHERE [UUID]={0:s}", {uuid}).Value(0));
  }
};

// With only cash taken out, the pending list has one total per tender type and one detail row per
// activity.
TEST_P(CashCloseOutTest, PendingCashListsEveryRowTakenOutPerTenderType) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  TakeCashOut("CSH-R1");

  Variant master, detail;
  Cash().GetPendingWithdrawalByRegister("CSH-R1", master, detail);
  const DataSet totals = Rows(master);
  // Pesos and dollars only: the cancelled row adds neither a total nor a detail.
  ASSERT_EQ(totals.RecordCount(), 2u);
  EXPECT_EQ(ColumnTexts(master, "TenderTypeID"), (std::vector<std::string>{"6101", "6103"}));
  EXPECT_EQ(ColumnTexts(master, "Currency.Name"), (std::vector<std::string>{"Peso", "Dolar"}));
  // 0.1 + 0.2 + 150 exactly, not 150.30000000000001.
  EXPECT_EQ(totals.Value("Amount").AsDouble(), 150.3);
  EXPECT_EQ(totals.Value("ActualAmount").AsDouble(), 150.3);
  // The dollar total keeps 350 pesos in Amount and the 20 dollars in ActualAmount, with the rate
  // 17.5.
  EXPECT_EQ(ColumnTexts(master, "Amount")[1], "350");
  EXPECT_EQ(ColumnTexts(master, "ActualAmount")[1], "20");
  EXPECT_EQ(ColumnTexts(master, "ExchangeRate")[1], "17.5");

  const DataSet rows = Rows(detail);
  // Four details: the three peso rows and the dollar row.
  EXPECT_EQ(rows.RecordCount(), 4u);
  // The close-out detail column is typed as a string of 36 characters and is empty, since no
  // close-out exists yet.
  EXPECT_EQ(rows.FieldDefByName("RegisterCloseOutDetail.UUID").Kind, FieldKind::String);
  EXPECT_EQ(rows.FieldDefByName("RegisterCloseOutDetail.UUID").Size, 36);
  EXPECT_EQ(CellText(rows.Value("Name")), "Cajera Uno");
  EXPECT_EQ(CellText(rows.Value("RegisterCloseOutDetail.UUID")), "");
  EXPECT_EQ(ColumnTexts(detail, "TenderTypeID"), (std::vector<std::string>{"6101", "6101", "6101", "6103"}));
}

TEST_P(CashCloseOutTest, CloseOutClosesTheRegisterAndWithdrawsItsCashPerTenderType) {
  // The close-out series for type 24: next number 3, padded to length 3 behind prefix C, gives
  // C003.
  Cnn().Execute(
      "INSERT INTO [Folio] ([UUID], [StoreID], [DocumentTypeID], [Number], [Length], [Prefix], [OverrideParentID]) "
      "VALUES ('CSH-F-24', 61, 24, 3, 3, 'C', 0)");
  OpenRegister("CSH-R1", "CSH-T1", 500);
  TakeCashOut("CSH-R1");
  InsertSale("CSH-SD-1", "CSH-R1", 1);
  InsertSale("CSH-SD-2", "CSH-R1", 2);     // cancelled
  InsertSale("CSH-SD-3", "CSH-R1", 1, 0);  // not a live record

  // An activity sent with the close-out and tied to it; its comment template is replaced by text
  // carrying the close-out's folio, giving "Folio: C003".
  Row delivered = Activity("CSH-FX-29", "CSH-R1", kShownWhenNegative, kPesos, -5);
  delivered.emplace_back("Comment", "Entrega <#Folio>");
  delivered.emplace_back("RegisterCloseOutUUID", "CSH-CO-1");
  // One call writes the header, three details, a denomination and the activity, then closes the
  // register and makes the withdrawals.
  Cash().SaveCloseOut(Packet("RegisterCloseOut", {CloseOutRow("CSH-CO-1", "CSH-R1")}),
                      Packet("RegisterCloseOutDetail", {Detail("CSH-FX-DP", "CSH-CO-1", kPesos, 1000.25, 1000.25),
                                                        Detail("CSH-FX-DC", "CSH-CO-1", kCard, 300, 300),
                                                        Detail("CSH-FX-DD", "CSH-CO-1", kDollars, 175, 10, 17.5)}),
                      Packet("RegisterCloseOutDetailDenomination", {{{"UUID", "CSH-FX-DN"}}}),
                      Packet("RegisterActivity", {delivered}), Variant());

  const DataSet opening = Read("SELECT * FROM [Register] WHERE [UUID]='CSH-R1'");
  EXPECT_EQ(CellText(opening.Value("Closed")), "1");
  EXPECT_EQ(CellText(opening.Value("ClosedUserID")), "62");
  EXPECT_EQ(CellText(opening.Value("LastUpdateUserID")), "61");
  // Of the three sales only CSH-SD-1 counts: CSH-SD-2 is cancelled and CSH-SD-3 has RecordStatusID
  // 0.
  EXPECT_EQ(CellText(opening.Value("SalesCount")), "1");
  EXPECT_FALSE(opening.Value("ClosedDate").IsEmpty());

  const DataSet closeOut = Read("SELECT * FROM [RegisterCloseOut] WHERE [UUID]='CSH-CO-1'");
  EXPECT_EQ(CellText(closeOut.Value("Folio")), "C003");
  EXPECT_EQ(CellText(closeOut.Value("DocumentConceptID")), "6124");
  EXPECT_EQ(CellText(Read("SELECT [Comment] FROM [RegisterActivity] WHERE [UUID]='CSH-FX-29'").Value(0)),
            "Folio: C003");

  // Pesos: 0.10 + 0.20 + 150 taken out and 1000.25 counted; dollars: 350 (20) taken out and
  // 175 (10) counted; the card is not cash.
  DataSet withdrawals = Withdrawals("CSH-R1");
  ASSERT_EQ(withdrawals.RecordCount(), 2u);
  const std::string pesos = CellText(withdrawals.Value("UUID"));
  EXPECT_EQ(CellText(withdrawals.Value("Folio")), "1");
  EXPECT_EQ(CellText(withdrawals.Value("TenderTypeID")), "6101");
  // 150.3 taken out plus 1000.25 counted makes 1150.55, with no binary rounding left over.
  EXPECT_EQ(withdrawals.Value("Amount").AsDouble(), 1150.55);
  EXPECT_EQ(withdrawals.Value("ActualAmount").AsDouble(), 1150.55);
  for (const auto& [field, text] : std::vector<std::pair<const char*, std::string>>{{"DocumentTypeID", "43"},
                                                                                    {"DocumentConceptID", "6143"},
                                                                                    {"DocumentStatusID", "1"},
                                                                                    {"ErpSendStatusID", "1"},
                                                                                    {"CurrencyID", "6101"},
                                                                                    {"CreationUserID", "61"},
                                                                                    {"Comment", ""},
                                                                                    {"ErpDocumentID", ""}})
    EXPECT_EQ(CellText(withdrawals.Value(field)), text) << field;
  withdrawals.Next();
  const std::string dollars = CellText(withdrawals.Value("UUID"));
  EXPECT_EQ(CellText(withdrawals.Value("Folio")), "2");
  EXPECT_EQ(CellText(withdrawals.Value("CurrencyID")), "6102");
  // Dollars: 350 taken out plus 175 counted is 525 pesos; 20 plus 10 is 30 dollars at 17.5.
  EXPECT_EQ(withdrawals.Value("Amount").AsDouble(), 525);
  EXPECT_EQ(withdrawals.Value("ActualAmount").AsDouble(), 30);
  EXPECT_EQ(withdrawals.Value("ExchangeRate").AsDouble(), 17.5);

  // Each cash activity and each cash detail now points to the withdrawal of its tender type; the
  // cancelled activity and the card detail stay unlinked.
  for (const char* activity : {"CSH-FX-8A", "CSH-FX-8B", "CSH-FX-8C"})
    EXPECT_EQ(Linked("RegisterActivity", activity), pesos) << activity;
  EXPECT_EQ(Linked("RegisterActivity", "CSH-FX-8D"), dollars);
  EXPECT_EQ(Linked("RegisterActivity", "CSH-FX-8X"), "");
  EXPECT_EQ(Linked("RegisterCloseOutDetail", "CSH-FX-DP"), pesos);
  EXPECT_EQ(Linked("RegisterCloseOutDetail", "CSH-FX-DD"), dollars);
  EXPECT_EQ(Linked("RegisterCloseOutDetail", "CSH-FX-DC"), "");

  Variant master, detail;
  // With everything withdrawn nothing is pending, and the closed register holds nothing.
  Cash().GetPendingWithdrawalByRegister("CSH-R1", master, detail);
  EXPECT_EQ(Rows(master).RecordCount(), 0u);
  EXPECT_EQ(Cash().GetRegisterBalance("CSH-R1"), 0);

  // The register is queued twice, opened and then closed; every row that gained a withdrawal link
  // is queued once more, so the card detail stays at one and the dollar detail reaches two.
  EXPECT_EQ(Queued("Register", "CSH-R1"), 2);
  EXPECT_EQ(Queued("RegisterCloseOut", "CSH-CO-1"), 1);
  EXPECT_EQ(Queued("RegisterActivity", "CSH-FX-29"), 1);
  EXPECT_EQ(Queued("RegisterActivity", "CSH-FX-8C"), 2);  // stored, then withdrawn
  EXPECT_EQ(Queued("RegisterCloseOutDetail", "CSH-FX-DC"), 1);
  EXPECT_EQ(Queued("RegisterCloseOutDetail", "CSH-FX-DD"), 2);
  EXPECT_EQ(Queued("RegisterCloseOutDetailDenomination", "CSH-FX-DN"), 1);
  EXPECT_EQ(Queued("Withdrawal", pesos), 1);
  EXPECT_EQ(Queued("Withdrawal", dollars), 1);
}

// The second call finds nothing pending: only the two withdrawals of the first call exist, and the
// pesos one holds the 150.3 taken out.
TEST_P(CashCloseOutTest, GenerateWithdrawalTakesOnlyWhatIsPending) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  TakeCashOut("CSH-R1");
  Cash().GenerateWithdrawal("CSH-R1");
  Cash().GenerateWithdrawal("CSH-R1");
  EXPECT_EQ(Withdrawals("CSH-R1").RecordCount(), 2u);
  EXPECT_EQ(Read("SELECT [Amount] FROM [Withdrawal] WHERE [TenderTypeID]=6101 AND [RegisterUUID]='CSH-R1'")
                .Value(0)
                .AsDouble(),
            150.3);
}

// Both options that can refuse a close-out are on, and a sale and an operation on hold are
// present; the keep-open type still goes through.
TEST_P(CashCloseOutTest, CloseOutThatKeepsTheRegisterOpenSkipsTheChecksAndCannotBeCancelled) {
  SetStoreOption(310, "1");
  SetGlobalOption(22914, "1");
  OpenRegister("CSH-R1", "CSH-T1", 500);
  InsertSale("CSH-SD-1", "CSH-R1", 1);
  Cnn().Execute(
      "INSERT INTO [OperationOnHold] ([UUID], [RegisterUUID], [Type], [DocumentStatusID]) VALUES "
      "('CSH-OH-1', 'CSH-R1', 1, 3)");
  CloseWithCash("CSH-CO-X", "CSH-R1", 80, kKeepOpenType);

  // The register stays open (Closed 0), yet the counted 80 pesos are still withdrawn.
  EXPECT_EQ(Count("SELECT [Closed] FROM [Register] WHERE [UUID]='CSH-R1'"), 0);
  EXPECT_EQ(Count("SELECT [DocumentConceptID] FROM [RegisterCloseOut] WHERE [UUID]='CSH-CO-X'"), 6147);
  EXPECT_EQ(Withdrawals("CSH-R1").RecordCount(), 1u);
  // Cancelling this type of close-out is refused with code 1068.
  ExpectRefused([] { Cash().CancelRegisterCloseOut("CSH-CO-X", "no"); }, 1068,
                "Este tipo de documento no no puede ser cancelado");
}

// Refusals in order: a date before the opening (code 0), then option 310 with the operation in
// status 7, then option 22914 with a sale lacking its fiscal document; once the blockers go, the
// same close-out passes.
TEST_P(CashCloseOutTest, RefusedCloseOutWritesNothing) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  InsertSale("CSH-SD-1", "CSH-R1", 1);
  Cnn().Execute(
      "INSERT INTO [OperationOnHold] ([UUID], [RegisterUUID], [Type], [DocumentStatusID]) VALUES "
      "('CSH-OH-1', 'CSH-R1', 1, 7), ('CSH-OH-2', 'CSH-R1', 1, 5), ('CSH-OH-3', 'CSH-R1', 2, 3)");
  // Each call builds a fresh callable with its own date, so every refusal and the final direct
  // call send the same close-out.
  const auto closeOut = [](const Variant& creationDate) {
    return [creationDate] {
      Cash().SaveCloseOut(Packet("RegisterCloseOut", {CloseOutRow("CSH-CO-1", "CSH-R1", kCloseOutType, creationDate)}),
                          Packet("RegisterCloseOutDetail", {Detail("CSH-FX-D1", "CSH-CO-1", kPesos, 10, 10)}),
                          Variant(), Packet("RegisterActivity", {Activity("CSH-FX-A1", "CSH-R1", 29, kPesos, -1)}),
                          Variant());
    };
  };

  ExpectRefused(closeOut(At(-1)), 0, "La Fecha de la nota debe ser mayor que la Apertura de Caja");
  SetStoreOption(310, "1");
  ExpectRefused(closeOut(At(0)), 1056, "La tienda esta configurada para NO realizar el corte si hay ventas en espera");
  // 310 is switched off so that only 22914 can refuse the next attempt.
  SetStoreOption(310, "0");
  SetGlobalOption(22914, "1");
  ExpectRefused(closeOut(At(0)), 1075,
                "Por configuración NO es posible realizar el corte si hay transacciones sin comprobante fiscal");
  // A sale with its fiscal document and operations on hold of other kinds or states do not
  // stop the close-out.
  Cnn().Execute("UPDATE [SaleDocument] SET [CFDiDocumentUUID]='CFDI-1' WHERE [UUID]='CSH-SD-1'");
  // Deleting the status-7 operation leaves OH-2 in status 5 and OH-3 of type 2, so 310 can be
  // switched back on.
  Cnn().Execute("DELETE FROM [OperationOnHold] WHERE [UUID]='CSH-OH-1'");
  SetStoreOption(310, "1");
  closeOut(At(0))();
  EXPECT_EQ(Count("SELECT [Closed] FROM [Register] WHERE [UUID]='CSH-R1'"), 1);
}

// The database as a whole is compared before and after, so every write made before the failing
// detail must have been undone.
TEST_P(CashCloseOutTest, CloseOutThatFailsHalfWayLeavesNoTrace) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  TakeCashOut("CSH-R1");
  const std::string before = State();
  // The second detail repeats the first one's key: the database refuses it after the
  // activities, the close-out and the register were written.
  EXPECT_THROW(Cash().SaveCloseOut(
                   Packet("RegisterCloseOut", {CloseOutRow("CSH-CO-1", "CSH-R1")}),
                   Packet("RegisterCloseOutDetail", {Detail("CSH-FX-D1", "CSH-CO-1", kPesos, 10, 10),
                                                     Detail("CSH-FX-D1", "CSH-CO-1", kCard, 5, 5)}),
                   Variant(), Packet("RegisterActivity", {Activity("CSH-FX-A1", "CSH-R1", 29, kPesos, -1)}), Variant()),
               std::exception);
  EXPECT_EQ(State(), before);
}

// After the close-out there are two withdrawals: pesos holding the 150.3 taken out plus the
// 1000.25 counted, and dollars holding only the 20 taken out.
TEST_P(CashCloseOutTest, CancelledCloseOutReopensTheRegisterAndPutsItsCashBackToPending) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  TakeCashOut("CSH-R1");
  Cash().SaveCloseOut(Packet("RegisterCloseOut", {CloseOutRow("CSH-CO-1", "CSH-R1")}),
                      Packet("RegisterCloseOutDetail", {Detail("CSH-FX-DP", "CSH-CO-1", kPesos, 1000.25, 1000.25)}),
                      Variant(), Variant(), Variant());
  const std::vector<std::string> withdrawn = ColumnTexts(ToPacket(Withdrawals("CSH-R1")), "UUID");
  ASSERT_EQ(withdrawn.size(), 2u);

  // The reason given is stored as the close-out's Comment.
  Cash().CancelRegisterCloseOut("CSH-CO-1", "Conteo equivocado");

  const DataSet opening = Read("SELECT * FROM [Register] WHERE [UUID]='CSH-R1'");
  EXPECT_EQ(CellText(opening.Value("Closed")), "0");
  EXPECT_EQ(CellText(opening.Value("ClosedUserID")), "");
  const DataSet closeOut = Read("SELECT * FROM [RegisterCloseOut] WHERE [UUID]='CSH-CO-1'");
  EXPECT_EQ(CellText(closeOut.Value("DocumentStatusID")), "2");
  EXPECT_EQ(CellText(closeOut.Value("Comment")), "Conteo equivocado");
  EXPECT_EQ(CellText(closeOut.Value("LastUpdateUserID")), "61");
  // The pesos withdrawal held the counted cash and is cancelled, its cash taken out pending
  // again; the dollars withdrawal held only cash taken out, which stays withdrawn.
  EXPECT_EQ(ColumnTexts(ToPacket(Withdrawals("CSH-R1")), "DocumentStatusID"), (std::vector<std::string>{"2", "1"}));
  // The peso activity and the counted detail lose their link with the cancelled withdrawal; the
  // dollar activity keeps its link.
  EXPECT_EQ(Linked("RegisterActivity", "CSH-FX-8C"), "");
  EXPECT_EQ(Linked("RegisterActivity", "CSH-FX-8D"), withdrawn[1]);
  EXPECT_EQ(Linked("RegisterCloseOutDetail", "CSH-FX-DP"), "");
  // The pesos withdrawal is queued twice, created and then cancelled; the close-out likewise.
  EXPECT_EQ(Queued("Withdrawal", withdrawn[0]), 2);
  EXPECT_EQ(Queued("RegisterActivity", "CSH-FX-8C"), 3);        // stored, withdrawn, released
  EXPECT_EQ(Queued("RegisterCloseOutDetail", "CSH-FX-DP"), 3);  // the same
  EXPECT_EQ(Queued("RegisterCloseOut", "CSH-CO-1"), 2);

  // What the cancelled close-out counted is no longer pending.
  Variant master, detail;
  Cash().GetPendingWithdrawalByRegister("CSH-R1", master, detail);
  // Only the 150.3 taken out is pending again; the 1000.25 counted by the cancelled close-out is
  // not.
  EXPECT_EQ(ColumnTexts(master, "Amount"), (std::vector<std::string>{"150.3"}));
  // The new withdrawal takes the 150.3; ordered by folio, the live withdrawals are the earlier
  // dollars one (350) and this one.
  Cash().GenerateWithdrawal("CSH-R1");
  EXPECT_EQ(ColumnTexts(ToPacket(Read("SELECT [Amount] FROM [Withdrawal] WHERE [RegisterUUID]='CSH-R1' AND "
                                      "[DocumentStatusID]=1 ORDER BY [Folio]")),
                        "Amount"),
            (std::vector<std::string>{"350", "150.3"}));
}

// With option 311 set, cancelling leaves Closed at 2, where the previous test saw 0 without it.
TEST_P(CashCloseOutTest, CancelledCloseOutLeavesTheRegisterMarkedWithOption311) {
  SetStoreOption(311, "1");
  OpenRegister("CSH-R1", "CSH-T1", 500);
  CloseWithCash("CSH-CO-1", "CSH-R1", 500);
  Cash().CancelRegisterCloseOut("CSH-CO-1", "");
  EXPECT_EQ(Count("SELECT [Closed] FROM [Register] WHERE [UUID]='CSH-R1'"), 2);
}

// Cases: an unknown close-out gives 1032, one already cancelled 1036, one whose register was never
// closed 1033, and one whose register tag CSH-T1 was opened again by CSH-R4 gives 1034.
TEST_P(CashCloseOutTest, CancellationRulesWriteNothing) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  CloseWithCash("CSH-CO-1", "CSH-R1", 500);
  OpenRegister("CSH-R2", "CSH-T2", 100);
  CloseWithCash("CSH-CO-2", "CSH-R2", 100);
  Cash().CancelRegisterCloseOut("CSH-CO-2", "");
  // A close-out whose register was never closed, and a new opening of register CSH-T1.
  OpenRegister("CSH-R3", "CSH-T3", 100);
  // Inserted directly, so the close-out exists while register R3 stays open.
  Cnn().Execute(
      "INSERT INTO [RegisterCloseOut] ([UUID], [RegisterUUID], [DocumentTypeID], [DocumentStatusID]) VALUES "
      "('CSH-CO-3', 'CSH-R3', 24, 1)");
  OpenRegister("CSH-R4", "CSH-T1", 100);

  const struct {
    const char* uuid;
    int code;
  } cases[] = {{"CSH-CO-NONE", 1032}, {"CSH-CO-2", 1036}, {"CSH-CO-3", 1033}, {"CSH-CO-1", 1034}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uuid);
    ExpectRefused([&] { Cash().CancelRegisterCloseOut(c.uuid, "x"); }, c.code);
  }
}

TEST_P(CashCloseOutTest, ErpSendStatusOfACloseOut) {
  OpenRegister("CSH-R1", "CSH-T1", 500);
  CloseWithCash("CSH-CO-1", "CSH-R1", 500);
  // Setting the send status stamps user 61 and queues the close-out a second time; an unknown
  // close-out is refused with 1032, as in cancellation.
  Cash().UpdateCloseOutErpSendStatusID("CSH-CO-1", 5);
  const DataSet closeOut = Read("SELECT * FROM [RegisterCloseOut] WHERE [UUID]='CSH-CO-1'");
  EXPECT_EQ(CellText(closeOut.Value("ErpSendStatusID")), "5");
  EXPECT_EQ(CellText(closeOut.Value("LastUpdateUserID")), "61");
  EXPECT_EQ(Queued("RegisterCloseOut", "CSH-CO-1"), 2);
  ExpectRefused([] { Cash().UpdateCloseOutErpSendStatusID("CSH-CO-NONE", 5); }, 1032);
}

INSTANTIATE_POS_TEST(CashCloseOutTest);

}  // namespace
}  // namespace zant::test
