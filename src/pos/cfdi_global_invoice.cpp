// CFDi: the sales of a register that still need a CFDi — the global invoice (or its credit
// side) and the sales paid on account, which get one each — and the upkeep that comes first:
// sales the central server already invoiced are linked to their CFDi, and CFDi documents of
// the register that no sale refers to any more are cancelled.

#include <set>
#include <string>
#include <vector>

#include "central/server_methods_client.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/data_type_rules_scope.h"
#include "pos/cfdi.h"

namespace zant {

namespace {

// Table name used for AddToSync and GetByID. The SQL texts spell the same name out literally, so
// changing this constant leaves them unchanged.
constexpr const char* kSaleDocumentTable = "SaleDocument";
// Status of a completed sale. Every local query here filters on it; kCountSQL and
// kOnAccountSalesSQL take it inside IN (...).
constexpr int kCompletedSale = 1;
// Central CFDi status that kInvoicedSalesSQL leaves out, so a cancelled CFDi never gets linked to
// a sale.
constexpr int kCancelledCFDi = 2;
// This status and the next are the two that kServiceCFDiOfRegisterSQL accepts for a CFDi document
// to be an orphan candidate.
constexpr int kStampedByServiceCFDi = 10;
constexpr int kActiveCFDi = 1;
// Matched against SourceAPP, so CFDi documents from any other source are never cancelled as
// orphans.
constexpr const char* kRemoteServiceApp = "Kelm.Zant.Erp.Remote.Service";
// Tender code of a payment on account: a sale with at least one such payment counts as on account.
constexpr const char* kOnAccountTender = "OA";
// Global option; only the exact text "1" turns the exclusion on.
constexpr int kExcludeOnAccountOption = 21746;

// clang-format off
const std::vector<std::string> kCountSQL = {
    "SELECT COUNT(*)",
    "FROM SaleDocument",
    "WHERE",
    "  SaleDocument.RegisterUUID={0:s} AND",
    "  SaleDocument.DocumentStatusID IN ({1}) AND",
    "  COALESCE(SaleDocument.CFDiDocumentUUID, '') = '' ",
};

// Central. Values: the register's UUID, the cancelled CFDi status.
const std::vector<std::string> kInvoicedSalesSQL = {
    "SELECT",
    "  CFDiR.TableUUID AS [SaleDocumentUUID],",
    "  CFDiD.UUID      AS [CFDiDocument.UUID],",
    "  CFDiD.Serial    AS [CFDiDocument.Serial],",
    "  CFDiD.Folio     AS [CFDiDocument.Folio]",
    "FROM CFDiDocument CFDiD",
    "INNER JOIN CFDiRelation CFDiR ON CFDiR.CFDiDocumentUUID=CFDiD.UUID AND CFDiR.TableName='SaleDocument'",
    "WHERE",
    "  CFDiD.SourceIdentifier={0:s} AND",
    "  CFDiD.DocumentStatusID NOT IN ({1})",
};

// Local. Values: the register's UUID and 1. Only the UUID column is read afterwards.
const std::vector<std::string> kSalesWithoutCFDiSQL = {
    "SELECT",
    "  SD.UUID,",
    "  SD.CFDiDocumentUUID,",
    "  SD.CFDiDocumentFolio",
    "FROM SaleDocument SD",
    "WHERE",
    "  SD.RegisterUUID={0:s} AND",
    "  SD.DocumentStatusID={1} AND",
    "  COALESCE(SD.CFDiDocumentUUID,'')=''",
};

// Values are in LinkSaleToCFDi's order: the CFDi UUID, the folio text, the sale's UUID.
const std::vector<std::string> kLinkSaleSQL = {
    "UPDATE SaleDocument SET CFDiDocumentUUID={0:s}, CFDiDocumentFolio={1:s} WHERE UUID={2:s}",
};

// Central.
const std::vector<std::string> kCentralRegisterIDSQL = {
    "SELECT ID FROM Register WHERE UUID={0:s}",
};
// Central. Values: the register's ID, 10, 1, the remote service's name.
const std::vector<std::string> kServiceCFDiOfRegisterSQL = {
    "SELECT UUID FROM CFDiDocument WHERE RegisterID={0} AND DocumentStatusID IN ({1}, {2}) AND SourceAPP = {3:s}",
};
// Local. It covers sales of every status, so a CFDi referenced by any sale of the register, not
// just a completed one, counts as in use.
const std::vector<std::string> kReferencedCFDiSQL = {
    "SELECT DISTINCT CFDiDocumentUUID FROM SaleDocument WHERE RegisterUUID={0:s}",
};

// Values: the register's UUID, 1, "OA". {3}: ">=" or "<"; {4}: the on-account clause.
const std::vector<std::string> kSalesToInvoiceSQL = {
    "SELECT",
    "  SaleDocument.*,",
    "  SD2.UUID AS [OriginSaleDocument.UUID],",
    "  COALESCE(SD2.CFDiDocumentUUID, '') AS [OriginCFDiDocumentUUID]",
    "FROM SaleDocument",
    "LEFT JOIN SaleDocument SD2 ON SD2.UUID=SaleDocument.OriginSaleDocumentUUID",
    "WHERE",
    "  SaleDocument.RegisterUUID={0:s} AND",
    "  SaleDocument.DocumentStatusID={1} AND",
    "  COALESCE(SaleDocument.CFDiDocumentUUID,'')='' AND",
    "  SaleDocument.Total {3:nfq} 0 AND",
    "  SaleDocument.UUID NOT IN (",
    "    SELECT DISTINCT SaleDocumentUUID",
    "    FROM SaleDocumentPayment SDP",
    "    INNER JOIN TenderType TT ON TT.ID=SDP.TenderTypeID",
    "    WHERE SDP.RegisterUUID={0:s} AND TT.Code={2:s}{4:nfq}",
    "  )",
    "ORDER BY",
    "  SaleDocument.Folio",
};

// Values: the register's UUID, 1; {2}: ">=" or "<".
const std::vector<std::string> kLinesToInvoiceSQL = {
    "SELECT",
    "  SaleDocumentDetail.*,",
    "  I.Description AS [Item.Description],",
    "  I.UseCustomsDeclaration AS [Item.UseCustomsDeclaration],",
    "  U.Name AS [Unit.Name],",
    "  SD2.UUID AS [OriginSaleDocument.UUID],",
    "  COALESCE(SD2.CFDiDocumentUUID, '') AS [OriginCFDiDocumentUUID],",
    "  IOHD.CustomsName AS [InventoryOnHandDetail.CustomsName],",
    "  IOHD.CustomsNumber AS [InventoryOnHandDetail.CustomsNumber],",
    "  IOHD.CustomsInfoDate AS [InventoryOnHandDetail.CustomsInfoDate]",
    "FROM SaleDocument",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.SaleDocumentUUID=SaleDocument.UUID",
    "LEFT JOIN SaleDocument SD2 ON SD2.UUID=SaleDocument.OriginSaleDocumentUUID",
    "LEFT JOIN Item I ON I.ID=SaleDocumentDetail.ItemID",
    "LEFT JOIN [Unit] U ON U.ID=SaleDocumentDetail.UnitID",
    "LEFT JOIN InventoryOnHandDetail IOHD ON IOHD.UUID=SaleDocumentDetail.InventoryOnHandDetailUUID",
    "WHERE",
    "  SaleDocument.RegisterUUID={0:s} AND",
    "  SaleDocument.DocumentStatusID={1} AND",
    "  COALESCE(SaleDocument.CFDiDocumentUUID,'')='' AND",
    "  SaleDocument.Total {2:nfq} 0",
    "ORDER BY",
    "  SaleDocument.Folio,",
    "  SaleDocumentDetail.Line",
};

// Values: the register's UUID, 1; {2}: ">=" or "<".
const std::vector<std::string> kPaymentsToInvoiceSQL = {
    "SELECT",
    "  COALESCE(TenderType.CFDiValue, '') AS [TenderType.CFDiValue],",
    "  SUM(SaleDocumentPayment.Amount) AS [SaleDocumentPayment.Amount]",
    "FROM SaleDocumentPayment",
    "INNER JOIN SaleDocument ON SaleDocument.UUID=SaleDocumentPayment.SaleDocumentUUID",
    "LEFT JOIN TenderType ON TenderType.ID = SaleDocumentPayment.TenderTypeID",
    "WHERE",
    "  SaleDocumentPayment.RegisterUUID={0:s} AND",
    "  COALESCE(SaleDocument.CFDiDocumentUUID,'')='' AND",
    "  SaleDocument.DocumentStatusID={1} AND",
    "  SaleDocument.Total {2:nfq} 0",
    "GROUP BY COALESCE(TenderType.CFDiValue,'')",
    "ORDER BY SUM(SaleDocumentPayment.Amount) DESC",
};

// Values: the register's UUID, "OA", 1.
const std::vector<std::string> kOnAccountSalesSQL = {
    "SELECT *",
    "FROM SaleDocument SD",
    "INNER JOIN (",
    "  SELECT DISTINCT SaleDocumentUUID",
    "  FROM SaleDocumentPayment SDP1",
    "  INNER JOIN TenderType TT1 ON TT1.ID=SDP1.TenderTypeID",
    "  WHERE",
    "    RegisterUUID={0:s} AND",
    "    TT1.Code={1:s}",
    ") AS SDP ON SDP.SaleDocumentUUID=SD.UUID",
    "WHERE",
    "  SD.RegisterUUID={0:s} AND",
    "  SD.DocumentStatusID IN ({2}) AND",
    "  COALESCE(SD.CFDiDocumentUUID, '')='' ",
};
// Central.
const std::vector<std::string> kCFDiOfSaleSQL = {
    "SELECT UUID, Folio FROM CFDiDocument WHERE SourceIdentifier={0:s}",
};
// clang-format on

const DataTypeRule kOriginCFDiRule{"OriginCFDiDocumentUUID", FieldKind::String, 36};

// An empty Variant becomes "" without calling AsString, so null columns compare and concatenate as
// empty text.
std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The field's index; throws Exception naming the answer when the central server's answer
//! lacks it (an answer of another shape must not change anything here).
std::size_t CentralColumn(const DataSet& answer, std::string_view field, std::string_view what) {
  // FindField gives a negative index when the field is absent.
  const int index = answer.FindField(field);
  if (index < 0)
    throw Exception("The central server's answer with " + std::string(what) + " lacks the column " +
                    std::string(field));
  // Reached only with index >= 0, so the value is unchanged by the cast.
  return static_cast<std::size_t>(index);
}

//! A central CFDi document as the sale keeps it: its UUID and folio.
struct TCFDiLink {
  // The local sale to update.
  std::string SaleUUID;
  // Kept as the central server's Variant and written as it came.
  Variant CFDiUUID;
  // Becomes CFDiDocumentFolio: "Serial-Folio" on the global-invoice path, the bare Folio on the
  // on-account path.
  std::string Folio;
};

}  // namespace

// The status goes into IN ({1}); VarToInt converts the COUNT scalar to the result.
int TPOSCFDi::GetCountSaleDocumentsToCFDi(const std::string& ARegisterUUID) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    return TUtil::VarToInt(connection.ExecuteScalar(kCountSQL, {ARegisterUUID, kCompletedSale}));
  });
}

