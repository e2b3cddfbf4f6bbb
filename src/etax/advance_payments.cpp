// The advance-payment documents (earlier receipts of gift certificates, virtual wallet
// top-ups or layaway payments) that a payment of the Peruvian document settles.

#include <cmath>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/util.h"
#include "etax/paperless.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// Store-credit document type whose "CN" payments are looked up as advances; a CN payment of any
// other type returns nothing.
constexpr int kAdvanceStoreCreditType = 21;
constexpr int kGiftCertificateDocumentType = 33;

// clang-format off
const std::vector<std::string> kStoreCreditAdvances = {
    "SELECT",
    "  PD.TD,",
    "  PD.Folio,",
    "  SCP.Amount",
    "FROM StoreCreditPayment SCP",
    "LEFT JOIN PaperlessDocument PD ON PD.StoreCreditPaymentUUID=SCP.UUID",
    "WHERE SCP.StoreCreditUUID={0:s} AND SCP.Amount<>0",
    "ORDER BY PD.CreationDate",
};

const std::vector<std::string> kGiftCertificateAdvances = {
    "SELECT",
    "  PD.TD,",
    "  PD.Folio,",
    "  SC.Issued AS Amount",
    "FROM StoreCredit SC ",
    "INNER JOIN PaperlessDocument PD ON PD.SaleDocumentID=SC.SaleDocumentID",
    "WHERE SC.UUID={0:s} AND SC.DocumentTypeID={1}",
};

const std::vector<std::string> kVirtualWalletAdvances = {
    "SELECT",
    "  PD.TD,",
    "  PD.Folio,",
    "  VWTR.Amount",
    "FROM VirtualWalletLog VWL",
    "INNER JOIN VirtualWalletTransaction VWT ON VWT.ID=VWL.VirtualWalletTransactionID",
    "INNER JOIN VirtualWalletTransactionRelation VWTR ON VWTR.VirtualWalletTransactionID=VWT.ID",
    "INNER JOIN VirtualWalletTransaction OVWT ON OVWT.ID=VWTR.OriginVirtualWalletTransactionID",
    "INNER JOIN SaleDocumentDetail SDD ON SDD.UUID=OVWT.SaleDocumentDetailUUID",
    "INNER JOIN PaperlessDocument PD ON PD.SaleDocumentUUID=SDD.SaleDocumentUUID",
    "WHERE VWL.UUID={0:s}",
};
// clang-format on

}  // namespace

std::vector<TPaperless::TAdvanceDocument> TPaperless::ApplyAdvancePayments(const std::string& sourceUUID,
                                                                           const std::string& tenderCode, double amount,
                                                                           int storeCreditDocumentType) {
  const bool storeCredit = tenderCode == "CN" && storeCreditDocumentType == kAdvanceStoreCreditType;
  // Only the tenders CN (of that type), GC, VWG and VWA can settle advances; any other tender
  // yields an empty list without touching a database.
  if (!storeCredit && tenderCode != "GC" && tenderCode != "VWG" && tenderCode != "VWA") return {};

  DataSet rows;
  // Store-credit payments are read on the local connection under a read scope. Gift certificates
  // and wallet transactions are queried on the central server through GL_OpenQueryLock.
  if (storeCredit) {
    TReadScope read(Connection());
    rows = Connection().SelectDataSet(kStoreCreditAdvances, {sourceUUID});
  } else {
    // VWG and VWA share the wallet query. Only GC passes the gift-certificate document type as the
    // second parameter.
    const std::string sql = tenderCode == "GC"
                                ? TUtil::FormatSQL(kGiftCertificateAdvances, {sourceUUID, kGiftCertificateDocumentType})
                                : TUtil::FormatSQL(kVirtualWalletAdvances, {sourceUUID});
    rows =
        FromPacket(CentralLink().Run([&](TZantServerMethodsClient& server) { return server.GL_OpenQueryLock(sql); }));
  }

  std::vector<TAdvanceDocument> documents;
  // Folio stays empty when the joined document is missing; the store-credit query reaches it
  // through a LEFT JOIN.
  for (rows.First(); !rows.Eof(); rows.Next())
    documents.push_back({TUtil::VarToInt(rows.Value("TD")),
                         rows.Value("Folio").IsEmpty() ? std::string() : rows.Value("Folio").AsString(),
                         TUtil::VarToExtended(rows.Value("Amount"))});
  // The first gift-certificate document takes the paid amount in place of the certificate's issued
  // value. With a single document, the sum below then equals the payment.
  if (tenderCode == "GC" && !documents.empty()) documents.front().Amount = amount;

  double totalAmount = 0;
  for (const TAdvanceDocument& document : documents) totalAmount += document.Amount;
  // Absolute values make the check ignore signs: documents totalling 100.05 settle a payment of
  // -100 (difference 0.05), but 100.20 against 100 throws.
  if (std::fabs(RoundDecimals(6, std::fabs(totalAmount) - std::fabs(amount))) > 0.1)
    throw EBusinessRuleException("El pago regularizado no corresponde con el saldo de la factura/boleta anticipo");
  return documents;
}

}  // namespace zant
