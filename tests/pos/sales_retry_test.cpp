// What a sale save leaves when it is sent twice or fails late, on SQLite and MariaDB: a
// repeated document is answered as saved and changes nothing; a different document under a
// stored UUID is refused; a failure of the tax document, the loyalty folio ticket or a wallet
// confirmation leaves no row, no stock moved, no folio used, the returned lines given back
// on the central server and an issued tax document cancelled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pos/sales_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

class SalesRetryTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    if (IsSkipped()) return;
    AddEarlierSale();
    StartGateway();
  }

  //! A sale of two units with a tax document and a card payment, returning one unit of the
  //! earlier sale.
  static SalePackets RichSale(const std::string& uuid) {
    SalePackets sale = NewSale(uuid, 118);
    sale.header.SetValue("Paperless.TD", 33);
    sale.header.Post();
    AddLine(sale, 7401, uuid + "-L1", 1, 7001, 2);
    AddLine(sale, 7402, uuid + "-L2", 2, 7001, -1, "", 7500, "SA-OLD-L1");
    AddPayment(sale, uuid + "-P1", 7002, 118, "4111");
    return sale;
  }
};

TEST_P(SalesRetryTest, TheSameSaleSentAgainIsAnsweredAsSavedAndChangesNothing) {
  const SalePackets sale = RichSale("SA-RT");
  Save(sale);
  const std::vector<double> saved = Footprint();
  const std::size_t centralCalls = central.calls.size();
  const std::vector<std::string> gatewayMessages = GatewayMessages();
  ASSERT_EQ(centralCalls, 1u);  // the returned line
  ASSERT_EQ(gatewayMessages.size(), 2u);

  Save(sale);
  // Lines in another order are the same document.
  SalePackets reordered = NewSale("SA-RT", 118);
  reordered.header.SetValue("Paperless.TD", 33);
  reordered.header.Post();
  AddLine(reordered, 7402, "SA-RT-L2", 2, 7001, -1, "", 7500, "SA-OLD-L1");
  AddLine(reordered, 7401, "SA-RT-L1", 1, 7001, 2);
  Save(reordered);

  EXPECT_EQ(Footprint(), saved);
  EXPECT_EQ(central.calls.size(), centralCalls);
  EXPECT_EQ(GatewayMessages(), gatewayMessages);
}

TEST_P(SalesRetryTest, ADifferentDocumentUnderAStoredUUIDIsRefused) {
  Save(RichSale("SA-RT"));
  const std::vector<double> saved = Footprint();
  const struct {
    const char* name;
    std::function<void(SalePackets&)> change;
  } cases[] = {
      {"other total", [](SalePackets& s) { s.header.SetValue("Total", 118.000002); }},
      {"other quantity",
       [](SalePackets& s) {
         s.lines.First();
         s.lines.SetValue("Quantity", 3.0);
       }},
      {"other item",
       [](SalePackets& s) {
         s.lines.First();
         s.lines.SetValue("ItemID", 7003);
       }},
      {"a line more", [](SalePackets& s) { AddLine(s, 7403, "SA-RT-L3", 3, 7001, 1); }},
      {"a line less",
       [](SalePackets& s) {
         s.lines.Last();
         s.lines.Delete();
       }},
      {"another line",
       [](SalePackets& s) {
         s.lines.First();
         s.lines.SetValue("UUID", "SA-RT-LX");
       }},
  };
  for (const auto& c : cases) {
    SalePackets sale = RichSale("SA-RT");
    c.change(sale);
    sale.header.Post();
    sale.lines.Post();
    try {
      Save(sale);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("\"SA-RT\"")) << c.name;
      EXPECT_THAT(e.what(), HasSubstr("ya existe")) << c.name;
    }
    EXPECT_EQ(Footprint(), saved) << c.name;
  }
  EXPECT_EQ(central.calls.size(), 1u);
}

