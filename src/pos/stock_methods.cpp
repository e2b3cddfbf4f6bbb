// The method table of the stock queries.

#include "pos/pos_methods.h"
#include "pos/stock.h"
#include "rpc/method_binder.h"

namespace zant {

// Each row binds a TPOSStock member, so each method is a subject method: the RID comes first on
// the wire, and a TPOSStock is built from it for the one call.
void RegisterStockMethods(MethodRegistry& registry) {
  // The names must match each method's inputs in count and order.
  registry.Add({
      Bind("POS_GetInventoryOnHandDetails", &TPOSStock::GetInventoryOnHandDetails, {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetInventoryOnHandDetailsEx", &TPOSStock::GetInventoryOnHandDetailsEx,
           {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetInventoryOnHandFromItemCombinations", &TPOSStock::GetInventoryOnHandFromItemCombinations,
           {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetInventoryOnHandSecure", &TPOSStock::GetInventoryOnHandSecure,
           {"AStoreID", "AWarehouseID", "AItemID", "AItemCombinationID"}),
  });
}

}  // namespace zant
