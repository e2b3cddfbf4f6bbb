// The layaway saves: a new layaway, payments here and at another store, goods taken,
// cancellation and the plain update; each step in the order its rows must be written.

#include "pos/layaways.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/text.h"
#include "etax/paperless.h"
#include "pos/inventory_movement.h"
#include "pos/layaways_rows.h"
#include "pos/sales.h"

namespace zant {

using namespace layaway_rows;

namespace {

//! ID of a layaway line whose reservation is given back (closed or cancelled layaway).
constexpr int kReleasedLineID = -100;
//! A cancelled layaway's credit becomes an ordinary store credit.
constexpr int kOrdinaryStoreCreditType = 2;
//! The tax document of a store credit.
constexpr int kStoreCreditTD = 7;
// Folio series that SaveRetreatSale draws from for the sale's InvoiceKioskFolio.
constexpr int kKioskFolioDocumentType = 46;
// Length passed to PadWithRandomDigits when it builds InvoiceKioskFolio from the store number and
// that folio.
constexpr int kKioskFolioLength = 18;
//! Global option: days a cancelled layaway's credit stays valid (0 or not a number: no expiry).
constexpr int kCancelledCreditDaysOption = 21005;

// Refused by SaveLayawayPartialPaymentRemote whenever the global e-POS option is "1".
const char* const kNotWithEPOSMessage =
    "Esta funcionalidad no esta disponible con la interfaz e-POS Paperless habilitada";
// Thrown by InternalCancelLayawayDocument when no stored layaway has the given UUID.
const char* const kNotFoundMessage = "Documento no encontrado, favor de verificar";
// {0} is filled with the kind passed to RefuseClosedStatus.
const char* const kClosedMessage = "El {0} ya se encuentra cerrado";
const char* const kCancelledMessage = "El {0} está cancelado";

// clang-format off
const std::vector<std::string> kLayawaySQL = {
    "SELECT * FROM LayawayDocument WHERE UUID={0:s}",
};
// Reads only the stored status, so RefuseClosedDocument judges the database row rather than the
// client's packet.
const std::vector<std::string> kLayawayStatusSQL = {
    "SELECT DocumentStatusID FROM LayawayDocument WHERE UUID={0:s}",
};
// All lines of one layaway, read by ReleaseReservation.
const std::vector<std::string> kLayawayLinesSQL = {
    "SELECT * FROM LayawayDocumentDetail WHERE LayawayDocumentUUID={0:s}",
};
// The store credit tied to a layaway; InternalCancelLayawayDocument uses only its first row.
const std::vector<std::string> kLayawayStoreCreditSQL = {
    "SELECT * FROM StoreCredit WHERE LayawayDocumentUUID={0:s}",
};
// Lets SaveRetreatSale refuse a sale whose CustomerUUID matches no customer.
const std::vector<std::string> kCustomerCountSQL = {
    "SELECT COUNT( * ) FROM CUSTOMER WHERE UUID = {0:s}",
};
// clang-format on

double Number(const DataSet& row, std::string_view field) {
  // Converts a field through VarToExtended so amounts and quantities compare as doubles.
  return TUtil::VarToExtended(row.Value(field));
}

//! The refusal of a document that is closed or cancelled already; none for another status.
void RefuseClosedStatus(int status, const std::string& kind) {
  if (status == kClosedStatus) throw EBusinessRuleException(std::string_view(kClosedMessage), {kind});
  if (status == kCancelledStatus) throw EBusinessRuleException(std::string_view(kCancelledMessage), {kind});
}

//! The days option 21005 holds, 0 for none.
std::int64_t CreditValidDays(const std::string& option) {
  std::int64_t days = 0;
  // Spaces are trimmed first, so " 30 " gives 30; "" or "abc" gives 0, and a negative number is
  // returned as it is.
  return TryStrToInt64(Trim(option), days) ? days : 0;
}

}  // namespace

// ---- the public saves -----------------------------------------------------------------------

void TPOSLayaways::SaveLayawayDocument(const Variant& ALayawayDocumentData, const Variant& ALayawayDocumentDetailData,
                                       const Variant& AStoreCreditData, const Variant& AStoreCreditPaymentData,
                                       const Variant& AStoreCreditUsedData) {
  // Only the layaway packet must hold a row; lines, credit, payments and credits used may all be
  // empty.
  DataSet layaway = FromPacket(ALayawayDocumentData);
  if (layaway.IsEmpty()) throw Exception("SaveLayawayDocument: the layaway document packet has no row");
  DataSet lines = FromPacket(ALayawayDocumentDetailData);
  DataSet storeCredit = FromPacket(AStoreCreditData);
  DataSet payments = FromPacket(AStoreCreditPaymentData);
  DataSet used = FromPacket(AStoreCreditUsedData);
  // GenerateDTEs is the last step inside the transaction, so every row it works from has been
  // written by then.
  CancellingDTEsOnFailure([&] {
    WriteInTransaction([&] {
      TDataBaseConnection& connection = Connection();
      // Takes a fresh folio for this store and machine from the row's own DocumentTypeID before
      // inserting, so the layaway and its store credit each get a number from their own series.
      const auto insertWithFolio = [&](const char* table, DataSet& row) {
        const int documentType = TUtil::VarToInt(row.Value("DocumentTypeID"));
        SetColumn(row, "Folio", connection.GetFolio(StoreID(), Machine(), documentType));
        InsertAndQueue(connection, table, row);
      };
      // Only the current row is inserted, so the cursor is moved to the first row; any further
      // rows in the packet are not written.
      layaway.First();
      insertWithFolio(kLayawayTable, layaway);
      // Each line's inventory movement is applied right after its insert; ReleaseReservation later
      // undoes it by applying the same line with negated quantities.
      EachRow(lines, [&](DataSet& line) {
        InsertAndQueue(connection, kLayawayLineTable, line);
        Movement().ApplyInventoryMovement(line, false);
      });
      storeCredit.First();
      // A layaway may come without a store credit; nothing is inserted then.
      if (!storeCredit.IsEmpty()) insertWithFolio(kStoreCreditTable, storeCredit);
      EachRow(payments, [&](DataSet& payment) { InsertAndQueue(connection, kPaymentTable, payment); });
      SaveStoreCreditsUsed(used);
      GenerateDTEs(payments, used);
    });
  });
}

void TPOSLayaways::SaveLayawayPartialPayment(const Variant& ALayawayDocumentData, const Variant& AStoreCreditData,
                                             const Variant& AStoreCreditPaymentData,
                                             const Variant& AStoreCreditUsedData, const Variant& ASaleDocumentData,
                                             const Variant& ASaleDocumentDetailData,
                                             const Variant& ASaleDocumentDetailOfferData,
                                             const Variant& AStoreCreditUsed2Data) {
  DataSet layaway = FromPacket(ALayawayDocumentData);
  DataSet storeCredit = FromPacket(AStoreCreditData);
  DataSet payments = FromPacket(AStoreCreditPaymentData);
  // The sale packets are kept only for the duplicate check; InternalSaveSaleDocument receives the
  // raw Variants.
  DataSet used = FromPacket(AStoreCreditUsedData);
  const DataSet sale = FromPacket(ASaleDocumentData);
  const DataSet saleCreditsUsed = FromPacket(AStoreCreditUsed2Data);
  CancellingDTEsOnFailure([&] {
    WriteInTransaction([&] {
      // Checked under the lock, so that two retries of one payment cannot both pass.
      if (AlreadyStored(
              {{kPaymentTable, &payments}, {kUsedTable, &used}, {kSaleTable, &sale}, {kUsedTable, &saleCreditsUsed}})) {
        LogText("SaveLayawayPartialPayment: the payment is stored already; the repeated save stores nothing",
                TLogLevel::llWarning);
        return;
      }
      // An empty layaway packet skips the check; otherwise the stored status decides, so a layaway
      // closed or cancelled by another save is refused.
      if (!layaway.IsEmpty()) RefuseClosedDocument(Text(layaway, "UUID"), kLayawayKind);
      // The layaway payment is written before the sale document, both in the same transaction, so
      // a refused sale also rolls back the payment.
      InternalSaveLayawayPartialPayment(layaway, storeCredit, payments, used);
      Sales().InternalSaveSaleDocument(ASaleDocumentData, ASaleDocumentDetailData, ASaleDocumentDetailOfferData,
                                       Variant::Null(), AStoreCreditUsed2Data, false, std::string());
    });
  });
}

void TPOSLayaways::SaveLayawayPartialPaymentRemote(const Variant& ALayawayDocumentData, const Variant& AStoreCreditData,
                                                   const Variant& AStoreCreditPaymentData,
                                                   const Variant& AStoreCreditUsedData) {
  // Checked before any read or central call, so with e-POS enabled nothing is sent or stored.
  if (GetGlobalOption(kEPOSInterfaceOption) == "1") throw EBusinessRuleException(kNotWithEPOSMessage);
  DataSet payments = FromPacket(AStoreCreditPaymentData);
  DataSet used = FromPacket(AStoreCreditUsedData);
  // The other store's layaway must not be paid twice: a payment whose local copies exist was
  // sent to the central server already.
  const bool stored = ReadLocked([&](TDataBaseConnection&) {
    // Only payments and credits used are compared here; the remote save carries no sale.
    return AlreadyStored({{kPaymentTable, &payments}, {kUsedTable, &used}});
  });
  if (stored) {
    LogText("SaveLayawayPartialPaymentRemote: the payment is stored already; the repeated save sends nothing",
            TLogLevel::llWarning);
    return;
  }
  // The central call comes before the local inserts, so if it throws, no local copy is written and
  // a retry is not taken for a duplicate.
  CallCentral([&](TZantServerMethodsClient& server) {
    server.POS_LayawayPartialPaymentOtherStore(GetRID(), ALayawayDocumentData, AStoreCreditData,
                                               AStoreCreditPaymentData, AStoreCreditUsedData);
  });
  // Local copies of rows that belong to the other store: not queued for upload.
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    // Plain Insert instead of InsertAndQueue, which keeps these rows off the upload queue.
    EachRow(payments, [&](DataSet& payment) { connection.Insert(kPaymentTable, payment); });
    EachRow(used, [&](DataSet& credit) { connection.Insert(kUsedTable, credit); });
  });
}

