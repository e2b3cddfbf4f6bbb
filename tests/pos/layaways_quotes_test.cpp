// Quotes on SQLite and MariaDB: stored with the folio and default concept of their type and
// no stock reserved; turned into a sale once; a quote already sold or cancelled refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/layaways_fixture.h"

namespace zant::test {
namespace {

class QuoteTest : public LayawayTest {
 protected:
  //! A quote of one line of 2 units of item 7001.
  static LayawayPackets NewQuote(const std::string& uuid, int status = kOpenStatus) {
    LayawayPackets q = NewLayaway(uuid, 0, status);
    SetHeader(q.layaway, "DocumentTypeID", kQuoteType);
    q.credit.EmptyDataSet();
    AddLayawayLine(q, uuid + "-1", 1, 7001, 2);
    return q;
  }

  void SaveQuote(const LayawayPackets& q) const {
    Layaways().SaveQuoteDocument(ToPacket(q.layaway), ToPacket(q.lines));
  }

  //! The payment that turns the quote into `sale`; it also carries a store credit payment,
  //! which a quote payment does not use.
  void PayQuote(const std::string& quoteUUID, const SalePackets& sale) const {
    LayawayPackets q = NewQuote(quoteUUID, 1);
    AddRow(q.payments, {{"UUID", quoteUUID + "-P"}, {"TenderTypeID", 7001}, {"Amount", 20.0}});
    Layaways().SaveQuotePayment(ToPacket(q.layaway), Variant::Null(), ToPacket(q.payments), Variant::Null(),
                                ToPacket(sale.header), ToPacket(sale.lines), ToPacket(sale.offers),
                                ToPacket(sale.credits));
  }
};

TEST_P(QuoteTest, AQuoteIsStoredWithTheFolioAndConceptOfItsTypeAndReservesNothing) {
  SaveQuote(NewQuote("LY-Q1"));
  const DataSet quote = Row("LayawayDocument", "LY-Q1");
  ASSERT_EQ(quote.RowCount(), 1u);
  EXPECT_EQ(CellText(quote.Value("Folio")), "1");
  EXPECT_EQ(quote.Value("DocumentConceptID").AsInt(), 7603);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [LayawayDocumentDetail] WHERE [LayawayDocumentUUID]='LY-Q1'"), 1);
  EXPECT_EQ(Reserved(7001), 0);
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENT", "LY-Q1"), 1);
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENTDETAIL", "LY-Q1-1"), 1);
}

TEST_P(QuoteTest, AQuoteTurnsIntoASaleOnceAndACancelledQuoteNever) {
  SaveQuote(NewQuote("LY-Q2"));
  SalePackets sale = NewSale("LY-QS1", 20);
  AddLine(sale, 7661, "LY-QS1-L1", 1, 7001, 2);
  PayQuote("LY-Q2", sale);
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='LY-QS1'"), "1");
  EXPECT_EQ(OnHand(7001), 8);
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [LayawayDocument] WHERE [UUID]='LY-Q2'"), 1);
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENT", "LY-Q2"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [StoreCreditPayment] WHERE [UUID]='LY-Q2-P'"), 0);

  // Sold already, or cancelled: another payment would sell the quoted goods again.
  SaveQuote(NewQuote("LY-Q3", 2));
  const std::vector<double> before = LayawayFootprint();
  const struct {
    const char* quote;
    const char* message;
  } cases[] = {
      {"LY-Q2", "El documento de cotización ya se encuentra cerrado"},
      {"LY-Q3", "El documento de cotización está cancelado"},
  };
  for (const auto& c : cases) {
    SalePackets again = NewSale("LY-QS2", 20);
    AddLine(again, 7662, "LY-QS2-L1", 1, 7001, 2);
    const EBusinessRuleException e = Refusal([&] { PayQuote(c.quote, again); });
    EXPECT_EQ(e.Code(), 0) << c.quote;
    EXPECT_EQ(e.Msg(), c.message) << c.quote;
    EXPECT_EQ(LayawayFootprint(), before) << c.quote;
  }
}

INSTANTIATE_POS_TEST(QuoteTest);

}  // namespace
}  // namespace zant::test
