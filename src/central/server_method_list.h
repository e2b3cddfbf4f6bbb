/*
 * Lists every remote method of the central server once, in the X-macro
 * ZANT_CENTRAL_SERVER_METHODS, and expands that one list twice: into the enumeration
 * TServerMethodId and into the parallel name table kServerMethodNames. Both expansions walk the
 * list in the same order, so an enumerator's integer value is the index of its own name.
 * ServerMethodName relies on exactly that to turn an id into the text used on the wire.
 * kServerMethodCount follows the list's length, so anything sized by it grows when a method is
 * added, and inserting or reordering entries renumbers every later enumerator.
 */
#pragma once
// The methods of the central server's remote-method class, in declaration order. The wire
// addresses a method by this name; the order fixes each method's slot in the proxy.

#include <cstddef>
#include <iterator>
#include <string_view>

// X(name) once per method.
#define ZANT_CENTRAL_SERVER_METHODS(X)                  \
  /* GL: general */                                     \
  X(GL_GetDateTime)                                     \
  X(GL_GetDateTimeAsDouble)                             \
  X(GL_OpenQuery)                                       \
  X(GL_OpenQuery2)                                      \
  X(GL_OpenQueryLock)                                   \
  X(GL_GetSchema)                                       \
  X(GL_GetIndexSchema)                                  \
  X(GL_GetDumpTableByDriver)                            \
  X(GL_GetDriverConnection)                             \
  X(GL_AskForAsynchronousRequest)                       \
  X(GL_GetPrefixSubfix)                                 \
  X(GL_ConfirmAsynchronousRequest)                      \
  /* UPD: updates */                                    \
  X(UPD_GetFileList)                                    \
  X(UPD_GetFile)                                        \
  /* POS: store operations */                           \
  X(POS_CancelInventoryDocument)                        \
  X(POS_CancelStoreCredit)                              \
  X(POS_DropPacket)                                     \
  X(POS_FinalizeStoreCreditCashless)                    \
  X(POS_LayawayPartialPaymentOtherStore)                \
  X(POS_MarkSaleDocumentDetailAsReturned)               \
  X(POS_RegisterStore)                                  \
  X(POS_ResetFlagsToInventoryDocumentOrder)             \
  X(POS_SaveCreditUsed)                                 \
  X(POS_SendPacket)                                     \
  X(POS_SendWorkstationCurrentVersion)                  \
  X(POS_SendStoreCurrentVersion)                        \
  X(POS_VirtualWalletConfirmOperation)                  \
  X(POS_SaveGiftCertificate)                            \
  X(POS_SendMailReceipt)                                \
  X(POS_UpdateInventoryDocumentOrderStatus)             \
  X(POS_VirtualWalletCancelConfirmOperation)            \
  X(POS_GetCurrencies)                                  \
  X(POS_GetLogMeInRescueFile)                           \
  X(POS_GetPacket)                                      \
  X(POS_GetPacketList)                                  \
  X(POS_GetVirtualWalletIdCard)                         \
  X(POS_IsStoreCreditUsed)                              \
  X(POS_ReceiptHasInvoice)                              \
  X(POS_SaveVirtualWallet)                              \
  X(POS_TryUseRemoteCode)                               \
  X(POS_VirtualWalletAssign)                            \
  X(POS_VirtualWalletRedemption)                        \
  X(POS_VirtualWalletAdjustment)                        \
  X(POS_VirtualWalletCancelEarned)                      \
  X(POS_VirtualWalletCancelRedemption)                  \
  /* CFDi: Mexican e-invoices */                        \
  X(CFDi_GetDocument)                                   \
  X(CFDi_CreateDocument)                                \
  X(CFDi_GetXMLParseDocument)                           \
  X(CFDi_SendMail)                                      \
  X(CFDi_SaveCFDiPDF)                                   \
  X(CFDi_CancelDocument)                                \
  /* SEC: security */                                   \
  X(SEC_ValidUser)                                      \
  /* ERP: link to the back-office ERP */                \
  X(ERP_LinkServiceLog)                                 \
  /* ERP_Intelisis: sending data to the central side */ \
  X(ERP_Intelisis_SendFlightsNumber)                    \
  X(ERP_Intelisis_SendItems)                            \
  X(ERP_Intelisis_SendItemKits)                         \
  X(ERP_Intelisis_SendItemsPicture)                     \
  X(ERP_Intelisis_SendBranches)                         \
  X(ERP_Intelisis_SendCfgOption)                        \
  X(ERP_Intelisis_SendCostCenters)                      \
  X(ERP_Intelisis_SendCreditCardPrefix)                 \
  X(ERP_Intelisis_SendBranchesPictures)                 \
  X(ERP_Intelisis_SendOptions)                          \
  X(ERP_Intelisis_SendOptionsDetails)                   \
  X(ERP_Intelisis_SendOptionLists)                      \
  X(ERP_Intelisis_SendItemOptions)                      \
  X(ERP_Intelisis_SendItemCombinatinos)                 \
  X(ERP_Intelisis_SendItemBarcodes)                     \
  X(ERP_Intelisis_SendItemPriceLists)                   \
  X(ERP_Intelisis_SendConcepts)                         \
  X(ERP_Intelisis_SendMovTypes)                         \
  X(ERP_Intelisis_SendCurrencies)                       \
  X(ERP_Intelisis_SendTaxCodeAllowDuplicate)            \
  X(ERP_Intelisis_SendTaxRegime)                        \
  X(ERP_Intelisis_SendTenderTypes)                      \
  X(ERP_Intelisis_SendTenderTypesSurcharge)             \
  X(ERP_Intelisis_SendTenderTypesDenomination)          \
  X(ERP_Intelisis_SendEmployees)                        \
  X(ERP_Intelisis_SendUnits)                            \
  X(ERP_Intelisis_SendUsers)                            \
  X(ERP_Intelisis_SendUsersConfiguration)               \
  X(ERP_Intelisis_SendOffer)                            \
  X(ERP_Intelisis_SendWarehouses)                       \
  X(ERP_Intelisis_SendPriceLists)                       \
  X(ERP_Intelisis_SendPriceListsDetail)                 \
  X(ERP_Intelisis_SendReason)                           \
  X(ERP_Intelisis_SendStores)                           \
  X(ERP_Intelisis_SendStoresAffiliate)                  \
  X(ERP_Intelisis_SendCustomers)                        \
  X(ERP_Intelisis_SendCustomersPicture)                 \
  X(ERP_Intelisis_SendCustomerContacts)                 \
  X(ERP_Intelisis_SendDiscounts)                        \
  X(ERP_Intelisis_SendItemSerials)                      \
  X(ERP_Intelisis_SendCompanyCfg)                       \
  X(ERP_Intelisis_SendCompanyGral)                      \
  X(ERP_Intelisis_SendInventory)                        \
  X(ERP_Intelisis_SendInventoryCosts)                   \
  X(ERP_Intelisis_SendInventorySubCosts)                \
  X(ERP_Intelisis_SendValeSeries)                       \
  X(ERP_Intelisis_SendItemUnits)                        \
  /* ERP_Intelisis: reading and marking */              \
  X(ERP_Intelisis_GetSync)                              \
  X(ERP_Intelisis_GetCfgGlobalOption)                   \
  X(ERP_Intelisis_GetCfgStoreOption)                    \
  X(ERP_Intelisis_GetCfgWorkstationOption)              \
  X(ERP_Intelisis_GetCfgUserOption)                     \
  X(ERP_Intelisis_DeleteRecords)                        \
  X(ERP_Intelisis_MarkErpSendStatus)                    \
  X(ERP_Intelisis_RegisterError)                        \
  X(ERP_Intelisis_UpdateSincroID)                       \
  X(ERP_Intelisis_GetCancelDocumentReceipts)            \
  X(ERP_Intelisis_GetCancelLayawayDocument)             \
  X(ERP_Intelisis_GetCancelRegisterCloseOut)            \
  X(ERP_Intelisis_GetCancelRegisterActivities)          \
  X(ERP_Intelisis_GetCards)                             \
  X(ERP_Intelisis_GetCFDiDocuments)                     \
  X(ERP_Intelisis_GetCloseOuts)                         \
  X(ERP_Intelisis_GetCustomers)                         \
  X(ERP_Intelisis_GetCustomerContacts)                  \
  X(ERP_Intelisis_GetERPErroLog)                        \
  X(ERP_Intelisis_GetFlightInformations)                \
  X(ERP_Intelisis_GetLayawayAdvancePayment)             \
  X(ERP_Intelisis_GetOnAccountPayments)                 \
  X(ERP_Intelisis_GetRegisterActivities)                \
  X(ERP_Intelisis_GetRegisterActivitiesIncome)          \
  X(ERP_Intelisis_GetRegisterActivitiesRetirement)      \
  X(ERP_Intelisis_GetSaleDocumentLayaway)               \
  X(ERP_Intelisis_GetSaleDocumentReceipts)              \
  X(ERP_Intelisis_GetSaleWeights)                       \
  X(ERP_Intelisis_GetTimeClockCloseOuts)                \
  X(ERP_Intelisis_GetVirtualWallets)                    \
  X(ERP_Intelisis_GetVirtualWalletTransactions)

