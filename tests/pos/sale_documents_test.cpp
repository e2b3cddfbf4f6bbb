// Stored sales on SQLite and MariaDB: a held sale confirmed (stock moved then, and refused
// when short), a line returned with its refund over the sale's payments and refused once the
// line has nothing left to return, a completed dispatch losing its pictures, and the sale
// and dispatch queries, local and on the central server.

#include "pos/sale_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "pos/sales_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kCashTender = 7001;  // gives change: refunded first
// No change given, so it is refunded after cash.
constexpr int kCardTender = 7002;

class SaleDocumentsTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    if (IsSkipped()) return;
    // Return documents left by an earlier run are removed before the tender flags are set.
    RemoveReturns();
    SetTenderChange();
  }
  void TearDown() override {
    if (!IsSkipped()) RemoveReturns();
    SalesTest::TearDown();
  }

  static void SetTenderChange() {
    // Tender 7001 gives change and 7002 does not; the refund order in the return test follows
    // these flags.
    Cnn().Execute("UPDATE [TenderType] SET [GiveChange]=1 WHERE [ID]=7001");
    Cnn().Execute("UPDATE [TenderType] SET [GiveChange]=0 WHERE [ID]=7002");
  }
  //! The store as a test starts with it, for the next case of a table.
  static void ResetStore() {
    // Removes returns first, then the base rows, then replays the fixture and the tender flags, so
    // the next case of a loop starts as a new test would.
    RemoveReturns();
    CleanUp();
    for (const std::string& statement : SalesFixtureStatements()) Cnn().Execute(statement);
    SetTenderChange();
  }

  //! The return documents made by these tests (new UUIDs, lines pointing at "SA-" lines).
  static void RemoveReturns() {
    // MariaDB refuses a DELETE whose sub-select reads the same table: the documents first.
    const DataSet documents = Query(
        "SELECT [SaleDocumentUUID] FROM [SaleDocumentDetail] WHERE [ParentUUID] LIKE 'SA-%' AND [UUID] NOT LIKE "
        "'SA-%'");
    // Each document that a return line points at is deleted: payments, then lines, then the
    // header.
    for (std::size_t i = 0; i < documents.RowCount(); ++i) {
      // The UUID is wrapped in quotes once and reused in all three statements.
      const std::string uuid = "'" + documents.Row(i)[0].AsString() + "'";
      Cnn().Execute("DELETE FROM [SaleDocumentPayment] WHERE [SaleDocumentUUID]=" + uuid);
      Cnn().Execute("DELETE FROM [SaleDocumentDetail] WHERE [SaleDocumentUUID]=" + uuid);
      Cnn().Execute("DELETE FROM [SaleDocument] WHERE [UUID]=" + uuid);
    }
    // Rink, dispatch detail and dispatch rows of these tests go too, details before their
    // dispatches.
    Cnn().Execute("DELETE FROM [RinkTime] WHERE [UUID] LIKE 'SA-%'");
    Cnn().Execute("DELETE FROM [SaleDispatchDetail] WHERE [UUID] LIKE 'SA-%'");
    Cnn().Execute("DELETE FROM [SaleDispatch] WHERE [UUID] LIKE 'SA-%'");
  }

  // A new service object per call; the 7 is the user whose name and login the query tests read.
  TPOSSaleDocuments Documents() const { return TPOSSaleDocuments(Rid(1, kSalesMachine, 7), central.Link()); }

  //! A sale of `quantity` units of item `itemID` at `price` on one line "<uuid>-L1".
  static SalePackets OneLineSale(const std::string& uuid, int itemID, double quantity, double price) {
    // The header total is quantity × price, e.g. 3 × 10 = 30. The line is added with ID 0 and then
    // given its price and total.
    SalePackets sale = NewSale(uuid, quantity * price);
    AddLine(sale, 0, uuid + "-L1", 1, itemID, quantity);
    sale.lines.SetValue("Price", price);
    sale.lines.SetValue("Total", quantity * price);
    sale.lines.Post();
    return sale;
  }
  //! A payment with its amount in the tender's currency too, and what it refunded already.
  static void AddPaidPayment(SalePackets& sale, const std::string& uuid, int tender, double amount,
                             double refunded = 0) {
    // ActualAmount equals Amount, and Refund holds what was refunded already, which the return
    // adds to.
    AddPayment(sale, uuid, tender, amount);
    sale.payments.SetValue("ActualAmount", amount);
    sale.payments.SetValue("Refund", refunded);
    sale.payments.Post();
  }

  //! The stored line `uuid` as the workstation sends it to be returned, `quantity` units.
  static Variant LineToReturn(const std::string& uuid, double quantity) {
    // Reads the stored line and rewrites its quantity and total for the return, e.g. 2 units at 10
    // give a total of 20.
    DataSet line = Query("SELECT * FROM [SaleDocumentDetail] WHERE [UUID]='" + uuid + "'");
    const double price = line.Value("Price").AsDouble();
    line.SetValue("Quantity", quantity);
    line.SetValue("QuantityItemUnit", quantity);
    line.SetValue("Total", quantity * price);
    line.Post();
    return ToPacket(line);
  }

  //! The stored header of `uuid` with `status`.
  static Variant HeaderWithStatus(const std::string& uuid, int status) {
    // Comment is set to "actualizada" so the test can see the header was written.
    DataSet header = Query("SELECT * FROM [SaleDocument] WHERE [UUID]='" + uuid + "'");
    header.SetValue("DocumentStatusID", status);
    header.SetValue("Comment", "actualizada");
    header.Post();
    return ToPacket(header);
  }
  // An empty packet of the table's shape, for a call that must change nothing in that table.
  static Variant NoRows(const std::string& table) { return ToPacket(EmptyPacket(table)); }
};

