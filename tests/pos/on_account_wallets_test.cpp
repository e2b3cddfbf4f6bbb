// Virtual wallets on SQLite and MariaDB with a scripted central server: assigning a wallet
// to a customer, the relays and what they send, the wallet queries.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "central/rpc_client.h"
#include "pos/on_account.h"
#include "pos/pos_fixture.h"
#include "pos/scripted_central.h"

namespace zant::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test starts from one customer, UUID VWT-CU-1, whose three wallet columns are 0, and talks
// to a ScriptedCentral that records every call to the central server and answers it from
// per-method scripts.
class VirtualWalletTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    // When the base setup skipped this parameter no row is inserted, and TearDown checks the same
    // flag, so cleanup only runs where SetUp could have written.
    if (IsSkipped()) return;
    Cnn().Execute(
        "INSERT INTO [Customer] ([ID], [UUID], [Name], [VirtualWalletID], [VirtualWalletGiftID], "
        "[VirtualWalletAdvanceID]) VALUES (601, 'VWT-CU-1', 'Cliente monedero', 0, 0, 0)");
  }
  void TearDown() override {
    if (!IsSkipped()) {
      Cnn().Execute("DELETE FROM [Customer] WHERE [UUID]='VWT-CU-1'");
      // Only the query test inserts VWT-W-1; deleting it here keeps that test's row from reaching
      // the next run.
      Cnn().Execute("DELETE FROM [VirtualWallet] WHERE [UUID]='VWT-W-1'");
    }
    PosTest::TearDown();
  }

  // Each call builds a new TPOSOnAccount on the fixture's RID and the scripted central's link, so
  // no state carries over between calls in a test.
  TPOSOnAccount Wallets() { return TPOSOnAccount(Rid(), central.Link(), nullptr); }

  // The three wallet columns come back as text in the order ID, Gift, Advance, so one vector
  // comparison checks them all; Row(0) relies on the customer inserted in SetUp.
  static std::vector<std::string> WalletColumns() {
    const DataSet row = Cnn().SelectDataSet(
        "SELECT [VirtualWalletID], [VirtualWalletGiftID], [VirtualWalletAdvanceID] FROM [Customer] "
        "WHERE [UUID]='VWT-CU-1'");
    return {CellText(row.Row(0)[0]), CellText(row.Row(0)[1]), CellText(row.Row(0)[2])};
  }

  ScriptedCentral central;
};

// The customer row is not reset between cases, so the columns build up: wallet 11 with type 1
// fills VirtualWalletID, 12 with type 92 adds the Gift column, 13 with type 93 adds the Advance
// column.
TEST_P(VirtualWalletTest, AssignmentSendsTheCustomerThenStoresTheWalletInTheColumnOfItsType) {
  central.Answer("POS_VirtualWalletAssign", Variant("OP-1"));
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {1, {"11", "0", "0"}}, {92, {"11", "12", "0"}}, {93, {"11", "12", "13"}}};
  int walletID = 10;
  for (const auto& [documentType, columns] : cases) {
    SCOPED_TRACE(documentType);
    // Clearing the recorded calls lets indices 0 and 1 below refer to this case's packet send and
    // assign call only.
    central.calls.clear();
    EXPECT_EQ(Wallets().VirtualWalletAssign(++walletID, "VWT-CU-1", documentType), "OP-1");
    EXPECT_EQ(WalletColumns(), columns);
    EXPECT_THAT(central.Methods(), ElementsAre("POS_SendPacket", "POS_VirtualWalletAssign"));
    // The customer goes out first as a packet, with the table name at parameter 1 and its rows at
    // 2. The assign call then carries the wallet ID, the customer UUID and the document type at 1
    // to 3.
    const VariantArray& sent = central.calls[0].params;
    EXPECT_EQ(sent.at(1).AsString(), "Customer");
    EXPECT_EQ(ColumnTexts(sent.at(2), "UUID"), std::vector<std::string>{"VWT-CU-1"});
    const VariantArray& assign = central.calls[1].params;
    EXPECT_EQ(assign.at(1).AsInt(), walletID);
    EXPECT_EQ(assign.at(2).AsString(), "VWT-CU-1");
    EXPECT_EQ(assign.at(3).AsInt(), documentType);
  }
  // The central server sends the customer back; the local copy is not queued.
  EXPECT_EQ(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [UUID]='VWT-CU-1'").AsInt(), 0);
}

// The assign script throws EServerMethodError. The exception reaches the caller with that type,
// and the columns are still 0, so nothing is written locally before the central server accepts.
TEST_P(VirtualWalletTest, ARefusedAssignmentChangesNothingHere) {
  central.Answer("POS_VirtualWalletAssign",
                 [](const VariantArray&) -> Variant { throw EServerMethodError("Monedero 9 inexistente", 1, ""); });
  EXPECT_THROW(Wallets().VirtualWalletAssign(9, "VWT-CU-1", 92), EServerMethodError);
  EXPECT_EQ(WalletColumns(), (std::vector<std::string>{"0", "0", "0"}));
}

