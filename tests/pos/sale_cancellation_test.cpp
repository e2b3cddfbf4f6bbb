// Cancelling a sale on the shared store database: the checks and their order, stock given
// back exactly, offer units, on-account payments, gift certificates, and what a failure
// after an outside call leaves.

#include "pos/sale_cancellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pos/sales_fixture.h"
#include "support/capturing_logger.h"

namespace zant::test {
namespace {

// clang-format off
const std::vector<std::string> kCancellationRows = {
    "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (7003, 'SA-IT-P', 'P'), (7004, 'SA-IT-GC', 'GC')",
    "INSERT INTO [Item] ([ID], [UUID], [Code], [ItemTypeID], [NoInventory]) VALUES (7006, 'SA-I-6', 'SA6', 7004, 1)",
    "INSERT INTO [Currency] ([ID], [UUID], [Code]) VALUES (7001, 'SA-CUR', 'MXN')",
    "INSERT INTO [TenderType] ([ID], [UUID], [Code], [CurrencyID]) VALUES (7003, 'SA-TT-OA', 'OA', 7001)",
    "UPDATE [Customer] SET [ExternalID]='ACC-1' WHERE [UUID]='SA-CU'",
    "INSERT INTO [Folio] ([ID], [UUID], [StoreID], [DocumentTypeID], [Number], [Length], [Prefix], "
    "[OverrideParentID]) VALUES (7033, 'SA-F-33', 1, 33, 0, 0, '', 0)",
};
// Removes only the SA- rows this file adds itself and their Sync entries; these statements run
// before each test and after it.
const std::vector<std::string> kCancellationCleanUp = {
    "DELETE FROM [RegisterActivity] WHERE [UUID] LIKE 'SA-%'",
    "DELETE FROM [Currency] WHERE [UUID] LIKE 'SA-%'",
    "DELETE FROM [Sync] WHERE [TableName]='REGISTERACTIVITY' AND [UUID] LIKE 'SA-%'",
};
// clang-format on

//! The credit service as the store sees it: every request recorded, accepted.
class RecordingCreditService final : public IOnAccountClient {
 public:
  // Records each request, then answers with HTTP 200 and a body whose ResultCode is "0", so every
  // on-account call succeeds.
  TOnAccountAnswer Send(const TOnAccountRequest& request) override {
    requests.push_back(request);
    return {200, R"({"ResultCode":"0","ExternalID":"EXT-1"})"};
  }
  // Kept in call order; the tests clear it before cancelling and then read what was sent.
  std::vector<TOnAccountRequest> requests;
};

class SaleCancellationTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    if (IsSkipped()) return;
    // Runs the clean-up before inserting, so a Currency row left by an earlier run cannot collide
    // with the fixed-ID insert that follows.
    CleanUpCancellation();
    for (const std::string& statement : kCancellationRows) Cnn().Execute(statement);
    TCryptoServices::InstallDeployment(crypto);
    // Option 21742 holds the credit service's base URL. The on-account test expects it followed by
    // "/" plus the customer's ExternalID ACC-1 and "/documents/sale".
    SetGlobalOption(21742, "http://credit.invalid/onaccount");
    DefaultCentralAnswers();
  }
  //! Not invoiced centrally; no store credit used.
  void DefaultCentralAnswers() {
    // Both answers false, so neither central check refuses; refusal cases overwrite one answer and
    // the loop puts these back afterwards.
    central.answers = {{"POS_ReceiptHasInvoice", Variant(false)}, {"POS_IsStoreCreditUsed", Variant(false)}};
  }
  void TearDown() override {
    if (!IsSkipped()) CleanUpCancellation();
    SalesTest::TearDown();
  }
  static void CleanUpCancellation() {
    for (const std::string& statement : kCancellationCleanUp) Cnn().Execute(statement);
  }

  void Cancel(const std::string& uuid, bool offline = false) {
    // The 7 given here is the user that the cancel test finds in LastUpdateUserID; credit is the
    // recording service above.
    TPOSSaleCancellation(Rid(1, kSalesMachine, 7), central.Link(), credit).CancelSaleDocument(uuid, offline);
  }