// ---- a held sale confirmed ------------------------------------------------------------------------

TEST_P(SaleDocumentsTest, ConfirmingAHeldSaleMovesItsStockAndAConfirmedSaleMovesNothing) {
  struct Case {
    const char* name;
    bool held;        // item 7003 (dispatched by combination) is held at save; 7001 is not
    double quantity;  // of 5 units of 7003 / 10 of 7001 on hand
    double onHandAfter;
    bool refused;
  };
  // 3 of 5 held units: 2 left. 6 of 5: refused, stock stays 5. 7001, not held, already stood at 7
  // after the sale, and the update moves nothing.
  const Case cases[] = {
      {"held sale confirmed", true, 3, 2, false},
      {"held sale short of stock", true, 6, 5, true},
      {"sale confirmed already", false, 3, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int item = c.held ? 7003 : 7001;
    Save(OneLineSale("SA-UP", item, c.quantity, 10));
    // Only the header is sent, with status 1 and no lines.
    const auto update = [&] {
      Documents().UpdateSaleDocument(HeaderWithStatus("SA-UP", 1), NoRows("SaleDocumentDetail"));
    };
    if (c.refused) {
      const EBusinessRuleException error = Refusal(update);
      EXPECT_EQ(error.Code(), -101);
      // Data carries "1" alongside the stock refusal.
      EXPECT_EQ(error.Data(), "1");
      EXPECT_THAT(error.Msg(), HasSubstr("No hay mercancía disponible"));
      // The header keeps status 0 and the line keeps RecordStatusID 3: nothing is written.
      EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [SaleDocument] WHERE [UUID]='SA-UP'"), 0);
      EXPECT_EQ(Number("SELECT [RecordStatusID] FROM [SaleDocumentDetail] WHERE [UUID]='SA-UP-L1'"), 3);
    } else {
      update();
      EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [SaleDocument] WHERE [UUID]='SA-UP'"), 1);
      EXPECT_EQ(Scalar("SELECT [Comment] FROM [SaleDocument] WHERE [UUID]='SA-UP'"), "actualizada");
      // 2 = queued once by Save and once by the update.
      EXPECT_EQ(SyncCount("SALEDOCUMENT", "SA-UP"), 2);
      const DataSet line = Query("SELECT * FROM [SaleDocumentDetail] WHERE [UUID]='SA-UP-L1'");
      EXPECT_EQ(line.Value("ID").AsInt(), c.held ? -200 : 0);
      EXPECT_EQ(line.Value("RecordStatusID").AsInt(), 1);
      // Only a held line is changed and queued again; a confirmed sale's line keeps one entry.
      EXPECT_EQ(SyncCount("SALEDOCUMENTDETAIL", "SA-UP-L1"), c.held ? 2 : 1);
    }
    EXPECT_EQ(OnHand(item), c.onHandAfter);
    // Rebuilds the store so the next case can save SA-UP again.
    ResetStore();
  }
}

TEST_P(SaleDocumentsTest, LinesSentAreUpdatedWithoutAHeader) {
  Save(OneLineSale("SA-UL", 7001, 2, 10));
  DataSet line = Query("SELECT * FROM [SaleDocumentDetail] WHERE [UUID]='SA-UL-L1'");
  line.SetValue("ItemDescription", "cambiada");
  line.Post();
  // An empty header packet: only the line is updated.
  Documents().UpdateSaleDocument(NoRows("SaleDocument"), ToPacket(line));
  EXPECT_EQ(Scalar("SELECT [ItemDescription] FROM [SaleDocumentDetail] WHERE [UUID]='SA-UL-L1'"), "cambiada");
  EXPECT_EQ(SyncCount("SALEDOCUMENTDETAIL", "SA-UL-L1"), 2);
  // 10 − 2 = 8 from the sale; updating the line moves no stock.
  EXPECT_EQ(OnHand(7001), 8);
}

// ---- a line returned ------------------------------------------------------------------------------

TEST_P(SaleDocumentsTest, AReturnRefundsCashLikePaymentsFirstAndWhatIsLeftIsNotRefunded) {
  struct Case {
    const char* name;
    double cashRefundedBefore;
    double cashRefund, cardRefund;  // the parts refunded, 0 = no refund payment
  };
  // The sale of 100 is paid with 40 card and 60 cash. First case: 60 cash + 40 card. Second case:
  // cash has 50 refunded already, so only 10 is left to refund, plus 40 card.
  const Case cases[] = {
      {"cash then card", 0, 60, 40},
      {"the payments run out", 50, 10, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalePackets sale = OneLineSale("SA-RT", 7001, 1, 100);
    AddPaidPayment(sale, "SA-RT-CARD", kCardTender, 40);
    AddPaidPayment(sale, "SA-RT-CASH", kCashTender, 60, c.cashRefundedBefore);
    Save(sale);

    const std::string uuid = Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RT-L1", 1));
    // The return document's UUID, 36 characters long.
    ASSERT_EQ(uuid.size(), 36u);
    const DataSet document = Query("SELECT * FROM [SaleDocument] WHERE [UUID]='" + uuid + "'");
    ASSERT_EQ(document.RowCount(), 1u);
    EXPECT_EQ(CellText(document.Value("Folio")), "2");  // the sale took 1 of type 7001
    EXPECT_THAT(CellText(document.Value("InvoiceKioskFolio")), StartsWith("00012"));
    EXPECT_EQ(CellText(document.Value("InvoiceKioskFolio")).size(), 18u);
    // The return document's total, payment and quantity are the sale's, negated.
    EXPECT_EQ(document.Value("Total").AsDouble(), -100);
    EXPECT_EQ(document.Value("Payment").AsDouble(), -100);
    EXPECT_EQ(document.Value("Quantity").AsDouble(), -1);
    EXPECT_EQ(document.Value("ErpSendStatusID").AsInt(), 1);
    EXPECT_EQ(CellText(document.Value("Workstation")), kSalesMachine);

    const DataSet line = Query("SELECT * FROM [SaleDocumentDetail] WHERE [SaleDocumentUUID]='" + uuid + "'");
    ASSERT_EQ(line.RowCount(), 1u);
    EXPECT_EQ(line.Value("Quantity").AsDouble(), -1);
    EXPECT_EQ(line.Value("Total").AsDouble(), -100);
    EXPECT_EQ(CellText(line.Value("ParentUUID")), "SA-RT-L1");
    // The original line's QuantityReturn is not changed and stays 0.
    EXPECT_EQ(Number("SELECT [QuantityReturn] FROM [SaleDocumentDetail] WHERE [UUID]='SA-RT-L1'"), 0);
    EXPECT_EQ(OnHand(7001), 9);  // no stock moved by the return

    // Refund accumulates, e.g. 50 + 10 = 60 in the second case.
    EXPECT_EQ(Number("SELECT [Refund] FROM [SaleDocumentPayment] WHERE [UUID]='SA-RT-CASH'"),
              c.cashRefundedBefore + c.cashRefund);
    EXPECT_EQ(Number("SELECT [Refund] FROM [SaleDocumentPayment] WHERE [UUID]='SA-RT-CARD'"), c.cardRefund);
    // Ordered by tender ID, cash 7001 comes before card 7002; each amount is the refunded part,
    // negated.
    EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [TenderTypeID], [Amount], [ActualAmount], [ErpSendStatusID], "
                                       "[ErpDocumentID] FROM [SaleDocumentPayment] WHERE [SaleDocumentUUID]='" +
                                       uuid + "' ORDER BY [TenderTypeID]"),
                          "Amount"),
              (std::vector<std::string>{"-" + CellText(Variant(c.cashRefund)), "-" + CellText(Variant(c.cardRefund))}));
    // Both refund payments are written with the same send status, N/A as document and Amount equal
    // to ActualAmount.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocumentPayment] WHERE [SaleDocumentUUID]='" + uuid +
                    "' AND [ErpSendStatusID]=3 AND [ErpDocumentID]='N/A' AND [Amount]=[ActualAmount]"),
              2);

    EXPECT_EQ(SyncCount("SALEDOCUMENT", uuid), 1);
    EXPECT_EQ(SyncCount("SALEDOCUMENTDETAIL", CellText(line.Value("UUID"))), 1);
    // Each original payment is queued twice: once by Save and once for its updated Refund.
    EXPECT_EQ(SyncCount("SALEDOCUMENTPAYMENT", "SA-RT-CASH"), 2);
    EXPECT_EQ(SyncCount("SALEDOCUMENTPAYMENT", "SA-RT-CARD"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] S INNER JOIN [SaleDocumentPayment] P ON P.[UUID]=S.[UUID] "
                    "WHERE S.[TableName]='SALEDOCUMENTPAYMENT' AND P.[SaleDocumentUUID]='" +
                    uuid + "'"),
              2);
    ResetStore();
  }
}