void TPOSLayaways::SaveLayawayPartialRetreat(const Variant& ALayawayDocumentData,
                                             const Variant& ALayawayDocumentDetailData, const Variant& AStoreCreditData,
                                             const Variant& AStoreCreditUsedData, const Variant& ASaleDocumentData,
                                             const Variant& ASaleDocumentDetailData) {
  DataSet layaway = FromPacket(ALayawayDocumentData);
  DataSet lines = FromPacket(ALayawayDocumentDetailData);
  DataSet storeCredit = FromPacket(AStoreCreditData);
  DataSet used = FromPacket(AStoreCreditUsedData);
  DataSet sale = FromPacket(ASaleDocumentData);
  DataSet saleLines = FromPacket(ASaleDocumentDetailData);
  // This path generates no DTEs, so only the transaction wraps it.
  WriteInTransaction([&] {
    // The retreat carries no payments, so credits used and the sale are the rows compared.
    if (AlreadyStored({{kUsedTable, &used}, {kSaleTable, &sale}})) {
      LogText("SaveLayawayPartialRetreat: the goods taken are stored already; the repeated save stores nothing",
              TLogLevel::llWarning);
      return;
    }
    if (!layaway.IsEmpty()) RefuseClosedDocument(Text(layaway, "UUID"), kLayawayKind);
    InternalSaveLayawayPartialRetreat(layaway, lines, storeCredit, used, sale, saleLines);
  });
}

