// Prepaid top-ups on SQLite and MariaDB against zant-ws-sim: required values, the repeat
// window, the invoice counter, recovery of a lost answer by look-ups, rows removed when
// the sale cannot be completed, deposit reports and prepaid barcodes.

#include "pos/prepaid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/util.h"
#include "integrations/ws_sim_process.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

// clang-format off
const std::vector<std::string> kPrepaidCleanUp = {
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'PP-%'",
    "DELETE FROM [PrepaidTransaction] WHERE [UUID]<>'U-PrepaidTransaction'",
    "DELETE FROM [PrepaidFolio]",
    "DELETE FROM [PrepaidBarcode] WHERE [UUID]<>'U-PrepaidBarcode'",
    "DELETE FROM [Sync] WHERE [TableName] IN ('PREPAIDTRANSACTION', 'PREPAIDFOLIO', 'PREPAIDBARCODE')",
};
// clang-format on

class PrepaidTest : public PosTest {
 protected:
  // Runs the base setup first and returns early on a skipped backend, before any simulator is
  // started; TearDown checks IsSkipped for the same reason, so it never deletes rows or touches a
  // simulator that was never set up.
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    // Each test gets its own simulator, so faults set through Control in one test never reach the
    // next; TearDown releases it only after the database clean-up.
    sim = std::make_unique<WsSimProcess>();
    // A lost sale answer shows within a second; look-ups follow each other without a pause.
    SetOption(23501, "1");
    // LostAnswerIsRecoveredByLookUps expects Retries and the look-up count to stop at 3, the value
    // given to the third option here.
    SetOption(23502, "0");
    SetOption(23503, "3");
  }
  // Deletes the PP- options, every prepaid transaction and barcode except the fixture's own U-
  // rows, every folio row and their Sync entries. The next test therefore starts with an empty
  // Stored() and a folio that starts again from 1.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kPrepaidCleanUp) Cnn().Execute(statement);
    sim.reset();
    PosTest::TearDown();
  }

  // Deleting before inserting keeps one row per option id, so a test may call this again for an id
  // SetUp already set. The PP- prefix is what kPrepaidCleanUp matches. The value is pasted into
  // the SQL between quotes, so it must not contain a single quote.
  static void SetOption(int id, const std::string& value) {
    const std::string uuid = "PP-" + std::to_string(id);
    Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID]='" + uuid + "'");
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES ('" + uuid +
        "', " + std::to_string(id) + ", '" + value + "')");
  }

  //! A top-up packet as the workstation sends it.
  Variant TopUp(const std::string& phone = "5512345678", const std::string& amount = "50",
                const std::string& emptyField = "") const {
    // WHERE 1=0 returns no rows but every column of PrepaidTransaction, so the packet has the
    // stored table's shape without copying any stored data.
    DataSet row = Cnn().SelectDataSet("SELECT * FROM [PrepaidTransaction] WHERE 1=0");
    row.Append();
    const std::vector<std::pair<const char*, std::string>> values = {
        {"Phone", phone},       {"URL", sim->PrepaidURL()}, {"Version", "1.0"},
        {"Terminal_Id", "T-1"}, {"Clerk_Id", "clerk-1"},    {"Account_Id", "ACC-1"},
        {"Amount_Id", amount},  {"Product_Id", "P-1"},      {"Language_Id", "1"}};
    // Only the field named by emptyField is blanked; the default empty name matches no field, so
    // every value stays filled. For example, emptyField "URL" leaves the phone, version and ids
    // set and the URL empty.
    for (const auto& [field, value] : values) row.SetValue(field, field == emptyField ? "" : value);
    // Each call gets a new UUID, so two calls with the same phone and amount differ only in the
    // UUID. The repeat-window test relies on this.
    row.SetValue("UUID", TUtil::NewUUID());
    row.SetValue("Approved", 0);
    row.Post();
    // The posted in-memory row is what travels; nothing is written to the table here.
    return ToPacket(row);
  }

  // A new service object for every call, so only the database and the simulator carry anything
  // from one call to the next.
  static TPOSPrepaid Prepaid() { return TPOSPrepaid(Rid(), NoCentral()); }

  //! The stored top-ups (the fixture's own row aside), oldest first.
  static DataSet Stored() {
    // Sorted by Invoice_Id, so the oldest invoice comes first. First() puts the cursor on it, and
    // callers can read a field at once or call Last() for the newest.
    DataSet rows = Cnn().SelectDataSet(
        "SELECT * FROM [PrepaidTransaction] WHERE [UUID]<>'U-PrepaidTransaction' ORDER BY [Invoice_Id]");
    rows.First();
    return rows;
  }
  static int FolioNumber() {
    // The next invoice number for store 1, workstation CAJA1. After the first approved top-up
    // takes invoice 1, it reads 2.
    return TUtil::VarToInt(
        Cnn().ExecuteScalar("SELECT [Number] FROM [PrepaidFolio] WHERE [StoreID]=1 AND [Workstation]='CAJA1'"));
  }
  static std::string Text(const DataSet& row, const char* field) {
    // NULL or empty columns come back as "" instead of going through AsString, so a column the
    // service never filled compares equal to "".
    return row.Value(field).IsEmpty() ? "" : row.Value(field).AsString();
  }

  // Created in SetUp and released in TearDown; TopUp reads its PrepaidURL, so TopUp can only be
  // called between the two.
  std::unique_ptr<WsSimProcess> sim;
};

