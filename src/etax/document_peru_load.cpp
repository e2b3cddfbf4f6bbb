// Loading the Peruvian document: a sale (kind 1), the advance payment of a layaway's store
// credit payment or use (kind 2), or the credit note of a layaway's store credit (kind 3).

#include "common/dataset.h"
#include "common/util.h"
#include "etax/document_text.h"
#include "etax/paperless.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kSaleHeader = {
    "SELECT",
    "  SD.CreationDate, SD.Total, SD.Tax1, SD.OriginSaleDocumentUUID,",
    "  R.Description  AS [Reason.Description],",
    "  CUR.Code       AS [Currency.Code],",
    "  C.Name         AS [Customer.Name],",
    "  C.TaxCode      AS [Customer.TaxCode],",
    "  TCT.Code       AS [Customer.TaxCodeType.Code],",
    "  A.Street       AS [Customer.Address.Street],",
    "  CUO.Val        AS [SalesPerson.Login]",
    "FROM SaleDocument SD",
    "LEFT JOIN Reason R ON R.UUID=SD.ReasonUUID",
    "LEFT JOIN Currency CUR ON CUR.ID=SD.CurrencyID",
    "LEFT JOIN Customer C ON C.UUID=SD.CustomerUUID",
    "LEFT JOIN TaxCodeType TCT ON TCT.ID=C.TaxCodeTypeID",
    "LEFT JOIN Address A ON A.UUID=C.AddressUUID",
    "LEFT JOIN ConfigurationUserOption CUO ON CUO.UserID=SD.SalesPersonUserID AND CUO.ConfigurationOptionDefinitionID=33103",
    "WHERE",
    "  SD.UUID={0:s}",
};

// The sale's lines in SDD.Line order. Item type and unit come through LEFT JOINs, so a line whose
// item or unit row is missing still loads, with an empty type or unit name.
const std::vector<std::string> kSaleLines = {
    "SELECT",
    "  SDD.Quantity, SDD.Price, SDD.Tax1, SDD.Tax2, SDD.Tax3, SDD.ItemCode, SDD.ItemDescription, SDD.ParentKitUUID,",
    "  IT.Code AS [ItemType.Code],",
    "  U.Name  AS [Unit.Name]",
    "FROM SaleDocumentDetail SDD",
    "LEFT JOIN Item I ON I.ID=SDD.ItemID",
    "LEFT JOIN ItemType IT ON IT.ID=I.ItemTypeID",
    "LEFT JOIN Unit U ON U.ID=SDD.UnitID",
    "WHERE",
    "  SDD.SaleDocumentUUID={0:s}",
    "ORDER BY",
    "  SDD.Line",
};

// Direct payments and the store credit uses that pay this sale, in one result. The UNION ALL takes
// its column names from the first SELECT, so the use rows fill Source.UUID with the store credit
// UUID and StoreCredit.DocumentTypeID with the credit's document type. Direct payments carry their
// authorization and type 0.
const std::vector<std::string> kSalePayments = {
    "SELECT",
    "  SDP.UUID, SDP.Amount, SDP.[Change], SDP.TenderTypeID,",
    "  SDP.[Authorization] AS [Source.UUID],",
    "  0                   AS [StoreCredit.DocumentTypeID],",
    "  TT.Code             AS [TenderType.Code],",
    "  TT.ExternalID2      AS [TenderType.ExternalID2]",
    "FROM SaleDocumentPayment SDP",
    "LEFT JOIN TenderType TT ON TT.ID=SDP.TenderTypeID",
    "WHERE SDP.SaleDocumentUUID={0:s}",
    "UNION ALL",
    "SELECT",
    "  SCU.UUID, SCU.Amount, 0, SCU.TenderTypeID,",
    "  SCU.StoreCreditUUID,",
    "  SC.DocumentTypeID,",
    "  TT.Code,",
    "  TT.ExternalID2",
    "FROM StoreCreditUsed SCU",
    "LEFT JOIN StoreCredit SC ON SC.UUID=SCU.StoreCreditUUID",
    "LEFT JOIN TenderType TT ON TT.ID=SCU.TenderTypeID",
    "WHERE SCU.TargetSaleDocumentUUID={0:s}",
};

