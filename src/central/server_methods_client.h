/*
 * Declares the typed proxy for the central server's remote methods, together with the
 * TServerMethodCommand record that describes one method's call shape. A TServerMethodId from
 * server_method_list.h selects both the method to call and the commands_ slot where its command is
 * kept, so the list's order and each slot's index must agree. The wrappers defined in
 * server_methods_client.cpp pass their arguments to the private Invoke template.
 * PreparedCommandCount and PreparedCommand expose the slots read-only. A proxy holds a reference
 * to one IRpcChannel and owns its prepared commands.
 */
#pragma once
// TZantServerMethodsClient: the typed proxy of the central server's method catalogue, bound
// to one open connection.
//
// Parameters taken by non-const reference are out-parameters. Every method sends its input
// parameters positionally in declaration order (an out-parameter sends nothing) and, for a
// method with out-parameters, reads the answer as the out values in declaration order
// followed by the function result. A method's command (its wire name and parameter shape)
// is prepared on its first call and reused by later calls on the same proxy.
//
// Errors propagate unchanged: ERemoteConnectionError for transport failures and time-outs,
// EServerMethodError carrying the central server's own text, EPacketError (or EVariantError)
// when the answer does not have the method's shape. Nothing is caught or retried.
//
// Not thread-safe: a proxy is used by the thread that owns its connection.
//
// The progress callback that some ERP_Intelisis Send methods take on the central side is not
// part of these signatures: the protocol carries no calls from the server back to the client.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "central/rpc_channel.h"
#include "central/server_method_list.h"
#include "common/variant.h"

namespace zant {

// Exactly two kinds exist, and OutCount depends on that: it counts everything that is not In.
enum class TServerParamKind { In, Out };

//! A prepared command: the method it invokes and the shape of its parameters.
struct TServerMethodCommand {
  // Selects the remote method; the same value indexes the proxy's commands_ and
  // kServerMethodNames.
  TServerMethodId id;
  std::string text;                      //!< "TZantServerMethods.<method>"
  // Holds one entry per declared parameter. params.size() is the total, which InputCount and
  // OutCount split between them.
  std::vector<TServerParamKind> params;  //!< in declaration order
  // When true, one extra element for the result follows the out values in the expected answer. So
  // a void method with two outs expects 2 values, and so does a bool method with one out.
  bool hasResult = false;

  // Derived from id rather than stored, so it always agrees with kServerMethodNames; the view
  // points at a static literal.
  std::string_view MethodName() const { return ServerMethodName(id); }
  // Walks params on every call; the count is not cached.
  std::size_t InputCount() const;
  std::size_t OutCount() const;
};

// Declares the remote methods in the same groups and order as server_method_list.h.
class TZantServerMethodsClient {
 public:
  //! `connection` must outlive the proxy.
  explicit TZantServerMethodsClient(IRpcChannel& connection);
  // Declared here and defaulted in the .cpp file.
  ~TZantServerMethodsClient();
  // Declaring the copy operations deleted also suppresses the implicit move operations, so a proxy
  // stays at the place where it was built.
  TZantServerMethodsClient(const TZantServerMethodsClient&) = delete;
  TZantServerMethodsClient& operator=(const TZantServerMethodsClient&) = delete;

  //! How many methods have been prepared so far.
  std::size_t PreparedCommandCount() const;
  //! The prepared command of `id`; nullptr before its first call.
  const TServerMethodCommand* PreparedCommand(TServerMethodId id) const;

  // GL: general
  TDateTime GL_GetDateTime();
  // Returns the same server time as GL_GetDateTime, but as a raw double.
  double GL_GetDateTimeAsDouble();
  Variant GL_OpenQuery(const std::string& ASqlStatement);
  Variant GL_OpenQuery2(const std::string& ASqlStatement, const std::string& AJSONDataTypeMaps);
  Variant GL_OpenQueryLock(const std::string& ASqlStatement);
  Variant GL_GetSchema(const std::string& tableName);
  Variant GL_GetIndexSchema(const std::string& tableName);
  Variant GL_GetDumpTableByDriver(const std::string& driver, int storeID, const std::string& tableName,
                                  bool includeCreateStmt, bool zip);
  int GL_GetDriverConnection(const Variant& RID);
  // AErrorMessage is an out-parameter; the bool is the function result.
  bool GL_AskForAsynchronousRequest(const std::string& ARequestUUID, std::string& AErrorMessage);
  void GL_GetPrefixSubfix(std::string& prefix, std::string& sufix);
  void GL_ConfirmAsynchronousRequest(const std::string& ARequestUUID, std::string& ATableUUID, Variant& AData1,
                                     Variant& AData2);

  // UPD: updates
  Variant UPD_GetFileList(const Variant& RID);
  Variant UPD_GetFile(const Variant& RID, const std::string& fileName);

