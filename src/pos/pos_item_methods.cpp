/*
 * Builds the remote methods for items, stock, price lists, offers and customers from one static
 * table whose rows hold a name, the parameters that follow the RID and a function calling one TPOS
 * member. RegisterPosItemMethods prepends the RID to each row's parameters and registers a handler
 * that builds a TPOS from argument 0, makes the one call and drops the object. Argument indices
 * therefore start at 1 for a row's first declared parameter, and nothing survives between calls.
 */
#include <string>
#include <utility>
#include <vector>

#include "pos/pos.h"
#include "pos/pos_methods.h"
#include "server/method_registry.h"

namespace zant {

namespace {

// Every registered method takes this parameter first; its value is what each handler's TPOS is
// built from.
const ParamSpec kRID{"RID", ParamType::RID};

//! A call on a TPOS built from the RID (argument 0) and freed afterwards.
using TPosCall = Variant (*)(TPOS&, const CallArgs&);

// One row of the table; params exclude the RID, which registration adds in front.
struct TPosMethod {
  const char* name;
  std::vector<ParamSpec> params;  // after the RID
  // A plain function pointer, so the row's lambdas must not capture anything.
  TPosCall call;
};

// Short builders for the row parameter specs; the DateTime parameter of POS_GetItemsByStadistics
// is written out in full.
ParamSpec Str(const char* name) {
  return {name, ParamType::String};
}
ParamSpec Int(const char* name) {
  return {name, ParamType::Integer};
}
ParamSpec Bool(const char* name) {
  return {name, ParamType::Boolean};
}

// Built once on first use and kept for the process. Some names share a member: both
// GetItemsForList rows differ only in the fixed bool passed second, and POS_GetCustomersForList
// passes a limit of 0 where POS_GetCustomersForList2 takes ALimit.
const std::vector<TPosMethod>& ItemMethods() {
  static const std::vector<TPosMethod> methods = {
      // ---- items
      {"POS_GetItems",
       {Str("AFilterStatement"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItems(a.Str(1), a.Int(2)); }},
      {"POS_GetItemByBarcode",
       {Str("ABarcode"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemByBarcode(a.Str(1), a.Int(2)); }},
      {"POS_GetItemByCombination",
       {Str("ACombinationUUID"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemByCombination(a.Str(1), a.Int(2)); }},
      {"POS_GetItemBySerial",
       {Str("ASerial"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemBySerial(a.Str(1), a.Int(2)); }},
      // The business order puts ABigPictures second.
      {"POS_GetItemsForList",
       {Str("AFilterStatement"), Int("ALimit"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemsForList(a.Str(1), false, a.Int(2), a.Int(3)); }},
      {"POS_GetItemsForList2",
       {Str("AFilterStatement"), Int("ALimit"), Int("AToSale")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemsForList(a.Str(1), true, a.Int(2), a.Int(3)); }},
      {"POS_GetItemsByStadistics",
       {Int("AType"), {"AFromDate", ParamType::DateTime}, Int("ALimit")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemsByStadistics(a.Int(1), a[2].AsDateTime(), a.Int(3)); }},
      {"POS_GetItemCombinationDescription",
       {Str("itemCombinationUUID")},
       [](TPOS& pos, const CallArgs& a) { return Variant(pos.GetItemCombinationDescription(a.Str(1))); }},
      {"POS_GetItemKitDetailsByItemID",
       {Int("AItemID"), Int("AItemKitID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetItemKitDetailsByItemID(a.Int(1), a.Int(2)); }},
      {"POS_GetFixedCategorys",
       {Str("filterStatement")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetFixedCategory(a.Str(1)); }},
      // ---- stock
      {"POS_GetInventoryOnHandDetails",
       {Str("AFilterStatement"), Bool("ARemoteData")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetInventoryOnHandDetails(a.Str(1), a.Bool(2)); }},
      {"POS_GetInventoryOnHandDetailsEx",
       {Str("AFilterStatement"), Bool("ARemoteData")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetInventoryOnHandDetailsEx(a.Str(1), a.Bool(2)); }},
      {"POS_GetInventoryOnHandFromItemCombinations",
       {Str("AFilterStatement"), Bool("ARemoteData")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetInventoryOnHandFromItemCombinations(a.Str(1), a.Bool(2)); }},
      {"POS_GetInventoryOnHandSecure",
       {Int("AStoreID"), Int("AWarehouseID"), Int("AItemID"), Int("AItemCombinationID")},
       [](TPOS& pos, const CallArgs& a) {
         // The four integers are passed in declared order: store, warehouse, item, item
         // combination.
         return pos.GetInventoryOnHandSecure(a.Int(1), a.Int(2), a.Int(3), a.Int(4));
       }},
      // ---- price lists
      {"POS_GetPriceList",
       {Int("CustomerID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetPriceLists(a.Int(1)); }},
      {"POS_GetAllPriceList", {}, [](TPOS& pos, const CallArgs&) { return pos.GetAllPriceLists(); }},
      {"POS_GetPriceListsByItem",
       {Int("ItemID"), Int("ItemCombinationID"), Int("UnitID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetPriceListsByItem(a.Int(1), a.Int(2), a.Int(3)); }},
      // ---- offers
      {"POS_GetOffersEx",
       {Str("AFilterStatement"), Int("AItemID"), Str("AItemCombinationUUID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetOffersEx(a.Str(1), a.Int(2), a.Str(3)); }},
      {"POS_GetOfferItemsEx",
       {Int("AOfferID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetOfferItemsEx(a.Int(1)); }},
      {"POS_GetOfferByCoupon",
       {Str("ACoupon")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetOfferByCoupon(a.Str(1)); }},
      // ---- customers
      {"POS_GetCustomerForSale",
       {Str("CustomerUUID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetCustomerForSale(a.Str(1)); }},
      {"POS_GetCustomerInfo",
       {Str("ACustomerUUID"), Str("AAddressUUID")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetCustomerInfo(a.Str(1), a.Str(2)); }},
      {"POS_GetCustomersForList",
       {Str("AFilterStatement")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetCustomersForList(a.Str(1), 0); }},
      {"POS_GetCustomersForList2",
       {Str("AFilterStatement"), Int("ALimit")},
       [](TPOS& pos, const CallArgs& a) { return pos.GetCustomersForList(a.Str(1), a.Int(2)); }},
  };
  return methods;
}

}  // namespace

void RegisterPosItemMethods(MethodRegistry& registry) {
  for (const TPosMethod& method : ItemMethods()) {
    // The RID goes first so the indices line up; e.g. for POS_GetItems args[0] is the RID,
    // a.Str(1) AFilterStatement and a.Int(2) AToSale.
    std::vector<ParamSpec> params = {kRID};
    params.insert(params.end(), method.params.begin(), method.params.end());
    // The row's function pointer is copied into the handler, so the handler does not refer back to
    // the table row.
    registry.Add(method.name, std::move(params), [call = method.call](const CallArgs& args) {
      // Built with no central link, so any central call in the member uses the process's link; the
      // object is destroyed when the handler returns or throws.
      TPOS pos(args[0]);
      return call(pos, args);
    });
  }
}

}  // namespace zant