//! The layaway's currency, customer and salesperson, shared by kinds 2 and 3.
const std::vector<std::string> kLayawayParty = {
    "  CUR.Code       AS [Currency.Code],",
    "  C.Name         AS [Customer.Name],",
    "  C.TaxCode      AS [Customer.TaxCode],",
    "  TCT.Code       AS [Customer.TaxCodeType.Code],",
    "  A.Street       AS [Customer.Address.Street],",
    "  CUO.Val        AS [SalesPerson.Login]",
};
// These joins expect the layaway under alias LD. kLayawayParty's lines end in commas except the
// last, so the pieces form valid SQL only in the order head, party, from, joins, where.
const std::vector<std::string> kLayawayPartyJoins = {
    "LEFT JOIN Currency CUR ON CUR.ID=LD.CurrencyID",
    "LEFT JOIN Customer C ON C.UUID=LD.CustomerUUID",
    "LEFT JOIN TaxCodeType TCT ON TCT.ID=C.TaxCodeTypeID",
    "LEFT JOIN Address A ON A.UUID=C.AddressUUID",
    "LEFT JOIN ConfigurationUserOption CUO ON CUO.UserID=LD.SalesPersonUserID AND CUO.ConfigurationOptionDefinitionID=33103",
};

// The tax share is computed in floating point ("* 1.0"): SQLite divides whole numbers as
// integers, which would make the tax of a layaway with whole amounts 0.

//! Kind 2, a store-credit payment: header columns and the payment row itself.
const std::vector<std::string> kAdvancePaymentHead = {
    "SELECT",
    "  SCP.CreationDate,",
    "  SCP.Amount AS [Total],",
    "  SCP.Amount - (SCP.Amount / ( 1 + (LD.Tax1 * 1.0 / (LD.Total - LD.Tax1)))) AS [Tax1],",
    "  SCP.Amount, SCP.[Change], SCP.[Authorization] AS [Source.UUID],",
    "  TT.Code AS [TenderType.Code], TT.ExternalID2 AS [TenderType.ExternalID2],",
};
// The store credit leads to its layaway, whose own tax ratio splits the payment in the head's Tax1
// formula. With LD.Total 118 and LD.Tax1 18 the ratio is 18/100 = 0.18, so a payment of 59 gets
// Tax1 = 59 - 59/1.18 = 9.
const std::vector<std::string> kAdvancePaymentFrom = {
    "FROM StoreCreditPayment SCP",
    "LEFT JOIN StoreCredit SC ON SC.UUID=SCP.StoreCreditUUID",
    "LEFT JOIN LayawayDocument LD ON LD.UUID=SC.LayawayDocumentUUID",
    "LEFT JOIN TenderType TT ON TT.ID=SCP.TenderTypeID",
};
//! Kind 2, a store-credit use paying a layaway's store credit.
const std::vector<std::string> kAdvanceUseHead = {
    "SELECT",
    "  SCP.CreationDate,",
    "  SCP.Amount AS [Total],",
    "  SCP.Amount - (SCP.Amount / ( 1 + (LD.Tax1 * 1.0 / (LD.Total - LD.Tax1)))) AS [Tax1],",
    "  SCP.Amount, 0 AS [Change], SCP.StoreCreditUUID AS [Source.UUID],",
    "  TT.Code AS [TenderType.Code], TT.ExternalID2 AS [TenderType.ExternalID2],",
};
// StoreCreditUsed keeps the alias SCP so the use head can name the same columns as the payment
// head. The layaway is reached through TargetStoreCreditUUID, the credit being paid, not the one
// being spent.
const std::vector<std::string> kAdvanceUseFrom = {
    "FROM StoreCreditUsed SCP",
    "LEFT JOIN StoreCredit SC ON SC.UUID=SCP.TargetStoreCreditUUID",
    "LEFT JOIN LayawayDocument LD ON LD.UUID=SC.LayawayDocumentUUID",
    "LEFT JOIN TenderType TT ON TT.ID=SCP.TenderTypeID",
};

