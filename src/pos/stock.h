#pragma once
// TPOSStock: stock queries of item look-up (8.2).

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSStock : public TPOS {
 public:
  using TPOS::TPOS;

  //! Stock queries with the remote-data switch (on the central server when ARemoteData);
  //! the text is kept in FSQL.
  Variant GetInventoryOnHandDetails(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryOnHandDetailsEx(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryOnHandFromItemCombinations(const std::string& AFilterStatement, bool ARemoteData);
  //! The one InventoryOnHand row of store, warehouse, item and combination (0 = none);
  //! a missing row is created (new-record defaults, the requesting user) and queued for
  //! upload. Write pattern: the look-up and the insert are one transaction, so concurrent
  //! calls create the row once. Throws the database's error (nothing is kept).
  Variant GetInventoryOnHandSecure(int AStoreID, int AWarehouseID, int AItemID, int AItemCombinationID);
};

}  // namespace zant
