// Cancelling a sale: the rows loaded, the checks in their order, the local steps, then the
// outside calls.

#include "pos/sale_cancellation.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/util.h"
#include "pos/cash.h"
#include "pos/cfdi.h"
#include "pos/inventory_movement.h"
#include "pos/on_account.h"
#include "pos/record_steps.h"
#include "pos/sale_line_effects.h"
#include "pos/sales.h"

namespace zant {

using records::IntOf;
using records::NumberOf;
using records::Stamp;
using records::TextOf;
using records::UpdateAndQueue;

namespace {

constexpr const char* kSaleDocumentTable = "SaleDocument";
constexpr const char* kSaleDocumentDetailTable = "SaleDocumentDetail";
constexpr const char* kSaleDocumentPaymentTable = "SaleDocumentPayment";
constexpr const char* kStoreCreditTable = "StoreCredit";
constexpr const char* kStoreCreditUsedTable = "StoreCreditUsed";

// This status is written to the sale, and to its issued credits when they are cancelled. It also
// fills {1} in kReturnedLinesSQL as the status a returning sale must not have.
constexpr int kCancelledStatus = 2;
constexpr int kHeldForDispatchStatus = 0;
// This is the StoreCredit DocumentTypeID counted by kGiftCertificatesSQL. A count above 0 lets
// CancelIssuedStoreCredits run.
constexpr int kGiftCertificateType = 33;
//! Lines of a cancelled sale are written with this ID.
constexpr int kCancelledLineID = -100;
//! Global option: "1" leaves on-account payments alone when a sale is cancelled.
constexpr int kKeepOnAccountPaymentsOption = 21747;

// Compared with the code of the first payment row read by kFirstTenderCodeSQL. A match decides
// whether the advance activity named in Custom02 is cancelled.
const char* const kAdvanceTenderCode = "AS";
const char* const kWalletTenderCode = "VW";
const char* const kOnAccountTenderCode = "OA";

// clang-format off
const std::vector<std::string> kSaleSQL = {
    "SELECT * FROM SaleDocument WHERE UUID = {0:s}",
};
const std::vector<std::string> kLinesSQL = {
    "SELECT * FROM SaleDocumentDetail WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kPaymentsSQL = {
    "SELECT * FROM SaleDocumentPayment WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kCreditsUsedSQL = {
    "SELECT * FROM StoreCreditUsed WHERE TargetSaleDocumentUUID={0:s}",
};
// A line of the sale returned by a sale that is not cancelled; {1} = 2.
const std::vector<std::string> kReturnedLinesSQL = {
    "SELECT 1 FROM SaleDocumentDetail SDD1",
    "INNER JOIN SaleDocumentDetail SDD2 ON SDD2.ParentUUID=SDD1.UUID",
    "INNER JOIN SaleDocument SD ON SD.UUID = SDD2.SaleDocumentUUID AND SD.DocumentStatusID <> {1}",
    "WHERE SDD1.SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kRegisterSQL = {
    "SELECT * FROM Register WHERE UUID={0:s}",
};
const std::vector<std::string> kIssuedCreditsSQL = {
    "SELECT * FROM StoreCredit WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kTaxDocumentsSQL = {
    "SELECT * FROM PaperlessDocument WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kOffersSQL = {
    "SELECT SDDO.*",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN SaleDocumentDetailOffer SDDO ON SDDO.SaleDocumentDetailUUID=SDD.UUID",
    "WHERE SDD.SaleDocumentUUID={0:s}",
};
// {1} = 33.
const std::vector<std::string> kGiftCertificatesSQL = {
    "SELECT COUNT(*)",
    "FROM StoreCredit SC",
    "INNER JOIN SaleDocument SD ON SD.UUID = SC.SaleDocumentUUID",
    "WHERE SD.UUID = {0:s} AND SC.DocumentTypeID = {1}",
};
const std::vector<std::string> kPhoneTopUpsSQL = {
    "SELECT COUNT(*)",
    "FROM SaleDocumentDetail s",
    "INNER JOIN Item i ON i.ID=s.ItemID",
    "INNER JOIN ItemType t ON t.ID=i.ItemTypeID AND t.Code='P'",
    "WHERE s.SaleDocumentUUID = {0:s}",
};
const std::vector<std::string> kFirstTenderCodeSQL = {
    "SELECT TT.Code",
    "FROM SaleDocumentPayment SDP",
    "INNER JOIN TenderType TT ON TT.ID=SDP.TenderTypeID",
    "WHERE SDP.SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kActivityCountSQL = {
    "SELECT COUNT(*) FROM RegisterActivity WHERE UUID={0:s}",
};
const std::vector<std::string> kSaleActivitiesSQL = {
    "SELECT UUID FROM RegisterActivity WHERE SaleDocumentUUID={0:s}",
};
// {1} = "VW".
const std::vector<std::string> kWalletPaymentsSQL = {
    "SELECT SDP.Amount, SDP.Reference, SDP.[Authorization]",
    "FROM SaleDocumentPayment SDP",
    "INNER JOIN TenderType TT ON TT.ID=SDP.TenderTypeID AND TT.Code={1:s}",
    "WHERE SaleDocumentUUID={0:s}",
};
// {1} = "OA".
const std::vector<std::string> kOnAccountPaymentsSQL = {
    "SELECT SDP.Amount, SDP.ActualAmount, SDP.Reference, SDP.[Authorization], TT.CurrencyID, C.Code",
    "FROM SaleDocumentPayment SDP",
    "INNER JOIN TenderType TT ON TT.ID=SDP.TenderTypeID AND TT.Code={1:s}",
    "INNER JOIN Currency C ON C.ID=TT.CurrencyID",
    "WHERE SaleDocumentUUID={0:s}",
};
// The store's copies of the central wallets (not queued: the central server keeps wallets).
const std::vector<std::string> kTakeBackEarnedSQL = {
    "UPDATE VirtualWallet SET Earned=Earned-{0:n6}, Balance=Balance-{0:n6}, LastUpdate={1:dt}, LastUpdateUserID={2}",
    "WHERE ID={3}",
};
const std::vector<std::string> kGiveBackRedeemedSQL = {
    "UPDATE VirtualWallet SET Used=Used-{0:n6}, Balance=Balance+{0:n6}, LastUpdate={1:dt}, LastUpdateUserID={2}",
    "WHERE IdCard={3:s}",
};
const std::vector<std::string> kStoreNumberSQL = {
    "SELECT Number FROM Store WHERE ID={0}",
};
const std::vector<std::string> kUserLoginSQL = {
    "SELECT Login FROM [User] WHERE ID={0}",
};
const std::vector<std::string> kCustomerAccountSQL = {
    "SELECT ExternalID FROM Customer WHERE UUID={0:s}",
};
// clang-format on

std::string Text(const Variant& value) {
  // An empty variant becomes "" instead of going through AsString. Used for scalar results and raw
  // row cells that may be null.
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The whole day of a date-time value.
long long DayOf(TDateTime value) {
  // The integer part of a date-time is its day, so two values on the same day compare equal
  // whatever their times. For example, 10.25 and 10.9 both give 10.
  return static_cast<long long>(std::floor(value));
}

}  // namespace

// Holds the rows of one sale loaded by LoadSale, the flags found while loading and checking, and
// the packets the local steps fill for TellOutside. The steps walk the same DataSet cursors one
// after another, so each loop starts with First().
struct TPOSSaleCancellation::TSale {
  std::string UUID;
  DataSet Header;
  DataSet Lines;
  DataSet Payments;
  DataSet CreditsUsed;
  DataSet Register;
  DataSet IssuedCredits;
  DataSet Offers;
  bool Returned = false;
  bool HasTaxDocuments = false;
  bool IssuedGiftCertificates = false;
  //! A sale held for dispatch has not taken its goods from stock yet.
  bool HeldForDispatch = false;