TEST_P(SaleDocumentsTest, ALineReturnedInFullRefusesAFurtherReturnWithoutWriting) {
  SalePackets sale = OneLineSale("SA-RP", 7001, 3, 10);
  AddPaidPayment(sale, "SA-RP-CASH", kCashTender, 30);
  Save(sale);

  // One unit back through a return sale, one through a single-line return.
  SalePackets back = NewSale("SA-RPB", -10);
  // This line points at SA-RP-L1 through its ParentUUID, so one of the 3 units counts as returned.
  AddLine(back, 0, "SA-RPB-L1", 1, 7001, -1, "", 0, "SA-RP-L1");
  Save(back);
  // A second unit is returned line by line, leaving 1 to return.
  Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RP-L1", 1));

  // Footprint is taken before the refused call, so the comparison proves no write.
  const std::vector<double> before = Footprint();
  const EBusinessRuleException tooMany =
      Refusal([&] { Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RP-L1", 2)); });
  EXPECT_EQ(tooMany.Code(), 0);
  EXPECT_EQ(tooMany.Data(), "SA-RP-L1");
  // The message names the 2 units asked for and the 1 unit still pending.
  EXPECT_EQ(tooMany.Msg(),
            "La cantidad a devolver (2) del artículo \"SA1\" excede la cantidad pendiente de devolver (1), "
            "favor de verificar");
  EXPECT_EQ(Footprint(), before);

  // The last unit, then nothing more, not even nothing.
  Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RP-L1", 1));
  const std::vector<double> returned = Footprint();
  // Once all units are returned, 1, 0 and −1 are all refused with code 0 and write nothing.
  for (double quantity : {1.0, 0.0, -1.0}) {
    SCOPED_TRACE(quantity);
    EXPECT_EQ(Refusal([&] { Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RP-L1", quantity)); }).Code(), 0);
    EXPECT_EQ(Footprint(), returned);
  }
  // 20 = two single-line returns of 10 each; the return sale saved above did not add to this
  // payment's Refund.
  EXPECT_EQ(Number("SELECT [Refund] FROM [SaleDocumentPayment] WHERE [UUID]='SA-RP-CASH'"), 20);

  // A return document cancelled gives its units back to be returned.
  Cnn().Execute("UPDATE [SaleDocument] SET [DocumentStatusID]=2 WHERE [UUID]='SA-RPB'");
  Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RP-L1", 1));
  EXPECT_EQ(Number("SELECT [Refund] FROM [SaleDocumentPayment] WHERE [UUID]='SA-RP-CASH'"), 30);
}

TEST_P(SaleDocumentsTest, AReturnOfAnUnknownOrCancelledSaleOrOfAnUnknownLineIsRefusedWithoutWriting) {
  Save(OneLineSale("SA-RU", 7001, 1, 10));
  const std::vector<double> before = Footprint();

  DataSet unknownSale = FromPacket(LineToReturn("SA-RU-L1", 1));
  unknownSale.First();
  unknownSale.SetValue("SaleDocumentUUID", "SA-NO-SUCH-SALE");
  unknownSale.Post();
  // An unknown sale must fail with a plain Exception of this exact text; a refusal is reported as
  // a failure here.
  try {
    Documents().ReturnSaleDocumentDetail(ToPacket(unknownSale));
    ADD_FAILURE() << "an unknown sale was returned";
  } catch (const EBusinessRuleException& e) {
    ADD_FAILURE() << "not a plain error: " << e.what();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "SaleDocument not found.");
  }

  DataSet unknownLine = FromPacket(LineToReturn("SA-RU-L1", 1));
  unknownLine.First();
  unknownLine.SetValue("UUID", "SA-NO-SUCH-LINE");
  unknownLine.Post();
  // An unknown line of a known sale is refused with 11005.
  EXPECT_EQ(Refusal([&] { Documents().ReturnSaleDocumentDetail(ToPacket(unknownLine)); }).Code(), 11005);
  EXPECT_EQ(Footprint(), before);

  // A cancelled sale gave its money back already.
  Cnn().Execute("UPDATE [SaleDocument] SET [DocumentStatusID]=2 WHERE [UUID]='SA-RU'");
  const EBusinessRuleException cancelled =
      Refusal([&] { Documents().ReturnSaleDocumentDetail(LineToReturn("SA-RU-L1", 1)); });
  // A cancelled sale is refused with 1060.
  EXPECT_EQ(cancelled.Code(), 1060);
  EXPECT_EQ(cancelled.Msg(), "La nota que intenta devolver ya ha sido cancelada");
  EXPECT_EQ(Footprint(), before);
}

// ---- dispatches -----------------------------------------------------------------------------------

TEST_P(SaleDocumentsTest, ACompletedDispatchLosesThePicturesOfItsDetails) {
  // Two dispatches of the same sale: SA-DSP-1 has two details and SA-DSP-2 has one, each with a
  // picture.
  Cnn().Execute(
      "INSERT INTO [SaleDispatch] ([UUID], [SaleDocumentUUID], [DispatchStatusID], [Folio]) VALUES "
      "('SA-DSP-1', 'SA-DSP', 1, '1'), ('SA-DSP-2', 'SA-DSP', 1, '1-2')");
  Cnn().Execute(
      "INSERT INTO [SaleDispatchDetail] ([UUID], [SaleDispatchUUID], [SaleDocumentDetailUUID], [Quantity], "
      "[Weight], [CustomPicture]) VALUES ('SA-DSPD-1', 'SA-DSP-1', 'SA-DSP-L1', 1, 1, 'foto1'), "
      "('SA-DSPD-2', 'SA-DSP-1', 'SA-DSP-L1', 1, 1, 'foto2'), ('SA-DSPD-3', 'SA-DSP-2', 'SA-DSP-L1', 1, 1, 'foto3')");
  // Ordered by UUID, so the first row is SA-DSP-1 (set to 3) and the second is SA-DSP-2 (set to
  // 2).
  DataSet dispatches = Query("SELECT * FROM [SaleDispatch] WHERE [UUID] LIKE 'SA-DSP-%' ORDER BY [UUID]");
  dispatches.SetValue("DispatchStatusID", 3);
  dispatches.Next();
  dispatches.SetValue("DispatchStatusID", 2);
  dispatches.Post();
  DataSet details = Query("SELECT * FROM [SaleDispatchDetail] WHERE [UUID]='SA-DSPD-1'");
  details.SetValue("Weight", 2.5);
  details.Post();

  // Both dispatches are sent, plus one detail with its new weight.
  Documents().UpdateSaleDispatch(ToPacket(dispatches), ToPacket(details));

  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [DispatchStatusID] FROM [SaleDispatch] WHERE [UUID] LIKE 'SA-DSP-%' "
                                     "ORDER BY [UUID]"),
                        "DispatchStatusID"),
            (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(Number("SELECT [Weight] FROM [SaleDispatchDetail] WHERE [UUID]='SA-DSPD-1'"), 2.5);
  // The details of the dispatch set to 3 lose their pictures; the detail of the dispatch set to 2
  // keeps foto3.
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [CustomPicture] FROM [SaleDispatchDetail] WHERE [UUID] LIKE "
                                     "'SA-DSPD-%' ORDER BY [UUID]"),
                        "CustomPicture"),
            (std::vector<std::string>{"", "", "foto3"}));
  EXPECT_EQ(SyncCount("SALEDISPATCH", "SA-DSP-1"), 1);
  EXPECT_EQ(SyncCount("SALEDISPATCH", "SA-DSP-2"), 1);
  // SA-DSPD-1, sent and cleared, is queued twice; SA-DSPD-2, only cleared, once; SA-DSPD-3, left
  // alone, not at all.
  EXPECT_EQ(SyncCount("SALEDISPATCHDETAIL", "SA-DSPD-1"), 2);
  EXPECT_EQ(SyncCount("SALEDISPATCHDETAIL", "SA-DSPD-2"), 1);
  EXPECT_EQ(SyncCount("SALEDISPATCHDETAIL", "SA-DSPD-3"), 0);
}