  //! A sale of 2 units of item 7001 paid in cash, saved; its header Quantity is 2.
  void SaveSimpleSale(const std::string& uuid) {
    // Total 20: 2 units of item 7001 and a payment with tender 7001 of 20. After saving, 7001
    // stands at 8 on hand (10 − 2).
    SalePackets sale = NewSale(uuid, 20);
    AddLine(sale, 7101, uuid + "-L1", 1, 7001, 2);
    AddPayment(sale, uuid + "-P1", 7001, 20);
    Save(sale);
    // Quantity is written after Save, so the header holds 2 no matter what Save stored.
    Cnn().Execute("UPDATE [SaleDocument] SET [Quantity]=2 WHERE [UUID]='" + uuid + "'");
    // Clears the calls made while saving, so tests see only the calls made by the cancellation.
    central.calls.clear();
  }

  static int Status(const std::string& uuid) {
    // DocumentStatusID of the header, read straight from the table.
    return static_cast<int>(Number("SELECT [DocumentStatusID] FROM [SaleDocument] WHERE [UUID]='" + uuid + "'"));
  }

  //! The central calls made, by method name.
  std::vector<std::string> CentralMethods() const {
    // Method names in call order, so a test can compare the whole sequence.
    std::vector<std::string> methods;
    for (const SaleCentral::Call& call : central.calls) methods.push_back(call.method);
    return methods;
  }

  // Shared with each service object made by Cancel, so its requests stay readable after the call.
  std::shared_ptr<RecordingCreditService> credit = std::make_shared<RecordingCreditService>();
};

// ---- the checks -------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // The refusal code expected from CancelSaleDocument.
  int code;
  // Changes rows or central answers after the sale is saved and before Cancel.
  std::function<void(SaleCentral&)> arrange;
};