//! Kind 3, the store credit of a layaway.
const std::vector<std::string> kStoreCreditHead = {
    "SELECT",
    "  LD.CreationDate,",
    "  SC.Balance AS [Total],",
    "  SC.Balance - (SC.Balance / ( 1 + (LD.Tax1 * 1.0 / (LD.Total - LD.Tax1)))) AS [Tax1],",
    "  SC.UUID AS [OriginSaleDocumentUUID],",
};
// The store credit is joined from the layaway. Its balance becomes the Total, and its UUID goes
// into OriginSaleDocumentUUID, which LoadDocumentPeru later uses as the key for
// kStoreCreditOrigins.
const std::vector<std::string> kStoreCreditFrom = {
    "FROM LayawayDocument LD",
    "LEFT JOIN StoreCredit SC ON SC.LayawayDocumentUUID=LD.UUID",
};

// The store row, found by the StoreID() of this connection rather than by the document. City and
// street are LEFT JOINs, so a store without an address still yields its name.
const std::vector<std::string> kStore = {
    "SELECT",
    "  S.Name,",
    "  A.Street AS [Address.Street],",
    "  CI.Name  AS [Address.City.Name]",
    "FROM Store S",
    "LEFT JOIN Address A ON A.UUID=S.AddressUUID",
    "LEFT JOIN City CI ON CI.UUID=A.CityUUID",
    "WHERE",
    "  S.ID={0}",
};

// The origins of a kind 3 document: every nonzero payment into the store credit, with a fixed
// reason and credit note type '01'. A payment without a paperless document still gives a row, with
// an empty folio and TD 0.
const std::vector<std::string> kStoreCreditOrigins = {
    "SELECT",
    "  SCP.CreationDate,",
    "  'ANULACIÓN DE LA OPERACIÓN' AS [Reason.Description],",
    "  PD.Folio    AS [PaperlessDocument.Folio],",
    "  PD.TD       AS [PaperlessDocument.TD],",
    "  '01'         AS [PaperlessDocument.CreditNoteType]",
    "FROM StoreCreditPayment SCP",
    "LEFT JOIN PaperlessDocument PD ON PD.StoreCreditPaymentUUID=SCP.UUID",
    "WHERE SCP.StoreCreditUUID={0:s} AND SCP.Amount<>0",
};

// The origin sale. {1:s} is filled with the header's reason description, and the credit note type
// is '07'.
const std::vector<std::string> kSaleOrigins = {
    "SELECT",
    "  SD.CreationDate,",
    "  {1:s}          AS [Reason.Description],",
    "  PD.Folio    AS [PaperlessDocument.Folio],",
    "  PD.TD       AS [PaperlessDocument.TD],",
    "  '07'         AS [PaperlessDocument.CreditNoteType]",
    "FROM SaleDocument SD",
    "LEFT JOIN PaperlessDocument PD ON PD.SaleDocumentUUID=SD.UUID",
    "WHERE SD.UUID={0:s}",
};
// clang-format on

std::vector<std::string> Join(std::initializer_list<const std::vector<std::string>*> parts) {
  // Appends the pieces in the order given, with nothing added between them, so the pieces must
  // carry their own commas and spacing.
  std::vector<std::string> lines;
  for (const auto* part : parts) lines.insert(lines.end(), part->begin(), part->end());
  return lines;
}

// A column missing from the result gives "", which lets one reader serve queries with different
// column sets. For example, kind 3's head selects no Reason.Description.
std::string Text(const DataSet& ds, const char* field) {
  return ds.FindField(field) < 0 ? std::string() : DocField(ds.Value(field));
}

// A missing column reads as 0. The kind 2 queries have no StoreCredit.DocumentTypeID, so their
// payments get type 0.
double Num(const DataSet& ds, const char* field) {
  return ds.FindField(field) < 0 ? 0 : TUtil::VarToExtended(ds.Value(field));
}

