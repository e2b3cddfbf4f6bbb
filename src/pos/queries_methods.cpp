// The method table of the catalogue query family.

#include <string>

#include "pos/pos_methods.h"
#include "pos/queries.h"
#include "rpc/method_binder.h"

namespace zant {

namespace {

// One row of the table query list: a wire name and the table text that GetTableRows puts into the
// SQL. That text is SQL, so names that need brackets carry them, for example [Option] and [User].
struct TTableQuery {
  const char* name;   //!< wire name
  const char* table;  //!< the table whose columns and rows it returns
};

//! The queries that read all columns of one table: RID and one filter statement in, the
//! rows out (TPOSQueries::GetTableRows).
const TTableQuery kTableQueries[] = {
    {"POS_GetAddresses", "Address"},
    {"POS_GetAffiliateBank", "StoreAffiliate"},
    {"POS_GetBeneficiaries", "beneficiary"},
    {"POS_GetCategoryBranches", "CategoryBranch"},
    {"POS_GetCities", "City"},
    {"POS_GetConfigurationGlobalOptions", "ConfigurationGlobalOption"},
    {"POS_GetConfigurationStoreOptions", "ConfigurationStoreOption"},
    {"POS_GetConfigurationUserOptions", "ConfigurationUserOption"},
    {"POS_GetConfigurationWorkstationOptions", "ConfigurationWorkstationOption"},
    {"POS_GetCounties", "County"},
    {"POS_GetCountries", "Country"},
    {"POS_GetCurrencies", "Currency"},
    {"POS_GetCustomerCategoryBranch", "CustomerCategoryBranch"},
    {"POS_GetCustomers", "Customer"},
    {"POS_GetDocumentConcepts", "DocumentConcept"},
    {"POS_GetDocumentStatus", "DocumentStatus"},
    {"POS_GetDocumentTypes", "DocumentType"},
    {"POS_GetDrugstore_Doctors", "Drugstore_Doctor"},
    {"POS_GetDrugstore_PrescriptionDetails", "Drugstore_PrescriptionDetail"},
    {"POS_GetDrugstore_Prescriptions", "Drugstore_Prescription"},
    {"POS_GetFixedCategoryIndex", "FixedCategoryIndex"},
    // The wire name differs from the table's (spec 4.1: TPOS GetFixedCategory).
    {"POS_GetFixedCategorys", "FixedCategory"},
    {"POS_GetFlightInfos", "FlightInfo"},
    {"POS_GetFlightNumbers", "FlightNumber"},
    {"POS_GetInventoryOnHand", "InventoryOnHand"},
    {"POS_GetItemCombinations", "ItemCombination"},
    {"POS_GetItemKitDetails", "ItemKitDetail"},
    {"POS_GetItemKits", "ItemKit"},
    {"POS_GetItemStatus", "ItemStatus"},
    {"POS_GetItemTypes", "ItemType"},
    {"POS_GetLDILogs", "LDILog"},
    {"POS_GetLDIProducts", "LDIProduct"},
    {"POS_GetManufacturers", "Manufacturer"},
    {"POS_GetMenus", "Menu"},
    {"POS_GetMITLogs", "MITLog"},
    {"POS_GetNeighborhoods", "Neighborhood"},
    {"POS_GetOfferCoupons", "OfferCoupon"},
    {"POS_GetOfferCustomers", "OfferCustomer"},
    {"POS_GetOfferItemCategoryBranches", "OfferItemCategoryBranch"},
    {"POS_GetOfferItemFixedCategories", "OfferItemFixedCategory"},
    {"POS_GetOfferItems", "OfferItem"},
    {"POS_GetOffers", "Offer"},
    {"POS_GetOfferStores", "OfferStore"},
    {"POS_GetOfferVolumes", "OfferVolume"},
    {"POS_GetOperationOnHoldDetails", "OperationOnHoldDetail"},
    {"POS_GetOptions", "[Option]"},
    {"POS_GetPersons", "Person"},
    {"POS_GetPrepaidBarcodes", "PrepaidBarcode"},
    {"POS_GetPrepaidServiceDetails", "PrepaidServiceDetail"},
    {"POS_GetPrepaidServices", "PrepaidService"},
    {"POS_GetPrepaidTransactions", "PrepaidTransaction"},
    {"POS_GetReasons", "Reason"},
    {"POS_GetReports", "Report"},
    {"POS_GetRinkTimePause", "RinkTimePause"},
    {"POS_GetRinkTimes", "RinkTime"},
    {"POS_GetRolePermissions", "RolePermission"},
    {"POS_GetSlideShowDetails", "SlideShowDetail"},
    {"POS_GetSlideShows", "SlideShow"},
    {"POS_GetStates", "State"},
    {"POS_GetStoreCurrencies", "StoreCurrency"},
    {"POS_GetStoreItems", "StoreItem"},
    {"POS_GetStores", "Store"},
    {"POS_GetTaxCodeAllowDuplicate", "TaxCodeAllowDuplicate"},
    {"POS_GetTaxCodeTypes", "TaxCodeType"},
    {"POS_GetTaxRegime", "TaxRegime"},
    {"POS_GetTimeClock", "TimeClock"},
    // The workstations expect the list rows under this name and the daily rows under
    // POS_GetToDoLists; the crossed pairing is part of the wire contract.
    {"POS_GetToDoListDetailDailys", "ToDoList"},
    {"POS_GetToDoListDetails", "ToDoListDetail"},
    {"POS_GetToDoLists", "ToDoListDetailDaily"},
    {"POS_GetUsers", "[User]"},
    {"POS_GetZipCodes", "ZipCode"},
};

}  // namespace

void RegisterQueryMethods(MethodRegistry& registry) {
  // The returned SQL is dropped here. GetOptionDetails and GetOptionListDetails call the same
  // function again on each request.
  TPOS::SoldQuantityByOptionDetailSQL();  // built before the first request

  // Each table query becomes its own registered method; for example, POS_GetCountries binds a call
  // of GetTableRows("Country", filterStatement). The lambda captures `table` by value, a pointer
  // into the static kTableQueries array, so it stays valid after the loop ends.
  for (const auto& [name, table] : kTableQueries) {
    // The class is named explicitly because the bound callable is a lambda, not a member pointer.
    // The single wire parameter filterStatement maps to the lambda's second argument.
    registry.Add({Bind<TPOSQueries>(name,
                                    [table](TPOSQueries& queries, const std::string& filterStatement) {
                                      return queries.GetTableRows(table, filterStatement);
                                    },
                                    {"filterStatement"})});
  }
  // These are the members with their own SQL. Each name list gives the wire parameters in the
  // order of the method's parameters; for example, POS_GetWarehouses takes AFilterStatement then
  // ARemoteData. The names must match the wire exactly, which is why two entries use
  // AFilterStatement where the others use filterStatement.
  registry.Add({
      Bind("POS_GetAddressesEx", &TPOSQueries::GetAddressesEx, {"filterStatement"}),
      Bind("POS_GetAddressbyZipCode", &TPOSQueries::GetAddressbyZipCode, {"zipcode"}),
      Bind("POS_GetCategoryBranchesWithCheckField", &TPOSQueries::GetCategoryBranchesWithCheckField,
           {"filterStatement"}),
      Bind("POS_GetCustomersForFingerprint", &TPOSQueries::GetCustomersForFingerprint, {"filterStatement"}),
      Bind("POS_GetItemCombinationsEx", &TPOSQueries::GetItemCombinationsEx, {"filterStatement"}),
      Bind("POS_GetItemOptions", &TPOSQueries::GetItemOptions, {"filterStatement"}),
      Bind("POS_GetItemUnitConversions", &TPOSQueries::GetItemUnitConversions, {"filterStatement"}),
      Bind("POS_GetOperationOnHolds", &TPOSQueries::GetOperationOnHolds, {"filterStatement"}),
      Bind("POS_GetOperationOnHoldCount", &TPOSQueries::GetOperationOnHoldCount, {"AFilterStatement"}),
      Bind("POS_GetOptionDetails", &TPOSQueries::GetOptionDetails, {"filterStatement"}),
      Bind("POS_GetOptionListDetails", &TPOSQueries::GetOptionListDetails, {"filterStatement"}),
      Bind("POS_GetRinkTimesEx", &TPOSQueries::GetRinkTimesEx, {"filterStatement"}),
      Bind("POS_GetRinkTimesWithPictureField", &TPOSQueries::GetRinkTimesWithPictureField, {"filterStatement"}),
      Bind("POS_GetRootCategoryBranches", &TPOSQueries::GetRootCategoryBranches, {}),
      Bind("POS_GetSalesmans", &TPOSQueries::GetSalesmans, {"filterStatement"}),
      Bind("POS_GetUsersForLoggin", &TPOSQueries::GetUsersForLoggin, {"filterStatement"}),
      Bind("POS_GetWarehouses", &TPOSQueries::GetWarehouses, {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetLogMeInRescueFile", &TPOSQueries::GetLogMeInRescueFile, {}),
  });
}

}  // namespace zant