TEST_P(SaleCancellationTest, RefusedSalesStayAsTheyWereAndNoCentralEffectIsMade) {
  const std::string yesterday = FormatDateTime(Now() - 1);
  // Wraps one SQL statement as an arrange step; the statement is moved into the closure, so it
  // outlives the loop of this helper.
  const auto sql = [](std::string statement) {
    return [statement = std::move(statement)](SaleCentral&) { Cnn().Execute(statement); };
  };
  const RefusalCase cases[] = {
      {"yesterday", 1006, sql("UPDATE [SaleDocument] SET [CreationDate]='" + yesterday + "' WHERE [UUID]='SA-C'")},
      {"other store", 1007, sql("UPDATE [SaleDocument] SET [StoreID]=2 WHERE [UUID]='SA-C'")},
      {"layaway", 1083, sql("UPDATE [SaleDocument] SET [LayawayDocumentUUID]='SA-LAY' WHERE [UUID]='SA-C'")},
      {"register closed", 1020, sql("UPDATE [Register] SET [Closed]=1 WHERE [UUID]='SA-REG'")},
      {"register closed, invoiced", 1008,
       [](SaleCentral&) {
         Cnn().Execute("UPDATE [Register] SET [Closed]=2 WHERE [UUID]='SA-REG'");
         Cnn().Execute("UPDATE [SaleDocument] SET [CFDiDocumentUUID]='SA-CFDI' WHERE [UUID]='SA-C'");
       }},
      {"cancelled", 1011, sql("UPDATE [SaleDocument] SET [DocumentStatusID]=2 WHERE [UUID]='SA-C'")},
      {"returned", 1022,
       [](SaleCentral&) {
         // Adds a return document with a line pointing at SA-C-L1 for −1 unit, which makes the
         // sale count as returned.
         Cnn().Execute(
             "INSERT INTO [SaleDocument] ([ID], [UUID], [DocumentStatusID], [StoreID]) VALUES (7600, 'SA-R', 1, 1)");
         Cnn().Execute(
             "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [ParentUUID], [Quantity]) VALUES "
             "(7600, 'SA-R-L1', 'SA-R', 'SA-C-L1', -1)");
       }},
      {"phone top-up", 1009, sql("UPDATE [Item] SET [ItemTypeID]=7003 WHERE [ID]=7001")},
      {"issued credit used", 1010,
       [](SaleCentral& central) {
         Cnn().Execute("INSERT INTO [StoreCredit] ([UUID], [SaleDocumentUUID]) VALUES ('SA-SC', 'SA-C')");
         central.answers["POS_IsStoreCreditUsed"] = Variant(true);
       }},
      // A sale with a tax document is refused before its issued credit is cancelled centrally.
      {"tax document", 1063,
       [](SaleCentral&) {
         Cnn().Execute("INSERT INTO [StoreCredit] ([UUID], [SaleDocumentUUID]) VALUES ('SA-SC', 'SA-C')");
         Cnn().Execute("INSERT INTO [PaperlessDocument] ([UUID], [SaleDocumentUUID]) VALUES ('SA-PD', 'SA-C')");
       }},
      {"invoiced centrally", 1023,
       [](SaleCentral& central) { central.answers["POS_ReceiptHasInvoice"] = Variant(true); }},
  };
  // Each case saves SA-C afresh, arranges its change, expects the refusal code, and then rebuilds
  // the store for the next case.
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SaveSimpleSale("SA-C");
    c.arrange(central);
    // Sync count taken before the attempt; a refusal must queue nothing.
    const std::int64_t queued = Count("SELECT COUNT(*) FROM [Sync]");
    EXPECT_EQ(Refusal([&] { Cancel("SA-C"); }).Code(), c.code);
    // 8 means no units came back: the refusal moved no stock.
    EXPECT_EQ(OnHand(7001), 8);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync]"), queued);
    // The cancelled case sets status 2 itself, so only the other cases must still read 1.
    if (c.code != 1011) EXPECT_EQ(Status("SA-C"), 1);
    // Only the two read-only central questions may have been asked; a refused cancellation makes
    // no other central call.
    for (const std::string& method : CentralMethods())
      EXPECT_TRUE(method == "POS_ReceiptHasInvoice" || method == "POS_IsStoreCreditUsed") << method;
    // A cancelled sale is refused before any central question is asked.
    if (c.code == 1011) EXPECT_TRUE(central.calls.empty());
    DefaultCentralAnswers();
    // Order matters: both clean-ups run first, then the fixture rows, then kCancellationRows,
    // whose Customer update needs the fixture's SA-CU row to exist.
    CleanUp();
    CleanUpCancellation();
    for (const std::string& statement : SalesFixtureStatements()) Cnn().Execute(statement);
    for (const std::string& statement : kCancellationRows) Cnn().Execute(statement);
  }
}

TEST_P(SaleCancellationTest, WorkingOfflineDoesNotAskWhetherTheSaleWasInvoicedCentrally) {
  SaveSimpleSale("SA-C");
  // If it were asked, this answer would refuse with 1023. The cancellation succeeds with no
  // central calls, so offline mode skipped the question.
  central.answers["POS_ReceiptHasInvoice"] = Variant(true);
  Cancel("SA-C", true);
  EXPECT_EQ(Status("SA-C"), 2);
  EXPECT_TRUE(central.calls.empty());
}

// ---- what a cancellation does -----------------------------------------------------------------

