// The ERP_Intelisis families of the proxy: exchanges with the back-office ERP that the store
// service carries but does not call.

#include "central/server_method_invoke.h"

namespace zant {

// Forwards AData for request RID to the server method picked by the TServerMethodId enumerator and
// returns nothing; nothing is caught here, so whatever Invoke raises reaches the caller unchanged.
void TZantServerMethodsClient::ERP_Intelisis_SendFlightsNumber(const Variant& RID, const Variant& AData) {
  // Arguments go to Invoke in the order written, RID first and AData second, so reordering them
  // here changes what the server receives.
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendFlightsNumber, RID, AData);
}

// Same shape as the flights call: one Variant payload, no result. The wrapper neither reads nor
// converts AData, so an empty Variant is forwarded as it is.
void TZantServerMethodsClient::ERP_Intelisis_SendItems(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItems, RID, AData);
}

// Only the enumerator differs from the items call; passing the wrong enumerator would run a
// different server method with identical arguments and no error raised here.
void TZantServerMethodsClient::ERP_Intelisis_SendItemKits(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemKits, RID, AData);
}

// Pictures use the same Variant parameter as the plain catalogues, so this wrapper has no separate
// binary path.
void TZantServerMethodsClient::ERP_Intelisis_SendItemsPicture(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemsPicture, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendBranches(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendBranches, RID, AData);
}

