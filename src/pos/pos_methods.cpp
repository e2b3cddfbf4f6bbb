#include "pos/pos_methods.h"

#include <string>
#include <utility>

#include "pos/pos.h"
#include "server/method_registry.h"

namespace zant {

namespace {

using TFilterQuery = Variant (TPOS::*)(const std::string&);

//! Remote name and TPOS member of every query that takes the RID and one filter statement.
const std::pair<const char*, TFilterQuery> kFilterQueries[] = {
    {"POS_GetAffiliateBank", &TPOS::GetAffiliateBank},
    {"POS_GetAddresses", &TPOS::GetAddresses},
    {"POS_GetAddressesEx", &TPOS::GetAddressesEx},
    {"POS_GetBeneficiaries", &TPOS::GetBeneficiaries},
    {"POS_GetCategoryBranches", &TPOS::GetCategoryBranches},
    {"POS_GetCategoryBranchesWithCheckField", &TPOS::GetCategoryBranchesWithCheckField},
    {"POS_GetConfigurationGlobalOptions", &TPOS::GetConfigurationGlobalOptions},
    {"POS_GetConfigurationStoreOptions", &TPOS::GetConfigurationStoreOptions},
    {"POS_GetConfigurationWorkstationOptions", &TPOS::GetConfigurationWorkstationOptions},
    {"POS_GetConfigurationUserOptions", &TPOS::GetConfigurationUserOptions},
    {"POS_GetCities", &TPOS::GetCities},
    {"POS_GetCounties", &TPOS::GetCounties},
    {"POS_GetCountries", &TPOS::GetCountries},
    {"POS_GetCurrencies", &TPOS::GetCurrencies},
    {"POS_GetCustomerCategoryBranch", &TPOS::GetCustomerCategoryBranch},
    {"POS_GetCustomers", &TPOS::GetCustomers},
    {"POS_GetCustomersForFingerprint", &TPOS::GetCustomersForFingerprint},
    {"POS_GetDocumentConcepts", &TPOS::GetDocumentConcepts},
    {"POS_GetDocumentStatus", &TPOS::GetDocumentStatus},
    {"POS_GetDocumentTypes", &TPOS::GetDocumentTypes},
    {"POS_GetFixedCategoryIndex", &TPOS::GetFixedCategoryIndex},
    {"POS_GetFlightInfos", &TPOS::GetFlightInfos},
    {"POS_GetFlightNumbers", &TPOS::GetFlightNumbers},
    {"POS_GetInventoryOnHand", &TPOS::GetInventoryOnHand},
    {"POS_GetItemCombinations", &TPOS::GetItemCombinations},
    {"POS_GetItemCombinationsEx", &TPOS::GetItemCombinationsEx},
    {"POS_GetItemKits", &TPOS::GetItemKits},
    {"POS_GetItemKitDetails", &TPOS::GetItemKitDetails},
    {"POS_GetItemOptions", &TPOS::GetItemOptions},
    {"POS_GetItemStatus", &TPOS::GetItemStatus},
    {"POS_GetItemTypes", &TPOS::GetItemTypes},
    {"POS_GetItemUnitConversions", &TPOS::GetItemUnitConversions},
    {"POS_GetManufacturers", &TPOS::GetManufacturers},
    {"POS_GetMenus", &TPOS::GetMenus},
    {"POS_GetNeighborhoods", &TPOS::GetNeighborhoods},
    {"POS_GetOptionDetails", &TPOS::GetOptionDetails},
    {"POS_GetOptionListDetails", &TPOS::GetOptionListDetails},
    {"POS_GetOptions", &TPOS::GetOptions},
    {"POS_GetPersons", &TPOS::GetPersons},
    {"POS_GetReasons", &TPOS::GetReasons},
    {"POS_GetReports", &TPOS::GetReports},
    {"POS_GetRolePermissions", &TPOS::GetRolePermissions},
    {"POS_GetSalesmans", &TPOS::GetSalesmans},
    {"POS_GetSlideShows", &TPOS::GetSlideShows},
    {"POS_GetSlideShowDetails", &TPOS::GetSlideShowDetails},
    {"POS_GetStates", &TPOS::GetStates},
    {"POS_GetStoreCurrencies", &TPOS::GetStoreCurrencies},
    {"POS_GetStoreItems", &TPOS::GetStoreItems},
    {"POS_GetStores", &TPOS::GetStores},
    {"POS_GetTaxCodeAllowDuplicate", &TPOS::GetTaxCodeAllowDuplicate},
    {"POS_GetTaxCodeTypes", &TPOS::GetTaxCodeTypes},
    {"POS_GetTaxRegime", &TPOS::GetTaxRegime},
    {"POS_GetToDoListDetailDailys", &TPOS::GetToDoListDetailDailys},
    {"POS_GetToDoListDetails", &TPOS::GetToDoListDetails},
    {"POS_GetToDoLists", &TPOS::GetToDoLists},
    {"POS_GetUsers", &TPOS::GetUsers},
    {"POS_GetUsersForLoggin", &TPOS::GetUsersForLoggin},
    {"POS_GetZipCodes", &TPOS::GetZipCodes},
    {"POS_GetOperationOnHolds", &TPOS::GetOperationOnHolds},
    {"POS_GetOperationOnHoldDetails", &TPOS::GetOperationOnHoldDetails},
    {"POS_GetPrepaidBarcodes", &TPOS::GetPrepaidBarcodes},
    {"POS_GetPrepaidTransactions", &TPOS::GetPrepaidTransactions},
    {"POS_GetPrepaidServices", &TPOS::GetPrepaidServices},
    {"POS_GetPrepaidServiceDetails", &TPOS::GetPrepaidServiceDetails},
    {"POS_GetOffers", &TPOS::GetOffers},
    {"POS_GetOfferItems", &TPOS::GetOfferItems},
    {"POS_GetOfferItemCategoryBranches", &TPOS::GetOfferItemCategoryBranches},
    {"POS_GetOfferItemFixedCategories", &TPOS::GetOfferItemFixedCategories},
    {"POS_GetOfferStores", &TPOS::GetOfferStores},
    {"POS_GetOfferVolumes", &TPOS::GetOfferVolumes},
    {"POS_GetOfferCustomers", &TPOS::GetOfferCustomers},
    {"POS_GetOfferCoupons", &TPOS::GetOfferCoupons},
    {"POS_GetRinkTimesEx", &TPOS::GetRinkTimesEx},
    {"POS_GetRinkTimes", &TPOS::GetRinkTimes},
    {"POS_GetRinkTimesWithPictureField", &TPOS::GetRinkTimesWithPictureField},
    {"POS_GetRinkTimePause", &TPOS::GetRinkTimePause},
    {"POS_GetTimeClock", &TPOS::GetTimeClock},
    {"POS_GetLDILogs", &TPOS::GetLDILogs},
    {"POS_GetLDIProducts", &TPOS::GetLDIProducts},
    {"POS_GetMITLogs", &TPOS::GetMITLogs},
    {"POS_GetDrugstore_Doctors", &TPOS::GetDrugstore_Doctors},
    {"POS_GetDrugstore_Prescriptions", &TPOS::GetDrugstore_Prescriptions},
    {"POS_GetDrugstore_PrescriptionDetails", &TPOS::GetDrugstore_PrescriptionDetails},
};

const ParamSpec kRID{"RID", ParamType::RID};

}  // namespace

void RegisterPosQueryMethods(MethodRegistry& registry) {
  TPOS::SoldQuantityByOptionDetailSQL();  // built before the first request

  for (const auto& [name, query] : kFilterQueries) {
    registry.Add(name, {kRID, {"filterStatement", ParamType::String}}, [query](const CallArgs& args) {
      TPOS pos(args[0]);
      return (pos.*query)(args.Str(1));
    });
  }
  registry.Add("POS_GetAddressbyZipCode", {kRID, {"zipcode", ParamType::String}}, [](const CallArgs& args) {
    TPOS pos(args[0]);
    return pos.GetAddressbyZipCode(args.Str(1));
  });
  registry.Add("POS_GetRootCategoryBranches", {kRID}, [](const CallArgs& args) {
    TPOS pos(args[0]);
    return pos.GetRootCategoryBranches();
  });
  registry.Add("POS_GetOperationOnHoldCount", {kRID, {"AFilterStatement", ParamType::String}},
               [](const CallArgs& args) {
                 TPOS pos(args[0]);
                 return Variant(pos.GetOperationOnHoldCount(args.Str(1)));
               });
  registry.Add("POS_GetWarehouses",
               {kRID, {"AFilterStatement", ParamType::String}, {"ARemoteData", ParamType::Boolean}},
               [](const CallArgs& args) {
                 TPOS pos(args[0]);
                 return pos.GetWarehouses(args.Str(1), args.Bool(2));
               });
  registry.Add("POS_GetLogMeInRescueFile", {kRID}, [](const CallArgs& args) {
    TPOS pos(args[0]);
    return pos.GetLogMeInRescueFile();
  });
  registry.Add("GL_GetConfigurationOptionDefinitionsex",
               {kRID,
                {"filterStatement", ParamType::String},
                {"Target", ParamType::Integer},
                {"UserID", ParamType::Integer},
                {"Workstation", ParamType::String}},
               [](const CallArgs& args) {
                 TPOS pos(args[0]);
                 return pos.GetConfigurationOptionDefinitionsEx(args.Str(1), args.Int(2), args.Int(3), args.Str(4));
               });
}

}  // namespace zant