void TPOSCFDi::LinkSaleToCFDi(const std::string& saleDocumentUUID, const Variant& cfdiUUID,
                              const std::string& cfdiFolio) {
  // The UPDATE and the sync entry commit together, so a sale is never linked without being queued,
  // or queued without the link. Each call is its own transaction, so when a later link fails, the
  // earlier ones stay committed.
  WriteInTransaction([&] {
    Connection().Execute(kLinkSaleSQL, {cfdiUUID, cfdiFolio, saleDocumentUUID});
    Connection().AddToSync(kSaleDocumentTable, saleDocumentUUID);
  });
}

// Order matters. Linking comes first so the three final selects skip sales the central server
// already invoiced. Orphan cancelling follows the links so that freshly linked CFDi count as
// referenced.
void TPOSCFDi::GetSaleDocumentsToCFDi(const std::string& ARegisterUUID, bool AIsIncome, Variant& ASaleDocumentData,
                                      Variant& ASaleDocumentDetailData, Variant& ASaleDocumentPaymentData) {
  // The sales the central server already invoiced get their CFDi here.
  const DataSet invoiced = FromPacket(CallCentral([&](TZantServerMethodsClient& server) {
    // Non-cancelled central CFDi whose SourceIdentifier is this register's UUID, each with its
    // SaleDocument relation row.
    return server.GL_OpenQuery(FormatSQL(kInvoicedSalesSQL, {ARegisterUUID, kCancelledCFDi}));
  }));
  const std::string what = "the invoiced sales";
  // All four columns are checked before the local read, so an answer of the wrong shape throws
  // before any sale changes.
  const std::size_t sale = CentralColumn(invoiced, "SaleDocumentUUID", what);
  const std::size_t uuid = CentralColumn(invoiced, "CFDiDocument.UUID", what);
  const std::size_t serial = CentralColumn(invoiced, "CFDiDocument.Serial", what);
  const std::size_t folio = CentralColumn(invoiced, "CFDiDocument.Folio", what);
  // Read after the central call has returned; the lock is never held while the central server is
  // asked.
  const DataSet withoutCFDi = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet(kSalesWithoutCFDiSQL, {ARegisterUUID, kCompletedSale});
  });
  // Links are gathered first and written after the loop, outside the read lock.
  std::vector<TCFDiLink> links;
  for (std::size_t i = 0; i < withoutCFDi.RowCount(); ++i) {
    const std::string saleUUID = Text(withoutCFDi.Row(i)[static_cast<std::size_t>(withoutCFDi.FieldIndex("UUID"))]);
    // The first central row for the sale wins. Example: rows (serial "A", folio "7") and (serial
    // "B", folio "9") for the same sale link whichever comes first, e.g. "A-7".
    for (std::size_t j = 0; j < invoiced.RowCount(); ++j) {
      const auto& row = invoiced.Row(j);
      if (Text(row[sale]) != saleUUID) continue;
      // An empty serial still gives the dash, e.g. "-7".
      links.push_back({saleUUID, row[uuid], Text(row[serial]) + "-" + Text(row[folio])});
      break;
    }
  }
  for (const TCFDiLink& link : links) LinkSaleToCFDi(link.SaleUUID, link.CFDiUUID, link.Folio);

  CancelOrphanCFDiDocuments(ARegisterUUID);

  // Income uses >=, so a zero-total sale belongs to the income side. The credit side takes
  // strictly negative totals.
  const std::string comparison = AIsIncome ? ">=" : "<";
  ReadLocked([&](TDataBaseConnection& connection) {
    // With the option "1", the subquery keeps " AND 1=1" and lists every sale with an OA payment,
    // which NOT IN then drops. Otherwise " AND 1=0" empties the subquery and no sale is dropped.
    const std::string onAccountClause = GetGlobalOption(kExcludeOnAccountOption) == "1" ? " AND 1=1" : " AND 1=0";
    // Types OriginCFDiDocumentUUID as a 36-character string for the selects below; the scope ends
    // with the lambda.
    const TDataTypeRulesScope typed(connection, std::span(&kOriginCFDiRule, 1));
    ASaleDocumentData = connection.Select(
        kSalesToInvoiceSQL, {ARegisterUUID, kCompletedSale, kOnAccountTender, comparison, onAccountClause});
    // Lines and payments below use the same register, status and total filters as the sales above.
    ASaleDocumentDetailData = connection.Select(kLinesToInvoiceSQL, {ARegisterUUID, kCompletedSale, comparison});
    ASaleDocumentPaymentData = connection.Select(kPaymentsToInvoiceSQL, {ARegisterUUID, kCompletedSale, comparison});
  });
}