// ---- queries -------------------------------------------------------------------------------------

TEST_P(SaleDocumentsTest, SaleQueriesJoinTheirColumnsAndApplyTheFilter) {
  SalePackets sale = OneLineSale("SA-Q", 7001, 2, 10);
  // Salesperson 7 on both header and line, so both the Ex header query and the Ex line query can
  // join the user.
  sale.header.SetValue("SalesPersonUserID", 7);
  sale.header.Post();
  sale.lines.SetValue("SalesPersonUserID", 7);
  sale.lines.Post();
  AddLine(sale, 0, "SA-Q-L2", 2, 7002, 1, "SER-1");
  // A card payment with reference 4111, read back through PaymentReference.
  AddPayment(sale, "SA-Q-P1", kCardTender, 30, "4111");
  Save(sale);
  // A second sale that the LIKE filter also matches, so the header query returns 2 rows.
  Save(OneLineSale("SA-Q2", 7001, 1, 10));
  Cnn().Execute(
      "INSERT INTO [StoreCreditUsed] ([UUID], [TargetSaleDocumentUUID], [TenderTypeID], [Amount]) VALUES "
      "('SA-Q-SCU', 'SA-Q', 7001, 5)");
  // The renamed tender shows up in the payment query, so Name is read from TenderType in the join.
  Cnn().Execute("UPDATE [TenderType] SET [Name]='Tarjeta' WHERE [ID]=7002");

  TPOSSaleDocuments documents = Documents();
  // The filter is passed as SQL text, including its ORDER BY; false makes the query run locally.
  const DataSet header = Rows(documents.GetSaleDocuments("SaleDocument.UUID LIKE 'SA-Q%' ORDER BY UUID", false));
  ASSERT_EQ(header.RecordCount(), 2u);
  EXPECT_EQ(CellText(header.Value("UUID")), "SA-Q");
  // 0 in Paperless.TD: the sale has no paperless document.
  EXPECT_EQ(CellText(header.Value("Paperless.TD")), "0");

  EXPECT_EQ(ColumnTexts(documents.GetSaleDocumentDetails("SaleDocumentUUID='SA-Q' ORDER BY Line", false), "UUID"),
            (std::vector<std::string>{"SA-Q-L1", "SA-Q-L2"}));

  const DataSet payment = Rows(documents.GetSaleDocumentPayments("SaleDocumentPayment.UUID='SA-Q-P1'", false));
  ASSERT_EQ(payment.RecordCount(), 1u);
  EXPECT_EQ(CellText(payment.Value("TenderType.Code")), "TC");
  EXPECT_EQ(CellText(payment.Value("TenderType.Name")), "Tarjeta");
  EXPECT_EQ(CellText(payment.Value("PaymentReference.CardNumber")), "4111");
  EXPECT_EQ(CellText(payment.Value("Amount")), "30");

  const DataSet ex = Rows(documents.GetSaleDocumentsEx("SaleDocument.UUID='SA-Q'", false));
  ASSERT_EQ(ex.RecordCount(), 1u);
  EXPECT_EQ(CellText(ex.Value("Customer.Name")), "Cliente de mostrador");
  EXPECT_EQ(CellText(ex.Value("Customer.UUID")), "SA-CU");
  EXPECT_EQ(CellText(ex.Value("SalesPerson.Login")), "cajero");
  EXPECT_EQ(CellText(ex.Value("SalesPerson.Name")), "Juan Pérez");
  EXPECT_EQ(CellText(ex.Value("SalesPerson.CostCenterID")), "CC-7");
  EXPECT_EQ(CellText(ex.Value("Cashier.Name")), "Juan Pérez");
  EXPECT_EQ(CellText(ex.Value("Store.Number")), "0001");
  EXPECT_EQ(CellText(ex.Value("Paperless.TD")), "0");

  const DataSet lines =
      Rows(documents.GetSaleDocumentDetailsEx("SaleDocumentDetail.SaleDocumentUUID='SA-Q' "
                                              "ORDER BY SaleDocumentDetail.Line",
                                              false));
  ASSERT_EQ(lines.RecordCount(), 2u);
  EXPECT_EQ(CellText(lines.Value("Item.Code")), "SA1");
  EXPECT_EQ(CellText(lines.Value("Unit.Name")), "Pieza");
  EXPECT_EQ(CellText(lines.Value("SalesPerson.Login")), "cajero");
  EXPECT_EQ(CellText(lines.Value("SalesPerson.CostCenterID")), "CC-7");
  EXPECT_EQ(ColumnTexts(ToPacket(lines), "Item.UseSerial"), (std::vector<std::string>{"0", "1"}));
  // These columns of the line query must exist in its result.
  for (const char* column : {"Base.Unit.Name", "ItemKit.IsOptional", "InventoryOnHandDetail.CustomsInfoDate",
                             "ItemPicture.Picture", "FixedCategory.MinimumMarginCost"})
    EXPECT_GE(lines.FindField(column), 0) << column;

  const DataSet used = Rows(documents.GetStoreCreditUseds("StoreCreditUsed.TargetSaleDocumentUUID='SA-Q'", false));
  ASSERT_EQ(used.RecordCount(), 1u);
  EXPECT_EQ(CellText(used.Value("TenderType.Code")), "EF");
  EXPECT_EQ(CellText(used.Value("Amount")), "5");
  // Removed here, because RemoveReturns does not delete StoreCreditUsed rows.
  Cnn().Execute("DELETE FROM [StoreCreditUsed] WHERE [UUID]='SA-Q-SCU'");
}

