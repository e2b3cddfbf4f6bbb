// The catalogue queries that read all columns of one table.

#include "pos/pos.h"

namespace zant {

// Each method of this family hands one fixed table name and the caller's filterStatement,
// unchanged, to SelectTable and returns its Variant as is. No check, default or rewriting of the
// filter happens here.
Variant TPOS::GetAddresses(const std::string& filterStatement) {
  return SelectTable("Address", filterStatement);
}
// The rows come from StoreAffiliate; the method's name does not match the table it reads.
Variant TPOS::GetAffiliateBank(const std::string& filterStatement) {
  return SelectTable("StoreAffiliate", filterStatement);
}
// The table name is written in lower case here, unlike its neighbours, and is passed exactly as
// written.
Variant TPOS::GetBeneficiaries(const std::string& filterStatement) {
  return SelectTable("beneficiary", filterStatement);
}
Variant TPOS::GetCategoryBranches(const std::string& filterStatement) {
  return SelectTable("CategoryBranch", filterStatement);
}
Variant TPOS::GetCities(const std::string& filterStatement) {
  return SelectTable("City", filterStatement);
}
// The four option scopes (global, store, user and workstation) are four tables, each read by its
// own method. Nothing here merges them or picks the most specific one.
Variant TPOS::GetConfigurationGlobalOptions(const std::string& filterStatement) {
  return SelectTable("ConfigurationGlobalOption", filterStatement);
}
Variant TPOS::GetConfigurationStoreOptions(const std::string& filterStatement) {
  return SelectTable("ConfigurationStoreOption", filterStatement);
}
Variant TPOS::GetConfigurationUserOptions(const std::string& filterStatement) {
  return SelectTable("ConfigurationUserOption", filterStatement);
}
Variant TPOS::GetConfigurationWorkstationOptions(const std::string& filterStatement) {
  return SelectTable("ConfigurationWorkstationOption", filterStatement);
}
Variant TPOS::GetCounties(const std::string& filterStatement) {
  return SelectTable("County", filterStatement);
}
Variant TPOS::GetCountries(const std::string& filterStatement) {
  return SelectTable("Country", filterStatement);
}
// Currency rows are returned as stored, exchange rates included; no conversion happens here.
Variant TPOS::GetCurrencies(const std::string& filterStatement) {
  return SelectTable("Currency", filterStatement);
}
// The name is singular, but nothing here limits the result to one row: it is whatever the filter
// selects from CustomerCategoryBranch.
Variant TPOS::GetCustomerCategoryBranch(const std::string& filterStatement) {
  return SelectTable("CustomerCategoryBranch", filterStatement);
}
Variant TPOS::GetCustomers(const std::string& filterStatement) {
  return SelectTable("Customer", filterStatement);
}
Variant TPOS::GetDocumentConcepts(const std::string& filterStatement) {
  return SelectTable("DocumentConcept", filterStatement);
}
Variant TPOS::GetDocumentStatus(const std::string& filterStatement) {
  return SelectTable("DocumentStatus", filterStatement);
}
Variant TPOS::GetDocumentTypes(const std::string& filterStatement) {
  return SelectTable("DocumentType", filterStatement);
}
// The Drugstore_ tables are read like the rest; the underscore belongs to the table name that is
// passed.
Variant TPOS::GetDrugstore_Doctors(const std::string& filterStatement) {
  return SelectTable("Drugstore_Doctor", filterStatement);
}
Variant TPOS::GetDrugstore_PrescriptionDetails(const std::string& filterStatement) {
  return SelectTable("Drugstore_PrescriptionDetail", filterStatement);
}
Variant TPOS::GetDrugstore_Prescriptions(const std::string& filterStatement) {
  return SelectTable("Drugstore_Prescription", filterStatement);
}
// FixedCategory and FixedCategoryIndex are distinct tables, each read on its own; no join between
// them is made here.
Variant TPOS::GetFixedCategory(const std::string& filterStatement) {
  return SelectTable("FixedCategory", filterStatement);
}
Variant TPOS::GetFixedCategoryIndex(const std::string& filterStatement) {
  return SelectTable("FixedCategoryIndex", filterStatement);
}
Variant TPOS::GetFlightInfos(const std::string& filterStatement) {
  return SelectTable("FlightInfo", filterStatement);
}
Variant TPOS::GetFlightNumbers(const std::string& filterStatement) {
  return SelectTable("FlightNumber", filterStatement);
}
// Returns the stored InventoryOnHand rows as they are; no quantities are computed or summed here.
Variant TPOS::GetInventoryOnHand(const std::string& filterStatement) {
  return SelectTable("InventoryOnHand", filterStatement);
}
Variant TPOS::GetItemCombinations(const std::string& filterStatement) {
  return SelectTable("ItemCombination", filterStatement);
}
Variant TPOS::GetItemKitDetails(const std::string& filterStatement) {
  return SelectTable("ItemKitDetail", filterStatement);
}
Variant TPOS::GetItemKits(const std::string& filterStatement) {
  return SelectTable("ItemKit", filterStatement);
}
Variant TPOS::GetItemStatus(const std::string& filterStatement) {
  return SelectTable("ItemStatus", filterStatement);
}
Variant TPOS::GetItemTypes(const std::string& filterStatement) {
  return SelectTable("ItemType", filterStatement);
}
// Log tables such as LDILog and MITLog are read like catalogue tables; this method puts no limit
// of its own on how many rows come back.
Variant TPOS::GetLDILogs(const std::string& filterStatement) {
  return SelectTable("LDILog", filterStatement);
}
Variant TPOS::GetLDIProducts(const std::string& filterStatement) {
  return SelectTable("LDIProduct", filterStatement);
}
Variant TPOS::GetManufacturers(const std::string& filterStatement) {
  return SelectTable("Manufacturer", filterStatement);
}
Variant TPOS::GetMenus(const std::string& filterStatement) {
  return SelectTable("Menu", filterStatement);
}
Variant TPOS::GetMITLogs(const std::string& filterStatement) {
  return SelectTable("MITLog", filterStatement);
}
Variant TPOS::GetNeighborhoods(const std::string& filterStatement) {
  return SelectTable("Neighborhood", filterStatement);
}
// Offer and its child tables (coupons, customers, category branches, fixed categories, items,
// stores and volumes) are each read separately. Linking them by offer is left to the filter or the
// caller.
Variant TPOS::GetOffers(const std::string& filterStatement) {
  return SelectTable("Offer", filterStatement);
}
Variant TPOS::GetOfferCoupons(const std::string& filterStatement) {
  return SelectTable("OfferCoupon", filterStatement);
}
Variant TPOS::GetOfferCustomers(const std::string& filterStatement) {
  return SelectTable("OfferCustomer", filterStatement);
}
Variant TPOS::GetOfferItemCategoryBranches(const std::string& filterStatement) {
  return SelectTable("OfferItemCategoryBranch", filterStatement);
}
Variant TPOS::GetOfferItemFixedCategories(const std::string& filterStatement) {
  return SelectTable("OfferItemFixedCategory", filterStatement);
}
Variant TPOS::GetOfferItems(const std::string& filterStatement) {
  return SelectTable("OfferItem", filterStatement);
}
Variant TPOS::GetOfferStores(const std::string& filterStatement) {
  return SelectTable("OfferStore", filterStatement);
}
Variant TPOS::GetOfferVolumes(const std::string& filterStatement) {
  return SelectTable("OfferVolume", filterStatement);
}
Variant TPOS::GetOperationOnHoldDetails(const std::string& filterStatement) {
  return SelectTable("OperationOnHoldDetail", filterStatement);
}
// Option is a reserved SQL keyword, so the brackets quote it as an identifier. They are passed on
// as part of the table name.
Variant TPOS::GetOptions(const std::string& filterStatement) {
  return SelectTable("[Option]", filterStatement);
}
Variant TPOS::GetPersons(const std::string& filterStatement) {
  return SelectTable("Person", filterStatement);
}
// PrepaidBarcode and PrepaidTransaction rows are written by TPOSPrepaid. These readers see them as
// stored, including a top-up row that was committed before the provider call and has no answer
// yet.
Variant TPOS::GetPrepaidBarcodes(const std::string& filterStatement) {
  return SelectTable("PrepaidBarcode", filterStatement);
}
Variant TPOS::GetPrepaidServiceDetails(const std::string& filterStatement) {
  return SelectTable("PrepaidServiceDetail", filterStatement);
}
Variant TPOS::GetPrepaidServices(const std::string& filterStatement) {
  return SelectTable("PrepaidService", filterStatement);
}
Variant TPOS::GetPrepaidTransactions(const std::string& filterStatement) {
  return SelectTable("PrepaidTransaction", filterStatement);
}
Variant TPOS::GetReasons(const std::string& filterStatement) {
  return SelectTable("Reason", filterStatement);
}
Variant TPOS::GetReports(const std::string& filterStatement) {
  return SelectTable("Report", filterStatement);
}
// Reads only RinkTimePause; the RinkTime rows come from the separate method below.
Variant TPOS::GetRinkTimePause(const std::string& filterStatement) {
  return SelectTable("RinkTimePause", filterStatement);
}
Variant TPOS::GetRinkTimes(const std::string& filterStatement) {
  return SelectTable("RinkTime", filterStatement);
}
// Returns stored permission rows; this method makes no check of anyone's rights.
Variant TPOS::GetRolePermissions(const std::string& filterStatement) {
  return SelectTable("RolePermission", filterStatement);
}
Variant TPOS::GetSlideShowDetails(const std::string& filterStatement) {
  return SelectTable("SlideShowDetail", filterStatement);
}
Variant TPOS::GetSlideShows(const std::string& filterStatement) {
  return SelectTable("SlideShow", filterStatement);
}
Variant TPOS::GetStates(const std::string& filterStatement) {
  return SelectTable("State", filterStatement);
}
Variant TPOS::GetStoreCurrencies(const std::string& filterStatement) {
  return SelectTable("StoreCurrency", filterStatement);
}
Variant TPOS::GetStoreItems(const std::string& filterStatement) {
  return SelectTable("StoreItem", filterStatement);
}
Variant TPOS::GetStores(const std::string& filterStatement) {
  return SelectTable("Store", filterStatement);
}
// TaxCodeAllowDuplicate is read as a table like any other; this method does not itself test any
// codes for duplicates.
Variant TPOS::GetTaxCodeAllowDuplicate(const std::string& filterStatement) {
  return SelectTable("TaxCodeAllowDuplicate", filterStatement);
}
Variant TPOS::GetTaxCodeTypes(const std::string& filterStatement) {
  return SelectTable("TaxCodeType", filterStatement);
}
Variant TPOS::GetTaxRegime(const std::string& filterStatement) {
  return SelectTable("TaxRegime", filterStatement);
}
// TimeClock rows are returned as stored; no time arithmetic is done here.
Variant TPOS::GetTimeClock(const std::string& filterStatement) {
  return SelectTable("TimeClock", filterStatement);
}
Variant TPOS::GetToDoListDetails(const std::string& filterStatement) {
  return SelectTable("ToDoListDetail", filterStatement);
}
// The workstations expect the list rows under this name and the daily rows under
// GetToDoLists; the pairing is part of the wire contract.
Variant TPOS::GetToDoListDetailDailys(const std::string& filterStatement) {
  return SelectTable("ToDoList", filterStatement);
}
Variant TPOS::GetToDoLists(const std::string& filterStatement) {
  return SelectTable("ToDoListDetailDaily", filterStatement);
}
// User is also a reserved SQL word, so this name is bracketed like [Option].
Variant TPOS::GetUsers(const std::string& filterStatement) {
  return SelectTable("[User]", filterStatement);
}
// A new table is added with the same one-line pattern, with brackets when its name is a reserved
// word.
Variant TPOS::GetZipCodes(const std::string& filterStatement) {
  return SelectTable("ZipCode", filterStatement);
}

}  // namespace zant
