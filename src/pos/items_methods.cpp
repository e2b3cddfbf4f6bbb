// The method table of item look-up.

#include <string>

#include "pos/items.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Registers the remote names of the TPOSItems look-ups in one MethodRegistry call, each bound to a
// method together with the names of its parameters in call order. POS_GetItemsForList and
// POS_GetItemsForList2 share GetItemsForList and differ only in the ABigPictures value their
// lambda passes. AFromDate of the statistics look-up is the one parameter declared with an
// explicit DateTime type.
void RegisterItemMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_GetItems", &TPOSItems::GetItems, {"AFilterStatement", "AToSale"}),
      Bind("POS_GetItemByBarcode", &TPOSItems::GetItemByBarcode, {"ABarcode", "AToSale"}),
      Bind("POS_GetItemByCombination", &TPOSItems::GetItemByCombination, {"ACombinationUUID", "AToSale"}),
      Bind("POS_GetItemBySerial", &TPOSItems::GetItemBySerial, {"ASerial", "AToSale"}),
      // The wire leaves out ABigPictures: thumbnails here, big pictures in ...2.
      Bind<TPOSItems>("POS_GetItemsForList",
                      [](TPOSItems& items, const std::string& AFilterStatement, int ALimit, int AToSale) {
                        return items.GetItemsForList(AFilterStatement, false, ALimit, AToSale);
                      },
                      {"AFilterStatement", "ALimit", "AToSale"}),
      Bind<TPOSItems>("POS_GetItemsForList2",
                      [](TPOSItems& items, const std::string& AFilterStatement, int ALimit, int AToSale) {
                        // Same wire parameters as POS_GetItemsForList, so a client picks
                        // thumbnails or big pictures by the method name alone.
                        return items.GetItemsForList(AFilterStatement, true, ALimit, AToSale);
                      },
                      {"AFilterStatement", "ALimit", "AToSale"}),
      Bind("POS_GetItemsByStadistics", &TPOSItems::GetItemsByStadistics,
           {"AType", {"AFromDate", ParamType::DateTime}, "ALimit"}),
      Bind("POS_GetItemCombinationDescription", &TPOSItems::GetItemCombinationDescription, {"itemCombinationUUID"}),
      Bind("POS_GetItemKitDetailsByItemID", &TPOSItems::GetItemKitDetailsByItemID, {"AItemID", "AItemKitID"}),
  });
}

}  // namespace zant
