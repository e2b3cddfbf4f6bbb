// What an open register holds, and the tender types counted at its close-out: sums exact to
// the cent whatever the dialect makes of binary fractions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/cash_fixture.h"

namespace zant::test {
namespace {

class CashBalanceTest : public CashTest {
 protected:
  // clang-format off
  //! Register CSH-R1 (fund 500 pesos) with money of every source:
  //!   pesos    500 - 0.10 (activities) + 0.20 + 0.10 (payments, one without its sale)
  //!            + 0.30 (store credit payment) = 500.50; a cancelled activity and the payment
  //!            of a cancelled sale do not count;
  //!   card     300 (payment);
  //!   dollars  175 (10 dollars at 17.5, payment);
  //!   cheque   50 (store credit used; 70 more used by a cancelled sale do not count);
  //!   hidden   10 (activity).
  static void FillRegister() {
    OpenRegister("CSH-R1", "CSH-T1", 500);
    Row cancelled = Activity(NewUUID("A"), "CSH-R1", kCashOut, kPesos, -999);
    cancelled.emplace_back("DocumentStatusID", 2);
    Cash().SaveOperationRegisterActivity(
        Packet("RegisterActivity", {Activity(NewUUID("A"), "CSH-R1", kCashOut, kPesos, -0.1), cancelled,
                                    Activity(NewUUID("A"), "CSH-R1", 44, kHidden, 10)}),
        Variant());
    for (const char* statement : {
             "INSERT INTO [SaleDocument] ([UUID], [RegisterUUID], [DocumentStatusID]) VALUES "
             "('CSH-SD-1', 'CSH-R1', 1), ('CSH-SD-2', 'CSH-R1', 2)",
             "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [RegisterUUID], [TenderTypeID], [Amount], "
             "[ActualAmount], [ExchangeRate]) VALUES "
             "('CSH-PY-1', 'CSH-SD-1', 'CSH-R1', 6101, 0.2, 0.2, 1), "
             "('CSH-PY-2', 'CSH-SD-NONE', 'CSH-R1', 6101, 0.1, 0.1, 1), "
             "('CSH-PY-3', 'CSH-SD-2', 'CSH-R1', 6101, 1000, 1000, 1), "
             "('CSH-PY-4', 'CSH-SD-1', 'CSH-R1', 6102, 300, 300, 1), "
             "('CSH-PY-5', 'CSH-SD-1', 'CSH-R1', 6103, 175, 10, 17.5)",
             "INSERT INTO [StoreCreditPayment] ([UUID], [RegisterUUID], [TenderTypeID], [Amount], [ActualAmount], "
             "[ExchangeRate]) VALUES ('CSH-SCP-1', 'CSH-R1', 6101, 0.3, 0.3, 1)",
             "INSERT INTO [StoreCreditUsed] ([UUID], [RegisterUUID], [TenderTypeID], [Amount], "
             "[TargetSaleDocumentUUID]) VALUES ('CSH-SCU-1', 'CSH-R1', 6104, 50, 'CSH-SD-1'), "
             "('CSH-SCU-2', 'CSH-R1', 6104, 70, 'CSH-SD-2')",
         })
      Cnn().Execute(statement);
  }
  // clang-format on

  //! Register CSH-R2: 0.10 + 0.20 pesos, and dollars that come back to nothing (0.10 in,
  //! 0.20 paid, 0.30 out).
  static void FillFractions() {
    OpenRegister("CSH-R2", "CSH-T2", 0.1);
    Cash().SaveOperationRegisterActivity(
        Packet("RegisterActivity", {Activity(NewUUID("A"), "CSH-R2", 44, kDollars, 0.1),
                                    Activity(NewUUID("A"), "CSH-R2", kCashOut, kDollars, -0.3)}),
        Variant());
    Cnn().Execute(
        "INSERT INTO [SaleDocumentPayment] ([UUID], [RegisterUUID], [TenderTypeID], [Amount], [ActualAmount]) VALUES "
        "('CSH-PY-21', 'CSH-R2', 6101, 0.2, 0.2), ('CSH-PY-22', 'CSH-R2', 6103, 0.2, 0.2)");
  }

