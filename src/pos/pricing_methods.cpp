// The method table of price lists and offers.

#include "pos/pos_methods.h"
#include "pos/pricing.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterPricingMethods(MethodRegistry& registry) {
  registry.Add({
      // The wire names of the price lists differ from their operations' (spec 4.1).
      Bind("POS_GetPriceList", &TPOSPricing::GetPriceLists, {"CustomerID"}),
      Bind("POS_GetAllPriceList", &TPOSPricing::GetAllPriceLists, {}),
      Bind("POS_GetPriceListsByItem", &TPOSPricing::GetPriceListsByItem, {"ItemID", "ItemCombinationID", "UnitID"}),
      Bind("POS_GetOffersEx", &TPOSPricing::GetOffersEx, {"AFilterStatement", "AItemID", "AItemCombinationUUID"}),
      Bind("POS_GetOfferItemsEx", &TPOSPricing::GetOfferItemsEx, {"AOfferID"}),
      Bind("POS_GetOfferByCoupon", &TPOSPricing::GetOfferByCoupon, {"ACoupon"}),
  });
}

}  // namespace zant