  // POS: store operations
  void POS_CancelInventoryDocument(const Variant& RID, const std::string& ARequestUUID,
                                   const std::string& AInventoryDocumentUUID);
  void POS_CancelStoreCredit(const Variant& RID, const std::string& AStoreCreditUUID);
  void POS_DropPacket(const Variant& RID, int storeID, const std::string& packetName);
  void POS_FinalizeStoreCreditCashless(const Variant& RID, const std::string& AStoreCreditUUID,
                                       const std::string& ASaleDocumentUUID, double AAmount);
  void POS_LayawayPartialPaymentOtherStore(const Variant& RID, const Variant& ALayawayDocumentData,
                                           const Variant& AStoreCreditData, const Variant& AStoreCreditPaymentData,
                                           const Variant& AStoreCreditUsedData);
  void POS_MarkSaleDocumentDetailAsReturned(const Variant& RID, const Variant& SaleDocumentDetailtReturnData);
  // This is the only POS method without a RID parameter.
  void POS_RegisterStore(int storeID, const std::string& register_);
  void POS_ResetFlagsToInventoryDocumentOrder(const Variant& RID, int AInventoryDocumentOrderID);
  void POS_SaveCreditUsed(const Variant& RID, const Variant& storeCreditUsedData);
  void POS_SendPacket(const Variant& RID, const std::string& tableName, const Variant& dataPacket);
  void POS_SendWorkstationCurrentVersion(const Variant& RID, const std::string& version);
  void POS_SendStoreCurrentVersion(const Variant& RID, const std::string& AVersion, const std::string& AIPAddresses);
  void POS_VirtualWalletConfirmOperation(const Variant& RID, const std::string& UUID);
  void POS_SaveGiftCertificate(const Variant& RID, const Variant& cdsStoreCredit);
  void POS_SendMailReceipt(const Variant& RID, const std::string& AToAddress, const std::string& ASubject,
                           const std::string& APdfFileName, const Variant& APdfData);
  void POS_UpdateInventoryDocumentOrderStatus(const Variant& RID, const std::string& AInventoryDocumentOrderUUID,
                                              int ANewDocumentStatusID, const Variant& AInventoryDocumentDetailData);
  void POS_VirtualWalletCancelConfirmOperation(const Variant& RID, const std::string& VirtualWalletUUID);
  Variant POS_GetCurrencies(const Variant& RID, const std::string& filterStatement);
  Variant POS_GetLogMeInRescueFile(const Variant& RID);
  Variant POS_GetPacket(const Variant& RID, int storeID, const std::string& packetName, bool compressed);
  Variant POS_GetPacketList(const Variant& RID, int storeID);
  std::string POS_GetVirtualWalletIdCard(const Variant& RID);
  bool POS_IsStoreCreditUsed(const Variant& RID, const std::string& StoreCreditUUID);
  bool POS_ReceiptHasInvoice(const Variant& RID, const std::string& SaleDocumentUUID);
  // This is the only POS method with an out-parameter: AVirtualWalletID is written back, and the
  // string is returned.
  std::string POS_SaveVirtualWallet(const Variant& RID, const Variant& VirtualWalletData, int& AVirtualWalletID);
  Variant POS_TryUseRemoteCode(const Variant& RID, const std::string& code, int permissionDefinitionID);
  std::string POS_VirtualWalletAssign(const Variant& RID, int VirtualWalletID, const std::string& CustomerUUID,
                                      int ADocumentTypeID);
  std::string POS_VirtualWalletRedemption(const Variant& RID, int VirtualWalletID, double Amount,
                                          const std::string& Reference);
  std::string POS_VirtualWalletAdjustment(const Variant& RID, int VirtualWalletID, double Amount,
                                          const std::string& Reference, double AExpirationDate);
  std::string POS_VirtualWalletCancelEarned(const Variant& RID, const Variant& AVirtualWalletCancelEarnedData);
  std::string POS_VirtualWalletCancelRedemption(const Variant& RID, const Variant& AVirtualWalletCancelRedemptionData);

  // CFDi: Mexican e-invoices
  Variant CFDi_GetDocument(const Variant& RID, const std::string& UUID);
  void CFDi_CreateDocument(const Variant& RID, const std::string& ARequestUUID, const Variant& ACfdiPacketData);
  // Both Variant references are out-parameters; only RID and the document UUID are inputs.
  void CFDi_GetXMLParseDocument(const Variant& RID, const std::string& CFDiDoCumentUUID,
                                Variant& CFDiParseXMLHeaderData, Variant& CFDiParseXMLDetailData);
  void CFDi_SendMail(const Variant& RID, const Variant& zipData, const std::string& zipFileName,
                     const std::string& toAddress, int TypeCFDi);
  void CFDi_SaveCFDiPDF(const Variant& RID, const std::string& CFDiDocumentUUID, const Variant& pdfData);
  void CFDi_CancelDocument(const Variant& RID, const std::string& CFDiDocumentUUID);

  // SEC: security
  int SEC_ValidUser(const Variant& RID, const std::string& user, const std::string& password);

  // ERP: link to the back-office ERP
  void ERP_LinkServiceLog(const std::string& processName, int status, int sequence, const std::string& error);