TEST_P(SaleDocumentsTest, RemoteSaleQueriesRunOnlyOnTheCentralServer) {
  DataSet answer;
  CreateField(answer, FieldKind::String, "UUID", 36);
  // The one row every remote query gets back from the central server.
  answer.AppendRow({"CENTRAL-SD"});
  central.answers["GL_OpenQuery"] = ToPacket(answer);
  // SqlTracing exposes the SQL built by the last query through SQL().
  SqlTracing<TPOSSaleDocuments> documents(Rid(1, kSalesMachine, 7), central.Link());
  using Query = Variant (TPOSSaleDocuments::*)(const std::string&, bool);
  const Query queries[] = {&TPOSSaleDocuments::GetSaleDocuments,         &TPOSSaleDocuments::GetSaleDocumentDetails,
                           &TPOSSaleDocuments::GetSaleDocumentPayments,  &TPOSSaleDocuments::GetSaleDocumentsEx,
                           &TPOSSaleDocuments::GetSaleDocumentDetailsEx, &TPOSSaleDocuments::GetStoreCreditUseds};
  for (const Query query : queries) {
    // With true, each query returns the central row CENTRAL-SD instead of local data.
    EXPECT_EQ(ColumnTexts((documents.*query)("Folio='7'", true), "UUID"), (std::vector<std::string>{"CENTRAL-SD"}));
    ASSERT_FALSE(central.calls.empty());
    EXPECT_EQ(central.calls.back().method, "GL_OpenQuery");
    // The filter is added after "1=1  AND" and a CR/LF, exactly as the test expects.
    EXPECT_THAT(central.calls.back().params[0].AsString(), HasSubstr("1=1  AND\r\nFolio='7'"));
    // The SQL sent centrally is exactly the SQL built by the query.
    EXPECT_EQ(documents.SQL(), central.calls.back().params[0].AsString());
  }
  // Six calls, one for each query.
  EXPECT_EQ(central.CallsOf("GL_OpenQuery").size(), 6u);
}