TEST_P(SaleCancellationTest, CancelsOnceQueuingEveryChangeAndRefusesTheSecondTime) {
  SaveSimpleSale("SA-C");
  Cnn().Execute(
      "INSERT INTO [RegisterActivity] ([UUID], [RegisterUUID], [DocumentTypeID], [DocumentStatusID], "
      "[SaleDocumentUUID]) VALUES ('SA-RA', 'SA-REG', 22, 1, 'SA-C')");
  // Sync is emptied, so each count below is exactly what the cancellation queued.
  Cnn().Execute("DELETE FROM [Sync]");
  Cancel("SA-C");

  EXPECT_EQ(Status("SA-C"), 2);
  EXPECT_EQ(Number("SELECT [LastUpdateUserID] FROM [SaleDocument] WHERE [UUID]='SA-C'"), 7);
  EXPECT_EQ(Number("SELECT [ID] FROM [SaleDocumentDetail] WHERE [UUID]='SA-C-L1'"), -100);
  // The line's Quantity is unchanged at 2.
  EXPECT_EQ(Number("SELECT [Quantity] FROM [SaleDocumentDetail] WHERE [UUID]='SA-C-L1'"), 2);
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [RegisterActivity] WHERE [UUID]='SA-RA'"), 2);
  // 8 + 2 = 10: the 2 sold units are back.
  EXPECT_EQ(OnHand(7001), 10);
  // Header, line, payment and register activity are each queued exactly once.
  for (const auto& [table, uuid] : std::vector<std::pair<std::string, std::string>>{{"SALEDOCUMENT", "SA-C"},
                                                                                    {"SALEDOCUMENTDETAIL", "SA-C-L1"},
                                                                                    {"SALEDOCUMENTPAYMENT", "SA-C-P1"},
                                                                                    {"REGISTERACTIVITY", "SA-RA"}})
    EXPECT_EQ(SyncCount(table, uuid), 1) << table;
  // Only the invoice question is asked for this sale.
  EXPECT_EQ(CentralMethods(), std::vector<std::string>{"POS_ReceiptHasInvoice"});

  central.calls.clear();
  // Second attempt on the now cancelled sale: refused with 1011, with stock, Sync and central
  // calls all unchanged.
  const std::int64_t queued = Count("SELECT COUNT(*) FROM [Sync]");
  EXPECT_EQ(Refusal([&] { Cancel("SA-C"); }).Code(), 1011);
  EXPECT_EQ(OnHand(7001), 10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync]"), queued);
  EXPECT_TRUE(central.calls.empty());
}

TEST_P(SaleCancellationTest, StockComesBackExactlyForSoldSerialAndReturnedLines) {
  AddEarlierSale();
  SalePackets sale = NewSale("SA-C", 20);
  AddLine(sale, 7101, "SA-C-L1", 1, 7001, 2);
  AddLine(sale, 7102, "SA-C-L2", 2, 7002, 1, "SER-1");
  AddLine(sale, 7103, "SA-C-L3", 3, 7001, -1, "", 7500, "SA-OLD-L1");
  Save(sale);
  // 10 − 2 sold + 1 returned = 9 on hand after saving.
  EXPECT_EQ(OnHand(7001), 10 - 2 + 1);
  EXPECT_EQ(OnHand(7002), 0);
  // The unit returned has left the store meanwhile: taking it out again goes below zero.
  Cnn().Execute("UPDATE [InventoryOnHand] SET [QuantityOnHand]=0 WHERE [ItemID]=7001 AND [WarehouseID]=7001");
  central.calls.clear();

  Cancel("SA-C");
  // 0 + 2 − 1 = 1: the sold units come back and the returned unit is taken out again.
  EXPECT_EQ(OnHand(7001), 0 + 2 - 1);
  EXPECT_EQ(OnHand(7002), 1);
  // The serial's detail row is back to 1.
  EXPECT_EQ(Number("SELECT [Quantity] FROM [InventoryOnHandDetail] WHERE [UUID]='SA-IOHD-2'"), 1);
  // A single mark call; parameter 1 holds the returned lines as a row packet.
  const std::vector<SaleCentral::Call> marks = central.CallsOf("POS_MarkSaleDocumentDetailAsReturned");
  ASSERT_EQ(marks.size(), 1U);
  DataSet list = Rows(marks[0].params.at(1));
  ASSERT_EQ(list.RowCount(), 1U);
  // The returned line is sent with its own ID and its parent's ID and UUID, and its −1 quantity.
  EXPECT_EQ(CellText(list.Value("ID")), "7103");
  EXPECT_EQ(CellText(list.Value("ParentID")), "7500");
  EXPECT_EQ(CellText(list.Value("ParentUUID")), "SA-OLD-L1");
  EXPECT_EQ(list.Value("Quantity").AsDouble(), -1);
}

