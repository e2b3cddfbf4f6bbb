/*
 * Checks TPOSCustomers against the shared store fixture, mostly as store 2 with workstation CAJA1
 * and user 7, with a central link that fails the test if it is ever opened. The sale look-up is
 * checked for its joined codes, wallet cards, subsidiary count and per-store offer count. The info
 * query is checked for its joined names and the chosen address. The list query is checked for its
 * subsidiary filter and its picture-on-limit rule. The last test checks that the list query's
 * transaction and isolation change leave no transaction, lock or data type map behind. Tests that
 * read the offer and customer link columns first open TLinkColumnsScope, which adds those columns
 * and rows and removes them when the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/exception.h"
#include "pos/customers.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

// Needs nothing beyond PosTest: the driver parameter, the shared database and the request
// connection.
class PosCustomersTest : public PosTest {};

// CU-10 has FixedCategory101ID 7, wallets 90 to 92 and TaxCodeTypeID 1, the last set by the scope.
// SubsidiaryCount 2 matches the two fixture customers whose ParentID is 10. The birth date comes
// from the person row whose CustomerID is 10.
TEST_P(PosCustomersTest, CustomerForSaleCountsSubsidiariesAndOffersForScannedCustomers) {
  TLinkColumnsScope links(Cnn());
  TPOSCustomers pos(Rid(2), NoCentral());
  const DataSet row = Rows(pos.GetCustomerForSale("CU-10"));
  ASSERT_EQ(row.RecordCount(), 1u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Name", "Ana Cliente"},
      {"FixedCategory101ID", "7"},
      {"Code", "RFC"},
      {"VirtualWalletLevelID", "3"},
      {"VirtualWalletIDCard", "W90"},
      {"VirtualWalletGiftIDCard", "W91"},
      {"VirtualWalletAdvanceIDCard", "W92"},
      {"SubsidiaryCount", "2"},
      // 201 once, 202 by its store row, 209 (all stores, category 101 = 7) once per store
      // row; 208 is another customer's, 210 another category, 211 has ended.
      {"AvailableOffers", "4"},
  };
  // The column name is streamed into each failure message, so a mismatch names the column it came
  // from.
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(row.Value(column)), value) << column;
  // The {0:d} format writes a quoted date only, so the stored 00:00:00 time does not appear.
  EXPECT_EQ(FormatSQL("{0:d}", {row.Value("BirthDate")}), "'1990-05-06'");
  // Both computed counts must come back typed as integers on each driver, not as text or floating
  // point.
  EXPECT_EQ(row.FieldDefByName("AvailableOffers").Kind, FieldKind::Integer);
  EXPECT_EQ(row.FieldDefByName("SubsidiaryCount").Kind, FieldKind::Integer);

  // Store 1 lists only 201 and 209 (twice); a customer without subsidiaries has null.
  EXPECT_EQ(ColumnTexts(TPOSCustomers(Rid(1), NoCentral()).GetCustomerForSale("CU-10"), "AvailableOffers"),
            std::vector<std::string>{"3"});
  // CU-12 has ParentID 10 but no children of its own, and its FixedCategory101ID is null.
  const DataSet other = Rows(pos.GetCustomerForSale("CU-12"));
  ASSERT_EQ(other.RecordCount(), 1u);
  EXPECT_EQ(CellText(other.Value("SubsidiaryCount")), "");
  EXPECT_EQ(CellText(other.Value("AvailableOffers")), "2");  // 209 needs category 101 = 7
  // An unknown customer UUID gives an empty result rather than an exception.
  EXPECT_EQ(Rows(pos.GetCustomerForSale("CU-404")).RecordCount(), 0u);
  // The sale look-up must leave the connection's data type map empty once it returns.
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// CU-10's related rows supply each joined name. CustomerStatus 1 and its name come from the scope,
// the price list is list 1, and wallet 90 holds balance 150. Fixed categories 61 and 62 are VIP
// and Norte, and address A-1 leads to its country, neighborhood and zip code.
TEST_P(PosCustomersTest, CustomerInfoShowsTheGivenAddress) {
  TLinkColumnsScope links(Cnn());
  TPOSCustomers pos(Rid(2), NoCentral());
  const DataSet row = Rows(pos.GetCustomerInfo("CU-10", "A-1"));
  ASSERT_EQ(row.RecordCount(), 1u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Name", "Ana Cliente"},
      {"Picture", "pic"},
      {"CustomerStatus.Name", "Activo"},
      {"PriceList.Name", "Lista General"},
      {"VirtualWallet.IdCard", "W90"},
      {"VirtualWallet.Balance", "150"},
      {"FixedCategory106.Label", "Nivel"},
      {"FixedCategory110.Label", "Zona"},
      {"FixedCategory106.Name", "VIP"},
      {"FixedCategory110.Name", "Norte"},
      {"Address.Street", "Reforma 1"},
      {"Country.Name", "México"},
      {"Neighborhood.Name", "Juárez"},
      {"ZipCode.Number", "06600"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(CellText(row.Value(column)), value) << column;
  // Any address may be shown, also none.
  const DataSet noAddress = Rows(pos.GetCustomerInfo("CU-12", ""));
  ASSERT_EQ(noAddress.RecordCount(), 1u);
  EXPECT_EQ(CellText(noAddress.Value("Address.Street")), "");
}

// The filter is placed in the WHERE clause with its ORDER BY. LIKE 'CU-1%' matches CU-1, CU-10,
// CU-11 and CU-12. CU-11 has IsSubsidiary 1 and is left out, while CU-12, whose IsSubsidiary is
// null, is kept.
TEST_P(PosCustomersTest, CustomerListLeavesOutSubsidiariesAndShowsPicturesOnlyWithALimit) {
  TPOSCustomers pos(Rid(2), NoCentral());
  const std::string filter = "Customer.UUID LIKE 'CU-1%' ORDER BY Customer.ID";
  // A limit of 0 returns every match and adds no Picture column.
  const DataSet all = Rows(pos.GetCustomersForList(filter, 0));
  EXPECT_EQ(ColumnTexts(ToPacket(all), "UUID"), (std::vector<std::string>{"CU-1", "CU-10", "CU-12"}));
  EXPECT_LT(all.FindField("Picture"), 0);
  EXPECT_EQ(ColumnTexts(ToPacket(all), "Frequently"), (std::vector<std::string>{"", "2", ""}));
  EXPECT_EQ(ColumnTexts(ToPacket(all), "Street"), (std::vector<std::string>{"", "Reforma 1", ""}));
  EXPECT_EQ(all.FieldDefByName("Frequently").Kind, FieldKind::Integer);
  EXPECT_EQ(all.FieldDefByName("Recent").Kind, FieldKind::DateTime);

  // A limit of 2 keeps the first two rows by ID and adds the Picture column; CU-1 has no picture,
  // so its cell reads as "".
  const DataSet limited = Rows(pos.GetCustomersForList(filter, 2));
  EXPECT_EQ(ColumnTexts(ToPacket(limited), "UUID"), (std::vector<std::string>{"CU-1", "CU-10"}));
  EXPECT_EQ(ColumnTexts(ToPacket(limited), "Picture"), (std::vector<std::string>{"", "pic"}));
}

TEST_P(PosCustomersTest, CustomerListReadsUncommittedInATransactionOfItsOwn) {
  TDataBaseConnection& cnn = Cnn();
  TPOSCustomers pos(Rid(2), NoCentral());
  // The level is set to read-committed first, so the check after the call can only pass if the
  // list query changed it.
  cnn.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadCommitted);
  EXPECT_EQ(Rows(pos.GetCustomersForList("Customer.ID=10", 0)).RecordCount(), 1u);
  // The query runs its own transaction, which has ended when it returns, but the read-uncommitted
  // level remains in force.
  EXPECT_EQ(cnn.TransactionIsolationLevel(), TTransactionIsolationLevel::tilReadUnCommitted);  // stays
  EXPECT_FALSE(cnn.InTransaction());

  // A bad column makes the database raise an error, and that error reaches the caller after the
  // query's transaction has ended and its lock and type map are cleared.
  EXPECT_THROW(pos.GetCustomersForList("NoSuchColumn=1", 0), EDatabaseError);
  EXPECT_FALSE(cnn.InTransaction());
  EXPECT_FALSE(cnn.IsLocked());
  EXPECT_TRUE(cnn.DataTypeMap().empty());
  // Sets the level back so that the change does not reach later statements on this connection.
  cnn.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadCommitted);
}

INSTANTIATE_POS_TEST(PosCustomersTest);

}  // namespace
}  // namespace zant::test