// Distinct from SendOptions and SendOptionsDetails below: each has its own enumerator, and the
// payload shape each expects is not checked on this side.
void TZantServerMethodsClient::ERP_Intelisis_SendCfgOption(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCfgOption, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCostCenters(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCostCenters, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCreditCardPrefix(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCreditCardPrefix, RID, AData);
}

// Branch pictures travel the same way as item pictures, as one Variant under RID.
void TZantServerMethodsClient::ERP_Intelisis_SendBranchesPictures(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendBranchesPictures, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendOptions(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendOptions, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendOptionsDetails(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendOptionsDetails, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendOptionLists(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendOptionLists, RID, AData);
}

// Item options, combinations, barcodes and price lists each get their own call; no call here
// depends on another having run first.
void TZantServerMethodsClient::ERP_Intelisis_SendItemOptions(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemOptions, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendItemCombinatinos(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemCombinatinos, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendItemBarcodes(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemBarcodes, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendItemPriceLists(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemPriceLists, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendConcepts(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendConcepts, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendMovTypes(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendMovTypes, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCurrencies(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCurrencies, RID, AData);
}

// The allow-duplicate rule is not applied in this wrapper; AData is forwarded untouched.
void TZantServerMethodsClient::ERP_Intelisis_SendTaxCodeAllowDuplicate(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendTaxCodeAllowDuplicate, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendTaxRegime(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendTaxRegime, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendTenderTypes(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendTenderTypes, RID, AData);
}

// Tender types, their surcharges and their denominations are three separate calls, each carrying
// one Variant.
void TZantServerMethodsClient::ERP_Intelisis_SendTenderTypesSurcharge(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendTenderTypesSurcharge, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendTenderTypesDenomination(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendTenderTypesDenomination, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendEmployees(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendEmployees, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendUnits(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendUnits, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendUsers(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendUsers, RID, AData);
}

// Users and their configuration go through separate method ids.
void TZantServerMethodsClient::ERP_Intelisis_SendUsersConfiguration(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendUsersConfiguration, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendOffer(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendOffer, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendWarehouses(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendWarehouses, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendPriceLists(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendPriceLists, RID, AData);
}

// The price-list detail call is separate from the header call above it, and each forwards its own
// Variant.
void TZantServerMethodsClient::ERP_Intelisis_SendPriceListsDetail(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendPriceListsDetail, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendReason(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendReason, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendStores(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendStores, RID, AData);
}

// Same one-payload, no-result shape as every Send wrapper in this file.
void TZantServerMethodsClient::ERP_Intelisis_SendStoresAffiliate(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendStoresAffiliate, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCustomers(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCustomers, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCustomersPicture(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCustomersPicture, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCustomerContacts(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCustomerContacts, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendDiscounts(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendDiscounts, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendItemSerials(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemSerials, RID, AData);
}

// Company configuration and general company data are separate calls with separate enumerators.
void TZantServerMethodsClient::ERP_Intelisis_SendCompanyCfg(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCompanyCfg, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendCompanyGral(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendCompanyGral, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendInventory(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendInventory, RID, AData);
}

// Inventory, its costs and its sub-costs are three calls with the same signature; only the
// enumerator tells them apart.
void TZantServerMethodsClient::ERP_Intelisis_SendInventoryCosts(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendInventoryCosts, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendInventorySubCosts(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendInventorySubCosts, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendValeSeries(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendValeSeries, RID, AData);
}

void TZantServerMethodsClient::ERP_Intelisis_SendItemUnits(const Variant& RID, const Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_SendItemUnits, RID, AData);
}

// Sends RID alone and returns the Variant that Invoke<Variant> yields as it is; the caller must
// read its type before using it, since no conversion happens here.
Variant TZantServerMethodsClient::ERP_Intelisis_GetSync(const Variant& RID) {
  return Invoke<Variant>(TServerMethodId::ERP_Intelisis_GetSync, RID);
}

// optionDefinitionIds travels as a single std::string, verbatim; how several ids are joined in it
// is left to the caller and the server.
Variant TZantServerMethodsClient::ERP_Intelisis_GetCfgGlobalOption(const Variant& RID,
                                                                   const std::string& optionDefinitionIds) {
  return Invoke<Variant>(TServerMethodId::ERP_Intelisis_GetCfgGlobalOption, RID, optionDefinitionIds);
}

// Identical to the global-option call except for the enumerator.
Variant TZantServerMethodsClient::ERP_Intelisis_GetCfgStoreOption(const Variant& RID,
                                                                  const std::string& optionDefinitionIds) {
  return Invoke<Variant>(TServerMethodId::ERP_Intelisis_GetCfgStoreOption, RID, optionDefinitionIds);
}

// Identical to the two calls above except for the enumerator.
Variant TZantServerMethodsClient::ERP_Intelisis_GetCfgWorkstationOption(const Variant& RID,
                                                                        const std::string& optionDefinitionIds) {
  return Invoke<Variant>(TServerMethodId::ERP_Intelisis_GetCfgWorkstationOption, RID, optionDefinitionIds);
}

// Last of the four option getters; all four take RID and the same string and return a Variant.
Variant TZantServerMethodsClient::ERP_Intelisis_GetCfgUserOption(const Variant& RID,
                                                                 const std::string& optionDefinitionIds) {
  return Invoke<Variant>(TServerMethodId::ERP_Intelisis_GetCfgUserOption, RID, optionDefinitionIds);
}

// recordsData is forwarded as one Variant; this wrapper does not check which records it names.
void TZantServerMethodsClient::ERP_Intelisis_DeleteRecords(const Variant& RID, const Variant& recordsData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_DeleteRecords, RID, recordsData);
}

// After RID come four values in fixed order: tableName, id, erpSendStatus, movID. id and
// erpSendStatus are int, so wider values are narrowed by the caller before the call.
void TZantServerMethodsClient::ERP_Intelisis_MarkErpSendStatus(const Variant& RID, const std::string& tableName, int id,
                                                               int erpSendStatus, const std::string& movID) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_MarkErpSendStatus, RID, tableName, id, erpSendStatus, movID);
}

// The updateSourceTable flag is sent alongside the message as a plain bool, after tableName, id
// and errorMessage.
void TZantServerMethodsClient::ERP_Intelisis_RegisterError(const Variant& RID, const std::string& tableName, int id,
                                                           const std::string& errorMessage, bool updateSourceTable) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_RegisterError, RID, tableName, id, errorMessage, updateSourceTable);
}

// sincroID is std::int64_t, wider than the int ids the other calls take, so it is not narrowed on
// the way to Invoke.
void TZantServerMethodsClient::ERP_Intelisis_UpdateSincroID(const Variant& RID, std::int64_t sincroID,
                                                            const std::string& processName) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_UpdateSincroID, RID, sincroID, processName);
}

// Returns nothing directly; AData is passed through Out, which lets the invocation write the
// fetched data into the caller's Variant instead of a return value.
void TZantServerMethodsClient::ERP_Intelisis_GetCancelDocumentReceipts(const Variant& RID, Variant& AData) {
  // Out(AData) keeps its place after RID like any other argument, so the result slot sits in the
  // same position as the payload of the Send calls.
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCancelDocumentReceipts, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCancelLayawayDocument(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCancelLayawayDocument, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCancelRegisterCloseOut(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCancelRegisterCloseOut, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCancelRegisterActivities(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCancelRegisterActivities, RID, Out(AData));
}

// Here the result slot ACreditNoteData comes before the input AStoreCreditStatus, and that order
// is kept in the Invoke call.
void TZantServerMethodsClient::ERP_Intelisis_GetCards(const Variant& RID, Variant& ACreditNoteData,
                                                      int AStoreCreditStatus) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCards, RID, Out(ACreditNoteData), AStoreCreditStatus);
}

// Same result-slot pattern as the cancel getters: RID in, AData filled.
void TZantServerMethodsClient::ERP_Intelisis_GetCFDiDocuments(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCFDiDocuments, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCloseOuts(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCloseOuts, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCustomers(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCustomers, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetCustomerContacts(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetCustomerContacts, RID, Out(AData));
}

// The result slot comes first, followed by the ATableName and ATableID filters that are sent with
// the request.
void TZantServerMethodsClient::ERP_Intelisis_GetERPErroLog(const Variant& RID, Variant& AErpErrorLogData,
                                                           const std::string& ATableName, int ATableID) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetERPErroLog, RID, Out(AErpErrorLogData), ATableName, ATableID);
}

// Same result-slot pattern as the other getters; only the enumerator differs.
void TZantServerMethodsClient::ERP_Intelisis_GetFlightInformations(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetFlightInformations, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetLayawayAdvancePayment(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetLayawayAdvancePayment, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetOnAccountPayments(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetOnAccountPayments, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetRegisterActivities(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetRegisterActivities, RID, Out(AData));
}

// Income and retirement activities have their own ids, separate from the general
// register-activities call above.
void TZantServerMethodsClient::ERP_Intelisis_GetRegisterActivitiesIncome(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetRegisterActivitiesIncome, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetRegisterActivitiesRetirement(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetRegisterActivitiesRetirement, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetSaleDocumentLayaway(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetSaleDocumentLayaway, RID, Out(AData));
}

// Receipts and layaway sale documents are fetched through separate ids, each into the caller's
// AData.
void TZantServerMethodsClient::ERP_Intelisis_GetSaleDocumentReceipts(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetSaleDocumentReceipts, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetSaleWeights(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetSaleWeights, RID, Out(AData));
}

void TZantServerMethodsClient::ERP_Intelisis_GetTimeClockCloseOuts(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetTimeClockCloseOuts, RID, Out(AData));
}

// Wallets and their transactions are fetched separately.
void TZantServerMethodsClient::ERP_Intelisis_GetVirtualWallets(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetVirtualWallets, RID, Out(AData));
}

// Like every Get wrapper taking Variant& here, the result arrives only through the Out-wrapped
// argument.
void TZantServerMethodsClient::ERP_Intelisis_GetVirtualWalletTransactions(const Variant& RID, Variant& AData) {
  Invoke<void>(TServerMethodId::ERP_Intelisis_GetVirtualWalletTransactions, RID, Out(AData));
}

}  // namespace zant