TEST_P(VirtualWalletTest, RelaysSendTheirValuesInOrderAndReturnTheCentralAnswer) {
  // Each relay's answer is its method name plus " answer", so every return value shows which
  // central call it came from; the two confirm calls get no script and their results are not
  // checked.
  for (const char* method : {"POS_VirtualWalletRedemption", "POS_VirtualWalletAdjustment",
                             "POS_VirtualWalletCancelEarned", "POS_GetVirtualWalletIdCard"})
    central.Answer(method, Variant(std::string(method) + " answer"));
  TPOSOnAccount wallets = Wallets();
  EXPECT_EQ(wallets.VirtualWalletRedemptionRequest(5, 12.5, "T-1"), "POS_VirtualWalletRedemption answer");
  EXPECT_EQ(wallets.VirtualWalletAdjustmentRequest(5, -3, "T-2", 46000.5), "POS_VirtualWalletAdjustment answer");
  EXPECT_EQ(wallets.VirtualWalletCancelEarnedRequest(Variant("earned packet")), "POS_VirtualWalletCancelEarned answer");
  wallets.VirtualWalletConfirmOperation("OP-2");
  wallets.VirtualWalletCancelConfirmOperation("OP-3");
  EXPECT_EQ(wallets.GetVirtualWalletIdCard(), "POS_GetVirtualWalletIdCard answer");

  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"POS_VirtualWalletRedemption", {"5", "12.5", "T-1"}},
      {"POS_VirtualWalletAdjustment", {"5", "-3", "T-2", "46000.5"}},
      {"POS_VirtualWalletCancelEarned", {"earned packet"}},
      {"POS_VirtualWalletConfirmOperation", {"OP-2"}},
      {"POS_VirtualWalletCancelConfirmOperation", {"OP-3"}},
      {"POS_GetVirtualWalletIdCard", {}},
  };
  // Every relay puts a packet whose StoreID is 1 at parameter 0, followed by its own arguments in
  // call order. The loop compares those as text, so -3 and 46000.5 must come back as "-3" and
  // "46000.5", and GetVirtualWalletIdCard sends nothing after the RID.
  ASSERT_EQ(central.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(central.calls[i].method, expected[i].first);
    EXPECT_EQ(ColumnTexts(central.calls[i].params.at(0), "StoreID"), std::vector<std::string>{"1"});  // the RID
    std::vector<std::string> values;
    for (std::size_t p = 1; p < central.calls[i].params.size(); ++p)
      values.push_back(CellText(central.calls[i].params[p]));
    EXPECT_EQ(values, expected[i].second) << expected[i].first;
  }
}

TEST_P(VirtualWalletTest, QueriesRunLocallyOrOnTheCentralServer) {
  Cnn().Execute("INSERT INTO [VirtualWallet] ([ID], [UUID], [IdCard], [Balance]) VALUES (77, 'VWT-W-1', 'VW-77', 5)");
  // SqlTracing keeps the last SQL text the object built, so the statements can be checked even
  // when the central server runs them.
  SqlTracing<TPOSOnAccount> wallets(Rid(), central.Link(), nullptr);
  // With the flag false both lookups read the local connection, so the scripted central must see
  // no call at all.
  EXPECT_EQ(ColumnTexts(wallets.GetVirtualWallets("IdCard='VW-77'", false), "ID"), std::vector<std::string>{"77"});
  EXPECT_EQ(ColumnTexts(wallets.GetVirtualWalletByIDcard("VW-77", false), "Balance"), std::vector<std::string>{"5"});
  EXPECT_TRUE(central.calls.empty());

  // The central answer's ID "central" differs from the local 77, so a match proves this result
  // came from the server and not the local table.
  central.Answer("GL_OpenQuery", RowsPacket({"ID"}, {{Variant("central")}}));
  EXPECT_EQ(ColumnTexts(wallets.GetVirtualWalletByIDcard("VW-77", true), "ID"), std::vector<std::string>{"central"});
  EXPECT_THAT(wallets.SQL(), HasSubstr("WHERE VirtualWallet.IDCard='VW-77'"));
  wallets.GetVirtualWalletResume(77);
  EXPECT_THAT(wallets.SQL(), HasSubstr("WHERE VirtualWallet.ID=77"));
  wallets.GetVirtualWalletTransactionsEx("VirtualWalletTransaction.VirtualWalletID=77");
  // A caller's filter is joined to the query's own WHERE clause with " AND" and a CR LF line
  // break.
  EXPECT_THAT(wallets.SQL(), HasSubstr(" AND\r\nVirtualWalletTransaction.VirtualWalletID=77"));
  // The three central queries are the lookup by ID card, the resume and the transactions.
  EXPECT_EQ(central.CallsOf("GL_OpenQuery").size(), 3u);
}

// Runs every test of the fixture once per database parameter.
INSTANTIATE_POS_TEST(VirtualWalletTest);

}  // namespace
}  // namespace zant::test