namespace zant {

// The enumerators carry no explicit values, so they run from 0 upward in list order.
// GL_GetDateTime is 0, GL_GetDateTimeAsDouble is 1 and GL_OpenQuery, third in the list, is 2. The
// underlying type is int, which ServerMethodName casts to when indexing.
enum class TServerMethodId : int {
// Each X(name) becomes the enumerator `name,`. A trailing comma after the last enumerator is
// legal, so the list needs no special final entry. The helper is undefined right after use so it
// does not leak into files that include this header.
#define ZANT_CENTRAL_SERVER_METHOD_ID(name) name,
  ZANT_CENTRAL_SERVER_METHODS(ZANT_CENTRAL_SERVER_METHOD_ID)
#undef ZANT_CENTRAL_SERVER_METHOD_ID
};

// Each X(name) becomes the string literal of the identifier, spelled exactly like its enumerator,
// so entry 2 is "GL_OpenQuery". The literals have static storage, so these string_views never
// dangle. Being inline constexpr, the array is a single shared definition across translation
// units.
inline constexpr std::string_view kServerMethodNames[] = {
#define ZANT_CENTRAL_SERVER_METHOD_NAME(name) #name,
    ZANT_CENTRAL_SERVER_METHODS(ZANT_CENTRAL_SERVER_METHOD_NAME)
#undef ZANT_CENTRAL_SERVER_METHOD_NAME
};

// std::size on the array yields the number of X entries at compile time. The proxy uses this value
// to size its per-method command slots, one per enumerator.
inline constexpr std::size_t kServerMethodCount = std::size(kServerMethodNames);

//! The remote class whose methods these are.
inline constexpr std::string_view kServerMethodsClassName = "TZantServerMethods";

// Maps an id to its wire name by indexing the name table with the enumerator's value. For example,
// TServerMethodId::GL_OpenQuery has value 2, so this returns "GL_OpenQuery". Being constexpr, it
// can run at compile time for a constant id.
constexpr std::string_view ServerMethodName(TServerMethodId id) {
  // The returned view refers to a static literal, so it stays valid for the whole program and can
  // be stored without copying.
  return kServerMethodNames[static_cast<int>(id)];
}

}  // namespace zant