// The central lookups run first; the local referenced set is read only when there is something to
// compare.
void TPOSCFDi::CancelOrphanCFDiDocuments(const std::string& ARegisterUUID) {
  std::vector<std::string> serviceCFDi;
  CallCentral([&](TZantServerMethodsClient& server) {
    const DataSet registers = FromPacket(server.GL_OpenQuery(FormatSQL(kCentralRegisterIDSQL, {ARegisterUUID})));
    // Checked before the row count, so even an empty answer of the wrong shape throws.
    const std::size_t id = CentralColumn(registers, "ID", "the register");
    // Returns from the lambda only; serviceCFDi stays empty and the method stops at the next
    // check.
    if (registers.RowCount() == 0 || registers.Row(0)[id].IsEmpty()) return;  // not known there: nothing to cancel
    // Both queries run in the same central session.
    const DataSet documents = FromPacket(server.GL_OpenQuery(FormatSQL(
        kServiceCFDiOfRegisterSQL, {registers.Row(0)[id], kStampedByServiceCFDi, kActiveCFDi, kRemoteServiceApp})));
    const std::size_t uuid = CentralColumn(documents, "UUID", "the register's CFDi documents");
    for (std::size_t i = 0; i < documents.RowCount(); ++i) serviceCFDi.push_back(Text(documents.Row(i)[uuid]));
  });
  // With no candidates, the local database is not read.
  if (serviceCFDi.empty()) return;
  const DataSet referenced = ReadLocked(
      [&](TDataBaseConnection& connection) { return connection.SelectDataSet(kReferencedCFDiSQL, {ARegisterUUID}); });
  std::set<std::string> inUse;
  // Column 0 is the query's only column; null references go into the set as "".
  for (std::size_t i = 0; i < referenced.RowCount(); ++i) inUse.insert(Text(referenced.Row(i)[0]));
  // Each orphan is cancelled on its own, bounded by option 506. An exception stops the remaining
  // cancellations, and the earlier ones stay done.
  for (const std::string& uuid : serviceCFDi)
    if (!inUse.contains(uuid)) CancelCFDiDocument(uuid);
}

