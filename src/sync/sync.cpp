/*
 * Builds the process's environment for TSync and lists the cycle's steps. ProcessSyncEnvironment
 * fills TSyncEnvironment from the current TProcessContext: the settings, program folder, address
 * text and executable name, plus callbacks that end the process, delete logs, replace the service
 * register and sleep. The TSync constructor refuses an environment without settings or central
 * link. Steps hands the scheduler's worker nine named closures over this TSync, which it runs in
 * list order.
 */
#include "sync/sync.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/exception.h"
#include "common/util.h"
#include "service/config_ini.h"
#include "service/logger.h"
#include "service/process_context.h"
#include "service/request_context.h"
#include "sync/local_addresses.h"

namespace zant {

namespace {

[[noreturn]] void QuickExit(int exitCode) {
  // Log lines are written whole and the file closed after each, so only stdio can hold
  // unwritten text.
  std::fflush(nullptr);
  // std::quick_exit runs only at_quick_exit handlers, skipping atexit handlers and static
  // destructors, and never returns.
  std::quick_exit(exitCode);
}

void ReplaceServiceRegister(const std::string& registerID) {
  // The new RID combines the configured store ID with `registerID`. It is installed over the
  // process's connections, replacing the service's request environment.
  TProcessContext& process = TProcessContext::Current();
  InstallRequestEnvironment(process.Connections(),
                            CreateServiceRID(process.Config().LocalSettingsStoreID(), registerID));
}

}  // namespace

TSyncEnvironment ProcessSyncEnvironment(TCentralLinkPtr central) {
  TProcessContext& process = TProcessContext::Current();
  TSyncEnvironment env;
  // Only a pointer to the process's settings is stored, so the process context must outlive the
  // TSync built from this environment.
  env.Config = &process.Config();
  env.Central = std::move(central);
  env.ProgramFolder = process.Folder();
  env.LocalAddresses = ServiceAddressText();
  // filename() drops the folder: "/opt/zant/ZantService" yields "ZantService".
  env.ServiceExecutableName = std::filesystem::path(TUtil::GetModuleFileName()).filename().string();
  env.EndProcess = &QuickExit;
  // Logger() is looked up when a step deletes logs, not when the environment is built.
  env.DeleteLogs = [](TDateTime before) { Logger().Delete(before); };
  env.SetServiceRegister = &ReplaceServiceRegister;
  env.Sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return env;
}

TSync::TSync(TSyncEnvironment environment) : env_(std::move(environment)) {
  // Both checks run before any step, so a TSync that exists always has settings and a central link
  // for Config() and Central() to dereference.
  if (!env_.Config) throw Exception("TSync needs the service settings");
  if (!env_.Central) throw Exception("TSync needs the central server link");
}

TSync::~TSync() = default;

std::vector<TSyncStep> TSync::Steps() {
  // Each closure captures this, so the list must not be run after this TSync is destroyed. The
  // names also appear in ESyncSuperseded messages when a rescue replaces the worker before that
  // step.
  return {
      {"ScheduleRestart", [this] { ScheduleRestart(); }},
      {"RegisterStore", [this] { RegisterStore(); }},
      {"CheckLocalSchema", [this] { CheckLocalSchema(); }},
      {"CheckUpdates", [this] { CheckUpdates(); }},
      {"CheckLastFolio", [this] { CheckLastFolio(); }},
      {"CleanUpHistory", [this] { CleanUpHistory(); }},
      {"UpdateVersion", [this] { UpdateVersion(); }},
      {"Synchronize", [this] { Synchronize(); }},
      {"CheckErpSendStatusIDs", [this] { CheckErpSendStatusIDs(); }},
  };
}

TConfigIni& TSync::Config() const {
  return *env_.Config;
}

std::filesystem::path TSync::UpdaterFolder() const {
  return env_.ProgramFolder / kUpdaterFolderName;
}

std::filesystem::path TSync::UpdaterNextToService() const {
  // This is the updater's copy directly in the program folder, separate from the one that
  // CheckUpdates downloads into the Updater folder.
  return env_.ProgramFolder / kUpdaterFileName;
}

const std::vector<std::string>& TSync::SynchronizedTables() {
  // clang-format off
  static const std::vector<std::string> tables = {
      "Address", "Beneficiary", "CategoryBranch", "CFDiParseXMLHeader", "CFDiParseXMLDetail", "City",
      "ConfigurationGlobalOption", "ConfigurationStoreOption", "ConfigurationUserOption",
      "ConfigurationOptionDefinition", "ConfigurationWorkstationOption", "Country", "County", "CreditCardPrefix",
      "Currency", "Customer", "CustomerCategoryBranch", "CustomerStatus", "DailyCloseOut", "DocumentConcept",
      "DocumentStatus", "DocumentType", "Drugstore_Doctor", "Drugstore_Prescription", "Drugstore_PrescriptionDetail",
      "Employee", "FixedCategory", "FixedCategoryIndex", "FlightInfo", "FlightNumber", "Folio", "InventoryDocument",
      "InventoryDocumentDetail", "InventoryDocumentOrder", "InventoryDocumentOrderDetail", "InventoryOnHand",
      "InventoryOnHandDetail", "InventoryOnHandUnitDetail", "Item", "ItemBarcode", "ItemCombination", "ItemKit",
      "ItemKitDetail", "ItemOption", "ItemPicture", "ItemStatus", "ItemType", "ItemUnitConversion", "Label",
      "LayawayDocument", "LayawayDocumentDetail", "LDILog", "LDIProduct", "LDITransactionType", "Manufacturer", "Menu",
      "MITLog", "Neighborhood", "Offer", "OfferApplicationType", "OfferCoupon", "OfferCustomer", "OfferItem",
      "OfferItemCategoryBranch", "OfferItemFixedCategory", "OfferStore", "OfferVolume", "OperationOnHold",
      "OperationOnHoldDetail", "Option", "OptionDetail", "OptionList", "OptionListDetail", "OnAccountPayment",
      "PaperlessDocument", "PaperlessLog", "PaymentReference", "Period", "PermissionDefinition", "Person",
      "PrepaidBarcode", "PrepaidFolio", "PrepaidService", "PrepaidServiceDetail", "PrepaidTransaction", "Presentation",
      "PriceList", "PriceListDetail", "PuntosNetLog", "Register", "RegisterActivity", "RegisterActivityDenomination",
      "RegisterCloseOut", "RegisterCloseOutDetail", "RegisterCloseOutDetailDenomination", "Report", "Reason",
      "RinkTime", "RinkTimePause", "RolePermission", "SaleDispatch", "SaleDispatchDetail", "SaleDocument",
      "SaleDocumentDetail", "SaleDocumentDetailOffer", "SaleDocumentPayment", "SlideShow", "SlideShowDetail", "State",
      "Store", "StoreAffiliate", "StoreCredit", "StoreCreditPayment", "StoreCreditUsed", "StoreCurrency", "StoreItem",
      "Sync", "TaxCodeAllowDuplicate", "TaxCodeType", "TaxRegime", "TenderType", "TenderTypeDenomination",
      "TenderTypeGroup", "TimeClock", "TimeClockCloseOut", "ToDoList", "ToDoListDetail", "ToDoListDetailDaily", "Unit",
      "UnitConversion", "User", "UserRole", "VirtualWallet", "Warehouse", "Withdrawal", "WorkstationLicense",
      "WorkstationTenderType", "ZipCode"};
  // clang-format on
  return tables;
}

}  // namespace zant
