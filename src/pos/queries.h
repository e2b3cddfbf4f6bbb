#pragma once
// TPOSQueries: the catalogue query family (8.1). Each query takes a filter statement and
// returns the rows as a dataset packet under the read pattern. The queries that read all
// columns of one table are rows of the query table (queries_methods.cpp: wire name and
// table) over GetTableRows; the members below have their own column lists and joins.

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSQueries : public TPOS {
 public:
  using TPOS::TPOS;

  //! All columns of one catalogue table through the filter. `table` is SQL written by us
  //! (a name of the query table, quoted where the dialect needs it), never wire input.
  Variant GetTableRows(const std::string& table, const std::string& filterStatement);

  //! Address with the names of its country, state, county, city, neighborhood and zip code.
  Variant GetAddressesEx(const std::string& filterStatement);
  //! Country .. neighborhood of a fixed zip code number; no filter.
  Variant GetAddressbyZipCode(const std::string& zipcode);
  Variant GetCategoryBranchesWithCheckField(const std::string& filterStatement);
  Variant GetCustomersForFingerprint(const std::string& filterStatement);
  //! ItemCombination with Option01ID .. Option10ID of its option details.
  Variant GetItemCombinationsEx(const std::string& filterStatement);
  Variant GetItemOptions(const std::string& filterStatement);
  Variant GetItemUnitConversions(const std::string& filterStatement);
  //! OperationOnHold with its customer's and sales person's names.
  Variant GetOperationOnHolds(const std::string& filterStatement);
  //! COUNT(*) of OperationOnHold rows matching the filter.
  int GetOperationOnHoldCount(const std::string& AFilterStatement);
  //! OptionDetail with QuantityOnHand 0 and SoldQuantity.
  Variant GetOptionDetails(const std::string& filterStatement);
  Variant GetOptionListDetails(const std::string& filterStatement);
  Variant GetRinkTimesEx(const std::string& filterStatement);
  Variant GetRinkTimesWithPictureField(const std::string& filterStatement);
  //! Root category branches and items shown in the icon search, by IconSearchIndex.
  Variant GetRootCategoryBranches();
  //! Active users with their person's names and cost center (user option 33112).
  Variant GetSalesmans(const std::string& filterStatement);
  Variant GetUsersForLoggin(const std::string& filterStatement);
  //! Warehouses with their store's number and name; on the central server when
  //! ARemoteData is true.
  Variant GetWarehouses(const std::string& AFilterStatement, bool ARemoteData);

  //! The central server's POS_GetLogMeInRescueFile for this request, unchanged; no local
  //! database access.
  Variant GetLogMeInRescueFile();
};

}  // namespace zant