  //! What the outside parties are told, collected by the local steps.
  DataSet ReturnedLines = CreateReturnedLinesDataSet();
  // TellOutside sends each of these collections only when it is not empty.
  DataSet WalletEarned = CreateVirtualWalletEarnedDataSet();
  DataSet WalletRedemptions = CreateVirtualWalletRedemptionDataSet();
  std::vector<DataSet> OnAccountReturns;
  DataSet NegatedCreditsUsed;
};

// FOnAccountClient is kept for ReturnOnAccountPayments, which hands it to TPOSOnAccount.
TPOSSaleCancellation::TPOSSaleCancellation(const Variant& AReqInfoData, TCentralLinkPtr centralLink,
                                           TOnAccountClientPtr onAccountClient)
    : TPOS(AReqInfoData, std::move(centralLink)), FOnAccountClient(std::move(onAccountClient)) {}

// FOutsideEffects is cleared first so the log names only what this call did outside. The whole
// cancellation runs inside one WriteInTransaction. If any step throws, the session is dropped, the
// outside effects already done are logged, and the error is rethrown.
void TPOSSaleCancellation::CancelSaleDocument(const std::string& SaleDocumentUUID, bool WorkOffline) {
  FOutsideEffects.clear();
  try {
    WriteInTransaction([&] {
      TSale sale = LoadSale(SaleDocumentUUID);
      InternalCancelSaleDocument(sale, WorkOffline);
    });
  } catch (const std::exception& error) {
    FSession.reset();
    LogOutsideEffectsLeft(SaleDocumentUUID, error);
    throw;
  }
  // The central session is dropped after success too, so the next cancellation opens a new one.
  FSession.reset();
}

// The checks come first and throw before anything is written, then the local steps run, and
// TellOutside is last. GiveBackOfferUnits must run before ReturnLinesToStock, which negates each
// line's Quantity in the dataset. NegateStoreCreditsUsed must run before TellOutside, which sends
// the negated rows.
void TPOSSaleCancellation::InternalCancelSaleDocument(TSale& sale, bool WorkOffline) {
  CheckCancellable(sale, WorkOffline);
  CancelRegisterActivities(sale);
  CancelIssuedStoreCredits(sale);
  MarkSaleCancelled(sale);
  GiveBackOfferUnits(sale);
  ReturnLinesToStock(sale);
  GiveBackWalletRedemptions(sale);
  CollectOnAccountReturns(sale);
  StampPayments(sale);
  NegateStoreCreditsUsed(sale);
  TellOutside(sale, WorkOffline);
}

// ---- load and checks ------------------------------------------------------------------------

TPOSSaleCancellation::TSale TPOSSaleCancellation::LoadSale(const std::string& uuid) {
  // Each query's rows come back from the rows lambda with the cursor on the first row.
  TDataBaseConnection& connection = Connection();
  TSale sale;
  sale.UUID = uuid;
  const auto rows = [&](const std::vector<std::string>& sql, const VariantArray& values) {
    DataSet found = connection.SelectDataSet(sql, values);
    found.First();
    return found;
  };
  sale.Header = rows(kSaleSQL, {uuid});
  // A sale that is not found returns with empty datasets and every flag false, and
  // CheckCancellable then throws 1005.
  if (sale.Header.IsEmpty()) return sale;
  sale.HeldForDispatch = IntOf(sale.Header, "DocumentStatusID") == kHeldForDispatchStatus;
  sale.Lines = rows(kLinesSQL, {uuid});
  sale.Payments = rows(kPaymentsSQL, {uuid});
  sale.CreditsUsed = rows(kCreditsUsedSQL, {uuid});
  // True when any line of this sale is the ParentUUID of a line in another sale whose status is
  // not kCancelledStatus.
  sale.Returned = !rows(kReturnedLinesSQL, {uuid, kCancelledStatus}).IsEmpty();
  // The register is looked up by the header's RegisterUUID. An empty Register dataset makes
  // CheckCancellable skip the closed-register check.
  sale.Register = rows(kRegisterSQL, {sale.Header.Value("RegisterUUID")});
  sale.IssuedCredits = rows(kIssuedCreditsSQL, {uuid});
  sale.HasTaxDocuments = !rows(kTaxDocumentsSQL, {uuid}).IsEmpty();
  sale.Offers = rows(kOffersSQL, {uuid});
  return sale;
}

// Each check throws its own code, so the first one that fails decides the error. The central
// server is asked only from the invoice check onward, and the checks on the issued credits come
// last.
void TPOSSaleCancellation::CheckCancellable(TSale& sale, bool WorkOffline) {
  TDataBaseConnection& connection = Connection();
  const DataSet& header = sale.Header;
  if (header.IsEmpty()) throw EBusinessRuleException(1005);
  TPOSSales(GetRID(), CentralLinkPtr()).ValidateSaveDate(header);
  // Set here rather than in LoadSale, and read later by CancelIssuedStoreCredits.
  sale.IssuedGiftCertificates =
      TUtil::VarToInt(connection.ExecuteScalar(kGiftCertificatesSQL, {sale.UUID, kGiftCertificateType})) > 0;
  if (!sale.Register.IsEmpty()) {
    const int closed = IntOf(sale.Register, "Closed");
    // A register with Closed 1 or 2 refuses the cancellation. The code is 1020 when the sale has
    // no CFDiDocumentUUID and 1008 when it has one.
    if (closed == 1 || closed == 2)
      throw EBusinessRuleException(TextOf(header, "CFDiDocumentUUID").empty() ? 1020 : 1008);
  }
  if (IntOf(header, "DocumentStatusID") == kCancelledStatus) throw EBusinessRuleException(1011);
  // Only a sale created today passes: the day of CreationDate must equal today's day.
  if (DayOf(TUtil::VarToDate(header.Value("CreationDate"))) != DayOf(Today())) throw EBusinessRuleException(1006);
  // The sale must belong to the store of this request.
  if (IntOf(header, "StoreID") != StoreID()) throw EBusinessRuleException(1007);
  // A sale tied to a layaway document is refused.
  if (!TextOf(header, "LayawayDocumentUUID").empty()) throw EBusinessRuleException(1083);
  // Asked only online and only for a sale with a positive Quantity. This is the first check that
  // may open the central session.
  if (!WorkOffline && NumberOf(header, "Quantity") > 0 && Central().POS_ReceiptHasInvoice(GetRID(), sale.UUID))
    throw EBusinessRuleException(1023);
  if (sale.Returned) throw EBusinessRuleException(1022);
  // Any line whose item has an item type with code 'P' refuses the sale.
  if (TUtil::VarToInt(connection.ExecuteScalar(kPhoneTopUpsSQL, {sale.UUID})) >= 1) throw EBusinessRuleException(1009);
  // Every local check comes first: the issued credits are asked about last, and cancelled
  // centrally only after the local steps, so that a refused sale keeps its credits.
  if (sale.HasTaxDocuments) throw EBusinessRuleException(1063);
  CheckIssuedCreditsUnused(sale);
}

void TPOSSaleCancellation::CheckIssuedCreditsUnused(TSale& sale) {
  // Every credit the sale issued is asked about, not only the first: each is cancelled.
  DataSet& credits = sale.IssuedCredits;
  // Each issued credit is asked about by its UUID, and the first one found used throws 1010.
  for (credits.First(); !credits.Eof(); credits.Next())
    if (Central().POS_IsStoreCreditUsed(GetRID(), TextOf(credits, "UUID"))) throw EBusinessRuleException(1010);
}

// ---- local steps --------------------------------------------------------------------------------

void TPOSSaleCancellation::CancelRegisterActivities(const TSale& sale) {
  TDataBaseConnection& connection = Connection();
  TPOSCash cash(GetRID(), CentralLinkPtr());
  // The set stops one activity from being cancelled twice, for example when the advance activity
  // named in Custom02 also carries this sale's SaleDocumentUUID.
  std::set<std::string> cancelled;
  const auto cancel = [&](const std::string& uuid) {
    if (cancelled.insert(uuid).second) cash.InternalCancelRegisterActivity(uuid);
  };
  // An advance payment names its register activity in the sale's Custom02.
  const std::string advance = TextOf(sale.Header, "Custom02");
  const DataSet tenders = connection.SelectDataSet(kFirstTenderCodeSQL, {sale.UUID});
  // Only the first payment row is looked at. When its tender code is AS and a RegisterActivity
  // with the Custom02 UUID exists, that activity is cancelled.
  if (tenders.RowCount() > 0 && Text(tenders.Row(0)[0]) == kAdvanceTenderCode &&
      TUtil::VarToInt(connection.ExecuteScalar(kActivityCountSQL, {advance})) > 0)
    cancel(advance);
  const DataSet activities = connection.SelectDataSet(kSaleActivitiesSQL, {sale.UUID});
  // Next, every activity recorded against this sale is cancelled, skipping any already cancelled
  // above.
  for (std::size_t i = 0; i < activities.RowCount(); ++i) cancel(Text(activities.Row(i)[0]));
}

void TPOSSaleCancellation::CancelIssuedStoreCredits(TSale& sale) {
  // Runs only when kGiftCertificatesSQL counted a gift certificate. In that case every credit the
  // sale issued, whatever its type, is stamped, given the cancelled status, written and queued.
  if (!sale.IssuedGiftCertificates) return;
  DataSet& credits = sale.IssuedCredits;
  for (credits.First(); !credits.Eof(); credits.Next()) {
    Stamp(credits, UserID());
    credits.SetValue("DocumentStatusID", kCancelledStatus);
    UpdateAndQueue(Connection(), kStoreCreditTable, credits);
  }
}

void TPOSSaleCancellation::MarkSaleCancelled(TSale& sale) {
  // The header is written with the cancelled status before the lines are touched, within the same
  // transaction.
  Stamp(sale.Header, UserID());
  sale.Header.SetValue("DocumentStatusID", kCancelledStatus);
  UpdateAndQueue(Connection(), kSaleDocumentTable, sale.Header);
}

void TPOSSaleCancellation::GiveBackOfferUnits(TSale& sale) {
  if (sale.Offers.IsEmpty()) return;
  // A sale line's units are given back; a return line's units are consumed again.
  std::map<std::string, double> lineQuantities;
  DataSet& lines = sale.Lines;
  // Line quantities are read here, before ReturnLinesToStock negates them. For example, a sale
  // line of 2 passes true and a return line of -1 passes false.
  for (lines.First(); !lines.Eof(); lines.Next()) lineQuantities[TextOf(lines, "UUID")] = NumberOf(lines, "Quantity");
  TPOSSaleLineEffects effects(GetRID(), CentralLinkPtr());
  DataSet& offers = sale.Offers;
  // An offer row whose line UUID is not in the map reads 0, which counts as a sale line.
  for (offers.First(); !offers.Eof(); offers.Next())
    effects.UpdateOfferLimitedUnits(offers, lineQuantities[TextOf(offers, "SaleDocumentDetailUUID")] >= 0);
}

void TPOSSaleCancellation::ReturnLinesToStock(TSale& sale) {
  TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
  // A header VirtualWalletID of 0 means there is no wallet, so no earned amount is taken back.
  const int walletID = IntOf(sale.Header, "VirtualWalletID");
  DataSet& lines = sale.Lines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // A return line is known by the line it returns, as the save knew it when it told the
    // central server.
    if (!TextOf(lines, "ParentUUID").empty())
      sale.ReturnedLines.AppendRow(
          {IntOf(lines, "ID"), IntOf(lines, "ParentID"), TextOf(lines, "ParentUUID"), NumberOf(lines, "Quantity")});
    const double earned = NumberOf(lines, "VirtualWalletEarned");
    // Each line with an earned amount is recorded for the central server and taken off the store's
    // copy of the wallet at once. For example, earned 5 on wallet 12 lowers that wallet's Earned
    // and Balance by 5.
    if (earned != 0 && walletID != 0) {
      sale.WalletEarned.AppendRow({walletID, TextOf(lines, "UUID"), earned});
      Connection().Execute(kTakeBackEarnedSQL, {earned, Variant::FromDateTime(Now()), UserID(), walletID});
    }

    Stamp(lines, UserID());
    // The stored line keeps its quantities; only its ID is changed to kCancelledLineID before the
    // update is queued.
    lines.SetValue("ID", kCancelledLineID);
    UpdateAndQueue(Connection(), kSaleDocumentDetailTable, lines);
    // A sale held for dispatch never took its goods, so none of its lines gets a stock movement.
    if (sale.HeldForDispatch) continue;
    // The opposite movement: sold goods come back, returned goods go out again.
    lines.SetValue("Quantity", -NumberOf(lines, "Quantity"));
    lines.SetValue("QuantityItemUnit", -NumberOf(lines, "QuantityItemUnit"));
    // Post fixes the negated values in the record before the movement reads it.
    lines.Post();
    movement.ApplyInventoryMovement(lines, true);
  }
}

void TPOSSaleCancellation::GiveBackWalletRedemptions(TSale& sale) {
  TDataBaseConnection& connection = Connection();
  // Every wallet (VW) payment is collected for the central server, whether or not it names a card.
  const DataSet wallet = connection.SelectDataSet(kWalletPaymentsSQL, {sale.UUID, kWalletTenderCode});
  for (std::size_t i = 0; i < wallet.RowCount(); ++i) {
    const auto& row = wallet.Row(i);  // Amount, Reference (the card), Authorization (the redemption)
    const double amount = TUtil::VarToExtended(row[0]);
    sale.WalletRedemptions.AppendRow({Text(row[1]), Text(row[2]), amount});
    // The store's wallet copy, found by its IdCard, gets the amount back only when the payment's
    // Reference is not empty.
    if (!Text(row[1]).empty())
      connection.Execute(kGiveBackRedeemedSQL, {amount, Variant::FromDateTime(Now()), UserID(), Text(row[1])});
  }
}

void TPOSSaleCancellation::CollectOnAccountReturns(TSale& sale) {
  // When global option 21747 is "1", no on-account return is collected, and
  // ReturnOnAccountPayments then sends nothing.
  if (GetGlobalOption(kKeepOnAccountPaymentsOption) == "1") return;
  TDataBaseConnection& connection = Connection();
  DataSet onAccount = connection.SelectDataSet(kOnAccountPaymentsSQL, {sale.UUID, kOnAccountTenderCode});
  if (onAccount.IsEmpty()) return;
  // Store number, cashier login and account come from the sale header and are the same for every
  // record. A null scalar gives "" through Text.
  const std::string storeNumber = Text(connection.ExecuteScalar(kStoreNumberSQL, {IntOf(sale.Header, "StoreID")}));
  const std::string cashier = Text(connection.ExecuteScalar(kUserLoginSQL, {IntOf(sale.Header, "CreationUserID")}));
  const std::string account = Text(connection.ExecuteScalar(kCustomerAccountSQL, {sale.Header.Value("CustomerUUID")}));
  for (onAccount.First(); !onAccount.Eof(); onAccount.Next()) {
    DataSet record = CreateOnAccountDataSet();
    record.Append();
    record.SetValue("StoreNumber", storeNumber);
    record.SetValue("Workstation", Machine());
    record.SetValue("CashierUserLogin", cashier);
    record.SetValue("AccountNumber", account);
    record.SetValue("UUID", TUtil::NewUUID());
    // Amounts are sent as absolute values with Factor -1, so a payment of -40 and one of 40 both
    // give Amount 40.
    record.SetValue("Amount", std::fabs(NumberOf(onAccount, "Amount")));
    record.SetValue("Currency", TextOf(onAccount, "Code"));
    record.SetValue("OriginalCurrencyAmount", std::fabs(NumberOf(onAccount, "ActualAmount")));
    record.SetValue("Condition", "1M");
    record.SetValue("Factor", -1);
    record.SetValue("DocumentTypeCode", "VT");
    record.Post();
    // Each payment becomes its own record, because ReturnOnAccountPayments sends one request per
    // record.
    sale.OnAccountReturns.push_back(std::move(record));
  }
}

void TPOSSaleCancellation::StampPayments(TSale& sale) {
  DataSet& payments = sale.Payments;
  for (payments.First(); !payments.Eof(); payments.Next()) {
    // Payments change only by the stamp; writing them queues them for upload along with the sale.
    Stamp(payments, UserID());
    UpdateAndQueue(Connection(), kSaleDocumentPaymentTable, payments);
  }
}

void TPOSSaleCancellation::NegateStoreCreditsUsed(TSale& sale) {
  DataSet& used = sale.CreditsUsed;
  if (used.IsEmpty()) return;
  // The amounts are negated in the dataset first, for example Amount 50 and Rounded 0.5 become -50
  // and -0.5. This way both the rows kept for the central server and the local update carry the
  // negated values.
  for (used.First(); !used.Eof(); used.Next()) {
    used.Edit();
    used.SetValue("Amount", -NumberOf(used, "Amount"));
    used.SetValue("Rounded", -NumberOf(used, "Rounded"));
    used.Post();
  }
  // The central server gets the negated rows; the local rows keep them too.
  sale.NegatedCreditsUsed = used;
  // A second pass stamps each negated row, writes it and queues it.
  for (used.First(); !used.Eof(); used.Next()) {
    Stamp(used, UserID());
    UpdateAndQueue(Connection(), kStoreCreditUsedTable, used);
  }
}

// ---- outside calls ------------------------------------------------------------------------------

void TPOSSaleCancellation::TellOutside(TSale& sale, bool WorkOffline) {
  // The calls an outside party may refuse for its own reasons come first, so that a
  // refusal leaves as little as possible behind; the central bookkeeping follows.
  const std::string invoice = TextOf(sale.Header, "CFDiDocumentUUID");
  // Each call that succeeds is added to FOutsideEffects at once, so if a later call throws, the
  // log lists exactly the calls already done. Only a sale with a CFDiDocumentUUID has its tax
  // document cancelled.
  if (!invoice.empty()) {
    TPOSCFDi(GetRID(), CentralLinkPtr()).CancelCFDiDocument(invoice);
    FOutsideEffects.push_back("CFDi_CancelDocument " + invoice);
  }
  ReturnOnAccountPayments(sale);

  DataSet& credits = sale.IssuedCredits;
  // Every credit the sale issued is cancelled centrally, whether WorkOffline is set or not.
  for (credits.First(); !credits.Eof(); credits.Next()) {
    const std::string credit = TextOf(credits, "UUID");
    Central().POS_CancelStoreCredit(GetRID(), credit);
    FOutsideEffects.push_back("POS_CancelStoreCredit " + credit);
  }
  // Skipped offline. The return lines collected by ReturnLinesToStock carry their quantities from
  // before the negation.
  if (!WorkOffline && !sale.ReturnedLines.IsEmpty()) {
    Central().POS_MarkSaleDocumentDetailAsReturned(GetRID(), ToPacket(sale.ReturnedLines));
    FOutsideEffects.push_back("POS_MarkSaleDocumentDetailAsReturned (the returned quantities of the sale's " +
                              std::to_string(sale.ReturnedLines.RowCount()) + " return lines taken back)");
  }
  if (!sale.WalletEarned.IsEmpty()) {
    // Sent whether WorkOffline is set or not.
    Central().POS_VirtualWalletCancelEarned(GetRID(), ToPacket(sale.WalletEarned));
    FOutsideEffects.push_back("POS_VirtualWalletCancelEarned wallet " +
                              std::to_string(IntOf(sale.Header, "VirtualWalletID")));
  }
  if (!sale.WalletRedemptions.IsEmpty()) {
    Central().POS_VirtualWalletCancelRedemption(GetRID(), ToPacket(sale.WalletRedemptions));
    std::string operations;
    // Column 1 of WalletRedemptions holds each payment's Authorization, so the log names the
    // redemption operations.
    for (std::size_t i = 0; i < sale.WalletRedemptions.RowCount(); ++i)
      operations += " " + Text(sale.WalletRedemptions.Row(i)[1]);
    FOutsideEffects.push_back("POS_VirtualWalletCancelRedemption operations" + operations);
  }
  // Sends the negated rows kept by NegateStoreCreditsUsed. The log lists each row's
  // StoreCreditUUID, read from CreditsUsed.
  if (!sale.NegatedCreditsUsed.IsEmpty()) {
    // The amounts go back to the credits centrally, and the store's copies are refreshed.
    TPOSSales(GetRID(), CentralLinkPtr()).SaveStoreCreditUsedRemote(sale.NegatedCreditsUsed);
    std::string credits;
    DataSet& used = sale.CreditsUsed;
    for (used.First(); !used.Eof(); used.Next()) credits += " " + TextOf(used, "StoreCreditUUID");
    FOutsideEffects.push_back("POS_SaveCreditUsed (amounts given back to the store credits" + credits + ")");
  }
}

void TPOSSaleCancellation::ReturnOnAccountPayments(TSale& sale) {
  // Nothing is sent when the global option kept the on-account payments or the sale had none.
  if (sale.OnAccountReturns.empty()) return;
  TPOSOnAccount onAccount(GetRID(), CentralLinkPtr(), FOnAccountClient);
  // One request per payment: the service authorises one operation per request.
  for (const DataSet& record : sale.OnAccountReturns) {
    // The ExternalID returned for each request goes into the log entry for that return.
    const std::string externalID = onAccount.OnAccountAuthorizationRequest(ToPacket(record), true, false);
    FOutsideEffects.push_back("on-account return " + TextOf(record, "UUID") + " of account " +
                              TextOf(record, "AccountNumber") + " for " + TextOf(record, "Amount") +
                              " (service ExternalID \"" + externalID + "\")");
  }
}

TZantServerMethodsClient& TPOSSaleCancellation::Central() {
  // One central session is opened on first use and reused for every later call of this
  // cancellation; CancelSaleDocument resets it at the end.
  if (!FSession) FSession.emplace(CentralLink().Open());
  return FSession->Server();
}

void TPOSSaleCancellation::LogOutsideEffectsLeft(const std::string& uuid, const std::exception& error) const noexcept {
  // Nothing is logged when no outside call had succeeded. Otherwise one error line lists every
  // effect in order, each preceded by "; ".
  if (FOutsideEffects.empty()) return;
  try {
    std::string done;
    for (const std::string& effect : FOutsideEffects) done += "; " + effect;
    LogText("CancelSaleDocument: the sale document " + uuid + " was not cancelled (" + error.what() +
                "), but these outside effects are done and stay done, to be repaired by hand" + done,
            TLogLevel::llError);
  } catch (...) {
    // Logging on an error path never throws.
  }
}

}  // namespace zant