void TPOSLayaways::CancelLayawayDocument(const std::string& ALayawayDocumentUUID, const std::string& ARegisterUUID,
                                         double APenaltyAmount) {
  CancellingDTEsOnFailure([&] {
    // The whole cancellation, including the store credit update and any DTE, is one transaction.
    WriteInTransaction([&] { InternalCancelLayawayDocument(ALayawayDocumentUUID, ARegisterUUID, APenaltyAmount); });
  });
}

void TPOSLayaways::UpdateLayawayDocument(const Variant& ALayawayDocumentData,
                                         const Variant& ALayawayDocumentDetailData) {
  DataSet layaways = FromPacket(ALayawayDocumentData);
  DataSet lines = FromPacket(ALayawayDocumentDetailData);
  WriteInTransaction([&] {
    // Each row is stamped with the current user and posted, so the stamp is part of the update
    // that is queued.
    const auto stampAndUpdate = [&](const char* table, DataSet& rows) {
      EachRow(rows, [&](DataSet& row) {
        Stamp(row, UserID());
        row.Post();
        UpdateAndQueue(Connection(), table, row);
      });
    };
    // The layaway rows are updated before their lines.
    stampAndUpdate(kLayawayTable, layaways);
    stampAndUpdate(kLayawayLineTable, lines);
  });
}

