#pragma once
// TPOSItems: item look-up (8.2). Read pattern unless said otherwise. Item queries accept an
// item when its ToSale flag is in (1, AToSale) and its status (the store's StoreItem status
// when the store uses StoreItem, else the item's) allows sale; stock is that of the
// workstation's warehouse.

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSItems : public TPOS {
 public:
  using TPOS::TPOS;

  //! Items in their sale unit with the stock of the item without combination.
  Variant GetItems(const std::string& AFilterStatement, int AToSale);
  //! The item of a barcode; the combination columns are null for a barcode without one.
  Variant GetItemByBarcode(const std::string& ABarcode, int AToSale);
  Variant GetItemByCombination(const std::string& ACombinationUUID, int AToSale);
  //! Stock details whose serial or serial group is ASerial in the workstation's warehouse,
  //! leaving out those held by an operation on hold in status 3, 7 or 9.
  Variant GetItemBySerial(const std::string& ASerial, int AToSale);
  //! The item search list: ALimit 0 means 1000 rows, a negative limit none; thumbnails
  //! unless ABigPictures. Global option 20001 "INTELISIS" keeps only the ALTA and
  //! DESCONTINUADO statuses (and BAJA when the store uses StoreItem).
  Variant GetItemsForList(const std::string& AFilterStatement, bool ABigPictures, int ALimit, int AToSale);
  //! Best sellers (AType -1) or last sold (AType -2) since AFromDate; any other AType fails
  //! in the database. ALimit 0 or less: no limit. Stores its text in FSQL.
  Variant GetItemsByStadistics(int AType, TDateTime AFromDate, int ALimit);
  //! The combination's option detail names in slot order joined by " - "; "" when none.
  std::string GetItemCombinationDescription(const std::string& itemCombinationUUID);
  //! Components of the kits of AItemID (of kit AItemKitID only, when not 0).
  Variant GetItemKitDetailsByItemID(int AItemID, int AItemKitID);
};

}  // namespace zant
