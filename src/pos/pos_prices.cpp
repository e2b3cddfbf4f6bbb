// Price lists: the customer's, all of them, and those that price one item.

#include <string>
#include <vector>

#include "pos/pos.h"

namespace zant {

namespace {

// Value: customer ID.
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

const std::vector<std::string> kAllPriceListsSQL = {
    "SELECT", "  PriceList.ID,", "  PriceList.Name,", "  PriceList.Description", "FROM PriceList",
};

// Values: item, combination, unit. Within a list the detail of the own unit and the own
// combination sorts before the general one (nulls sort last when descending).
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

}  // namespace

Variant TPOS::GetPriceLists(int CustomerID) {
  return SelectLocal(kPriceListsSQL, {CustomerID});
}

Variant TPOS::GetAllPriceLists() {
  return SelectLocal(kAllPriceListsSQL, {});
}

Variant TPOS::GetPriceListsByItem(int ItemID, int ItemCombinationID, int UnitID) {
  return SelectLocal(kPriceListsByItemSQL, {ItemID, ItemCombinationID, UnitID});
}

}  // namespace zant
