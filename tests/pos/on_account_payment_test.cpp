// Advance payments against on-account documents on SQLite and MariaDB: the payment with one
// row per tender, each tender's reference to the document it pays, the returned check it
// replaces, the store credits validated centrally, its sale, and all of it or nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/on_account.h"
#include "pos/sales_fixture.h"

namespace zant::test {
namespace {

// clang-format off
const std::vector<std::string> kPaymentRows = {
    "INSERT INTO [DocumentConcept] ([ID], [UUID], [DocumentTypeID], [Default]) VALUES (7001, 'SA-DC-7001', 7001, 1)",
    "INSERT INTO [TenderType] ([ID], [UUID], [Code], [Name]) VALUES (7003, 'SA-TT-CH', 'CH', 'Cheque')",
    // A check paid earlier with a sale, now returned by the bank.
    "INSERT INTO [PaymentReference] ([UUID], [CheckNumber], [ReturnedCheck]) VALUES ('SA-PR-CHK', '555', 0), "
    "('SA-PR-OTHER', '556', 0)",
    "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [PaymentReferenceUUID], [Amount]) VALUES "
    "('SA-ORIG-P', 'SA-CHECK-SALE', 'SA-PR-CHK', 80), ('SA-ORIG-P2', 'SA-CHECK-SALE', 'SA-PR-OTHER', 10)",
};
// The references are deleted first, while the SaleDocumentPayment and StoreCreditUsed rows that
// point at them still exist for the two subqueries. Deleting those rows first would leave the
// references of the saved tenders behind. Fixture references go by their SA- prefix, and every
// Sync row of the payment table goes whatever its UUID.
const std::vector<std::string> kPaymentCleanUp = {
    "DELETE FROM [PaymentReference] WHERE [UUID] IN (SELECT [PaymentReferenceUUID] FROM [SaleDocumentPayment] "
    "WHERE [OnAccountPaymentUUID] LIKE 'SA-%') OR [UUID] IN (SELECT [PaymentReferenceUUID] FROM [StoreCreditUsed] "
    "WHERE [OnAccountPaymentUUID] LIKE 'SA-%') OR [UUID] LIKE 'SA-%'",
    "DELETE FROM [SaleDocumentPayment] WHERE [OnAccountPaymentUUID] LIKE 'SA-%'",
    "DELETE FROM [StoreCreditUsed] WHERE [OnAccountPaymentUUID] LIKE 'SA-%'",
    "DELETE FROM [OnAccountPayment] WHERE [UUID] LIKE 'SA-%'",
    "DELETE FROM [DocumentConcept] WHERE [UUID] LIKE 'SA-%'",
    "DELETE FROM [Sync] WHERE [TableName]='ONACCOUNTPAYMENT'",
};
// clang-format on

class OnAccountPaymentTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    // Cnn() and the skip state come from the base fixture, so it is set up first. A skipped
    // backend gets no fixture rows.
    if (IsSkipped()) return;
    for (const std::string& statement : kPaymentRows) Cnn().Execute(statement);
  }
  // The clean-up runs only where SetUp inserted rows, and the base teardown comes last so the
  // connection is still open for the deletes.
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kPaymentCleanUp) Cnn().Execute(statement);
    SalesTest::TearDown();
  }

  //! The advance payment packet: one row per tender.
  static DataSet Tenders() {
    // Starts empty, with one field per column of the packet; AddTender appends the rows.
    DataSet tenders;
    for (const auto& [name, kind] :
         std::vector<std::pair<const char*, FieldKind>>{{"TransactionUUID", FieldKind::String},
                                                        {"DocumentTypeID", FieldKind::Integer},
                                                        {"CustomerUUID", FieldKind::String},
                                                        {"ReasonID", FieldKind::Integer},
                                                        {"OriginSaleDocumentPaymentUUID", FieldKind::String},
                                                        {"CheckNumber", FieldKind::String},
                                                        {"CardNumber", FieldKind::String},
                                                        {"BankName", FieldKind::String},
                                                        {"TransferNumber", FieldKind::String},
                                                        {"Folio", FieldKind::String},
                                                        {"ResultBalance", FieldKind::Float},
                                                        {"StoreCreditUUID", FieldKind::String},
                                                        {"RegisterUUID", FieldKind::String},
                                                        {"TenderTypeID", FieldKind::Integer},
                                                        {"CurrencyID", FieldKind::Integer},
                                                        {"ExchangeRate", FieldKind::Float},
                                                        {"StoreExchangeRate", FieldKind::Float},
                                                        {"Amount", FieldKind::Float},
                                                        {"Rounded", FieldKind::Float},
                                                        {"Reference", FieldKind::String},
                                                        {"Authorization", FieldKind::String}})
      tenders.AddField(Extra(name, kind));
    return tenders;
  }
  // Only tender type, amount, paid folio, store credit and exchange rate vary; the transaction,
  // customer, check, bank and register values are the same in every row. The Reference is "ref "
  // and the tender type, to which the stored rows add a tab and the Folio. An empty storeCredit
  // leaves the StoreCreditUUID blank.
  static void AddTender(DataSet& tenders, int tenderTypeID, double amount, const std::string& paidDocument,
                        const std::string& storeCredit = "", double exchangeRate = 1) {
    AddRow(tenders, {{"TransactionUUID", "SA-OAP-1"},
                     {"DocumentTypeID", kSaleType},
                     {"CustomerUUID", "SA-CU"},
                     {"ReasonID", 4},
                     {"CheckNumber", "555"},
                     {"BankName", "Banco"},
                     {"Folio", paidDocument},
                     {"ResultBalance", 20.0},
                     {"StoreCreditUUID", storeCredit},
                     {"RegisterUUID", "SA-REG"},
                     {"TenderTypeID", tenderTypeID},
                     {"CurrencyID", 1},
                     {"ExchangeRate", exchangeRate},
                     {"StoreExchangeRate", 1.0},
                     {"Amount", amount},
                     {"Rounded", 0.0},
                     {"Reference", "ref " + std::to_string(tenderTypeID)},
                     {"Authorization", "AUT"}});
  }

  //! The sale document of the payment.
  static SalePackets PaymentSale(double total) {
    // A single payment row covers the whole total, so the sale balances against its lines.
    SalePackets sale = NewSale("SA-OAP-SALE", total);
    AddPayment(sale, "SA-OAP-SALE-P", 7001, total);
    return sale;
  }

  // All four packets go in one call; the tests check that its rows appear together or not at all.
  void SavePayment(const DataSet& tenders, const SalePackets& sale) {
    TPOSOnAccount(Rid(1, kSalesMachine, 7), central.Link())
        .SaveOnAccountAdvancedPayment(ToPacket(tenders), ToPacket(sale.header), ToPacket(sale.lines),
                                      ToPacket(sale.payments));
  }

  // Reads the scalar result of the query as an integer, which the COUNT(*) queries below rely on.
  static int Count(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsInt(); }
  static std::vector<std::string> Column(const std::string& sql, const std::string& column) {
    return ColumnTexts(Cnn().Select(sql), column);
  }
};