TEST_P(SaleCancellationTest, WorkingOfflineTellsTheCentralServerNothingAboutReturnedLines) {
  AddEarlierSale();
  // A sale made only of the return of one unit, total −10.
  SalePackets sale = NewSale("SA-C", -10);
  AddLine(sale, 7103, "SA-C-L3", 1, 7001, -1, "", 7500, "SA-OLD-L1");
  Save(sale);
  central.calls.clear();
  // Offline, the cancellation still takes the returned unit out again (stock ends at 10) but makes
  // no central call.
  Cancel("SA-C", true);
  EXPECT_EQ(OnHand(7001), 10);
  EXPECT_TRUE(central.calls.empty());
}

TEST_P(SaleCancellationTest, ASaleHeldForDispatchGivesBackNoStockItNeverTook) {
  SalePackets sale = NewSale("SA-C", 10);
  AddLine(sale, 7101, "SA-C-L1", 1, 7003, 1);
  Save(sale);
  // Item 7003 leaves the sale held with status 0 after saving.
  ASSERT_EQ(Status("SA-C"), 0);
  Cancel("SA-C");
  EXPECT_EQ(Status("SA-C"), 2);
  // 5, as before the sale: the held sale never took stock, so cancelling gives nothing back.
  EXPECT_EQ(OnHand(7003), 5);
}

TEST_P(SaleCancellationTest, LimitedOfferUnitsOfTheSaleAreGivenBack) {
  Cnn().Execute(
      "INSERT INTO [Offer] ([ID], [UUID], [LimitedUnitsQuantity], [LimitedUnitsByCustomer]) VALUES "
      "(7001, 'SA-OF', 100, 0)");
  SalePackets sale = NewSale("SA-C", 20);
  AddLine(sale, 7101, "SA-C-L1", 1, 7001, 2);
  AddRow(sale.offers,
         {{"UUID", "SA-C-O1"}, {"SaleDocumentDetailUUID", "SA-C-L1"}, {"OfferID", 7001}, {"QuantityApplied", 2.0}});
  Save(sale);
  // Other sales consumed units meanwhile.
  Cnn().Execute("UPDATE [OfferStore] SET [UnitsQuantity]=7 WHERE [OfferID]=7001 AND [StoreID]=1");
  Cancel("SA-C");
  // 7 − 2 = 5: the 2 units applied on the line are taken off the store's count.
  EXPECT_EQ(Number("SELECT [UnitsQuantity] FROM [OfferStore] WHERE [OfferID]=7001 AND [StoreID]=1"), 5);
}

TEST_P(SaleCancellationTest, OnAccountPaymentsAreReturnedUnlessTheOptionKeepsThem) {
  // Runs without and then with option 21747. A separate UUID for each pass keeps the second sale
  // from colliding with the first.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "option 21747 = 1" : "option 21747 not set");
    SetGlobalOption(21747, keep ? "1" : "0");
    const std::string uuid = keep ? "SA-K" : "SA-C";
    SalePackets sale = NewSale(uuid, 20);
    AddLine(sale, 7101, uuid + "-L1", 1, 7001, 2);
    // Tender 7003 is the OA tender inserted by kCancellationRows.
    AddPayment(sale, uuid + "-P1", 7003, 20);
    Save(sale);
    credit->requests.clear();
    const std::int64_t queued = SyncCount("SALEDOCUMENTPAYMENT", uuid + "-P1");
    Cancel(uuid);
    EXPECT_EQ(Status(uuid), 2);
    // The payment is queued once more in both passes, whether or not the credit service is called.
    EXPECT_EQ(SyncCount("SALEDOCUMENTPAYMENT", uuid + "-P1"), queued + 1);
    if (keep) {
      EXPECT_TRUE(credit->requests.empty());
      // With the option set, the cancellation makes no credit request at all.
      continue;
    }
    ASSERT_EQ(credit->requests.size(), 1U);
    const TOnAccountRequest& request = credit->requests[0];
    // Base URL from option 21742, then the customer's ExternalID, then /documents/sale.
    EXPECT_EQ(request.URL, "http://credit.invalid/onaccount/ACC-1/documents/sale");
    // Each member must appear in the JSON body as written, Factor −1 included.
    for (const char* member : {R"("Amount":"20.00")", R"("Currency":"MXN")", R"("Condition":"1M")", R"("Factor":"-1")",
                               R"("DocumentTypeCode":"VT")", R"("Workstation":"SA-WS")"})
      EXPECT_NE(request.Body.find(member), std::string::npos) << member << " in " << request.Body;
  }
}

