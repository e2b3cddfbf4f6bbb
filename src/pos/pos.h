#pragma once
// TPOS: the business object behind every POS server method. A server method builds one
// from the caller's RID, calls one public method and frees it; nothing survives between
// calls except the process-wide caches named below and the database.
//
// Shared machinery (pos.cpp):
//   - read pattern: the statement runs holding the connection's monitor when the connection
//     is shared (SQLite); per-thread connections take no lock;
//   - write pattern: write section, monitor, transaction, the worker, commit; rollback and
//     re-raise on failure (service/write_pattern.h);
//   - filter statements: a condition text from the workstation, appended to "WHERE 1=1"
//     as " AND" CR LF <filter>; it is trusted SQL (the drivers run one statement per text);
//   - remote-data switch: a query with a remote flag runs on the central server instead of
//     the local database, with no local lock taken;
//   - field-type rules added to the connection's data type map around one query and
//     cleared after it, also on failure.
//
// Every database or central-server error propagates unchanged. Later subjects add their
// members in files of their own (pos_<subject>.cpp) and their section below.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/variant.h"
#include "data/database_connection.h"
#include "service/request_context.h"
#include "service/write_pattern.h"

namespace zant {

class TZantServerMethodsClient;

//! Runs one session on the proxy of a freshly opened central-server connection.
using TCentralSession = std::function<void(TZantServerMethodsClient&)>;
//! Opens a connection to the central server, runs the session on it and closes and frees
//! the connection, also when the session throws. Throws what opening or the session throws.
using TCentralLink = std::function<void(const TCentralSession&)>;

//! The real central server, configured by the running process's settings
//! (TProcessContext::Current(); throws Exception when there is none).
TCentralLink CentralServerLink();

//! Which central method runs a remote query.
enum class TRemoteQueryMethod { OpenQuery, OpenQueryLock };

class TPOS : public TRequestInfo {
 public:
  //! Reads the RID and takes the calling thread's connection (TRequestInfo). `centralLink`
  //! is how the object reaches the central server (tests pass a fake).
  explicit TPOS(const Variant& AReqInfoData, TCentralLink centralLink = CentralServerLink());

  // ==== shared rules and small lookups (pos.cpp, pos_lookups.cpp) ==========================

  //! "" for an empty filter, else " AND" CR LF followed by the filter.
  static std::string PrepareFilterStatement(const std::string& filterStatement);

  //! The ID of the first ItemStatus row matching the filter; 0 when none. Read pattern.
  int GetItemStatusID(const std::string& filterStatement);
  //! Cached process-wide once found (a 0 result is looked up again next time).
  int GetItemStatusID_Alta();
  int GetItemStatusID_Descontinuado();
  //! Looked up on every call.
  int GetItemStatusID_Baja();

  //! True exactly when global option 20507 reads "1". Read pattern.
  bool WarehouseByWorkstationEnabled();
  //! The warehouse this workstation sells from: its WorkstationLicense.MainWarehouseID when
  //! option 20507 is "1", the store's MainWarehouseID otherwise; 0 when the workstation has
  //! no license row. Read pattern.
  int GetMainWarehouseID();

  //! The requesting user's value of a user option; "" when none. Read pattern (re-entrant,
  //! so callers may already hold the monitor).
  std::string GetUserOptionValue(int optionID);
  //! True exactly when the request's store has UseStoreItem = 1. Read pattern.
  bool GetUseStoreItem();
  //! The Prefix of the request's store's Folio row as a text variant; "" when none.
  Variant GetPrefix();
  //! The local connection's driver ordinal (drUnknow 0 .. drSQLite 4); no query.
  int GetDriverConnection();
  //! The central server's POS_GetLogMeInRescueFile for this request, unchanged; no local
  //! database access.
  Variant GetLogMeInRescueFile();

  //! Option definitions with this level's values: Target 1 global (filter ignored),
  //! 2 store, 3 workstation `Workstation`, 4 user `UserID`; any other Target runs no query
  //! and gives an unassigned variant. Read pattern with field-type rules.
  Variant GetConfigurationOptionDefinitionsEx(const std::string& filterStatement, int Target, int UserID,
                                              const std::string& Workstation);

  //! Units sold per option detail (sale documents with status 2 or 0 not counted), a
  //! sub-select built once per process.
  static const std::string& SoldQuantityByOptionDetailSQL();

  // ==== catalogue query family (pos_queries.cpp, pos_queries_joined.cpp) ===================
  // Each takes a filter statement and returns the rows as a dataset packet, read pattern.