  // ERP_Intelisis: sending data to the central side
  void ERP_Intelisis_SendFlightsNumber(const Variant& RID, const Variant& AData);
  // Every Send method from here through SendItemUnits takes the same pair, a RID and a Variant
  // payload AData, and returns nothing.
  void ERP_Intelisis_SendItems(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemKits(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemsPicture(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendBranches(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCfgOption(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCostCenters(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCreditCardPrefix(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendBranchesPictures(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendOptions(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendOptionsDetails(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendOptionLists(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemOptions(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemCombinatinos(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemBarcodes(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemPriceLists(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendConcepts(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendMovTypes(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCurrencies(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendTaxCodeAllowDuplicate(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendTaxRegime(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendTenderTypes(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendTenderTypesSurcharge(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendTenderTypesDenomination(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendEmployees(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendUnits(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendUsers(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendUsersConfiguration(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendOffer(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendWarehouses(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendPriceLists(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendPriceListsDetail(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendReason(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendStores(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendStoresAffiliate(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCustomers(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCustomersPicture(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCustomerContacts(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendDiscounts(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemSerials(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCompanyCfg(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendCompanyGral(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendInventory(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendInventoryCosts(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendInventorySubCosts(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendValeSeries(const Variant& RID, const Variant& AData);
  void ERP_Intelisis_SendItemUnits(const Variant& RID, const Variant& AData);

  // ERP_Intelisis: reading and marking
  Variant ERP_Intelisis_GetSync(const Variant& RID);
  // The four GetCfg methods each take the option definition ids as a single string and return the
  // options as a Variant.
  Variant ERP_Intelisis_GetCfgGlobalOption(const Variant& RID, const std::string& optionDefinitionIds);
  Variant ERP_Intelisis_GetCfgStoreOption(const Variant& RID, const std::string& optionDefinitionIds);
  Variant ERP_Intelisis_GetCfgWorkstationOption(const Variant& RID, const std::string& optionDefinitionIds);
  Variant ERP_Intelisis_GetCfgUserOption(const Variant& RID, const std::string& optionDefinitionIds);
  void ERP_Intelisis_DeleteRecords(const Variant& RID, const Variant& recordsData);
  void ERP_Intelisis_MarkErpSendStatus(const Variant& RID, const std::string& tableName, int id, int erpSendStatus,
                                       const std::string& movID);
  void ERP_Intelisis_RegisterError(const Variant& RID, const std::string& tableName, int id,
                                   const std::string& errorMessage, bool updateSourceTable);
  // sincroID is 64-bit, unlike the int ids used by the other methods.
  void ERP_Intelisis_UpdateSincroID(const Variant& RID, std::int64_t sincroID, const std::string& processName);
  // From here on, the Get methods hand back their data through a Variant out-parameter rather than
  // a function result. GetCards and GetERPErroLog also take inputs after that out-parameter.
  void ERP_Intelisis_GetCancelDocumentReceipts(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCancelLayawayDocument(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCancelRegisterCloseOut(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCancelRegisterActivities(const Variant& RID, Variant& AData);
  // The out-parameter ACreditNoteData comes before the input AStoreCreditStatus; the inputs are
  // RID and AStoreCreditStatus.
  void ERP_Intelisis_GetCards(const Variant& RID, Variant& ACreditNoteData, int AStoreCreditStatus);
  void ERP_Intelisis_GetCFDiDocuments(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCloseOuts(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCustomers(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetCustomerContacts(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetERPErroLog(const Variant& RID, Variant& AErpErrorLogData, const std::string& ATableName,
                                   int ATableID);
  void ERP_Intelisis_GetFlightInformations(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetLayawayAdvancePayment(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetOnAccountPayments(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetRegisterActivities(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetRegisterActivitiesIncome(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetRegisterActivitiesRetirement(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetSaleDocumentLayaway(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetSaleDocumentReceipts(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetSaleWeights(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetTimeClockCloseOuts(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetVirtualWallets(const Variant& RID, Variant& AData);
  void ERP_Intelisis_GetVirtualWalletTransactions(const Variant& RID, Variant& AData);

 private:
  // Result may be void. Args covers both plain inputs and Out(...) wrappers, all taken by const
  // reference.
  template <class Result, class... Args>
  Result Invoke(TServerMethodId id, const Args&... args);
  // Takes the same Result and Args template parameters as Invoke and yields a reference to the
  // TServerMethodCommand for id.
  template <class Result, class... Args>
  const TServerMethodCommand& Prepare(TServerMethodId id);

  // Bound once at construction and never reseated, so a proxy talks to one channel for its whole
  // life.
  IRpcChannel& connection_;
  // Holds one slot per TServerMethodId, indexed by the enumerator's value and sized by
  // kServerMethodCount. Adding a method to the list therefore adds a slot without changing this
  // class. An empty slot means that method has not been prepared.
  std::array<std::unique_ptr<TServerMethodCommand>, kServerMethodCount> commands_;
};

}  // namespace zant
