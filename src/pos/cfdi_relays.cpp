// CFDi: relays of the central server's CFDi methods, its CFDi tables, and the local parsed
// XML records.

#include "central/server_methods_client.h"
#include "pos/cfdi.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kCFDiDocumentsSQL = {
    "SELECT * FROM CFDiDocument",
    "WHERE 1=1 {0:nfq}",
};
// The prepared filter goes in unquoted after "WHERE 1=1"; when it is empty, every row matches.
const std::vector<std::string> kCFDiRelationsSQL = {
    "SELECT * FROM CFDiRelation",
    "WHERE 1=1 {0:nfq}",
};
// Must run before the header delete: the subquery finds details through their headers, so once the
// headers are gone the details would stay.
const std::vector<std::string> kDeleteParseDetailsSQL = {
    "DELETE FROM CFDiParseXMLDetail WHERE CFDiParseXMLHeaderUUID IN (",
    "  SELECT UUID FROM CFDiParseXMLHeader WHERE CFDiDocumentUUID={0:s}",
    ")",
};
const std::vector<std::string> kDeleteParseHeaderSQL = {
    "DELETE FROM CFDiParseXMLHeader WHERE CFDiDocumentUUID={0:s}",
};
// clang-format on

}  // namespace

// GetRID passes this request's RID to each central CFDi method.
Variant TPOSCFDi::GetCFDiDocument(const std::string& UUID) {
  return CallCentral([&](TZantServerMethodsClient& server) { return server.CFDi_GetDocument(GetRID(), UUID); });
}

Variant TPOSCFDi::GetCFDiDocuments(const std::string& AFilterStatement) {
  return SelectRemote(kCFDiDocumentsSQL, {PrepareFilterStatement(AFilterStatement)});
}

Variant TPOSCFDi::GetCFDiRelations(const std::string& AFilterStatement) {
  return SelectRemote(kCFDiRelationsSQL, {PrepareFilterStatement(AFilterStatement)});
}

void TPOSCFDi::RetriveCFDiXMLParseRecord(const std::string& ACFDiDocumentUUID, Variant& ACFDiParseXMLHeaderData,
                                         Variant& ACFDiParseXMLDetailData) {
  // Both outputs are cleared first, so the caller never gets back the values it passed in, even
  // when the central call throws.
  ACFDiParseXMLHeaderData = Variant();
  ACFDiParseXMLDetailData = Variant();
  CallCentral([&](TZantServerMethodsClient& server) {
    server.CFDi_GetXMLParseDocument(GetRID(), ACFDiDocumentUUID, ACFDiParseXMLHeaderData, ACFDiParseXMLDetailData);
  });
}

void TPOSCFDi::DeleteCFDiXMLParseRecord(const std::string& ACFDiDocumentUUID) {
  // Both deletes commit together: no header is left without its details or the other way.
  WriteInTransaction([&] {
    Connection().Execute(kDeleteParseDetailsSQL, {ACFDiDocumentUUID});
    Connection().Execute(kDeleteParseHeaderSQL, {ACFDiDocumentUUID});
  });
}

void TPOSCFDi::SendCFDiMail(const Variant& AZipData, const std::string& AZipFileName, const std::string& AToAddress,
                            int ATypeCFDi) {
  CallCentral([&](TZantServerMethodsClient& server) {
    server.CFDi_SendMail(GetRID(), AZipData, AZipFileName, AToAddress, ATypeCFDi);
  });
}

// Unlike CancelCFDiDocument, this call has no option 506 bound.
void TPOSCFDi::SaveCFDiPDF(const std::string& ACFDiDocumentUUID, const Variant& APdfData) {
  CallCentral(
      [&](TZantServerMethodsClient& server) { server.CFDi_SaveCFDiPDF(GetRID(), ACFDiDocumentUUID, APdfData); });
}

void TPOSCFDi::CancelCFDiDocument(const std::string& ACFDiDocumentUUID) {
  // The option is read before the central call, so the database lock is released before the
  // central server is asked.
  const int timeoutMs = CFDiTimeoutMs();
  CallCentralWithTimeout(
      timeoutMs, [&](TZantServerMethodsClient& server) { server.CFDi_CancelDocument(GetRID(), ACFDiDocumentUUID); });
}

}  // namespace zant
