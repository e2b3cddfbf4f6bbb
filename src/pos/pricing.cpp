// Pricing: price lists (the customer's, all of them, and those that price one item) and
// offers (those that apply to an item in the store, the items of an offer, coupons).

#include "pos/pricing.h"

#include <string>
#include <vector>

namespace zant {

namespace {

// Value: customer ID.
// clang-format off
const std::vector<std::string> kPriceListsSQL = {
    "SELECT",
    "  PriceList.ID,",
    "  PriceList.Name,",
    "  PriceList.Description,",
    "  Customer.Name AS [Customer.Name],",
    "  Customer.ID AS [Customer.ID],",
    "  Store.ID AS [Store.ID],",
    "  Store.Name AS [Store.Name]",
    "FROM PriceList",
    "INNER JOIN Customer ON Customer.PriceListID = PriceList.ID AND Customer.ID = {0}",
    "LEFT JOIN Store ON Store.PriceListID = PriceList.ID",
};
// clang-format on

// clang-format off
const std::vector<std::string> kAllPriceListsSQL = {
    "SELECT", "  PriceList.ID,", "  PriceList.Name,", "  PriceList.Description", "FROM PriceList",
};
// clang-format on

// Values: item, combination, unit. Within a list the detail of the own unit and the own
// combination sorts before the general one (nulls sort last when descending).
// clang-format off
const std::vector<std::string> kPriceListsByItemSQL = {
    "SELECT DISTINCT",
    "  PriceList.ID,",
    "  PriceList.Name,",
    "  PriceList.Description,",
    "  PriceListDetail.Price AS [PriceListDetail.Price],",
    "  PriceListDetail.ItemID AS [PriceListDetail.ItemID],",
    "  PriceListDetail.UnitID AS [PriceListDetail.UnitID],",
    "  PriceListDetail.ItemCombinationID AS [PriceListDetail.ItemCombinationID],",
    "  Currency.Name AS [Currency.Name],",
    "  Currency.ExchangeRate AS [Currency.ExchangeRate]",
    "FROM PriceList",
    "INNER JOIN PriceListDetail ON",
    "  PriceListDetail.PriceListID = PriceList.ID AND",
    "  PriceListDetail.ItemID = {0} AND",
    "  ( COALESCE(PriceListDetail.UnitID, 0) IN (0, {2}) ) AND",
    "  ( COALESCE(PriceListDetail.ItemCombinationID, 0) IN (0, {1}) )",
    "LEFT JOIN Currency ON Currency.ID = PriceListDetail.CurrencyID",
    "ORDER BY PriceList.ID, PriceListDetail.UnitID DESC, PriceListDetail.ItemCombinationID DESC",
};
// clang-format on

}  // namespace

Variant TPOSPricing::GetPriceLists(int CustomerID) {
  return SelectLocal(kPriceListsSQL, {CustomerID});
}

Variant TPOSPricing::GetAllPriceLists() {
  return SelectLocal(kAllPriceListsSQL, {});
}

Variant TPOSPricing::GetPriceListsByItem(int ItemID, int ItemCombinationID, int UnitID) {
  return SelectLocal(kPriceListsByItemSQL, {ItemID, ItemCombinationID, UnitID});
}

// ---- offers ----------------------------------------------------------------------------------

namespace {

//! An offer's fixed-category row (alias OIFC) matches an item (alias I) when each of the
//! six categories is 0 in the row or equal to the item's.
const std::vector<std::string> kFixedCategoryMatch = {
    "    (COALESCE(OIFC.FixedCategory1ID, 0)=0 OR OIFC.FixedCategory1ID=I.FixedCategory1ID) AND",
    "    (COALESCE(OIFC.FixedCategory2ID, 0)=0 OR OIFC.FixedCategory2ID=I.FixedCategory2ID) AND",
    "    (COALESCE(OIFC.FixedCategory3ID, 0)=0 OR OIFC.FixedCategory3ID=I.FixedCategory3ID) AND",
    "    (COALESCE(OIFC.FixedCategory4ID, 0)=0 OR OIFC.FixedCategory4ID=I.FixedCategory4ID) AND",
    "    (COALESCE(OIFC.FixedCategory5ID, 0)=0 OR OIFC.FixedCategory5ID=I.FixedCategory5ID) AND",
    "    (COALESCE(OIFC.FixedCategory6ID, 0)=0 OR OIFC.FixedCategory6ID=I.FixedCategory6ID)",
};

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// Values: prepared filter, store, item, combination UUID.
const std::vector<std::string> kOffersExSQL = Lines({
    {
        "SELECT",
        "  Offer.*,",
        "  OfferApplicationType.UsePriority AS [OfferApplicationType.UsePriority],",
        "  OfferApplicationType.Priority AS [OfferApplicationType.Priority],",
        "  OfferStore.UnitsQuantity AS [OfferStore.UnitsQuantity],",
        "  OfferStore.LastUpdate AS [OfferStore.LastUpdate],",
        "  PriceList.Name AS [PriceList.Name],",
        "  Period.Code AS [Period.Code]",
        "FROM Offer",
        "INNER JOIN (",
        "  SELECT ID AS [OfferID]",
        "  FROM Offer",
        "  WHERE UseAllItems IN (1,2)",
        "  UNION",
        "  SELECT OfferID",
        "  FROM OfferItem",
        "  WHERE ItemID = {2} AND (COALESCE(ItemCombinationUUID, '') = {3:s} OR ItemCombinationUUID IS NULL)",
        "  UNION",
        "  SELECT OICB.OfferID",
        "  FROM OfferItemCategoryBranch OICB",
        "  INNER JOIN Item I ON I.CategoryBranchID=OICB.CategoryBranchID",
        "  WHERE I.ID = {2}",
        "  UNION",
        "  SELECT OIFC.OfferID",
        "  FROM OfferItemFixedCategory OIFC",
        "  INNER JOIN Item I ON",
    },
    kFixedCategoryMatch,
    {
        "  WHERE I.ID = {2}",
        ") AS OfferForItem ON OfferForItem.OfferID=Offer.ID",
        "INNER JOIN (",
        "  SELECT ID AS [OfferID]",
        "  FROM Offer",
        "  WHERE UseAllStores=1",
        "  UNION",
        "  SELECT OfferID",
        "  FROM OfferStore",
        "  WHERE StoreID={1}",
        ") AS OfferForStore ON OfferForStore.OfferID=Offer.ID",
        "LEFT JOIN OfferApplicationType ON OfferApplicationType.ID=Offer.OfferApplicationTypeID",
        "LEFT JOIN OfferStore ON OfferStore.OfferID=Offer.ID AND OfferStore.StoreID={1}",
        "LEFT JOIN PriceList ON PriceList.ID=Offer.PriceListID",
        "LEFT JOIN Period ON Period.ID=Offer.LimitedUnitsPeriodID",
        "WHERE 1=1",
        "  {0:nfq}",
    },
});

// Value: offer ID. Items reached through categories have no combination and no required
// units.
const std::vector<std::string> kOfferItemsExSQL = Lines({
    {
        "SELECT",
        "  OfferID,",
        "  ItemID,",
        "  COALESCE(ItemCombinationID, 0) AS [ItemCombinationID],",
        "  Type,",
        "  UnitsRequired",
        "FROM OfferItem",
        "WHERE OfferID={0}",
        "UNION",
        "SELECT",
        "  OICB.OfferID,",
        "  I.ID AS [ItemID],",
        "  0 AS [ItemCombinationID],",
        "  0 AS [Type],",
        "  0 AS [UnitsRequired]",
        "FROM OfferItemCategoryBranch OICB",
        "INNER JOIN Item I ON I.CategoryBranchID=OICB.CategoryBranchID",
        "WHERE OICB.OfferID={0}",
        "UNION",
        "SELECT",
        "  OIFC.OfferID,",
        "  I.ID AS [ItemID],",
        "  0 AS [ItemCombinationID],",
        "  0 AS [Type],",
        "  0 AS [UnitsRequired]",
        "FROM OfferItemFixedCategory OIFC",
        "INNER JOIN Item I ON",
    },
    kFixedCategoryMatch,
    {
        "WHERE OIFC.OfferID={0}",
        "ORDER BY ItemID",
    },
});

// Values: coupon, the status reported for a coupon printed on the offer itself.
// clang-format off
const std::vector<std::string> kOfferByCouponSQL = {
    "SELECT OfferID, Coupon, DocumentStatusID",
    "FROM OfferCoupon",
    "WHERE Coupon={0:s} AND Coupon<>'' ",
    "",
    "UNION ALL",
    "",
    "SELECT ID, Coupon, {1}",
    "FROM Offer",
    "WHERE Coupon={0:s} AND Coupon<>'' ",
};
// clang-format on

constexpr int kOfferCouponStatus = 11;

}  // namespace

Variant TPOSPricing::GetOffersEx(const std::string& AFilterStatement, int AItemID,
                                 const std::string& AItemCombinationUUID) {
  return SelectLocal(kOffersExSQL,
                     {PrepareFilterStatement(AFilterStatement), StoreID(), AItemID, AItemCombinationUUID});
}

Variant TPOSPricing::GetOfferItemsEx(int AOfferID) {
  return SelectLocal(kOfferItemsExSQL, {AOfferID});
}

Variant TPOSPricing::GetOfferByCoupon(const std::string& ACoupon) {
  return SelectLocal(kOfferByCouponSQL, {ACoupon, kOfferCouponStatus});
}

}  // namespace zant