  static double AmountOf(const Variant& packet, int tenderType) {
    DataSet rows = FromPacket(packet);
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.Value("ID").AsInt() == tenderType) return rows.Value("Amount").AsDouble();
    ADD_FAILURE() << "no row for tender type " << tenderType;
    return -1;
  }
};

TEST_P(CashBalanceTest, MoneyBalanceAddsEverySourceOfAnOpenRegister) {
  FillRegister();
  const Variant balance = Cash().GetTenderTypeMoneyBalance("CSH-R1");
  EXPECT_EQ(ColumnTexts(balance, "ID"), (std::vector<std::string>{"6101", "6102", "6103", "6104", "6105"}));
  EXPECT_EQ(AmountOf(balance, kPesos), 500.5);
  EXPECT_EQ(AmountOf(balance, kCard), 300);
  EXPECT_EQ(AmountOf(balance, kDollars), 175);
  EXPECT_EQ(AmountOf(balance, kCheque), 50);
  EXPECT_EQ(ColumnTexts(balance, "ActualAmount"), (std::vector<std::string>{"500.5", "300", "10", "50", "10"}));
  EXPECT_EQ(Rows(balance).FieldDefByName("Amount").Kind, FieldKind::Float);

  EXPECT_EQ(Cash().GetRegisterBalance("CSH-R1"), 675.5);  // pesos and dollars are cash
  EXPECT_EQ(Cash().GetRegisterBalanceByTenderType("CSH-R1", kCard), 300);
  EXPECT_EQ(Cash().GetRegisterBalanceByTenderType("CSH-R1", kPrefixCard), 0);
}

TEST_P(CashBalanceTest, FractionsAddUpToTheCent) {
  FillFractions();
  EXPECT_EQ(Cash().GetRegisterBalanceByTenderType("CSH-R2", kPesos), 0.3);
  EXPECT_EQ(AmountOf(Cash().GetTenderTypeMoneyBalance("CSH-R2"), kPesos), 0.3);
  EXPECT_EQ(AmountOf(Cash().GetTenderTypeMoneyBalance("CSH-R2"), kDollars), 0);
  EXPECT_EQ(Cash().GetRegisterBalance("CSH-R2"), 0.3);
  // The dollars moved but add up to nothing: not a tender type to count.
  const Variant closeOut = Cash().GetTenderTypesCloseOut("CSH-R2");
  EXPECT_EQ(ColumnTexts(closeOut, "ID"), (std::vector<std::string>{"6101"}));
  EXPECT_EQ(AmountOf(closeOut, kPesos), 0.3);
}

TEST_P(CashBalanceTest, ClosedRegisterHoldsNothingReopenedOneDoes) {
  FillRegister();
  Cnn().Execute("UPDATE [Register] SET [Closed]=1 WHERE [UUID]='CSH-R1'");
  EXPECT_EQ(Rows(Cash().GetTenderTypeMoneyBalance("CSH-R1")).RecordCount(), 0u);
  EXPECT_EQ(Cash().GetRegisterBalance("CSH-R1"), 0);
  EXPECT_EQ(Cash().GetRegisterBalanceByTenderType("CSH-R1", kPesos), 0);
  Cnn().Execute("UPDATE [Register] SET [Closed]=2 WHERE [UUID]='CSH-R1'");
  EXPECT_EQ(Cash().GetRegisterBalance("CSH-R1"), 675.5);
  EXPECT_EQ(Cash().GetRegisterBalance("CSH-NO-REGISTER"), 0);
}

TEST_P(CashBalanceTest, CloseOutTenderTypesAreThoseThatMovedMoneyAndAreNotLeftOut) {
  FillRegister();
  Variant list = Cash().GetTenderTypesCloseOut("CSH-R1");
  // The hidden tender type never shows.
  EXPECT_EQ(ColumnTexts(list, "ID"), (std::vector<std::string>{"6101", "6102", "6103", "6104"}));
  EXPECT_EQ(ColumnTexts(list, "Amount"), (std::vector<std::string>{"500.5", "300", "175", "50"}));
  EXPECT_EQ(ColumnTexts(list, "ActualAmount"), (std::vector<std::string>{"500.5", "300", "10", "50"}));
  EXPECT_EQ(ColumnTexts(list, "ExchangeRate"), (std::vector<std::string>{"1", "1", "17.5", "1"}));
  EXPECT_EQ(ColumnTexts(list, "BankAccount"), (std::vector<std::string>{"", "BANCO-0042", "", ""}));
  EXPECT_EQ(ColumnTexts(list, "IsCashFund"), (std::vector<std::string>{"0", "0", "0", "0"}));
  const DataSet rows = Rows(list);
  EXPECT_EQ(CellText(rows.Value("CloseOutTolerance")), "0.5");
  EXPECT_EQ(rows.FieldDefByName("IsCashFund").Kind, FieldKind::Integer);
  EXPECT_EQ(rows.FieldDefByName("ExchangeRate").Kind, FieldKind::Float);

  // Option 309 names codes to leave out, with blanks and an empty piece.
  SetStoreOption(309, "CH| TC |");
  list = Cash().GetTenderTypesCloseOut("CSH-R1");
  EXPECT_EQ(ColumnTexts(list, "ID"), (std::vector<std::string>{"6101", "6103"}));
}

INSTANTIATE_POS_TEST(CashBalanceTest);

}  // namespace
}  // namespace zant::test