TPeruHeader ReadHeader(const DataSet& ds) {
  TPeruHeader header;
  // CreationDate is read without a FindField check because every header query selects it.
  header.CreationDate = ds.Value("CreationDate");
  header.Total = Num(ds, "Total");
  header.Tax1 = Num(ds, "Tax1");
  header.OriginSaleDocumentUUID = Text(ds, "OriginSaleDocumentUUID");
  header.ReasonDescription = Text(ds, "Reason.Description");
  header.CurrencyCode = Text(ds, "Currency.Code");
  header.CustomerName = Text(ds, "Customer.Name");
  header.CustomerTaxCode = Text(ds, "Customer.TaxCode");
  header.CustomerTaxCodeType = Text(ds, "Customer.TaxCodeType.Code");
  header.CustomerStreet = Text(ds, "Customer.Address.Street");
  header.SalesPersonLogin = Text(ds, "SalesPerson.Login");
  return header;
}

TPeruPayment ReadPayment(const DataSet& ds) {
  TPeruPayment payment;
  payment.Amount = Num(ds, "Amount");
  payment.Change = Num(ds, "Change");
  payment.SourceUUID = Text(ds, "Source.UUID");
  // The value is read as a double and truncated to int.
  payment.StoreCreditDocumentTypeID = static_cast<int>(Num(ds, "StoreCredit.DocumentTypeID"));
  payment.TenderTypeCode = Text(ds, "TenderType.Code");
  payment.TenderTypeExternalID2 = Text(ds, "TenderType.ExternalID2");
  return payment;
}

// Reads every row from the first one, whether the dataset came from the local store or from the
// central server's packet.
std::vector<TPeruOrigin> ReadOrigins(DataSet& ds) {
  std::vector<TPeruOrigin> origins;
  for (ds.First(); !ds.Eof(); ds.Next())
    origins.push_back({ds.Value("CreationDate"), Text(ds, "Reason.Description"), Text(ds, "PaperlessDocument.Folio"),
                       static_cast<int>(Num(ds, "PaperlessDocument.TD")),
                       Text(ds, "PaperlessDocument.CreditNoteType")});
  return origins;
}

}  // namespace