TEST_P(SalesRetryTest, RetriesArrivingTogetherStoreTheSaleOnce) {
  SalePackets sale = NewSale("SA-RT-C", 30);
  AddLine(sale, 7401, "SA-RT-C-L1", 1, 7001, 3);
  std::vector<std::string> errors(4);
  std::vector<std::thread> workstations;
  for (std::size_t i = 0; i < errors.size(); ++i)
    workstations.emplace_back([&, i] {
      try {
        Save(sale);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
      FreeThreadConnection();
    });
  for (std::thread& t : workstations) t.join();
  EXPECT_EQ(errors, std::vector<std::string>(4));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-RT-C'"), 1);
  EXPECT_EQ(OnHand(7001), 7);
  EXPECT_EQ(Scalar("SELECT [Number] FROM [Folio] WHERE [DocumentTypeID]=7001"), "2");
}

TEST_P(SalesRetryTest, ACreditNoteSentAgainIsAnsweredAsSavedUnlessItDiffers) {
  const auto note = [](double issued) {
    DataSet rows = EmptyPacket("StoreCredit");
    AddRow(rows, {{"UUID", "SA-RT-CN"},
                  {"DocumentTypeID", 84},
                  {"StoreID", 1},
                  {"Issued", issued},
                  {"Balance", issued},
                  {"SaleDocumentUUID", "SA-RT-CNS"}});
    return rows;
  };
  SalePackets sale = NewSale("SA-RT-CNS", -10);
  AddLine(sale, 7401, "SA-RT-CNS-L1", 1, 7001, -1);
  const auto save = [&](const DataSet& creditNote, const SalePackets& packets) {
    Sales().SaveCreditNote(ToPacket(creditNote), ToPacket(packets.header), ToPacket(packets.lines),
                           ToPacket(packets.offers), ToPacket(packets.payments));
  };
  save(note(10), sale);
  const std::vector<double> saved = Footprint();
  save(note(10), sale);
  EXPECT_EQ(Footprint(), saved);

  SalePackets otherSale = NewSale("SA-RT-CNS", -20);
  AddLine(otherSale, 7401, "SA-RT-CNS-L1", 1, 7001, -2);
  for (const auto& [creditNote, packets] : {std::pair{note(15), sale}, std::pair{note(10), otherSale}}) {
    try {
      save(creditNote, packets);
      ADD_FAILURE() << "a different credit note was accepted";
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("\"SA-RT-CN\""));
    }
  }
  EXPECT_EQ(Footprint(), saved);
}

TEST_P(SalesRetryTest, ALateFailureLeavesNothingAndGivesTheReturnedLinesBack) {
  const struct {
    const char* name;
    std::function<void(SalePackets&)> arrange;
    std::vector<std::string> gatewayMessages;  //!< what the gateway saw of the failed save
  } cases[] = {
      {"tax document refused by the gateway", [this](SalePackets&) { GatewayBehaves("code", 5); }, {"2"}},
      {"loyalty folio ticket failing",
       [](SalePackets&) {
         SetGlobalOption(21201, "1");
         // The counter of the folio tickets points at a row that does not exist.
         Cnn().Execute(
             "INSERT INTO [Folio] ([ID], [UUID], [StoreID], [DocumentTypeID], [Number], "
             "[OverrideParentID]) VALUES (7031, 'SA-FOLIO-31', 1, 31, 5, 999999)");
       },
       {}},
      {"wallet confirmation refused by the central server",
       [this](SalePackets& sale) {
         AddLine(sale, 7403, "SA-LF-L3", 3, 7004, 1, "SA-CARD-1");
         central.answers["POS_SaveVirtualWallet"] = Variant(VariantArray{Variant(9001), Variant("SA-OP-1")});
         central.refused = "POS_VirtualWalletConfirmOperation";
       },
       // Issued and confirmed before the refusal, then cancelled.
       {"2", "3", "4"}},
  };
  for (const auto& c : cases) {
    SalePackets sale = RichSale("SA-LF");
    c.arrange(sale);
    const std::vector<double> before = Footprint();
    const std::size_t gatewayBefore = GatewayMessages().size();
    central.calls.clear();

    EXPECT_ANY_THROW(Save(sale)) << c.name;

    EXPECT_EQ(Footprint(), before) << c.name;
    const std::vector<std::string> gateway = GatewayMessages();
    EXPECT_EQ(std::vector<std::string>(gateway.begin() + static_cast<std::ptrdiff_t>(gatewayBefore), gateway.end()),
              c.gatewayMessages)
        << c.name;
    // The returned line was told to the central server, then taken back.
    const auto marks = central.CallsOf("POS_MarkSaleDocumentDetailAsReturned");
    ASSERT_EQ(marks.size(), 2u) << c.name;
    EXPECT_EQ(Rows(marks[0].params.at(1)).Value("Quantity").AsDouble(), 1) << c.name;
    EXPECT_EQ(Rows(marks[1].params.at(1)).Value("Quantity").AsDouble(), -1) << c.name;

    // Put back what the case changed.
    GatewayBehaves("normal");
    SetGlobalOption(21201, "0");
    Cnn().Execute("DELETE FROM [Folio] WHERE [UUID]='SA-FOLIO-31'");
    central.answers.clear();
    central.refused.clear();
  }
  // The same sale goes through once nothing fails.
  Save(RichSale("SA-LF"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-LF'"), 1);
}

INSTANTIATE_POS_TEST(SalesRetryTest);

}  // namespace
}  // namespace zant::test