TEST_P(PrepaidTest, RequiredValuesAreCheckedInOrderBeforeAnythingIsStored) {
  // Each case blanks one field and expects the exact message. The messages are compared with ==,
  // so their spelling must match the service's text character for character.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Phone", "El número de teléfono es un valor requerido"},
      {"URL", "La URL del proveedor del servicio es un valor requerido"},
      {"Version", "La version del servicio es una valor requerido"},
      {"Terminal_Id", "El Terminal_Id es una valor requerido"},
      {"Clerk_Id", "El Clerk_Id es una valor requerido"},
      {"Account_Id", "El Account_Id es una valor requerido"},
      {"Amount_Id", "Importe no valído"},
  };
  for (const auto& [field, message] : cases) {
    try {
      // Every other field is valid, so the refusal must come from the check for the blanked field.
      Prepaid().ProcessPrepaid(TopUp("5512345678", "50", field));
      ADD_FAILURE() << "no error without " << field;
    } catch (const EBusinessRuleException& e) {
      // These refusals carry code 0, unlike the -104 of the repeat window.
      EXPECT_EQ(e.Code(), 0);
      EXPECT_EQ(e.Msg(), message);
    }
  }
  // After all seven refusals no row is stored and the simulator saw no PinDistSale, so the checks
  // run before the row is inserted and before the provider is called.
  EXPECT_TRUE(Stored().IsEmpty());
  EXPECT_EQ(sim->Count("PinDistSale"), 0);
}

TEST_P(PrepaidTest, ApprovedTopUpStoresTheAnswerAndAdvancesTheCounter) {
  Prepaid().ProcessPrepaid(TopUp());
  const DataSet row = Stored();
  ASSERT_EQ(row.RecordCount(), 1u);
  // A fresh folio gives the first sale invoice 1.
  EXPECT_EQ(Text(row, "Invoice_Id"), "1");
  EXPECT_EQ(Text(row, "ResponseCode"), "00");
  EXPECT_EQ(Text(row, "ResponseMessage"), "Transaccion exitosa");
  EXPECT_EQ(row.Value("Approved").AsInt(), 1);
  EXPECT_EQ(Text(row, "ResponseControlNo"), "CN1");
  EXPECT_EQ(Text(row, "ResponseCarrierControlNo"), "CC1");
  EXPECT_EQ(Text(row, "ResponseTransaction_Id"), "7001");
  // TDateTime counts in days, so 1.0 / 24 allows up to an hour between the stored answer time and
  // Now().
  EXPECT_NEAR(row.Value("ResponseDateTime").AsDateTime(), Now(), 1.0 / 24);
  EXPECT_EQ(row.Value("Retries").AsInt(), 0);
  // The counter moved from 1 to 2 once the sale took its invoice.
  EXPECT_EQ(FolioNumber(), 2);
  // The stored transaction is queued once for synchronisation.
  EXPECT_EQ(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PREPAIDTRANSACTION'").AsInt(), 1);
  // The phone number travels as the account.
  EXPECT_THAT(sim->Last("PinDistSale"), HasSubstr(">5512345678</accountId>"));
}

TEST_P(PrepaidTest, RepeatOfAnApprovedTopUpWithinTheWindowIsRefused) {
  // The outcome list checked below shows that this fault hit only the first sale: that sale gets
  // 07/0 and the next one gets 00/1.
  sim->Control("fault PinDistSale code 07");
  Prepaid().ProcessPrepaid(TopUp());  // declined: does not block the next one
  Prepaid().ProcessPrepaid(TopUp());
  try {
    // Third call, same phone and amount as the approved second one, made at once: refused with
    // -104. The message names a 5-minute wait.
    Prepaid().ProcessPrepaid(TopUp());
    FAIL() << "the repeat was accepted";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Code(), -104);
    EXPECT_EQ(e.Msg(),
              "Existe una transacción similar que acaba de ser procesada, para poder procesar esta nueva transacción "
              "es necesario esperar 5 minutos");
  }
  Prepaid().ProcessPrepaid(TopUp("5512345678", "100"));  // another amount is another top-up
  DataSet rows = Stored();
  std::vector<std::string> outcome;
  // Builds one "ResponseCode/Approved" text per stored row, in invoice order.
  for (; !rows.Eof(); rows.Next()) outcome.push_back(Text(rows, "ResponseCode") + "/" + Text(rows, "Approved"));
  EXPECT_EQ(outcome, (std::vector<std::string>{"07/0", "00/1", "00/1"}));
  // 4: invoices 1 (declined), 2 (approved) and 3 (amount 100) were taken. The refused repeat took
  // none, because the counter moves only when a row is stored.
  EXPECT_EQ(FolioNumber(), 4);
}

