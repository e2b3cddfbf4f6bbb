// The Chilean tax document text (DTE): pipe-separated records from which the gateway makes,
// signs and stamps the XML document. Each record's fields pass through a mask per document
// type: a field whose mask digit is 0 is always sent empty.

#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/text.h"
#include "common/util.h"
#include "etax/document_text.h"
#include "etax/paperless.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// One mask per record type of the text. Digit i of a mask governs field i of that record.
struct TChileMasks {
  const char* FH;
  const char* FHTP;
  const char* DH;
  const char* DHCD;
  const char* SI;
  const char* RE;
  const char* PE;
};

// clang-format off
const std::map<int, TChileMasks>& ChileMasks() {
  // Masks exist only for document types 33, 39 and 61; BuildDocumentChile rejects any other type
  // with error 11003.
  static const std::map<int, TChileMasks> masks = {
      {33, {"111133330223333333333333211133133332311333213133313311333322232223333333333333333333333333333112222333223331233323333223",
            "3113", "1132222213222233223222133", "333", "111333333", "000000000000", "3333333"}},
      {39, {"111100001200000220000000211100000032011130312300003022333300000000000000000000000000000000000220032000000001223300000000",
            "0000", "1102000013000200323232123", "333", "313333333", "000000000000", "3333333"}},
      {61, {"111123330223333333333333311133133332333333213133313311333320032333333333333333333333333333333112223332222221233323333223",
            "3113", "1132222213222200223232133", "333", "111333333", "111212211333", "3333333"}},
  };
  return masks;
}

// Bracketed aliases become the field names the builder reads, such as Customer.TaxCode; the
// builder only reads the first row returned.
const std::vector<std::string> kHeaderQuery = {
    "SELECT",
    "  SD.Folio, SD.CreationDate, SD.Workstation, SD.Subtotal, SD.Tax1, SD.Total, SD.Payment, SD.Credit,",
    "  SD.Quantity,",
    "  CUO.Val      AS [SalesPerson.Login],",
    "  SPP.Name     AS [SalesPerson.Name],",
    "  CAP.Name     AS [Cashier.Name],",
    "  CUR.Name     AS [Currency.Name],",
    "  S.Name       AS [Store.Name],",
    "  S.Number     AS [Store.Number],",
    "  C.TaxCode    AS [Customer.TaxCode],",
    "  C.Name       AS [Customer.Name],",
    "  C.Activity   AS [Customer.Activity],",
    "  P.Passport   AS [Customer.Person.Passport],",
    "  CO.Code      AS [Customer.Person.Country.Code],",
    "  P.Name       AS [Customer.ContactPerson.Name],",
    "  P.Email      AS [Customer.ContactPerson.Email],",
    "  A.Street     AS [Customer.Address.Street],",
    "  CY.Name      AS [Customer.Address.County.Name],",
    "  CI.Name      AS [Customer.Address.City.Name]",
    "FROM SaleDocument SD",
    "LEFT JOIN ConfigurationUserOption CUO ON CUO.UserID=SD.SalesPersonUserID AND CUO.ConfigurationOptionDefinitionID=33103",
    "LEFT JOIN [User] SPU ON SPU.ID=SD.SalesPersonUserID",
    "LEFT JOIN Person SPP ON SPP.ID=SPU.PersonID",
    "LEFT JOIN [User] CAU ON CAU.ID=SD.CreationUserID",
    "LEFT JOIN Person CAP ON CAP.ID=CAU.PersonID",
    "LEFT JOIN Currency CUR ON CUR.ID=SD.CurrencyID",
    "LEFT JOIN Store S ON S.ID=SD.StoreID",
    "LEFT JOIN Customer C ON C.UUID=SD.CustomerUUID",
    "LEFT JOIN Person P ON P.CustomerID=C.ID",
    "LEFT JOIN Address A ON A.UUID=C.AddressUUID",
    "LEFT JOIN Country CO ON CO.UUID=A.CountryUUID",
    "LEFT JOIN County CY ON CY.UUID=A.CountyUUID",
    "LEFT JOIN City CI ON CI.UUID=A.CityUUID",
    "WHERE SD.UUID={0:s}",
};