// Any ASourceDocument other than the two store credit kinds is loaded as a sale. When no header
// row exists, the result keeps Found false and skips the store and origin lookups.
TPeruDocument TPaperless::LoadDocumentPeru(int ASourceDocument, const std::string& ADocumentUUID) {
  TPeruDocument document;
  // Each query runs inside its own TReadScope on the connection.
  const auto select = [&](const std::vector<std::string>& lines, const VariantArray& values) {
    TReadScope read(Connection());
    return Connection().SelectDataSet(lines, values);
  };
  // Kinds 2 and 3 have no item lines, so the whole amount becomes one line of quantity 1. Its code
  // and description come from two global options.
  const auto advanceLine = [&](double amount, double tax1) {
    TPeruLine line;
    line.Quantity = 1;
    line.Price = amount;
    line.Tax1 = tax1;
    line.ItemCode = DocField(GetGlobalOption(23212));
    line.ItemDescription = DocField(GetGlobalOption(23213));
    line.ItemTypeCode = "VWGI";
    line.UnitName = "ST";
    return line;
  };

  // Tries the UUID as a store credit payment first and, if no row matches, as a store credit use.
  // One WHERE fits both because both statements alias the table SCP.
  if (ASourceDocument == kSourceStoreCreditPayment) {
    const std::vector<std::string> where = {"WHERE SCP.UUID={0:s}"};
    DataSet source =
        select(Join({&kAdvancePaymentHead, &kLayawayParty, &kAdvancePaymentFrom, &kLayawayPartyJoins, &where}),
               {ADocumentUUID});
    if (source.IsEmpty())
      source = select(Join({&kAdvanceUseHead, &kLayawayParty, &kAdvanceUseFrom, &kLayawayPartyJoins, &where}),
                      {ADocumentUUID});
    source.First();
    if (source.Eof()) return document;
    document.Header = ReadHeader(source);
    // The kind 2 heads select neither column. Clearing them anyway means the origin block below
    // runs only when OriginReference has a nonzero TD.
    document.Header.OriginSaleDocumentUUID.clear();
    document.Header.ReasonDescription.clear();
    document.Lines.push_back(advanceLine(document.Header.Total, document.Header.Tax1));
    document.Payments.push_back(ReadPayment(source));
  } else if (ASourceDocument == kSourceStoreCredit) {
    // Kind 3 is looked up by the layaway's UUID. When the layaway has a store credit, the header
    // carries its UUID, so origins are then always looked up.
    const std::vector<std::string> where = {"WHERE LD.UUID={0:s}"};
    DataSet source = select(Join({&kStoreCreditHead, &kLayawayParty, &kStoreCreditFrom, &kLayawayPartyJoins, &where}),
                            {ADocumentUUID});
    source.First();
    // Only the first row is read. If the layaway joins several store credits, the others are
    // ignored.
    if (source.Eof()) return document;
    document.Header = ReadHeader(source);
    document.Lines.push_back(advanceLine(document.Header.Total, document.Header.Tax1));
  } else {
    DataSet header = select(kSaleHeader, {ADocumentUUID});
    header.First();
    if (header.Eof()) return document;
    document.Header = ReadHeader(header);
    DataSet lines = select(kSaleLines, {ADocumentUUID});
    // The braced values follow TPeruLine's field order. Reordering either the struct or this list
    // would silently swap fields.
    for (lines.First(); !lines.Eof(); lines.Next())
      document.Lines.push_back({Num(lines, "Quantity"), Num(lines, "Price"), Num(lines, "Tax1"), Num(lines, "Tax2"),
                                Num(lines, "Tax3"), Text(lines, "ItemCode"), Text(lines, "ItemDescription"),
                                Text(lines, "ParentKitUUID"), Text(lines, "ItemType.Code"), Text(lines, "Unit.Name")});
    DataSet payments = select(kSalePayments, {ADocumentUUID});
    for (payments.First(); !payments.Eof(); payments.Next()) document.Payments.push_back(ReadPayment(payments));
  }
  // Set only after a header row was read in whichever branch ran.
  document.Found = true;

  DataSet store = select(kStore, {StoreID()});
  store.First();
  if (!store.Eof())
    document.Store = {Text(store, "Name"), Text(store, "Address.Street"), Text(store, "Address.City.Name")};

  // Origins are needed when the header names an origin or OriginReference supplies one with a
  // nonzero TD.
  const TDTEOriginReference& reference = OriginReference();
  if (!document.Header.OriginSaleDocumentUUID.empty() || reference.TD != 0) {
    const std::vector<std::string>& statement =
        ASourceDocument == kSourceStoreCredit ? kStoreCreditOrigins : kSaleOrigins;
    // {0} is the origin UUID and {1} the reason. kStoreCreditOrigins uses only {0}.
    const VariantArray values = {document.Header.OriginSaleDocumentUUID, document.Header.ReasonDescription};
    DataSet origins = select(statement, values);
    // The central server is asked only when nothing was found locally and no reference exists. The
    // SQL is formatted here with its values and sent as text, and the returned packet becomes a
    // DataSet.
    if (origins.IsEmpty() && reference.TD == 0) {
      const std::string sql = TUtil::FormatSQL(statement, values);
      origins =
          FromPacket(CentralLink().Run([&](TZantServerMethodsClient& server) { return server.GL_OpenQuery(sql); }));
    }
    document.Origins = ReadOrigins(origins);
    // The reference origin goes after any rows found, using the header's reason and credit note
    // type '07'.
    if (reference.TD != 0)
      document.Origins.push_back({Variant::FromDateTime(reference.Date), document.Header.ReasonDescription,
                                  reference.Folio, reference.TD, "07"});
  }
  return document;
}

}  // namespace zant