// ---- the workers ------------------------------------------------------------------------------

void TPOSLayaways::InternalSaveLayawayPartialPayment(DataSet& layaway, DataSet& storeCredit, DataSet& payments,
                                                     DataSet& used) {
  TDataBaseConnection& connection = Connection();
  layaway.First();
  payments.First();
  // The close is taken from the packet's status, and the payment test looks only at the first
  // payment row's Amount.
  const bool closes = !layaway.IsEmpty() && TUtil::VarToInt(layaway.Value("DocumentStatusID")) == kClosedStatus;
  // For example, a first payment of 0 with no credits used on an open layaway leaves the layaway
  // row unwritten.
  const bool paid = !payments.IsEmpty() && Number(payments, "Amount") > 0;
  // A payment that closes the layaway stores its status whatever its amount: its reservation
  // is given back below, and an open layaway could be cancelled and give it back again.
  if (!layaway.IsEmpty() && (paid || !used.IsEmpty() || closes)) UpdateAndQueue(connection, kLayawayTable, layaway);
  storeCredit.First();
  // The store credit row is updated, not inserted, since it was created with the layaway.
  if (!storeCredit.IsEmpty()) UpdateAndQueue(connection, kStoreCreditTable, storeCredit);
  EachRow(payments, [&](DataSet& payment) { InsertAndQueue(connection, kPaymentTable, payment); });
  SaveStoreCreditsUsed(used);
  // The reservation is released after the payments and credits used are written, and the lines are
  // not stamped on a close.
  if (closes) ReleaseReservation(Text(layaway, "UUID"), false);
  GenerateDTEs(payments, used);
}

void TPOSLayaways::InternalSaveLayawayPartialRetreat(DataSet& layaway, DataSet& lines, DataSet& storeCredit,
                                                     DataSet& used, DataSet& sale, DataSet& saleLines) {
  TDataBaseConnection& connection = Connection();
  // For example, Quantity 5 with CurrentShipping 2 applies a movement of -2, then Quantity goes
  // back to 5 before the line is updated, so the stored line keeps its full quantity.
  EachRow(lines, [&](DataSet& line) {
    // The units taken now leave the reservation; the sale below takes them out of stock.
    const Variant quantity = line.Value("Quantity");
    line.SetValue("Quantity", -Number(line, "CurrentShipping"));
    line.Post();
    Movement().ApplyInventoryMovement(line, false);
    line.SetValue("Quantity", quantity);
    line.Post();
    UpdateAndQueue(connection, kLayawayLineTable, line);
  });
  layaway.First();
  // Each of the layaway, store credit and sale is optional; an empty packet skips its write.
  if (!layaway.IsEmpty()) UpdateAndQueue(connection, kLayawayTable, layaway);
  storeCredit.First();
  if (!storeCredit.IsEmpty()) UpdateAndQueue(connection, kStoreCreditTable, storeCredit);
  SaveStoreCreditsUsed(used);
  sale.First();
  if (!sale.IsEmpty()) SaveRetreatSale(sale, saleLines);
}