  // -- one table, all columns
  Variant GetAddresses(const std::string& filterStatement);
  Variant GetAffiliateBank(const std::string& filterStatement);
  Variant GetBeneficiaries(const std::string& filterStatement);
  Variant GetCategoryBranches(const std::string& filterStatement);
  Variant GetCities(const std::string& filterStatement);
  Variant GetConfigurationGlobalOptions(const std::string& filterStatement);
  Variant GetConfigurationStoreOptions(const std::string& filterStatement);
  Variant GetConfigurationUserOptions(const std::string& filterStatement);
  Variant GetConfigurationWorkstationOptions(const std::string& filterStatement);
  Variant GetCounties(const std::string& filterStatement);
  Variant GetCountries(const std::string& filterStatement);
  Variant GetCurrencies(const std::string& filterStatement);
  Variant GetCustomerCategoryBranch(const std::string& filterStatement);
  Variant GetCustomers(const std::string& filterStatement);
  Variant GetDocumentConcepts(const std::string& filterStatement);
  Variant GetDocumentStatus(const std::string& filterStatement);
  Variant GetDocumentTypes(const std::string& filterStatement);
  Variant GetDrugstore_Doctors(const std::string& filterStatement);
  Variant GetDrugstore_PrescriptionDetails(const std::string& filterStatement);
  Variant GetDrugstore_Prescriptions(const std::string& filterStatement);
  Variant GetFixedCategory(const std::string& filterStatement);
  Variant GetFixedCategoryIndex(const std::string& filterStatement);
  Variant GetFlightInfos(const std::string& filterStatement);
  Variant GetFlightNumbers(const std::string& filterStatement);
  Variant GetInventoryOnHand(const std::string& filterStatement);
  Variant GetItemCombinations(const std::string& filterStatement);
  Variant GetItemKitDetails(const std::string& filterStatement);
  Variant GetItemKits(const std::string& filterStatement);
  Variant GetItemStatus(const std::string& filterStatement);
  Variant GetItemTypes(const std::string& filterStatement);
  Variant GetLDILogs(const std::string& filterStatement);
  Variant GetLDIProducts(const std::string& filterStatement);
  Variant GetManufacturers(const std::string& filterStatement);
  Variant GetMenus(const std::string& filterStatement);
  Variant GetMITLogs(const std::string& filterStatement);
  Variant GetNeighborhoods(const std::string& filterStatement);
  Variant GetOffers(const std::string& filterStatement);
  Variant GetOfferCoupons(const std::string& filterStatement);
  Variant GetOfferCustomers(const std::string& filterStatement);
  Variant GetOfferItemCategoryBranches(const std::string& filterStatement);
  Variant GetOfferItemFixedCategories(const std::string& filterStatement);
  Variant GetOfferItems(const std::string& filterStatement);
  Variant GetOfferStores(const std::string& filterStatement);
  Variant GetOfferVolumes(const std::string& filterStatement);
  Variant GetOperationOnHoldDetails(const std::string& filterStatement);
  Variant GetOptions(const std::string& filterStatement);
  Variant GetPersons(const std::string& filterStatement);
  Variant GetPrepaidBarcodes(const std::string& filterStatement);
  Variant GetPrepaidServiceDetails(const std::string& filterStatement);
  Variant GetPrepaidServices(const std::string& filterStatement);
  Variant GetPrepaidTransactions(const std::string& filterStatement);
  Variant GetReasons(const std::string& filterStatement);
  Variant GetReports(const std::string& filterStatement);
  Variant GetRinkTimePause(const std::string& filterStatement);
  Variant GetRinkTimes(const std::string& filterStatement);
  Variant GetRolePermissions(const std::string& filterStatement);
  Variant GetSlideShowDetails(const std::string& filterStatement);
  Variant GetSlideShows(const std::string& filterStatement);
  Variant GetStates(const std::string& filterStatement);
  Variant GetStoreCurrencies(const std::string& filterStatement);
  Variant GetStoreItems(const std::string& filterStatement);
  Variant GetStores(const std::string& filterStatement);
  Variant GetTaxCodeAllowDuplicate(const std::string& filterStatement);
  Variant GetTaxCodeTypes(const std::string& filterStatement);
  Variant GetTaxRegime(const std::string& filterStatement);
  Variant GetTimeClock(const std::string& filterStatement);
  Variant GetToDoListDetails(const std::string& filterStatement);
  //! Rows of ToDoList (the workstations rely on this pairing of name and table).
  Variant GetToDoListDetailDailys(const std::string& filterStatement);
  //! Rows of ToDoListDetailDaily (likewise).
  Variant GetToDoLists(const std::string& filterStatement);
  Variant GetUsers(const std::string& filterStatement);
  Variant GetZipCodes(const std::string& filterStatement);

  // -- own column lists and joins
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

  // ==== item lookup and pricing (pos_items.cpp, pos_stock.cpp, pos_prices.cpp, ==============
  // ==== pos_offers.cpp, pos_customers.cpp) =================================================
  // Read pattern unless said otherwise. Item queries accept an item when its ToSale flag is
  // in (1, AToSale) and its status (the store's StoreItem status when the store uses
  // StoreItem, else the item's) allows sale; stock is that of the workstation's warehouse.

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