TEST_P(PrepaidTest, LostAnswerIsRecoveredByLookUps) {
  // The sale answer is lost and the first two look-ups answer pending, so the third look-up finds
  // the approved sale: three look-ups and Retries 3.
  sim->Control("fault PinDistSale lost\nfault LookUpTransactionByInvocieNo pending 2");
  Prepaid().ProcessPrepaid(TopUp());
  const DataSet row = Stored();
  EXPECT_EQ(Text(row, "ResponseCode"), "00");
  EXPECT_EQ(row.Value("Approved").AsInt(), 1);
  EXPECT_EQ(row.Value("Retries").AsInt(), 3);
  EXPECT_EQ(sim->Count("LookUpTransactionByInvocieNo"), 3);

  // Still in process when the look-ups are used up: stored as the provider left it.
  sim->Control("fault PinDistSale delay 3000\nfault LookUpTransactionByInvocieNo pending 3");
  // A different phone, because the approved top-up above, with the same amount 50, would otherwise
  // be refused as a repeat.
  Prepaid().ProcessPrepaid(TopUp("5599999999"));
  DataSet rows = Stored();
  // Last() is the newest row, the one just stored.
  rows.Last();
  EXPECT_EQ(Text(rows, "ResponseCode"), "32");
  EXPECT_EQ(rows.Value("Retries").AsInt(), 3);
  EXPECT_EQ(rows.Value("Approved").AsInt(), 0);
  // 3: both top-ups took an invoice number, including the one stored unapproved.
  EXPECT_EQ(FolioNumber(), 3);
}

struct FailedSaleCase {
  // Control lines for the simulator, one fault per line.
  const char* faults;
  // Text expected inside what() of the exception thrown.
  const char* message;
};

TEST_P(PrepaidTest, SaleThatCannotBeCompletedLeavesNoRow) {
  const std::vector<FailedSaleCase> cases = {
      {"fault PinDistSale lost\nfault LookUpTransactionByInvocieNo http500 3", "Simulated server error"},
      {"fault PinDistSale lost\nfault LookUpTransactionByInvocieNo malformed", "EmidaMex: malformed answer"},
      {"fault PinDistSale lost\nfault LookUpTransactionByInvocieNo html", "EmidaMex: malformed answer"},
      {"fault PinDistSale noelement", "EmidaMex: the answer has no element ResponseCode"},
  };
  for (const auto& [faults, message] : cases) {
    // clear-faults comes first, so the faults of the previous case do not stack on this one.
    sim->Control("clear-faults\n" + std::string(faults));
    try {
      Prepaid().ProcessPrepaid(TopUp());
      ADD_FAILURE() << "no error for: " << faults;
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(message)) << faults;
    }
    // After each failure no transaction row and no invoice number are left: the folio reads 1 in
    // all four cases.
    EXPECT_TRUE(Stored().IsEmpty()) << faults;
    EXPECT_EQ(FolioNumber(), 1) << faults;
  }
}

TEST_P(PrepaidTest, InvoiceNumberWrapsAfterTheLargest) {
  // Option 23504 is set to 10. Once the counter is forced to 10, the next top-up takes 10 and the
  // counter reads 1 afterwards, not 11.
  SetOption(23504, "10");
  Prepaid().ProcessPrepaid(TopUp("5500000001"));
  // No WHERE clause, so every folio row is set; at this point only the CAJA1 row exists, because
  // TearDown empties the table.
  Cnn().Execute("UPDATE [PrepaidFolio] SET [Number]=10");
  Prepaid().ProcessPrepaid(TopUp("5500000002"));
  // Stored() starts on the oldest invoice, which is 1.
  EXPECT_EQ(Text(Stored(), "Invoice_Id"), "1");
  DataSet rows = Stored();
  rows.Last();
  EXPECT_EQ(Text(rows, "Invoice_Id"), "10");
  EXPECT_EQ(FolioNumber(), 1);
}