void TPOSLayaways::InternalCancelLayawayDocument(const std::string& ALayawayDocumentUUID,
                                                 const std::string& ARegisterUUID, double APenaltyAmount) {
  TDataBaseConnection& connection = Connection();
  // The layaway is read from the database, so the cancellation never depends on a client packet.
  DataSet layaway = connection.SelectDataSet(kLayawaySQL, {ALayawayDocumentUUID});
  if (layaway.IsEmpty()) throw EBusinessRuleException(kNotFoundMessage);
  layaway.First();
  // A closed or cancelled layaway is refused before anything is written or released.
  RefuseClosedStatus(TUtil::VarToInt(layaway.Value("DocumentStatusID")), kLayawayKind);

  Stamp(layaway, UserID());
  layaway.SetValue("RegisterUUID", ARegisterUUID);
  layaway.SetValue("DocumentStatusID", kCancelledStatus);
  layaway.Post();
  UpdateAndQueue(connection, kLayawayTable, layaway);

  // Cancelling stamps the released lines with the user, unlike the release that follows a closing
  // payment.
  ReleaseReservation(ALayawayDocumentUUID, true);

  DataSet storeCredit = connection.SelectDataSet(kLayawayStoreCreditSQL, {ALayawayDocumentUUID});
  if (storeCredit.IsEmpty()) return;  // a quote has none
  storeCredit.First();
  const bool ePOS = GetGlobalOption(kEPOSInterfaceOption) == "1";
  const double balance = Number(storeCredit, "Balance");
  // The penalty keeps within what the customer paid; a negative amount would add to it.
  const double penalty = ePOS ? 0 : std::clamp(APenaltyAmount, 0.0, std::max(balance, 0.0));
  storeCredit.SetValue("Balance", balance - penalty);
  storeCredit.SetValue("Penalty", penalty);
  // From here on the credit is an ordinary store credit rather than a layaway credit.
  storeCredit.SetValue("DocumentTypeID", kOrdinaryStoreCreditType);
  Stamp(storeCredit, UserID());
  const std::int64_t days = CreditValidDays(GetGlobalOption(kCancelledCreditDaysOption));
  // TDateTime counts in days, so 30 sets the expiry 30 days after now; with 0 the existing
  // ExpirationDate is left as it is.
  if (days != 0) storeCredit.SetValue("ExpirationDate", Variant::FromDateTime(Now() + static_cast<double>(days)));
  storeCredit.Post();
  UpdateAndQueue(connection, kStoreCreditTable, storeCredit);

  // Only with e-POS, and only when the remaining balance is non-zero to six decimals: 0.0000001
  // rounds to 0 and generates no DTE.
  if (ePOS && RoundDecimals(6, balance - penalty) != 0)
    TPaperless(GetRID(), CentralLinkPtr()).GenerateDTE(ALayawayDocumentUUID, kStoreCreditTD, kSourceStoreCredit);
}

// ---- steps shared by the saves ----------------------------------------------------------------