void TPOSCFDi::GetSaleDocumentsOnAccountWithoutCFDi(const std::string& ARegisterUUID, Variant& ASaleDocumentData) {
  DataSet result;
  DataSet sales;
  ReadLocked([&](TDataBaseConnection& connection) {
    // result is the dataset the unlinked sales are appended to, starting from the SaleDocument
    // packet GetByID returns.
    result = FromPacket(connection.GetByID(kSaleDocumentTable, -1));
    // The DISTINCT subquery keeps a sale with several OA payments to one row.
    sales = connection.SelectDataSet(kOnAccountSalesSQL, {ARegisterUUID, kOnAccountTender, kCompletedSale});
  });

  // Every answer is read before anything changes here.
  std::vector<TCFDiLink> links;
  // Row positions in sales, replayed into result after the central session.
  std::vector<std::size_t> withoutCFDi;
  // One central session for all the per-sale queries; nothing local changes inside it.
  CallCentral([&](TZantServerMethodsClient& server) {
    for (std::size_t i = 0; i < sales.RowCount(); ++i) {
      const std::string saleUUID = Text(sales.Row(i)[static_cast<std::size_t>(sales.FieldIndex("UUID"))]);
      const DataSet cfdi = FromPacket(server.GL_OpenQuery(FormatSQL(kCFDiOfSaleSQL, {saleUUID})));
      // Both columns are checked even when the answer has no rows.
      const std::size_t uuid = CentralColumn(cfdi, "UUID", "the CFDi of a sale");
      const std::size_t folio = CentralColumn(cfdi, "Folio", "the CFDi of a sale");
      // No central CFDi means the sale needs its own. Otherwise the first row's UUID and Folio are
      // linked, with no serial prefix.
      if (cfdi.RowCount() == 0)
        withoutCFDi.push_back(i);
      else
        links.push_back({saleUUID, cfdi.Row(0)[uuid], Text(cfdi.Row(0)[folio])});
    }
  });

  // Links are committed one by one before the result is built.
  for (const TCFDiLink& link : links) LinkSaleToCFDi(link.SaleUUID, link.CFDiUUID, link.Folio);
  for (const std::size_t row : withoutCFDi) {
    // Positions the cursor that CopyFieldValues reads from.
    sales.GotoRow(row);
    result.Append();
    CopyFieldValues(result, sales);
    result.Post();
  }
  // Sales just linked are not in the packet; only those with no central CFDi are returned.
  ASaleDocumentData = ToPacket(result);
}

}  // namespace zant