TEST_P(SaleCancellationTest, GiftCertificatesOfTheSaleAreCancelledHereAndCentrally) {
  SalePackets sale = NewSale("SA-C", 50);
  // Item 7006 has the GC item type and no inventory; saving the line with serial GC-1 creates the
  // StoreCredit row read below.
  AddLine(sale, 7101, "SA-C-L1", 1, 7006, 1, "GC-1");
  Save(sale);
  const std::string credit = Scalar("SELECT [UUID] FROM [StoreCredit] WHERE [SaleDocumentUUID]='SA-C'");
  ASSERT_FALSE(credit.empty());
  central.calls.clear();
  const std::int64_t queued = SyncCount("STORECREDIT", credit);
  Cancel("SA-C");
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [StoreCredit] WHERE [UUID]='" + credit + "'"), 2);
  EXPECT_EQ(SyncCount("STORECREDIT", credit), queued + 1);
  const std::vector<SaleCentral::Call> cancelled = central.CallsOf("POS_CancelStoreCredit");
  ASSERT_EQ(cancelled.size(), 1U);
  // Parameter 1 of the central call is the credit's UUID.
  EXPECT_EQ(cancelled[0].params.at(1).AsString(), credit);
  // The question whether the credit was used is asked once, before cancelling it.
  EXPECT_EQ(central.CallsOf("POS_IsStoreCreditUsed").size(), 1U);
}

// ---- failures after an outside call -------------------------------------------------------------

TEST_P(SaleCancellationTest, AFailureAfterACentralEffectRollsBackAndLogsWhatStaysDone) {
  SalePackets sale = NewSale("SA-C", 50);
  AddLine(sale, 7101, "SA-C-L1", 1, 7006, 1, "GC-1");
  AddLine(sale, 7102, "SA-C-L2", 2, 7001, 2);
  Save(sale);
  const std::string credit = Scalar("SELECT [UUID] FROM [StoreCredit] WHERE [SaleDocumentUUID]='SA-C'");
  // The sale paid part with a store credit: giving it back is the last central call.
  Cnn().Execute(
      "INSERT INTO [StoreCreditUsed] ([UUID], [StoreCreditUUID], [TargetSaleDocumentUUID], [Amount], [Rounded]) "
      "VALUES ('SA-SCU', 'SA-OTHER-CREDIT', 'SA-C', 15, 0)");
  // The central call POS_SaveCreditUsed is set to fail; it comes after POS_CancelStoreCredit has
  // gone through.
  central.refused = "POS_SaveCreditUsed";
  // Captures log lines written during the cancellation.
  TLogCapture log;
  EXPECT_THROW(Cancel("SA-C"), Exception);

  // Local changes are rolled back: status 1, stock 8 and the used amount 15 are as before.
  EXPECT_EQ(Status("SA-C"), 1);
  EXPECT_EQ(OnHand(7001), 8);
  EXPECT_EQ(Number("SELECT [Amount] FROM [StoreCreditUsed] WHERE [UUID]='SA-SCU'"), 15);
  // The credit's local status reads 3, not the 2 a completed cancellation leaves.
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [StoreCredit] WHERE [UUID]='" + credit + "'"), 3);
  // One error line is logged for SA-C.
  const std::vector<std::string> errors = log.Lines(TLogLevel::llError, "CancelSaleDocument: the sale document SA-C");
  ASSERT_EQ(errors.size(), 1U);
  // The log line names the central call that went through and the credit's UUID, but not the
  // refused call.
  EXPECT_NE(errors[0].find("POS_CancelStoreCredit " + credit), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0].find("POS_SaveCreditUsed ("), std::string::npos) << errors[0];
}

// Runs every TEST_P above once for each backend the fixture provides.
INSTANTIATE_POS_TEST(SaleCancellationTest);

}  // namespace
}  // namespace zant::test
