// The ticket texts the loyalty service receives for a sale, a return and a cancellation:
// twelve fields separated by "|" (folio ticket, branch, date, totals, quantity, card,
// products, payments, cashier, returned ticket, return flag).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"
#include "common/util.h"
#include "pos/loyalty.h"

namespace zant {

namespace {

// User option whose value becomes the cashier field of the ticket.
constexpr int kCashierCodeOption = 33201;
// Global option holding the price list ID that kTicketDetailsSQL joins to find the price before
// discount.
constexpr int kPriceBeforeDiscountOption = 21206;
// Workstation option holding a TenderType ID; its ExternalID2 is the tender that pays an unpaid
// remainder of a sale.
constexpr int kRemainderTenderOption = 11001;
// Fields of a ticket; a cancellation needs at least this many because it rewrites fields 10 and
// 11.
constexpr std::size_t kTicketFields = 12;

// clang-format off
const std::vector<std::string> kTicketDocumentSQL = {
    "SELECT * FROM SaleDocument WHERE UUID={0:s}",
};
// OriginalPrice is the price list's price when the list has the item, else the line's own
// OriginalPrice; ParentID ties a return line to the sold line it comes from.
const std::vector<std::string> kTicketDetailsSQL = {
    "SELECT",
    "  sdd.Quantity,",
    "  sdd.Price,",
    "  sdd.ItemDescription,",
    "  sdd.ItemBarcode,",
    "  sdd.ItemCode,",
    "  sdd.ParentID,",
    "  it.Code AS ItemTypeCode,",
    "  CASE WHEN pld.Price IS NULL",
    "  THEN sdd.OriginalPrice",
    "  ELSE pld.Price",
    "  END AS OriginalPrice",
    "FROM SaleDocumentDetail sdd",
    "INNER JOIN Item i ON i.ID=sdd.ItemID",
    "LEFT JOIN ItemType it ON it.ID=i.ItemTypeID",
    "LEFT JOIN PriceListDetail pld ON pld.ItemID=i.ID AND pld.PriceListID={1} ",
    "WHERE sdd.SaleDocumentUUID = {0:s}",
};
// The sale's payments plus the store credits it used, with the same five columns so UNION ALL
// lines up; store credits carry an empty reference and authorization.
const std::vector<std::string> kTicketPaymentsSQL = {
    "SELECT",
    "  tt.ExternalID2,",
    "  tt.Code,",
    "  sdp.Amount,",
    "  sdp.Reference,",
    "  sdp.[Authorization]",
    "FROM SaleDocumentPayment sdp",
    "INNER JOIN TenderType tt ON tt.ID=sdp.TenderTypeID",
    "WHERE sdp.SaleDocumentUUID={0:s}",
    "UNION ALL",
    "SELECT",
    "  tt.ExternalID2,",
    "  tt.Code,",
    "  scu.Amount,",
    "  '' AS Reference,",
    "  '' AS [Authorization]",
    "FROM StoreCreditUsed scu",
    "INNER JOIN TenderType tt ON tt.ID=scu.TenderTypeID",
    "WHERE scu.TargetSaleDocumentUUID={0:s}",
};
// Maps the remainder tender's ID to its ExternalID2.
const std::vector<std::string> kTenderExternalIDSQL = {
    "SELECT ExternalID2 FROM TenderType WHERE ID={0}",
};
// Asked from the central server: the tenders (loyalty tenders aside) that paid the sale a
// returned line comes from, and the accepted ticket of that sale.
const std::vector<std::string> kReturnedSaleTenderSQL = {
    "SELECT DISTINCT TenderType.ExternalID2",
    "FROM SaleDocumentPayment",
    "INNER JOIN TenderType ON TenderType.ID=SaleDocumentPayment.TenderTypeID",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.SaleDocumentUUID=SaleDocumentPayment.SaleDocumentUUID",
    "WHERE SaleDocumentDetail.ID={0}",
    "AND COALESCE(TenderType.Code, '') NOT IN ({1:s}, {2:s})",
};
// The FolioTicket of a logged ticket whose Received text starts with "100|", for the sale that
// holds the given line.
const std::vector<std::string> kReturnedSaleTicketSQL = {
    "SELECT PuntosNetLog.FolioTicket",
    "FROM PuntosNetLog",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.SaleDocumentUUID=PuntosNetLog.SaleDocumentUUID",
    "WHERE SaleDocumentDetail.ID={0} AND PuntosNetLog.Received LIKE '100|%'",
};
// Newest first, so First() in BuildPuntosNetCancelTicket reads the most recent accepted ticket.
const std::vector<std::string> kAcceptedTicketSQL = {
    "SELECT * FROM PuntosNetLog",
    "WHERE SaleDocumentUUID={0:s} AND Received LIKE '100|%' ",
    "ORDER BY LastUpdate DESC",
};
// clang-format on

std::string Text(const Variant& value) {
  // An empty Variant gives "" instead of being converted.
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! Rounded to cents and made positive: every number of a ticket.
double TicketNumber(const Variant& value) {
  // Return lines carry negative quantities and amounts; their magnitude is used, e.g. a quantity
  // of -3 gives 3.
  return std::fabs(RoundDecimals(2, TUtil::VarToExtended(value)));
}

std::string Amount(double value) {
  char text[64];
  // Adding 0.0 turns a negative zero from rounding into +0, so "-0.00" is never printed.
  std::snprintf(text, sizeof text, "%.2f", RoundDecimals(2, value) + 0.0);
  return text;
}

std::string Quantity(double value) {
  char text[64];
  // Same as Amount but with no decimals, e.g. 2.4 prints "2".
  std::snprintf(text, sizeof text, "%.0f", RoundDecimals(0, value) + 0.0);
  return text;
}

std::string TicketDate(const Variant& value) {
  const DateParts p = DecodeDateTime(TUtil::VarToDate(value));
  char text[32];
  // Four-digit year, the rest two digits, seconds dropped.
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
  return text;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Separators go only between parts: an empty vector gives "" and one part gives that part
    // alone.
    if (i) text += separator;
    text += parts[i];
  }
  return text;
}

//! The separators of the ticket format cannot appear inside a description.
std::string CleanDescription(std::string text) {
  // '|' separates ticket fields, '&' separates products or payments, and ';' separates the members
  // of one product or payment.
  std::erase_if(text, [](char c) { return c == '|' || c == '&' || c == ';'; });
  return text;
}

// Sums over the lines of one kind (sale or return) plus one text per line for the products field.
struct TTicketTotals {
  double Quantity = 0;
  double BeforeDiscount = 0;
  double Total = 0;
  std::vector<std::string> Products;
};

//! Lines of a sale have a quantity of 0 or more, lines of a return a negative one.
TTicketTotals ProductTotals(DataSet& details, bool isReturn) {
  TTicketTotals totals;
  for (details.First(); !details.Eof(); details.Next()) {
    const double signedQuantity = TUtil::VarToExtended(details.Value("Quantity"));
    // Skips lines of the other kind; a zero quantity counts as a sale line.
    if ((signedQuantity < 0) != isReturn) continue;
    const double quantity = TicketNumber(details.Value("Quantity"));
    // Both amounts are quantity times the absolute price, e.g. quantity -2 at 10.50 gives 21.00.
    const double before = quantity * TicketNumber(details.Value("OriginalPrice"));
    const double total = quantity * TicketNumber(details.Value("Price"));
    totals.Quantity += quantity;
    totals.BeforeDiscount += before;
    totals.Total += total;
    // Items whose type code is "CP" are described by their barcode instead of their description.
    const bool byBarcode = Text(details.Value("ItemTypeCode")) == "CP";
    const std::string description =
        CleanDescription(Text(details.Value(byBarcode ? "ItemBarcode" : "ItemDescription")));
    // Product text: item code;description;quantity;amount before discount;total.
    totals.Products.push_back(
        Join({Text(details.Value("ItemCode")), description, Quantity(quantity), Amount(before), Amount(total)}, ';'));
  }
  return totals;
}

//! The last non-zero ParentID of all lines: the sold line a return line comes from.
int ReturnedLineID(DataSet& details) {
  int parent = 0;
  for (details.First(); !details.Eof(); details.Next())
    if (const int id = TUtil::VarToInt(details.Value("ParentID")); id != 0) parent = id;
  return parent;
}

}  // namespace

std::string TPOSLoyalty::BuildPuntosNetTicket(const std::string& saleDocumentUUID, const std::string& cardHolder,
                                              const std::string& folioTicket, const std::string& returnFolioTicket,
                                              bool isReturn) {
  // Read before the lock; only its Branch is used, as the second field.
  const TPuntosNetSettings settings = ReadSettings();
  struct TRead {
    DataSet Document, Details, Payments;
    std::string Cashier, RemainderTender;
  };
  // All local reads happen in one locked call; the remote queries further down run outside it.
  TRead read = ReadLocked([&](TDataBaseConnection& connection) {
    TRead r;
    const int priceList = TUtil::VarToInt(Variant(GetGlobalOption(kPriceBeforeDiscountOption)));
    r.Document = connection.SelectDataSet(kTicketDocumentSQL, {saleDocumentUUID});
    r.Details = connection.SelectDataSet(kTicketDetailsSQL, {saleDocumentUUID, priceList});
    r.Payments = connection.SelectDataSet(kTicketPaymentsSQL, {saleDocumentUUID});
    r.Cashier = GetUserOptionValue(kCashierCodeOption);
    const int tenderTypeID = TUtil::VarToInt(Variant(GetWorkstationOption(kRemainderTenderOption)));
    r.RemainderTender = Text(connection.ExecuteScalar(kTenderExternalIDSQL, {tenderTypeID}));
    return r;
  });
  // A missing sale document stops the build before any totals are taken.
  if (read.Document.IsEmpty()) throw Exception("Sale document " + saleDocumentUUID + " not found");
  read.Document.First();

  const TTicketTotals totals = ProductTotals(read.Details, isReturn);
  // Looks at all lines, sale and return alike; both helpers restart the cursor with First(), so
  // their order does not matter.
  const int returnedLine = ReturnedLineID(read.Details);

  std::vector<std::string> payments;
  double paid = 0;
  for (read.Payments.First(); !read.Payments.Eof(); read.Payments.Next()) {
    const double amount = TicketNumber(read.Payments.Value("Amount"));
    paid += amount;
    std::string payment = Text(read.Payments.Value("ExternalID2")) + ";" + Amount(amount);
    const std::string authorization = Text(read.Payments.Value("Authorization"));
    const std::string code = Text(read.Payments.Value("Code"));
    // The authorization is appended only for tender codes PN and CPN, giving
    // code;amount;authorization.
    if (!authorization.empty() && (code == "PN" || code == "CPN")) payment += ";" + authorization;
    payments.push_back(payment);
  }
  // Compares at cent precision so a float residue adds no remainder; e.g. a total of 100.00 with
  // 60.00 paid adds a 40.00 payment.
  if (RoundDecimals(2, totals.Total) > RoundDecimals(2, paid)) {
    std::string tender = read.RemainderTender;
    // For a sale that holds a return line, the remainder goes to the first non-PN, non-CPN tender
    // of the original sale on the central server; none found leaves the tender empty.
    if (returnedLine >= 1) {
      const DataSet tenders = FromPacket(SelectRemote(kReturnedSaleTenderSQL, {returnedLine, "PN", "CPN"}));
      tender = tenders.RowCount() ? Text(tenders.Row(0)[0]) : std::string();
    }
    // With no tender known, the unpaid remainder is left out of the payments field.
    if (!tender.empty()) payments.push_back(tender + ";" + Amount(totals.Total - paid));
  }

  std::string returned;
  if (isReturn) {
    // The caller's folio unless the central log holds a non-empty accepted folio for the returned
    // line's sale.
    std::string folio = returnFolioTicket;
    if (returnedLine > 0) {
      const DataSet tickets = FromPacket(SelectRemote(kReturnedSaleTicketSQL, {returnedLine}));
      if (tickets.RowCount() && !Text(tickets.Row(0)[0]).empty()) folio = Text(tickets.Row(0)[0]);
    }
    // A sale leaves this field empty; a return writes "<folio>;0".
    returned = folio + ";0";
  }

  // The twelve fields in ticket order; the last is "1", which a cancellation rewrites to "0".
  return Join({folioTicket, settings.Branch, TicketDate(read.Document.Value("CreationDate")),
               Amount(totals.BeforeDiscount), Amount(totals.Total), Quantity(totals.Quantity), cardHolder,
               Join(totals.Products, '&'), Join(payments, '&'), read.Cashier, returned, "1"},
              '|');
}

std::string TPOSLoyalty::BuildPuntosNetCancelTicket(const std::string& saleDocumentUUID, std::string& folioTicket) {
  DataSet accepted = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet(kAcceptedTicketSQL, {saleDocumentUUID});
  });
  // Only a sale with an accepted ticket in the log can be cancelled.
  if (accepted.IsEmpty())
    throw Exception("PuntosNet: the sale document " + saleDocumentUUID + " has no accepted ticket");
  accepted.First();
  // Starts from the text that was sent for the accepted ticket, so every other field is kept.
  std::vector<std::string> fields = Split(Text(accepted.Value("Sent")), '|');
  if (fields.size() < kTicketFields)
    throw Exception("PuntosNet: the accepted ticket of " + saleDocumentUUID + " has no field " +
                    std::to_string(fields.size()));
  // Hands the accepted ticket's folio back to the caller through the reference parameter.
  folioTicket = fields[0];
  // A cancellation points the returned-ticket field at the ticket itself.
  fields[10] = folioTicket + ";0";
  fields[11] = "0";
  return Join(fields, '|');
}

}  // namespace zant