TEST_P(PrepaidTest, DepositReportAnswers) {
  // Builds the deposit packet by hand: ten string fields of width 200, of which ResponseCode and
  // ResponseMessage are left empty for the answer.
  const auto report = [&](const std::string& amount) {
    DataSet packet;
    for (const char* field : {"URL", "Version", "Terminal_Id", "Amount_Id", "Clerk_Id", "DocumentNumber",
                              "DocumentDate", "BankCode", "ResponseCode", "ResponseMessage"})
      CreateField(packet, FieldKind::String, field, 200);
    packet.Append();
    for (const auto& [field, value] : std::vector<std::pair<const char*, std::string>>{{"URL", sim->PrepaidURL()},
                                                                                       {"Version", "1.0"},
                                                                                       {"Terminal_Id", "T-1"},
                                                                                       {"Amount_Id", amount},
                                                                                       {"Clerk_Id", "pw"},
                                                                                       {"DocumentNumber", "D-1"},
                                                                                       {"DocumentDate", "2026-01-02"},
                                                                                       {"BankCode", "B1"}})
      packet.SetValue(field, value);
    packet.Post();
    // The answer comes back as a packet and is read from its first row, as "code message".
    DataSet answer = FromPacket(Prepaid().ProcessPrepaidDepositReport(ToPacket(packet)));
    answer.First();
    return Text(answer, "ResponseCode") + " " + Text(answer, "ResponseMessage");
  };
  EXPECT_EQ(report("1500.00"), "00 El reporte de depósito fue envíado exitosamente. No. Identificación: 901");
  // An amount of 0 gets code 05 from the simulator, returned as an answer, not thrown.
  EXPECT_EQ(report("0"), "05 Reporte rechazado 05");
  sim->Control("fault SubmitPaymentNotification html");
  // An HTML answer to SubmitPaymentNotification throws instead of returning a code.
  EXPECT_THROW(report("10"), Exception);
  // Deposit reports never store a PrepaidTransaction row, whether answered or failed.
  EXPECT_TRUE(Stored().IsEmpty());
}

TEST_P(PrepaidTest, BarcodeIsInsertedOnceThenUpdated) {
  DataSet packet = Cnn().SelectDataSet("SELECT * FROM [PrepaidBarcode] WHERE 1=0");
  packet.Append();
  packet.SetValue("UUID", TUtil::NewUUID());
  packet.SetValue("Barcode", "7501234");
  packet.Post();
  // The same packet, and so the same UUID, is saved twice; the second save must update the row
  // instead of adding one.
  Prepaid().SavePrepaidBarcode(ToPacket(packet));
  Prepaid().SavePrepaidBarcode(ToPacket(packet));
  const DataSet rows = Cnn().SelectDataSet("SELECT [UUID] FROM [PrepaidBarcode] WHERE [Barcode]='7501234'");
  ASSERT_EQ(rows.RecordCount(), 1u);
  // A UUID string is 36 characters long, so the stored UUID has the full form.
  EXPECT_EQ(rows.Row(0)[0].AsString().size(), 36u);
  // Both saves queue the same single UUID, so the second save did not queue a new identity.
  EXPECT_EQ(Cnn().ExecuteScalar("SELECT COUNT(DISTINCT [UUID]) FROM [Sync] WHERE [TableName]='PREPAIDBARCODE'").AsInt(),
            1);
}

// Runs every TEST_P above once for each backend the fixture provides.
INSTANTIATE_POS_TEST(PrepaidTest);

// A plain TEST: date parsing needs no database or simulator.
TEST(PrepaidDateTime, BothFormsOfTheProviderGiveTheSameTime) {
  // Fields run from year to millisecond; 123 is the fractional .123 of the provider strings.
  const TDateTime expected = EncodeDateTime({2017, 5, 3, 14, 22, 1, 123});
  EXPECT_DOUBLE_EQ(ReadPrepaidDateTime("2017-05-03 14:22:01.123"), expected);
  // Month/day/year with a slash gives the same instant as the year-first form.
  EXPECT_DOUBLE_EQ(ReadPrepaidDateTime("05/03/2017 14:22:01.123"), expected);
  // Without milliseconds the fraction reads as 0.
  EXPECT_DOUBLE_EQ(ReadPrepaidDateTime("2017-05-03 14:22:01"), EncodeDateTime({2017, 5, 3, 14, 22, 1, 0}));
  // Month 13 is refused by throwing, not by rolling over into the next year.
  EXPECT_THROW(ReadPrepaidDateTime("2017-13-03 14:22:01.123"), Exception);
  EXPECT_THROW(ReadPrepaidDateTime("yesterday"), Exception);
}

}  // namespace
}  // namespace zant::test
