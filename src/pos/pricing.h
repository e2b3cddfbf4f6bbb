#pragma once
// TPOSPricing: price lists and offers of item look-up (8.2). Read pattern.

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSPricing : public TPOS {
 public:
  using TPOS::TPOS;

  //! The customer's price list, once per store that uses it.
  Variant GetPriceLists(int CustomerID);
  Variant GetAllPriceLists();
  //! The lists that price the item; within a list the most specific detail comes first.
  Variant GetPriceListsByItem(int ItemID, int ItemCombinationID, int UnitID);

  //! Offers that apply to the item (and combination UUID) in the request's store.
  Variant GetOffersEx(const std::string& AFilterStatement, int AItemID, const std::string& AItemCombinationUUID);
  //! The items of one offer: its own, those of its category branches and fixed categories.
  Variant GetOfferItemsEx(int AOfferID);
  //! The offer of a coupon: a customer coupon with its status, an offer coupon with 11.
  //! An empty coupon finds nothing.
  Variant GetOfferByCoupon(const std::string& ACoupon);
};

}  // namespace zant