TEST_P(SaleDocumentsTest, DispatchQueriesCountTheUnitsOfSalesNotCancelled) {
  // A held sale makes one dispatch with a detail per unit.
  Save(OneLineSale("SA-DQ", 7003, 3, 10));
  // A second held sale of 1 unit, then cancelled.
  Save(OneLineSale("SA-DQX", 7003, 1, 10));
  Cnn().Execute("UPDATE [SaleDocument] SET [DocumentStatusID]=2 WHERE [UUID]='SA-DQX'");
  // Every unit detail of both sales weighs 1.5 and is tied to user 7.
  Cnn().Execute(
      "UPDATE [SaleDispatchDetail] SET [Weight]=1.5, [LastUpdateUserID]=7 WHERE [SaleDocumentDetailUUID] "
      "IN ('SA-DQ-L1', 'SA-DQX-L1')");
  const std::string dispatch = Scalar("SELECT [UUID] FROM [SaleDispatch] WHERE [SaleDocumentUUID]='SA-DQ'");
  TPOSSaleDocuments documents = Documents();

  EXPECT_EQ(ColumnTexts(documents.GetSaleDispatches("SaleDispatch.SaleDocumentUUID='SA-DQ'"), "UUID"),
            (std::vector<std::string>{dispatch}));
  // The Ex query lists both sales, the cancelled one too: units 3 and 1.
  const DataSet ex = Rows(documents.GetSaleDispatchesEx("SaleDocument.UUID IN ('SA-DQ', 'SA-DQX')"));
  ASSERT_EQ(ex.RecordCount(), 2u);
  EXPECT_EQ(CellText(ex.Value("Customer.Name")), "Cliente de mostrador");
  EXPECT_EQ(ColumnTexts(ToPacket(ex), "SaleDispatchDetail.Quantity"), (std::vector<std::string>{"3", "1"}));
  // One detail per unit: 3 details for the line SA-DQ-L1.
  EXPECT_EQ(ColumnTexts(documents.GetSaleDispatchDetails("SaleDispatchDetail.SaleDispatchUUID='" + dispatch + "'"),
                        "SaleDocumentDetailUUID"),
            (std::vector<std::string>{"SA-DQ-L1", "SA-DQ-L1", "SA-DQ-L1"}));

  // The detail's own picture, else the item's default thumbnail.
  Cnn().Execute(
      "INSERT INTO [ItemPicture] ([UUID], [Thumbail], [ItemID], [Default]) VALUES ('SA-IP', 'mini', 7003, 1)");
  const std::string first =
      Scalar("SELECT MIN([UUID]) FROM [SaleDispatchDetail] WHERE [SaleDocumentDetailUUID]='SA-DQ-L1'");
  // The lowest UUID gets a picture of its own; the other two fall back to the item's default
  // thumbnail.
  Cnn().Execute("UPDATE [SaleDispatchDetail] SET [CustomPicture]='propia' WHERE [UUID]='" + first + "'");
  const DataSet details = Rows(documents.GetSaleDispatchDetailsEx("SaleDispatchDetail.SaleDispatchUUID='" + dispatch +
                                                                  "' ORDER BY SaleDispatchDetail.UUID"));
  EXPECT_EQ(ColumnTexts(ToPacket(details), "Item.Code"), (std::vector<std::string>{"SA3", "SA3", "SA3"}));
  EXPECT_EQ(ColumnTexts(ToPacket(details), "Item.Thumbail"), (std::vector<std::string>{"propia", "mini", "mini"}));
  // Removed here, because RemoveReturns does not delete ItemPicture rows.
  Cnn().Execute("DELETE FROM [ItemPicture] WHERE [UUID]='SA-IP'");

  const DataSet statistics = Rows(documents.GetDispatcherStatistics("SaleDispatch.SaleDocumentUUID LIKE 'SA-DQ%'"));
  ASSERT_EQ(statistics.RecordCount(), 1u);
  // One row for user 7: 1 receipt, 3 units and weight 3 × 1.5 = 4.5; the unit of the cancelled
  // sale SA-DQX is not counted.
  EXPECT_EQ(CellText(statistics.Value("ID")), "7");
  EXPECT_EQ(CellText(statistics.Value("Name")), "Juan Pérez");
  EXPECT_EQ(CellText(statistics.Value("Receipts")), "1");
  EXPECT_EQ(CellText(statistics.Value("Quantity")), "3");
  EXPECT_EQ(CellText(statistics.Value("Weight")), "4.5");
}

