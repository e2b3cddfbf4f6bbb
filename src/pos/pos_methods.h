#pragma once
// The registration functions of the remote method families served by TPOS: each adds its
// family's methods to the local server's method table. The server's method catalogue calls
// every function listed here once at start-up.

namespace zant {

class MethodRegistry;

//! The catalogue queries, the option definitions and the LogMeIn relay. Every method takes
//! the RID first, builds a TPOS from it, makes one call and returns its result. Throws
//! Exception when a name is already registered.
void RegisterPosQueryMethods(MethodRegistry& registry);

//! Item look-up and pricing: items, stock, price lists, offers, coupons and customers,
//! including the wire names that differ from their business methods (POS_GetItemsForList2,
//! POS_GetCustomersForList2, POS_GetFixedCategorys, POS_GetPriceList, POS_GetAllPriceList).
//! Every method takes the RID first. Throws Exception when a name is already registered.
void RegisterPosItemMethods(MethodRegistry& registry);

}  // namespace zant
