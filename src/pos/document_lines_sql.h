#pragma once
// The query of a document's lines with what a till needs to show them and sell them again,
// shared by the sale and layaway line queries.

#include <string>
#include <vector>

namespace zant {

//! SELECT of every column of `lineTable` plus, each named after its table ([Item.Code]): the
//! sales person's login, UUID, name and cost center (user option 33112), the item's
//! attributes, the line unit's name and decimals, the base unit's name ([Base.Unit.Name]),
//! the margins of the item's fixed category 2, the kit's settings, the stock detail's
//! expiration date (and, with `customsColumns`, its customs name, number and date) and the
//! item's default picture. The line table is joined by its SalesPersonUserID, ItemID,
//! UnitID, ItemKitID and InventoryOnHandDetailUUID. Ends with "WHERE 1=1 {0:nfq}": the one
//! value is the prepared filter.
std::vector<std::string> DocumentLinesWithItemSQL(const std::string& lineTable, bool customsColumns);

}  // namespace zant