TEST_P(SaleDocumentsTest, RinkQueriesShowWhatIsLeftToHandOut) {
  Cnn().Execute("UPDATE [Item] SET [ItemID]=1 WHERE [ID]=7001");
  // Three units, of which the return sale below takes back one, leaving 2 to hand out.
  Save(OneLineSale("SA-RK", 7001, 3, 10));
  SalePackets back = NewSale("SA-RKB", -10);
  AddLine(back, 0, "SA-RKB-L1", 1, 7001, -1, "", 0, "SA-RK-L1");
  Save(back);
  // One unit, returned in full below, so this sale has nothing left to hand out and is not listed.
  Save(OneLineSale("SA-RK0", 7001, 1, 10));
  SalePackets all = NewSale("SA-RK0B", -10);
  AddLine(all, 0, "SA-RK0B-L1", 1, 7001, -1, "", 0, "SA-RK0-L1");
  Save(all);
  TPOSSaleDocuments documents = Documents();

  // The filter uses the alias sd for SaleDocument.
  const DataSet toHandOut = Rows(documents.GetSaleDocumentsToRinkDispath("sd.UUID LIKE 'SA-RK%'"));
  ASSERT_EQ(toHandOut.RecordCount(), 1u);
  EXPECT_EQ(CellText(toHandOut.Value("UUID")), "SA-RK");
  EXPECT_EQ(CellText(toHandOut.Value("Customer.Name")), "Cliente de mostrador");
  EXPECT_EQ(CellText(toHandOut.Value("Quantity")), "2");

  Cnn().Execute(
      "INSERT INTO [RinkTime] ([UUID], [SaleDocumentDetailUUID], [ItemID], [Serial]) VALUES "
      "('SA-RKT', 'SA-RK-L1', 7001, 'PULSERA-1'), ('SA-RKT2', 'SA-NO-LINE', 7001, 'PULSERA-2')");
  const DataSet rink = Rows(documents.GetRinkTimesWithSaleDocumentDetail("RinkTime.UUID LIKE 'SA-RKT%'"));
  ASSERT_EQ(rink.RecordCount(), 1u);
  EXPECT_EQ(CellText(rink.Value("Serial")), "PULSERA-1");
  // Only the rink time of a known line is listed, with that line's sale UUID.
  EXPECT_EQ(CellText(rink.Value("SaleDocumentUUID")), "SA-RK");
}

INSTANTIATE_POS_TEST(SaleDocumentsTest);

}  // namespace
}  // namespace zant::test
