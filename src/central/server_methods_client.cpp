/*
 * Implements the out-of-line parts of the central server proxy: the shape queries of a prepared
 * command, the check that a remote answer carries the expected number of values, the
 * prepared-command accessors, and thin wrappers for the remote methods. Each wrapper forwards its
 * arguments, in declaration order, to the Invoke template together with the method's
 * TServerMethodId and the C++ type it wants back. Arguments wrapped in Out(...) are the ones to be
 * filled from the answer. Apart from the channel reference, everything a proxy keeps between calls
 * lives in its commands_ slots.
 */
#include "central/server_methods_client.h"

#include <algorithm>

#include "central/server_method_invoke.h"

namespace zant {

// Counts the In entries of params. For params In, In, Out this is 2.
std::size_t TServerMethodCommand::InputCount() const {
  // std::count returns a signed difference type, which can never be negative here, so the cast to
  // size_t loses nothing.
  return static_cast<std::size_t>(std::count(params.begin(), params.end(), TServerParamKind::In));
}

// Everything that is not In counts as Out, because TServerParamKind has only those two values. For
// In, In, Out this gives 3 - 2 = 1. A third parameter kind would need its own count here.
std::size_t TServerMethodCommand::OutCount() const {
  return params.size() - InputCount();
}

// Checks the raw answer of a call against the command's shape and returns its elements for the
// caller to unpack. It never modifies the answer, and the returned reference points into `answer`,
// so it is only valid while `answer` lives.
const VariantArray& detail::ExpectOutValues(const TServerMethodCommand& command, const Variant& answer) {
  // Expects one value per out-parameter, plus one for the function result when there is one. A
  // command with params In, Out, Out, Out and hasResult false expects 3 values; one with In, In,
  // Out and hasResult true expects 2.
  const std::size_t expected = command.OutCount() + (command.hasResult ? 1 : 0);
  // Both a non-array answer and an array of the wrong length are rejected. An array with extra
  // values is as much an error as a short one, so no value is silently dropped or left unset. An
  // empty array passes only when 0 values are expected.
  if (answer.Kind() != VarKind::Array || answer.AsArray().size() != expected) {
    // The text reports either how many values arrived or, for a non-array, "a " followed by
    // VarKindName of the kind received.
    const std::string got = answer.Kind() == VarKind::Array ? std::to_string(answer.AsArray().size()) + " values"
                                                            : std::string("a ") + VarKindName(answer.Kind());
    // The message names the method and both counts. For example, a command named
    // GL_GetPrefixSubfix that expects 2 values but receives an array of 1 yields "The answer to
    // GL_GetPrefixSubfix must be an array of 2 values, not 1 values".
    throw EPacketError("The answer to " + std::string(command.MethodName()) + " must be an array of " +
                       std::to_string(expected) + " values, not " + got);
  }
  // Reached only when both kind and length match, so callers can read elements 0 to expected-1
  // without further checks.
  return answer.AsArray();
}

// Stores only a reference to the channel. Every commands_ slot starts as an empty unique_ptr, so a
// fresh proxy has no prepared commands.
TZantServerMethodsClient::TZantServerMethodsClient(IRpcChannel& connection) : connection_(connection) {}

// Defaulted here; it destroys the prepared commands held in commands_ and does not touch the
// referenced channel.
TZantServerMethodsClient::~TZantServerMethodsClient() = default;

std::size_t TZantServerMethodsClient::PreparedCommandCount() const {
  // Scans all kServerMethodCount slots and counts those holding a command, so a fresh proxy
  // reports 0.
  return static_cast<std::size_t>(
      std::count_if(commands_.begin(), commands_.end(), [](const auto& c) { return c != nullptr; }));
}

const TServerMethodCommand* TZantServerMethodsClient::PreparedCommand(TServerMethodId id) const {
  // The slot index is the enumerator's value, the same numbering kServerMethodNames uses. The
  // proxy keeps ownership, so the returned pointer must not be used after the proxy is destroyed.
  return commands_[static_cast<std::size_t>(id)].get();
}

TDateTime TZantServerMethodsClient::GL_GetDateTime() {
  // Requests a Variant and converts it to TDateTime here with AsDateTime, so Variant's conversion
  // rules decide the result.
  return Invoke<Variant>(TServerMethodId::GL_GetDateTime).AsDateTime();
}

double TZantServerMethodsClient::GL_GetDateTimeAsDouble() {
  // Asks for the same server time as GL_GetDateTime, but reads it directly as a double with no
  // TDateTime step.
  return Invoke<double>(TServerMethodId::GL_GetDateTimeAsDouble);
}

Variant TZantServerMethodsClient::GL_OpenQuery(const std::string& ASqlStatement) {
  // The SQL text is forwarded exactly as given; nothing on this side quotes or checks it.
  return Invoke<Variant>(TServerMethodId::GL_OpenQuery, ASqlStatement);
}

Variant TZantServerMethodsClient::GL_OpenQuery2(const std::string& ASqlStatement,
                                                const std::string& AJSONDataTypeMaps) {
  return Invoke<Variant>(TServerMethodId::GL_OpenQuery2, ASqlStatement, AJSONDataTypeMaps);
}

Variant TZantServerMethodsClient::GL_OpenQueryLock(const std::string& ASqlStatement) {
  return Invoke<Variant>(TServerMethodId::GL_OpenQueryLock, ASqlStatement);
}

Variant TZantServerMethodsClient::GL_GetSchema(const std::string& tableName) {
  return Invoke<Variant>(TServerMethodId::GL_GetSchema, tableName);
}

Variant TZantServerMethodsClient::GL_GetIndexSchema(const std::string& tableName) {
  return Invoke<Variant>(TServerMethodId::GL_GetIndexSchema, tableName);
}

Variant TZantServerMethodsClient::GL_GetDumpTableByDriver(const std::string& driver, int storeID,
                                                          const std::string& tableName, bool includeCreateStmt,
                                                          bool zip) {
  return Invoke<Variant>(TServerMethodId::GL_GetDumpTableByDriver, driver, storeID, tableName, includeCreateStmt, zip);
}

int TZantServerMethodsClient::GL_GetDriverConnection(const Variant& RID) {
  // The RID Variant is forwarded unchanged and the answer is read as an int.
  return Invoke<int>(TServerMethodId::GL_GetDriverConnection, RID);
}

bool TZantServerMethodsClient::GL_AskForAsynchronousRequest(const std::string& ARequestUUID,
                                                            std::string& AErrorMessage) {
  // ARequestUUID is sent as an input. AErrorMessage, wrapped in Out, is not sent; it is filled
  // from the answer alongside the bool result.
  return Invoke<bool>(TServerMethodId::GL_AskForAsynchronousRequest, ARequestUUID, Out(AErrorMessage));
}

void TZantServerMethodsClient::GL_GetPrefixSubfix(std::string& prefix, std::string& sufix) {
  // This call has no result and two out-parameters. Nothing is sent as input, both strings are
  // assigned from the answer, and Invoke<void> returns nothing.
  Invoke<void>(TServerMethodId::GL_GetPrefixSubfix, Out(prefix), Out(sufix));
}

void TZantServerMethodsClient::GL_ConfirmAsynchronousRequest(const std::string& ARequestUUID, std::string& ATableUUID,
                                                             Variant& AData1, Variant& AData2) {
  // One input followed by three outputs; the string and both Variants are written through the
  // references the caller passed.
  Invoke<void>(TServerMethodId::GL_ConfirmAsynchronousRequest, ARequestUUID, Out(ATableUUID), Out(AData1), Out(AData2));
}

Variant TZantServerMethodsClient::UPD_GetFileList(const Variant& RID) {
  return Invoke<Variant>(TServerMethodId::UPD_GetFileList, RID);
}

Variant TZantServerMethodsClient::UPD_GetFile(const Variant& RID, const std::string& fileName) {
  return Invoke<Variant>(TServerMethodId::UPD_GetFile, RID, fileName);
}

void TZantServerMethodsClient::POS_CancelInventoryDocument(const Variant& RID, const std::string& ARequestUUID,
                                                           const std::string& AInventoryDocumentUUID) {
  Invoke<void>(TServerMethodId::POS_CancelInventoryDocument, RID, ARequestUUID, AInventoryDocumentUUID);
}

void TZantServerMethodsClient::POS_CancelStoreCredit(const Variant& RID, const std::string& AStoreCreditUUID) {
  Invoke<void>(TServerMethodId::POS_CancelStoreCredit, RID, AStoreCreditUUID);
}

void TZantServerMethodsClient::POS_DropPacket(const Variant& RID, int storeID, const std::string& packetName) {
  Invoke<void>(TServerMethodId::POS_DropPacket, RID, storeID, packetName);
}

void TZantServerMethodsClient::POS_FinalizeStoreCreditCashless(const Variant& RID, const std::string& AStoreCreditUUID,
                                                               const std::string& ASaleDocumentUUID, double AAmount) {
  Invoke<void>(TServerMethodId::POS_FinalizeStoreCreditCashless, RID, AStoreCreditUUID, ASaleDocumentUUID, AAmount);
}

void TZantServerMethodsClient::POS_LayawayPartialPaymentOtherStore(const Variant& RID,
                                                                   const Variant& ALayawayDocumentData,
                                                                   const Variant& AStoreCreditData,
                                                                   const Variant& AStoreCreditPaymentData,
                                                                   const Variant& AStoreCreditUsedData) {
  Invoke<void>(TServerMethodId::POS_LayawayPartialPaymentOtherStore, RID, ALayawayDocumentData, AStoreCreditData,
               AStoreCreditPaymentData, AStoreCreditUsedData);
}

void TZantServerMethodsClient::POS_MarkSaleDocumentDetailAsReturned(const Variant& RID,
                                                                    const Variant& SaleDocumentDetailtReturnData) {
  Invoke<void>(TServerMethodId::POS_MarkSaleDocumentDetailAsReturned, RID, SaleDocumentDetailtReturnData);
}

void TZantServerMethodsClient::POS_RegisterStore(int storeID, const std::string& register_) {
  // Unlike the other POS methods, this one sends no RID; the store id and register name are its
  // only inputs.
  Invoke<void>(TServerMethodId::POS_RegisterStore, storeID, register_);
}

void TZantServerMethodsClient::POS_ResetFlagsToInventoryDocumentOrder(const Variant& RID,
                                                                      int AInventoryDocumentOrderID) {
  Invoke<void>(TServerMethodId::POS_ResetFlagsToInventoryDocumentOrder, RID, AInventoryDocumentOrderID);
}

void TZantServerMethodsClient::POS_SaveCreditUsed(const Variant& RID, const Variant& storeCreditUsedData) {
  Invoke<void>(TServerMethodId::POS_SaveCreditUsed, RID, storeCreditUsedData);
}

void TZantServerMethodsClient::POS_SendPacket(const Variant& RID, const std::string& tableName,
                                              const Variant& dataPacket) {
  Invoke<void>(TServerMethodId::POS_SendPacket, RID, tableName, dataPacket);
}

void TZantServerMethodsClient::POS_SendWorkstationCurrentVersion(const Variant& RID, const std::string& version) {
  Invoke<void>(TServerMethodId::POS_SendWorkstationCurrentVersion, RID, version);
}

void TZantServerMethodsClient::POS_SendStoreCurrentVersion(const Variant& RID, const std::string& AVersion,
                                                           const std::string& AIPAddresses) {
  Invoke<void>(TServerMethodId::POS_SendStoreCurrentVersion, RID, AVersion, AIPAddresses);
}

void TZantServerMethodsClient::POS_VirtualWalletConfirmOperation(const Variant& RID, const std::string& UUID) {
  Invoke<void>(TServerMethodId::POS_VirtualWalletConfirmOperation, RID, UUID);
}

void TZantServerMethodsClient::POS_SaveGiftCertificate(const Variant& RID, const Variant& cdsStoreCredit) {
  Invoke<void>(TServerMethodId::POS_SaveGiftCertificate, RID, cdsStoreCredit);
}

void TZantServerMethodsClient::POS_SendMailReceipt(const Variant& RID, const std::string& AToAddress,
                                                   const std::string& ASubject, const std::string& APdfFileName,
                                                   const Variant& APdfData) {
  Invoke<void>(TServerMethodId::POS_SendMailReceipt, RID, AToAddress, ASubject, APdfFileName, APdfData);
}

void TZantServerMethodsClient::POS_UpdateInventoryDocumentOrderStatus(const Variant& RID,
                                                                      const std::string& AInventoryDocumentOrderUUID,
                                                                      int ANewDocumentStatusID,
                                                                      const Variant& AInventoryDocumentDetailData) {
  Invoke<void>(TServerMethodId::POS_UpdateInventoryDocumentOrderStatus, RID, AInventoryDocumentOrderUUID,
               ANewDocumentStatusID, AInventoryDocumentDetailData);
}

void TZantServerMethodsClient::POS_VirtualWalletCancelConfirmOperation(const Variant& RID,
                                                                       const std::string& VirtualWalletUUID) {
  Invoke<void>(TServerMethodId::POS_VirtualWalletCancelConfirmOperation, RID, VirtualWalletUUID);
}

Variant TZantServerMethodsClient::POS_GetCurrencies(const Variant& RID, const std::string& filterStatement) {
  return Invoke<Variant>(TServerMethodId::POS_GetCurrencies, RID, filterStatement);
}

Variant TZantServerMethodsClient::POS_GetLogMeInRescueFile(const Variant& RID) {
  return Invoke<Variant>(TServerMethodId::POS_GetLogMeInRescueFile, RID);
}

Variant TZantServerMethodsClient::POS_GetPacket(const Variant& RID, int storeID, const std::string& packetName,
                                                bool compressed) {
  return Invoke<Variant>(TServerMethodId::POS_GetPacket, RID, storeID, packetName, compressed);
}

Variant TZantServerMethodsClient::POS_GetPacketList(const Variant& RID, int storeID) {
  return Invoke<Variant>(TServerMethodId::POS_GetPacketList, RID, storeID);
}

std::string TZantServerMethodsClient::POS_GetVirtualWalletIdCard(const Variant& RID) {
  return Invoke<std::string>(TServerMethodId::POS_GetVirtualWalletIdCard, RID);
}

bool TZantServerMethodsClient::POS_IsStoreCreditUsed(const Variant& RID, const std::string& StoreCreditUUID) {
  return Invoke<bool>(TServerMethodId::POS_IsStoreCreditUsed, RID, StoreCreditUUID);
}

bool TZantServerMethodsClient::POS_ReceiptHasInvoice(const Variant& RID, const std::string& SaleDocumentUUID) {
  return Invoke<bool>(TServerMethodId::POS_ReceiptHasInvoice, RID, SaleDocumentUUID);
}

std::string TZantServerMethodsClient::POS_SaveVirtualWallet(const Variant& RID, const Variant& VirtualWalletData,
                                                            int& AVirtualWalletID) {
  // Uses both ways of returning data: the string is the function result, and AVirtualWalletID is
  // an out-parameter written through the reference.
  return Invoke<std::string>(TServerMethodId::POS_SaveVirtualWallet, RID, VirtualWalletData, Out(AVirtualWalletID));
}

Variant TZantServerMethodsClient::POS_TryUseRemoteCode(const Variant& RID, const std::string& code,
                                                       int permissionDefinitionID) {
  return Invoke<Variant>(TServerMethodId::POS_TryUseRemoteCode, RID, code, permissionDefinitionID);
}

std::string TZantServerMethodsClient::POS_VirtualWalletAssign(const Variant& RID, int VirtualWalletID,
                                                              const std::string& CustomerUUID, int ADocumentTypeID) {
  return Invoke<std::string>(TServerMethodId::POS_VirtualWalletAssign, RID, VirtualWalletID, CustomerUUID,
                             ADocumentTypeID);
}

std::string TZantServerMethodsClient::POS_VirtualWalletRedemption(const Variant& RID, int VirtualWalletID,
                                                                  double Amount, const std::string& Reference) {
  return Invoke<std::string>(TServerMethodId::POS_VirtualWalletRedemption, RID, VirtualWalletID, Amount, Reference);
}

std::string TZantServerMethodsClient::POS_VirtualWalletAdjustment(const Variant& RID, int VirtualWalletID,
                                                                  double Amount, const std::string& Reference,
                                                                  double AExpirationDate) {
  // AExpirationDate travels as a plain double; no date conversion happens on this side.
  return Invoke<std::string>(TServerMethodId::POS_VirtualWalletAdjustment, RID, VirtualWalletID, Amount, Reference,
                             AExpirationDate);
}

std::string TZantServerMethodsClient::POS_VirtualWalletCancelEarned(const Variant& RID,
                                                                    const Variant& AVirtualWalletCancelEarnedData) {
  return Invoke<std::string>(TServerMethodId::POS_VirtualWalletCancelEarned, RID, AVirtualWalletCancelEarnedData);
}

std::string TZantServerMethodsClient::POS_VirtualWalletCancelRedemption(
    const Variant& RID, const Variant& AVirtualWalletCancelRedemptionData) {
  return Invoke<std::string>(TServerMethodId::POS_VirtualWalletCancelRedemption, RID,
                             AVirtualWalletCancelRedemptionData);
}

Variant TZantServerMethodsClient::CFDi_GetDocument(const Variant& RID, const std::string& UUID) {
  return Invoke<Variant>(TServerMethodId::CFDi_GetDocument, RID, UUID);
}

void TZantServerMethodsClient::CFDi_CreateDocument(const Variant& RID, const std::string& ARequestUUID,
                                                   const Variant& ACfdiPacketData) {
  Invoke<void>(TServerMethodId::CFDi_CreateDocument, RID, ARequestUUID, ACfdiPacketData);
}

void TZantServerMethodsClient::CFDi_GetXMLParseDocument(const Variant& RID, const std::string& CFDiDoCumentUUID,
                                                        Variant& CFDiParseXMLHeaderData,
                                                        Variant& CFDiParseXMLDetailData) {
  // Only RID and the document UUID are inputs; both Variant references are wrapped in Out to
  // receive data from the answer.
  Invoke<void>(TServerMethodId::CFDi_GetXMLParseDocument, RID, CFDiDoCumentUUID, Out(CFDiParseXMLHeaderData),
               Out(CFDiParseXMLDetailData));
}

void TZantServerMethodsClient::CFDi_SendMail(const Variant& RID, const Variant& zipData, const std::string& zipFileName,
                                             const std::string& toAddress, int TypeCFDi) {
  Invoke<void>(TServerMethodId::CFDi_SendMail, RID, zipData, zipFileName, toAddress, TypeCFDi);
}

void TZantServerMethodsClient::CFDi_SaveCFDiPDF(const Variant& RID, const std::string& CFDiDocumentUUID,
                                                const Variant& pdfData) {
  Invoke<void>(TServerMethodId::CFDi_SaveCFDiPDF, RID, CFDiDocumentUUID, pdfData);
}

void TZantServerMethodsClient::CFDi_CancelDocument(const Variant& RID, const std::string& CFDiDocumentUUID) {
  Invoke<void>(TServerMethodId::CFDi_CancelDocument, RID, CFDiDocumentUUID);
}

int TZantServerMethodsClient::SEC_ValidUser(const Variant& RID, const std::string& user, const std::string& password) {
  // The user name and password are passed as ordinary string arguments, and the int answer is
  // returned unchanged.
  return Invoke<int>(TServerMethodId::SEC_ValidUser, RID, user, password);
}

void TZantServerMethodsClient::ERP_LinkServiceLog(const std::string& processName, int status, int sequence,
                                                  const std::string& error) {
  // Like POS_RegisterStore, this sends no RID. All four values are inputs, and nothing is read
  // back as a result.
  Invoke<void>(TServerMethodId::ERP_LinkServiceLog, processName, status, sequence, error);
}

}  // namespace zant