TEST_P(OnAccountPaymentTest, EachTenderIsStoredWithTheReferenceOfTheDocumentItPays) {
  DataSet tenders = Tenders();
  AddTender(tenders, 7003, 120, "D-1", "", 2);  // 120 in a currency at 2: 60 for the store
  AddTender(tenders, 7001, 40, "A-       123", "SA-CREDIT-1");
  // The tenders add up to 160 as given, while the sale is for 100.
  SavePayment(tenders, PaymentSale(100));

  const DataSet payment = Cnn().SelectDataSet("SELECT * FROM [OnAccountPayment] WHERE [UUID]='SA-OAP-1'");
  ASSERT_EQ(payment.RowCount(), 1u);
  DataSet row = payment;
  row.First();
  // 120 + 40 = 160: the payment keeps the tender amounts as entered, not the 60 store value of the
  // first tender.
  EXPECT_EQ(CellText(row.Value("Amount")), "160");
  EXPECT_EQ(CellText(row.Value("DocumentConceptID")), "7001");
  EXPECT_FALSE(CellText(row.Value("Folio")).empty());
  EXPECT_EQ(CellText(row.Value("CustomerUUID")), "SA-CU");
  EXPECT_EQ(CellText(row.Value("ErpSendStatusID")), "1");
  EXPECT_EQ(CellText(row.Value("RecordStatusID")), "1");

  // Only the check tender of type 7003 lands in SaleDocumentPayment, because the tender with a
  // store credit UUID goes to StoreCreditUsed instead. Each reference is the tender's Reference, a
  // tab and the Folio of the paid document.
  EXPECT_EQ(
      Column("SELECT [Reference] FROM [SaleDocumentPayment] WHERE [OnAccountPaymentUUID]='SA-OAP-1'", "Reference"),
      std::vector<std::string>{"ref 7003\tD-1"});
  // 120 at an exchange rate of 2 gives 120 / 2 = 60 in store currency.
  EXPECT_EQ(Column("SELECT [ActualAmount] FROM [SaleDocumentPayment] WHERE [OnAccountPaymentUUID]='SA-OAP-1'",
                   "ActualAmount"),
            std::vector<std::string>{"60"});
  EXPECT_EQ(Column("SELECT [TenderTypeName] FROM [SaleDocumentPayment] WHERE [OnAccountPaymentUUID]='SA-OAP-1'",
                   "TenderTypeName"),
            std::vector<std::string>{"Cheque"});
  EXPECT_EQ(Column("SELECT [Reference] FROM [StoreCreditUsed] WHERE [OnAccountPaymentUUID]='SA-OAP-1'", "Reference"),
            std::vector<std::string>{"ref 7001\tA-       123"});
  // Every tender has its payment reference; every row is queued.
  EXPECT_EQ(Column("SELECT PR.[ResultBalance] FROM [PaymentReference] PR INNER JOIN [SaleDocumentPayment] SDP ON "
                   "SDP.[PaymentReferenceUUID]=PR.[UUID] WHERE SDP.[OnAccountPaymentUUID]='SA-OAP-1'",
                   "ResultBalance"),
            std::vector<std::string>{"20"});
  // 5 = the payment itself, plus the SaleDocumentPayment row and its reference (2), plus the
  // StoreCreditUsed row and its reference (2).
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] S WHERE S.[UUID]='SA-OAP-1' OR EXISTS (SELECT 1 FROM "
                  "[SaleDocumentPayment] SDP WHERE SDP.[OnAccountPaymentUUID]='SA-OAP-1' AND S.[UUID] IN "
                  "(SDP.[UUID], SDP.[PaymentReferenceUUID])) OR EXISTS (SELECT 1 FROM [StoreCreditUsed] SCU WHERE "
                  "SCU.[OnAccountPaymentUUID]='SA-OAP-1' AND S.[UUID] IN (SCU.[UUID], SCU.[PaymentReferenceUUID]))"),
            5);
  // The store credit was validated on the central server; the sale was saved.
  ASSERT_EQ(central.CallsOf("POS_SaveCreditUsed").size(), 1u);
  // The second parameter of the central call carries the store credit rows, and only the tender's
  // credit is in it.
  EXPECT_EQ(ColumnTexts(central.CallsOf("POS_SaveCreditUsed")[0].params.at(1), "StoreCreditUUID"),
            std::vector<std::string>{"SA-CREDIT-1"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-OAP-SALE'"), 1);
}

TEST_P(OnAccountPaymentTest, APaymentForAReturnedCheckMarksTheCheck) {
  DataSet tenders = Tenders();
  AddTender(tenders, 7001, 80, "D-1");
  tenders.First();
  // The first and only tender is pointed at SA-ORIG-P, whose reference is SA-PR-CHK. SA-PR-OTHER
  // belongs to the same sale and must stay unmarked, which the one-element expectation below
  // checks.
  tenders.SetValue("OriginSaleDocumentPaymentUUID", "SA-ORIG-P");
  tenders.Post();
  SavePayment(tenders, PaymentSale(80));
  EXPECT_EQ(Column("SELECT [UUID] FROM [PaymentReference] WHERE [ReturnedCheck]=1 AND [UUID] LIKE 'SA-%'", "UUID"),
            std::vector<std::string>{"SA-PR-CHK"});
  // The marked check is queued for sync exactly once.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [UUID]='SA-PR-CHK'"), 1);
}

// The store credit is sent to the central server before the sale fails, so the central call stays
// recorded while every local row is rolled back.
TEST_P(OnAccountPaymentTest, AFailedSaleLeavesNoPartOfThePayment) {
  DataSet tenders = Tenders();
  AddTender(tenders, 7001, 40, "D-1", "SA-CREDIT-1");
  SalePackets sale = PaymentSale(40);
  sale.header.First();
  sale.header.SetValue("CustomerUUID", "SA-NOBODY");  // the sale is refused: unknown customer
  sale.header.Post();
  // The save must throw a business-rule exception with code 1026; if it returns, the test fails.
  try {
    SavePayment(tenders, sale);
    ADD_FAILURE() << "saved";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Code(), 1026);
  }
  // None of the local rows of the payment remain, not even its Sync entries.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OnAccountPayment] WHERE [UUID]='SA-OAP-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocumentPayment] WHERE [OnAccountPaymentUUID]='SA-OAP-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [StoreCreditUsed] WHERE [OnAccountPaymentUUID]='SA-OAP-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='ONACCOUNTPAYMENT'"), 0);
  // What the central server recorded stays.
  EXPECT_EQ(central.CallsOf("POS_SaveCreditUsed").size(), 1u);
}

// Instantiates the parameterised suite, so every test above runs once per database parameter.
INSTANTIATE_POS_TEST(OnAccountPaymentTest);

}  // namespace
}  // namespace zant::test