void TPOSLayaways::ReleaseReservation(const std::string& layawayUUID, bool stampLines) {
  TDataBaseConnection& connection = Connection();
  // For example, Quantity 5 with QuantityShipped 2 applies a movement of -3, while
  // QuantityItemUnit is negated in full; both are restored before the update.
  DataSet lines = connection.SelectDataSet(kLayawayLinesSQL, {layawayUUID});
  EachRow(lines, [&](DataSet& line) {
    const Variant quantity = line.Value("Quantity");
    const Variant quantityItemUnit = line.Value("QuantityItemUnit");
    line.SetValue("Quantity", -(TUtil::VarToExtended(quantity) - Number(line, "QuantityShipped")));
    line.SetValue("QuantityItemUnit", -TUtil::VarToExtended(quantityItemUnit));
    line.Post();
    Movement().ApplyInventoryMovement(line, false);
    line.SetValue("Quantity", quantity);
    line.SetValue("QuantityItemUnit", quantityItemUnit);
    // Setting ID to kReleasedLineID marks the line as released in the row that is queued.
    line.SetValue("ID", kReleasedLineID);
    if (stampLines) Stamp(line, UserID());
    line.Post();
    UpdateAndQueue(connection, kLayawayLineTable, line);
  });
}

void TPOSLayaways::SaveRetreatSale(DataSet& sale, DataSet& saleLines) {
  TDataBaseConnection& connection = Connection();
  // All checks run before any folio is taken, so a refused sale uses no folio number.
  Sales().ValidateSaveDate(sale);
  // A CurrencyID of 0, an ExchangeRate of 0 or an unknown customer each raise their own numbered
  // business rule error.
  if (TUtil::VarToInt(sale.Value("CurrencyID")) == 0) throw EBusinessRuleException(1002);
  if (Number(sale, "ExchangeRate") == 0) throw EBusinessRuleException(1004, {sale.Value("ExchangeRate")});
  if (TUtil::VarToInt(connection.ExecuteScalar(kCustomerCountSQL, {sale.Value("CustomerUUID")})) == 0)
    throw EBusinessRuleException(1026);

  const int documentType = TUtil::VarToInt(sale.Value("DocumentTypeID"));
  SetColumn(sale, "Folio", connection.GetFolio(StoreID(), Machine(), documentType));
  // The kiosk folio takes its own number from the kKioskFolioDocumentType series, separate from
  // the sale's Folio.
  SetColumn(sale, "InvoiceKioskFolio",
            PadWithRandomDigits(GetStoreNumber(), connection.GetFolio(StoreID(), Machine(), kKioskFolioDocumentType),
                                kKioskFolioLength));
  InsertAndQueue(connection, kSaleTable, sale);
  // Each sale line is inserted and then its movement is applied, the step that takes the retreated
  // units out of stock.
  EachRow(saleLines, [&](DataSet& line) {
    InsertAndQueue(connection, kSaleLineTable, line);
    Movement().ApplyInventoryMovement(line, false);
  });
}

void TPOSLayaways::RefuseClosedDocument(const std::string& uuid, const std::string& kind) {
  // An empty result means no stored row with that UUID, and nothing is refused.
  const Variant status = Connection().ExecuteScalar(kLayawayStatusSQL, {uuid});
  if (!status.IsEmpty()) RefuseClosedStatus(TUtil::VarToInt(status), kind);
}

// ---- the objects of one operation --------------------------------------------------------------

TPOSLayaways::TPOSLayaways(const Variant& AReqInfoData, TCentralLinkPtr centralLink)
    : TPOS(AReqInfoData, std::move(centralLink)) {}

TPOSLayaways::~TPOSLayaways() = default;

TPOSSales& TPOSLayaways::Sales() {
  // Created on first use and then reused for later calls on this object, sharing its RID and
  // central link.
  if (!FSales) FSales = std::make_unique<TPOSSales>(GetRID(), CentralLinkPtr());
  return *FSales;
}

TPOSInventoryMovement& TPOSLayaways::Movement() {
  // Created once per TPOSLayaways, like Sales(), and shared by every save that applies inventory
  // movements.
  if (!FMovement) FMovement = std::make_unique<TPOSInventoryMovement>(GetRID(), CentralLinkPtr());
  return *FMovement;
}

}  // namespace zant