const std::vector<std::string> kDetailQuery = {
    "SELECT",
    "  SDD.Line, SDD.ItemCode, SDD.ItemDescription, SDD.Quantity, SDD.OriginalPrice, SDD.Price, SDD.Discount,",
    "  SDD.Tax1, SDD.Total, SDD.ParentUUID,",
    "  U.Name AS [Unit.Name]",
    "FROM SaleDocumentDetail SDD",
    "LEFT JOIN Unit U ON U.ID=SDD.UnitID",
    "WHERE SDD.SaleDocumentUUID={0:s}",
    "ORDER BY SDD.Line",
};

// Sum of the lines without Tax1: the exempt amount written to header field 94.
const std::vector<std::string> kExemptQuery = {
    "SELECT SUM(Total) FROM SaleDocumentDetail WHERE SaleDocumentUUID={0:s} AND Tax1=0",
};

// The IN list comes from ParentList, already formatted with each UUID on its own line.
const std::vector<std::string> kParentLinesQuery = {
    "SELECT",
    "  SD.CreationDate  AS [SaleDocument.CreationDate],",
    "  CUO.Val          AS [SalesPerson.Login],",
    "  SDD.UUID         AS [SaleDocumentDetail.UUID],",
    "  SDD.Line         AS [SaleDocumentDetail.Line],",
    "  PD.TD            AS [PaperlessDocument.TD],",
    "  PD.Folio         AS [PaperlessDocument.Folio]",
    "FROM SaledocumentDetail SDD",
    "LEFT JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID",
    "LEFT JOIN PaperlessDocument PD ON PD.SaleDocumentUUID=SD.UUID",
    "LEFT JOIN ConfigurationUserOption CUO ON CUO.UserID=SD.SalesPersonUserID AND CUO.ConfigurationOptionDefinitionID=33103",
    "WHERE SDD.UUID IN ({0:nfq}",
    ")",
    "ORDER BY SDD.UUID",
};
// clang-format on

//! Header fields copied as the store's options hold them: (field, option).
constexpr std::pair<int, int> kHeaderStoreOptions[] = {{26, 805}, {27, 806}, {28, 807}, {29, 808}, {30, 809},
                                                       {32, 810}, {33, 811}, {37, 812}, {38, 813}, {39, 814}};

//! Applies a mask: fields whose digit is '0' become empty.
TDocRecord Masked(TDocRecord record, const char* mask) {
  // Starts at 1, so the record name at index 0 is kept and mask digit 0 is never read. Any digit
  // other than '0' leaves the field as it is. The mask must be at least as long as the record.
  for (std::size_t i = 1; i < record.size(); ++i)
    if (mask[i] == '0') record[i].clear();
  return record;
}

double Num(const DataSet& ds, const char* field) {
  return TUtil::VarToExtended(ds.Value(field));
}

std::string Text(const DataSet& ds, const char* field) {
  return DocField(ds.Value(field));
}

//! Positions the cursor on the first row whose field equals `value`; false when none does.
bool LocateText(DataSet& ds, const char* field, const std::string& value) {
  // Scans from the first row on every call, so each lookup is linear in the rows; an empty field
  // never matches.
  for (ds.First(); !ds.Eof(); ds.Next())
    if (!ds.Value(field).IsEmpty() && ds.Value(field).AsString() == value) return true;
  return false;
}

//! The UUIDs as the IN list of the origin query: each on its own line, comma-separated.
std::string ParentList(const std::vector<std::string>& uuids) {
  std::string list;
  // Each UUID is formatted with {0:s} on a new line followed by a comma. pop_back then drops the
  // comma after the last one. No UUIDs give an empty list.
  for (const std::string& uuid : uuids) list += TUtil::FormatSQL("\r\n  {0:s},", {uuid});
  if (!list.empty()) list.pop_back();
  return list;
}

}  // namespace