  //! Stock queries with the remote-data switch (on the central server when ARemoteData).
  Variant GetInventoryOnHandDetails(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryOnHandDetailsEx(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetInventoryOnHandFromItemCombinations(const std::string& AFilterStatement, bool ARemoteData);
  //! The one InventoryOnHand row of store, warehouse, item and combination (0 = none);
  //! a missing row is created (new-record defaults, the requesting user) and queued for
  //! upload. Write pattern: the look-up and the insert are one transaction, so concurrent
  //! calls create the row once. Throws the database's error (nothing is kept).
  Variant GetInventoryOnHandSecure(int AStoreID, int AWarehouseID, int AItemID, int AItemCombinationID);

  //! The customer's price list, once per store that uses it.
  Variant GetPriceLists(int CustomerID);
  Variant GetAllPriceLists();
  //! The lists that price the item; within a list the most specific detail comes first.
  Variant GetPriceListsByItem(int ItemID, int ItemCombinationID, int UnitID);

  //! Offers that apply to the item (and combination UUID) in the request's store.
  Variant GetOffersEx(const std::string& AFilterStatement, int AItemID, const std::string& AItemCombinationUUID);
  //! The items of one offer: its own, those of its category branches and fixed categories.
  Variant GetOfferItemsEx(int AOfferID);
  //! The offer of a coupon: a customer coupon with its status, an offer coupon with 11.
  //! An empty coupon finds nothing.
  Variant GetOfferByCoupon(const std::string& ACoupon);

  //! One row: the customer with its wallets, SubsidiaryCount and AvailableOffers.
  Variant GetCustomerForSale(const std::string& CustomerUUID);
  //! The customer card with the data of the address AAddressUUID.
  Variant GetCustomerInfo(const std::string& ACustomerUUID, const std::string& AAddressUUID);
  //! Customers that are not subsidiaries; ALimit > 0 limits the rows and adds the picture.
  //! Sets the connection's isolation level to read-uncommitted (it stays so) and reads in a
  //! transaction of its own, rolled back when the read fails.
  Variant GetCustomersForList(const std::string& AFilterStatement, int ALimit);

 protected:
  // ==== machinery for the operations of every subject ====================================

  //! Runs `read(Connection())` under the read pattern and returns its result.
  template <class Read>
  auto ReadLocked(Read&& read) {
    TReadScope scope(Connection());
    return read(Connection());
  }

  //! Runs `worker()` under the write pattern: committed when it returns, rolled back when it
  //! throws (the exception leaves unchanged). A worker never commits on its own.
  template <class Worker>
  auto WriteInTransaction(Worker&& worker) {
    TWriteScope scope(Connection());
    if constexpr (std::is_void_v<std::invoke_result_t<Worker&>>) {
      worker();
      scope.Commit();
    } else {
      auto result = worker();
      scope.Commit();
      return result;
    }
  }

  //! A local query under the read pattern, with optional field-type rules around it.
  Variant SelectLocal(const std::vector<std::string>& lines, const VariantArray& values,
                      std::span<const DataTypeRule> rules = {});
  //! SELECT * FROM `table` WHERE 1=1 <prepared filter>, local.
  Variant SelectTable(const std::string& table, const std::string& filterStatement);

  //! The remote-data switch: formats the text into FSQL, then runs it on the central server
  //! (`method`) when `remoteData`, else locally under the read pattern.
  Variant SelectLocalOrRemote(const std::vector<std::string>& lines, const VariantArray& values, bool remoteData,
                              TRemoteQueryMethod method = TRemoteQueryMethod::OpenQuery);
  //! Always the central branch of the switch.
  Variant SelectRemote(const std::vector<std::string>& lines, const VariantArray& values,
                       TRemoteQueryMethod method = TRemoteQueryMethod::OpenQuery);

  //! Runs `call(proxy)` on a fresh central-server connection and returns its result.
  template <class Call>
  auto CallCentral(Call&& call) {
    using Result = std::invoke_result_t<Call&, TZantServerMethodsClient&>;
    if constexpr (std::is_void_v<Result>) {
      FCentralLink([&](TZantServerMethodsClient& server) { call(server); });
    } else {
      std::optional<Result> result;
      FCentralLink([&](TZantServerMethodsClient& server) { result.emplace(call(server)); });
      return std::move(result.value());
    }
  }

  //! The SQL text last built by a query that can run remotely.
  const std::string& SQL() const { return FSQL; }

 public:
  // ==== document numbering (pos_folio.cpp) ==================================================

  //! The next folio of the document type for the request's store and workstation
  //! (TDataBaseConnection::GetFolio), prefixed unless AIgnorePrefix. Write pattern: the
  //! counter change and its Sync row commit together. Throws the database's error.
  std::string GetFolio(int ADocumentTypeID, bool AIgnorePrefix);

 private:
  std::string FSQL;
  TCentralLink FCentralLink;
};

}  // namespace zant
