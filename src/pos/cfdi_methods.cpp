// The method table of the CFDi requests (the empty request packet is answered by the
// service itself, app/pos_service_methods.cpp).

#include "pos/cfdi.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Each Bind maps a wire name to a TPOSCFDi method and lists its input parameters in the method's
// order. Only ACfdiPacketData is marked as a packet. The output parameters of
// GetSaleDocumentsToCFDi and RetriveCFDiXMLParseRecord are not in the lists. Callers reach these
// methods by the wire names, so a renamed entry is no longer found under its old name.
void RegisterCFDiMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_CreateCFDiDocument", &TPOSCFDi::CreateCFDiDocument,
           {{"ACfdiPacketData", ParamType::Packet}, "ARequestUUID"}),
      Bind("POS_GetCFDiDocument", &TPOSCFDi::GetCFDiDocument, {"UUID"}),
      Bind("POS_GetCFDiDocuments", &TPOSCFDi::GetCFDiDocuments, {"AFilterStatement"}),
      // The wire name has a double "s".
      Bind("POS_GetCFDiRelationss", &TPOSCFDi::GetCFDiRelations, {"AFilterStatement"}),
      Bind("POS_GetCountSaleDocumentsToCFDi", &TPOSCFDi::GetCountSaleDocumentsToCFDi, {"ARegisterUUID"}),
      Bind("POS_GetSaleDocumentsToCFDi", &TPOSCFDi::GetSaleDocumentsToCFDi, {"ARegisterUUID", "AIsIncome"}),
      Bind("POS_GetSaleDocumentsOnAccountWithoutCFDi", &TPOSCFDi::GetSaleDocumentsOnAccountWithoutCFDi,
           {"ARegisterUUID"}),
      Bind("POS_RetriveCFDiXMLParseRecord", &TPOSCFDi::RetriveCFDiXMLParseRecord, {"ACFDiDocumentUUID"}),
      Bind("POS_DeleteCFDiXMLParseRecord", &TPOSCFDi::DeleteCFDiXMLParseRecord, {"ACFDiDocumentUUID"}),
      Bind("POS_SendCFDiMail", &TPOSCFDi::SendCFDiMail, {"AZipData", "AZipFileName", "AToAddress", "ATypeCFDi"}),
      Bind("POS_SaveCFDiPDF", &TPOSCFDi::SaveCFDiPDF, {"ACFDiDocumentUUID", "APdfData"}),
      Bind("POS_CancelCFDiDocument", &TPOSCFDi::CancelCFDiDocument, {"ACFDiDocumentUUID"}),
  });
}

}  // namespace zant
