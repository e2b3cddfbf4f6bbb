/*
 * Checks TPOSPricing against the fixture data: customer price lists per store, item price lists
 * ordered by specificity, offers that apply by item, combination, category and store, the items of
 * an offer, and look-ups by coupon. Each test builds TPOSPricing for one store and compares column
 * texts of the rows it returns. Sorted puts texts in order wherever the query order is not part of
 * what is checked. The offer tests hold a TLinkColumnsScope on the connection while they run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pos/pos_fixture.h"
#include "pos/pricing.h"

namespace zant::test {
namespace {

class PosPricingTest : public PosTest {
 protected:
  // Takes the texts by value and returns them sorted, leaving the caller's vector untouched.
  static std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// ---- price lists ------------------------------------------------------------------------------

TEST_P(PosPricingTest, CustomerPriceListComesOncePerStoreThatUsesIt) {
  TPOSPricing pos(Rid(2), NoCentral());
  const DataSet rows = Rows(pos.GetPriceLists(10));
  // Customer 10 has one price list, used by two stores, so it comes once per store.
  EXPECT_EQ(Sorted(ColumnTexts(ToPacket(rows), "Store.Name")), (std::vector<std::string>{"Tienda Dos", "Tienda Uno"}));
  EXPECT_EQ(CellText(rows.Value("Name")), "Lista General");
  EXPECT_EQ(CellText(rows.Value("Customer.Name")), "Ana Cliente");
  EXPECT_EQ(CellText(rows.Value("Customer.ID")), "10");
  EXPECT_EQ(Rows(pos.GetPriceLists(12)).RecordCount(), 0u);  // no price list

  // The names are sorted, so only the set of price lists is checked, not their order.
  EXPECT_EQ(Sorted(ColumnTexts(pos.GetAllPriceLists(), "Name")),
            (std::vector<std::string>{"Lista General", "Mayoreo"}));
}

TEST_P(PosPricingTest, PriceListsByItemPutTheMostSpecificDetailFirst) {
  TPOSPricing pos(Rid(2), NoCentral());
  const struct {
    int combination;
    int unit;
    std::vector<std::string> prices;
  } cases[] = {
      {0, 6, {"999", "110"}},  // own unit before no unit
      {0, 5, {"120", "110"}},
      {101, 6, {"999", "110", "90"}},  // list 2 prices only the combination
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.combination) + "/" + std::to_string(c.unit));
    // Prices are compared in returned order, so the order is part of the expectation; with
    // combination 101 and unit 6, list 2 adds the combination price of 90 after 999 and 110.
    const Variant rows = pos.GetPriceListsByItem(101, c.combination, c.unit);
    EXPECT_EQ(ColumnTexts(rows, "PriceListDetail.Price"), c.prices);
  }
  // The first row for unit 6 carries the currency Peso at exchange rate 1.
  const DataSet first = Rows(pos.GetPriceListsByItem(101, 0, 6));
  EXPECT_EQ(CellText(first.Value("Currency.Name")), "Peso");
  EXPECT_EQ(CellText(first.Value("Currency.ExchangeRate")), "1");
  EXPECT_EQ(CellText(first.Value("PriceListDetail.UnitID")), "6");
}

// ---- offers and coupons ---------------------------------------------------------------------------

TEST_P(PosPricingTest, OffersApplyByItemCombinationCategoryAndStore) {
  // The scope object lives until the end of the test.
  TLinkColumnsScope links(Cnn());
  const struct {
    const char* name;
    int store;
    const char* combination;
    std::vector<std::string> offers;
  } cases[] = {
      // 201/207 all items, 202 the item in store 2, 205 fixed category 2 = 50; 206 needs 51.
      {"store 2", 2, "", {"201", "202", "205", "207"}},
      {"store 2, combination", 2, "IC-101", {"201", "202", "203", "205", "207"}},
      // 204 comes by category branch in its store.
      {"store 1", 1, "", {"201", "204", "205", "207"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPOSPricing pos(Rid(c.store), NoCentral());
    // Offer.ID < 211 keeps the check to the offers the cases list.
    EXPECT_EQ(Sorted(ColumnTexts(pos.GetOffersEx("Offer.ID < 211", 101, c.combination), "ID")), c.offers);
  }

  TPOSPricing pos(Rid(2), NoCentral());
  const DataSet offer = Rows(pos.GetOffersEx("Offer.ID=202", 101, ""));
  ASSERT_EQ(offer.RecordCount(), 1u);
  EXPECT_EQ(CellText(offer.Value("OfferApplicationType.Priority")), "3");
  EXPECT_EQ(CellText(offer.Value("OfferStore.UnitsQuantity")), "5");
  EXPECT_EQ(CellText(offer.Value("PriceList.Name")), "Mayoreo");
  EXPECT_EQ(CellText(Rows(pos.GetOffersEx("Offer.ID=201", 101, "")).Value("Period.Code")), "MO");
  // For item 102, an empty filter must return as many offers as a filter on UseAllItems 1 or 2.
  EXPECT_EQ(Rows(pos.GetOffersEx("", 102, "")).RecordCount(),
            Rows(pos.GetOffersEx("Offer.UseAllItems IN (1,2)", 102, "")).RecordCount());
}

TEST_P(PosPricingTest, OfferItemsGatherOwnCategoryAndFixedCategoryItems) {
  TLinkColumnsScope links(Cnn());
  TPOSPricing pos(Rid(2), NoCentral());
  // Offer 203 names the item itself, with combination 101 and one unit required.
  const DataSet own = Rows(pos.GetOfferItemsEx(203));
  ASSERT_EQ(own.RecordCount(), 1u);
  EXPECT_EQ(CellText(own.Value("ItemCombinationID")), "101");
  EXPECT_EQ(CellText(own.Value("UnitsRequired")), "1");

  // Offer 202 names the item without a combination, so the combination ID is 0.
  EXPECT_EQ(ColumnTexts(pos.GetOfferItemsEx(202), "ItemCombinationID"), std::vector<std::string>{"0"});
  // Offers 204 and 205 reach item 101 through a category, with no units required.
  for (const int offer : {204, 205}) {
    SCOPED_TRACE(offer);
    const DataSet rows = Rows(pos.GetOfferItemsEx(offer));
    EXPECT_EQ(ColumnTexts(ToPacket(rows), "ItemID"), std::vector<std::string>{"101"});
    EXPECT_EQ(CellText(rows.Value("UnitsRequired")), "0");
  }
  // Offer 206 needs fixed category value 51, which no item has.
  EXPECT_EQ(Rows(pos.GetOfferItemsEx(206)).RecordCount(), 0u);
}

TEST_P(PosPricingTest, CouponsOfCustomersAndOfOffers) {
  TPOSPricing pos(Rid(2), NoCentral());
  const struct {
    const char* coupon;
    std::vector<std::string> offers;
    std::vector<std::string> statuses;
  } cases[] = {
      {"CLI-123", {"202"}, {"1"}},
      {"CUPON-A", {"201"}, {"11"}},  // printed on the offer
      {"", {}, {}},                  // offers 202, 207 and coupon OC-2 are empty
      {"NADA", {}, {}},
      {"' OR ''='", {}, {}},
  };
  // A customer coupon and a coupon printed on an offer each give one row with their own status;
  // empty, unknown and quote-holding codes give no rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coupon);
    const Variant rows = pos.GetOfferByCoupon(c.coupon);
    EXPECT_EQ(ColumnTexts(rows, "OfferID"), c.offers);
    EXPECT_EQ(ColumnTexts(rows, "DocumentStatusID"), c.statuses);
  }
}

INSTANTIATE_POS_TEST(PosPricingTest);

}  // namespace
}  // namespace zant::test