// Reads the header, lines and exempt sum on the local connection, and a credit note's origin lines
// from the central server. It then fills the records and joins them as FH, FHTP, every DH, every
// DHCD, SI, every RE and PE.
std::string TPaperless::BuildDocumentChile(const std::string& ADocumentUUID, int ATD) {
  const auto maskFound = ChileMasks().find(ATD);
  if (maskFound == ChileMasks().end()) throw EBusinessRuleException(11003, {ATD});
  const TChileMasks& masks = maskFound->second;

  DataSet header = [&] {
    TReadScope read(Connection());
    return Connection().SelectDataSet(kHeaderQuery, {ADocumentUUID});
  }();
  header.First();
  const double total = Num(header, "Total"), credit = Num(header, "Credit"), tax1 = Num(header, "Tax1");
  // A document fully on credit (credit equal to total, both rounded to six decimals) yields no
  // text at all.
  if (credit > 0 && R6(credit) == R6(total)) return {};

  // ---- header ----
  const std::string storeTaxNumber = DocField(CleanTaxNumber(GetStoreOption(804)));
  // Fields are numbered from 1, the same way the mask digits are read.
  TDocRecord fh = NewRecord("FH", 120);
  fh[1] = std::to_string(ATD);
  fh[3] = DateYmd(header.Value("CreationDate"));
  fh[8] = "1";
  fh[25] = storeTaxNumber;
  // Each listed field takes the store option paired with it in kHeaderStoreOptions.
  for (const auto& [field, option] : kHeaderStoreOptions) fh[field] = DocField(GetStoreOption(option));
  fh[34] = fh[35] = Text(header, "Store.Number");
  fh[40] = Text(header, "SalesPerson.Login");
  fh[42] = storeTaxNumber;
  fh[43] = CleanTaxNumber(Text(header, "Customer.TaxCode"));
  fh[45] = Text(header, "Customer.Name");
  fh[46] = Text(header, "Customer.Person.Passport");
  fh[47] = Text(header, "Customer.Person.Country.Code");
  fh[49] = Text(header, "Customer.Activity");
  fh[50] = Text(header, "Customer.ContactPerson.Name");
  fh[51] = Text(header, "Customer.ContactPerson.Email");
  fh[52] = Text(header, "Customer.Address.Street");
  fh[53] = Text(header, "Customer.Address.County.Name");
  fh[54] = Text(header, "Customer.Address.City.Name");
  fh[93] = IntegerAmount(Num(header, "Subtotal"));
  const double exempt = [&] {
    TReadScope read(Connection());
    return TUtil::VarToExtended(Connection().ExecuteScalar(kExemptQuery, {ADocumentUUID}));
  }();
  fh[94] = IntegerAmount(exempt);
  // Header tax rate as a percentage of the net: tax 19 on a total of 119 gives 19 / 100 * 100 =
  // 19. The rate is rewritten below when part of the document is on credit.
  fh[97] = Rate2(R6(TUtil::SecureDiv(tax1, total - tax1) * 100));
  fh[98] = IntegerAmount(tax1);
  fh[107] = IntegerAmount(total);

  // ---- payment ----
  TDocRecord fhtp = NewRecord("FHTP", 4);
  fhtp[1] = DateYmd(header.Value("CreationDate"));
  // A negative credit lowers the payment (payment 100 with credit -20 gives 80). A positive credit
  // leaves the payment as it is.
  fhtp[2] = IntegerAmount(Num(header, "Payment") + (credit < 0 ? credit : 0));

  // ---- lines ----
  DataSet lines = [&] {
    TReadScope read(Connection());
    return Connection().SelectDataSet(kDetailQuery, {ADocumentUUID});
  }();
  DataSet parents;
  const bool creditNote = ATD == 61;
  if (creditNote) {
    // Every line of a credit note needs an origin line. A line without ParentUUID stops with error
    // 11004 before any server query is made.
    std::vector<std::string> parentUUIDs;
    for (lines.First(); !lines.Eof(); lines.Next()) {
      if (Trim(lines.Value("ParentUUID").IsEmpty() ? "" : lines.Value("ParentUUID").AsString()).empty())
        throw EBusinessRuleException(11004);
      parentUUIDs.push_back(lines.Value("ParentUUID").AsString());
    }
    const std::string sql = TUtil::FormatSQL(kParentLinesQuery, {ParentList(parentUUIDs)});
    // A single server query fetches the origins of all lines.
    parents = FromPacket(CentralLink().Run([&](TZantServerMethodsClient& server) { return server.GL_OpenQuery(sql); }));
  }

  // Fraction of the total on credit, which each line takes as extra discount: credit 30 of a total
  // of 120 gives 0.25. Without credit it is 0.
  const double share = credit > 0 ? R6(credit / total) : 0;
  double net = 0, rate = 0;
  std::vector<TDocRecord> dhRecords, dhcdRecords, reRecords;
  TDocRecord dh = NewRecord("DH", 25), dhcd = NewRecord("DHCD", 3), re = NewRecord("RE", 12);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Tax and quantity are taken unsigned, so negative lines yield the same amounts as positive
    // ones.
    const double price = Num(lines, "Price"), lineTax = std::fabs(Num(lines, "Tax1"));
    const double originalPrice = Num(lines, "OriginalPrice"), quantity = std::fabs(Num(lines, "Quantity"));
    // Line tax rate over the net price: price 119 with tax 19 gives 0.19. The last line's rate
    // stays in `rate` for the header below.
    rate = R6(TUtil::SecureDiv(lineTax, price - lineTax));
    const double unitNet = R6(originalPrice / (1 + rate));
    const double discountBase = R6(price * share + Num(lines, "Discount"));
    const double discountFraction = R6(TUtil::SecureDiv(discountBase, originalPrice));
    const double unitDiscount = R6(unitNet * discountFraction);
    // Example at rate 0.19 with original price 119, price 119 and no discount: unit net 100. With
    // share 0.25, the discount base is 29.75, the fraction 0.25 and the unit discount 25, so the
    // line net is 75 per unit.
    const double lineNet = R6(quantity * (unitNet - unitDiscount));
    net = R6(net + lineNet);

    // dh, dhcd and re are reused across lines: each pass overwrites the same fields, and Masked
    // stores its own copy in the list.
    dh[1] = Text(lines, "Line");
    dh[8] = dh[9] = Text(lines, "ItemDescription");
    dh[10] = dh[13] = IntegerAmount(quantity);
    dh[11] = Text(lines, "Unit.Name");
    dh[12] = dh[17] = IntegerAmount(unitNet);
    dh[18] = Rate2(R6(discountFraction * 100));
    dh[19] = IntegerAmount(unitDiscount);
    dh[22] = IntegerAmount(lineNet);
    dhRecords.push_back(Masked(dh, masks.DH));

    // DHCD tags every item code as EAN.
    dhcd[1] = "EAN";
    dhcd[2] = Text(lines, "ItemCode");
    dhcdRecords.push_back(Masked(dhcd, masks.DHCD));

    if (creditNote) {
      const std::string parentUUID = lines.Value("ParentUUID").AsString();
      // LocateText moves the parents cursor to the origin row that the following fields read. A
      // line whose origin the server did not return stops with error 11005.
      if (!LocateText(parents, "SaleDocumentDetail.UUID", parentUUID)) throw EBusinessRuleException(11005);
      re[1] = Text(parents, "SaleDocumentDetail.Line");
      re[2] = Text(parents, "PaperlessDocument.TD");
      re[4] = Text(parents, "PaperlessDocument.Folio");
      re[7] = DateYmd(parents.Value("SaleDocument.CreationDate"));
      re[8] = "1";
      re[10] = Text(parents, "SalesPerson.Login");
      reRecords.push_back(Masked(re, masks.RE));
    }
  }

  if (credit > 0) {
    // With part of the document on credit, the header amounts are rebuilt from the summed line
    // nets and the last line's rate. For example, net 75 at 0.19 gives tax 14.25 and total 89.25
    // before IntegerAmount.
    fh[93] = IntegerAmount(net);
    fh[97] = Rate2(R6(rate * 100));
    fh[98] = IntegerAmount(net * rate);
    fh[107] = IntegerAmount((1 + rate) * net);
  }

  // ---- summary and point of sale ----
  TDocRecord si = NewRecord("SI", 9);
  si[1] = IntegerAmount(Num(header, "Quantity"));
  si[2] = DocField(GetGlobalOption(23205));

  TDocRecord pe = NewRecord("PE", 7);
  pe[1] = TimeText(header.Value("CreationDate"));
  pe[2] = DocField(GetStoreOption(815));
  std::int64_t workstation = 0;
  // A workstation that does not parse as a 64-bit integer is sent as 0.
  pe[3] = std::to_string(TryStrToInt64(Text(header, "Workstation"), workstation) ? workstation : 0);
  pe[4] = Text(header, "Cashier.Name");
  pe[5] = Text(header, "Folio");
  pe[6] = Text(header, "SalesPerson.Name");

  // FH, FHTP, SI and PE are masked here. DH, DHCD and RE were masked as they were built.
  std::string text = RecordTextTrailingPipes(Masked(fh, masks.FH)) + RecordTextTrailingPipes(Masked(fhtp, masks.FHTP));
  for (const TDocRecord& record : dhRecords) text += RecordTextTrailingPipes(record);
  for (const TDocRecord& record : dhcdRecords) text += RecordTextTrailingPipes(record);
  text += RecordTextTrailingPipes(Masked(si, masks.SI));
  for (const TDocRecord& record : reRecords) text += RecordTextTrailingPipes(record);
  text += RecordTextTrailingPipes(Masked(pe, masks.PE));
  return Trim(text);
}

}  // namespace zant
