// Sale line effects: gift certificate credits, wallets, cashless top-ups, dispatches,
// operations on hold, limited offers, wallet payments and bonus credits.

#include "pos/sale_line_effects.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "central/server_methods_client.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/util.h"

namespace zant {

namespace {

// Table names used both for the new rows and for the upload queue, so each must match its stored
// table.
constexpr const char* kStoreCreditTable = "StoreCredit";
constexpr const char* kVirtualWalletTable = "VirtualWallet";
constexpr const char* kSaleDispatchTable = "SaleDispatch";
constexpr const char* kSaleDispatchDetailTable = "SaleDispatchDetail";
constexpr const char* kOperationOnHoldTable = "OperationOnHold";
constexpr const char* kOfferCustomerTable = "OfferCustomer";
constexpr const char* kOfferStoreTable = "OfferStore";

// Item type codes compared with ItemTypeCode's result. An item without a type reads as empty and
// matches none of them.
constexpr const char* kGiftCertificateItemType = "GC";
constexpr const char* kDispatchItemType = "D";
// Tender type code that marks a payment as drawn from a wallet. It is compared with
// TenderTypeCode's result.
constexpr const char* kVirtualWalletTender = "VW";

// Each credit kind's document type goes into StoreCredit.DocumentTypeID and also picks the folio
// series it draws from.
constexpr int kGiftCertificateDocumentType = 33;
constexpr int kBonusCreditDocumentType = 84;
// The per-workstation option counts only when it equals the text "1". The cashless option holds an
// item code, and the units-per-dispatch option is parsed to an integer.
constexpr int kPerWorkstationFolioOption = 20004;
constexpr int kCashlessItemOption = 23101;
constexpr int kUnitsPerDispatchOption = 901;

// Credits expire this many days after today.
constexpr int kCreditLifeDays = 365;
constexpr int kIssuedStatus = 3;
constexpr int kClosedStatus = 6;
// New store credits and wallets start with ErpSendStatusID 1. Dispatch details start with 5 (on
// hold) instead.
constexpr int kToBeSent = 1;
constexpr int kOnHoldSendStatus = 5;
constexpr int kNewDispatchStatus = 1;

// clang-format off
const std::vector<std::string> kItemTypeCodeSQL = {
    "SELECT ItemType.Code",
    "FROM Item",
    "INNER JOIN ItemType ON ItemType.ID=Item.ItemTypeID",
    "WHERE Item.ID={0}",
};
// Values: the item IDs, separated by commas.
const std::vector<std::string> kItemTypeCodesSQL = {
    "SELECT Item.ID, ItemType.Code",
    "FROM Item",
    "INNER JOIN ItemType ON ItemType.ID=Item.ItemTypeID",
    "WHERE Item.ID IN ({0:nfq})",
};

// Values: sale UUID, the dispatch item type.
const std::vector<std::string> kDispatchLinesSQL = {
    "SELECT",
    "  SDD.ID,",
    "  SDD.UUID,",
    "  SDD.Quantity",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN Item I ON I.ID=SDD.ItemID",
    "INNER JOIN ItemType IT ON IT.ID=I.ItemTypeID",
    "WHERE",
    "  SDD.SaleDocumentUUID={0:s} AND",
    "  COALESCE(SDD.ParentKitUUID,'')='' AND",
    "  (IT.Code={1:s} OR I.ToDispatchCombination=1)",
};

// One row per operation on hold that any line of the sale came from. Grouping by every selected
// column folds the several lines of one operation into a single row, so each operation is closed
// once.
const std::vector<std::string> kOperationsOnHoldSQL = {
    "SELECT",
    "  OOH.UUID,",
    "  OOH.LastUpdate,",
    "  OOH.LastUpdateUserID,",
    "  OOH.DocumentStatusID",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN OperationOnHoldDetail OOHD ON OOHD.UUID=SDD.OperationOnHoldDetailUUID",
    "INNER JOIN OperationOnHold OOH ON OOH.UUID=OOHD.OperationOnHoldUUID",
    "WHERE SDD.SaleDocumentUUID={0:s}",
    "GROUP BY",
    "  OOH.UUID,",
    "  OOH.LastUpdate,",
    "  OOH.LastUpdateUserID,",
    "  OOH.DocumentStatusID",
};

// The offer with its limit period's code. The LEFT join keeps an offer that has no period, with a
// null code.
const std::vector<std::string> kOfferSQL = {
    "SELECT",
    "  O.*,",
    "  P.Code AS [Period.Code]",
    "FROM Offer O",
    "LEFT JOIN Period P ON P.ID=O.LimitedUnitsPeriodID",
    "WHERE O.ID={0}",
};

// Values: the SaleDocumentDetailOffer row's UUID.
const std::vector<std::string> kOfferCustomerUUIDSQL = {
    "SELECT SD.CustomerUUID",
    "FROM SaleDocumentDetailOffer SDDO",
    "INNER JOIN SaleDocumentDetail SDD ON SDD.UUID=SDDO.SaleDocumentDetailUUID",
    "INNER JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID",
    "WHERE SDDO.UUID={0:s}",
};
// clang-format on

constexpr const char* kOfferCustomerSQL = "SELECT * FROM OfferCustomer WHERE CustomerUUID={0:s} AND OfferID={1}";
// The store key is passed through the same text placeholder as the customer key.
constexpr const char* kOfferStoreSQL = "SELECT * FROM OfferStore WHERE StoreID={0:s} AND OfferID={1}";
constexpr const char* kTenderTypeCodeSQL = "SELECT Code FROM TenderType WHERE ID={0}";
constexpr const char* kWalletByIdCardSQL = "SELECT * FROM VirtualWallet WHERE IdCard={0:s}";

// Every amount in this file is read through this helper, so all the arithmetic below is done on
// double.
double Number(const DataSet& row, const char* field) {
  return TUtil::VarToExtended(row.Value(field));
}

//! An empty dataset with the table's columns, appending its one new row.
DataSet AppendTo(TDataBaseConnection& connection, const std::string& table) {
  // The dataset has the table's columns and no rows. After Append it stands on the new row, ready
  // for SetValue.
  DataSet row = connection.EmptyTable(table);
  row.Append();
  return row;
}

//! The same with the new-record defaults and the requesting user as creator and updater.
DataSet AppendNewRecord(TDataBaseConnection& connection, const std::string& table, int userID) {
  DataSet row = AppendTo(connection, table);
  // Defaults are applied first, so the user IDs set next replace whatever the defaults wrote
  // there.
  InitDataSetValues(row);
  row.SetValue("CreationUserID", userID);
  row.SetValue("LastUpdateUserID", userID);
  return row;
}

//! Stores the current record (insert when new, else update) and queues it for upload.
void SaveAndQueue(TDataBaseConnection& connection, const std::string& table, DataSet& row) {
  // The row is posted first so that Save stores its edits. The queued key is the row's own UUID,
  // so every caller's row must carry one.
  row.Post();
  connection.Save(table, row);
  connection.AddToSync(table, row.Value("UUID").AsString());
}

//! Puts the first row in Edit state stamped by the user; false when there is none.
bool EditFirst(DataSet& rows, int userID) {
  // Only the first row is edited and stamped; any further rows are left as they are.
  if (rows.IsEmpty()) return false;
  rows.First();
  rows.Edit();
  rows.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  rows.SetValue("LastUpdateUserID", userID);
  return true;
}

void AddTo(DataSet& row, const char* field, double amount) {
  // Adds a signed amount to a numeric field. For example, AddTo(row, "Balance", -20) on a Balance
  // of 50 leaves 30. The row must already be in Edit or new-row state.
  row.SetValue(field, Number(row, field) + amount);
}

//! The document type of the wallet a wallet card item type creates; 0 for other types.
int WalletDocumentType(const std::string& itemTypeCode) {
  // Three wallet card codes, each with its own document type. Any other code, including the empty
  // code of an unknown item, gives 0, which IssueVirtualWallet takes as "no wallet".
  static const std::pair<const char*, int> kWalletCards[] = {{"VW", 16}, {"VWG", 92}, {"VWA", 93}};
  for (const auto& [code, documentTypeID] : kWalletCards)
    if (itemTypeCode == code) return documentTypeID;
  return 0;
}

//! The units per dispatch (store option 901): 0 (no limit) unless a whole number.
int UnitsPerDispatch(const std::string& option) {
  return TUtil::VarToInt(Variant(option));
}

//! How many dispatches the sale starts with: the total over the units per dispatch, a
//! fraction (to 6 decimals) counting as one more; at least one.
int DispatchCount(double totalQuantity, int unitsPerDispatch) {
  // Example with 4 units per dispatch: a total of 10 gives a ratio of 2.5, a whole part of 2 plus
  // one for the fraction, so 3 dispatches. A total of 8 gives exactly 2. A total of 0 or less, or
  // a limit under 1, gives 1.
  if (unitsPerDispatch < 1) return 1;
  const double ratio = TUtil::SecureDiv(totalQuantity, unitsPerDispatch);
  // The 6-decimal rounding is used only to test for a fraction. A ratio of 2.0000000001 left by
  // floating sums counts as a whole 2.
  const double rounded = RoundDecimals(6, ratio);
  const int whole = static_cast<int>(std::trunc(ratio)) + (rounded != std::trunc(rounded) ? 1 : 0);
  return std::max(whole, 1);
}

}  // namespace

// ---- look-ups ---------------------------------------------------------------------------------

void TPOSSaleLineEffects::ReadItemTypeCodes(const DataSet& ALines) {
  // Without an ItemID column nothing is cached, and ItemTypeCode then looks items up one at a
  // time.
  const int itemField = ALines.FindField("ItemID");
  if (itemField < 0) return;
  std::set<int> items;
  // Only items not yet cached are collected, and the set drops repeats, so ten lines of one item
  // query it once.
  for (std::size_t i = 0, n = ALines.RowCount(); i < n; ++i) {
    const int itemID = TUtil::VarToInt(ALines.Row(i)[static_cast<std::size_t>(itemField)]);
    if (!FItemTypeCodes.contains(itemID)) items.insert(itemID);
  }
  if (items.empty()) return;
  std::string list;
  // Example: items 12 and 7 build the list "7,12", ordered by the set. The IDs are integers, so
  // they go into the IN list as they are.
  for (const int itemID : items) list += (list.empty() ? "" : ",") + std::to_string(itemID);
  DataSet codes = Connection().SelectDataSet(kItemTypeCodesSQL, {list});
  // The first row of an item counts, as for the look-up of one item; an unknown item has
  // no code.
  for (codes.First(); !codes.Eof(); codes.Next())
    FItemTypeCodes.emplace(TUtil::VarToInt(codes.Value(0)), codes.Value(1).AsString());
  // Items the query did not return are cached as empty so they are not asked for again. emplace
  // leaves items already found untouched.
  for (const int itemID : items) FItemTypeCodes.emplace(itemID, std::string());
}

// Reads the cache filled by ReadItemTypeCodes. On a miss it runs the single-item query and caches
// its text, so each item costs at most one query for the object's life.
const std::string& TPOSSaleLineEffects::ItemTypeCode(const DataSet& ALine) {
  const int itemID = TUtil::VarToInt(ALine.Value("ItemID"));
  auto found = FItemTypeCodes.find(itemID);
  if (found == FItemTypeCodes.end())
    found = FItemTypeCodes.emplace(itemID, Connection().ExecuteScalar(kItemTypeCodeSQL, {itemID}).AsString()).first;
  return found->second;
}

// Caches the tender code by ID the same way: one query per tender type.
const std::string& TPOSSaleLineEffects::TenderTypeCode(int ATenderTypeID) {
  auto found = FTenderTypeCodes.find(ATenderTypeID);
  if (found == FTenderTypeCodes.end())
    found = FTenderTypeCodes
                .emplace(ATenderTypeID, Connection().ExecuteScalar(kTenderTypeCodeSQL, {ATenderTypeID}).AsString())
                .first;
  return found->second;
}

std::string TPOSSaleLineEffects::NextFolio(int ADocumentTypeID) {
  // Any value other than "1", including empty, passes false for the per-workstation folio.
  const bool perWorkstation = FOptions.Get(*this, kPerWorkstationFolioOption) == "1";
  return Connection().GetFolio(StoreID(), Machine(), ADocumentTypeID, true, nullptr, perWorkstation);
}

// ---- store credits ----------------------------------------------------------------------------

namespace {

//! A StoreCredit row being appended, with what gift certificates and bonus credits share.
DataSet NewStoreCredit(TDataBaseConnection& connection, int storeID, int documentTypeID,
                       const std::string& customerUUID) {
  // Sets only the fields that gift certificates and bonus credits share. Each caller then sets the
  // ID, UUID, amounts, folio and status, and stores the row.
  DataSet credit = AppendTo(connection, kStoreCreditTable);
  const Variant now = Variant::FromDateTime(Now());
  credit.SetValue("CreationDate", now);
  credit.SetValue("LastUpdate", now);
  // For example, a credit created today expires 365 days from today.
  credit.SetValue("ExpirationDate", Variant::FromDateTime(Today() + kCreditLifeDays));
  credit.SetValue("CustomerUUID", customerUUID);
  credit.SetValue("StoreID", storeID);
  credit.SetValue("DocumentTypeID", documentTypeID);
  credit.SetValue("ErpSendStatusID", kToBeSent);
  credit.SetValue("RecordStatusID", 1);
  return credit;
}

}  // namespace

void TPOSSaleLineEffects::IssueGiftCertificateCredit(const DataSet& ALine, const std::string& ACustomerUUID) {
  // Non-gift-certificate lines return here, before a folio number is drawn, so they spend no
  // number in the series.
  if (ItemTypeCode(ALine) != kGiftCertificateItemType) return;
  TDataBaseConnection& connection = Connection();
  const std::string number = NextFolio(kGiftCertificateDocumentType);
  DataSet credit = NewStoreCredit(connection, StoreID(), kGiftCertificateDocumentType, ACustomerUUID);
  const double issued = Number(ALine, "OriginalPrice");
  // A fresh UUID is given with ID -1. Creator and updater are copied from the sale line rather
  // than taken from the requesting user.
  credit.SetValue("ID", -1);
  credit.SetValue("UUID", TUtil::NewUUID());
  credit.SetValue("SaleDocumentUUID", ALine.Value("SaleDocumentUUID"));
  credit.SetValue("CreationUserID", ALine.Value("CreationUserID"));
  credit.SetValue("LastUpdateUserID", ALine.Value("LastUpdateUserID"));
  // For store 5 and a folio number N, the folio is "CR5-N".
  credit.SetValue("Folio", "CR" + std::to_string(StoreID()) + "-" + number);
  // The credit starts full: Issued and Balance both equal the line's OriginalPrice and Used is 0.
  // Its IdCard is the line's Serial, the card sold with it.
  credit.SetValue("Issued", issued);
  credit.SetValue("Used", 0);
  credit.SetValue("Balance", issued);
  credit.SetValue("IdCard", ALine.Value("Serial"));
  credit.SetValue("ItemCode", ALine.Value("ItemCode"));
  credit.SetValue("DocumentStatusID", kIssuedStatus);
  SaveAndQueue(connection, kStoreCreditTable, credit);
}

// The credit takes the StoreCreditUUID of the StoreCreditUsed row, so it is the credit that use
// refers to. It is created already spent: Issued and Used equal the amount, Balance is 0 and the
// status is closed.
void TPOSSaleLineEffects::CreateBonusStoreCredit(const DataSet& AStoreCreditUsed, const std::string& ABonusSaleUUID,
                                                 const std::string& ACustomerUUID) {
  TDataBaseConnection& connection = Connection();
  const std::string number = NextFolio(kBonusCreditDocumentType);
  DataSet credit = NewStoreCredit(connection, StoreID(), kBonusCreditDocumentType, ACustomerUUID);
  const double amount = Number(AStoreCreditUsed, "Amount");
  credit.SetValue("ID", 0);
  credit.SetValue("UUID", AStoreCreditUsed.Value("StoreCreditUUID"));
  // An empty bonus sale UUID is stored as null, not as empty text.
  credit.SetValue("SaleDocumentUUID", ABonusSaleUUID.empty() ? Variant::Null() : Variant(ABonusSaleUUID));
  credit.SetValue("CreationUserID", UserID());
  credit.SetValue("LastUpdateUserID", UserID());
  // For store 5 and a folio number N, the folio is "NC5-NB".
  credit.SetValue("Folio", "NC" + std::to_string(StoreID()) + "-" + number + "B");
  credit.SetValue("Issued", amount);
  credit.SetValue("Used", amount);
  credit.SetValue("Balance", 0);
  credit.SetValue("DocumentStatusID", kClosedStatus);
  SaveAndQueue(connection, kStoreCreditTable, credit);
}

// ---- wallets and the cashless top-up ----------------------------------------------------------

std::string TPOSSaleLineEffects::IssueVirtualWallet(const DataSet& ALine) {
  // Item types with no wallet document type create nothing and return an empty string.
  const int documentTypeID = WalletDocumentType(ItemTypeCode(ALine));
  if (documentTypeID == 0) return "";

  DataSet wallet = AppendTo(Connection(), kVirtualWalletTable);
  const Variant now = Variant::FromDateTime(Now());
  // The ID stays -1 until the central server answers. All amounts start at 0, and the card is the
  // line's Serial.
  wallet.SetValue("ID", -1);
  wallet.SetValue("UUID", TUtil::NewUUID());
  wallet.SetValue("CreationDate", now);
  wallet.SetValue("LastUpdate", now);
  wallet.SetValue("CreationUserID", ALine.Value("CreationUserID"));
  wallet.SetValue("LastUpdateUserID", ALine.Value("LastUpdateUserID"));
  wallet.SetValue("IdCard", ALine.Value("Serial"));
  wallet.SetValue("VirtualWalletStatusID", 1);
  wallet.SetValue("PriorVirtualWalletStatusID", 0);
  wallet.SetValue("VirtualWalletLevelID", 1);
  for (const char* amount : {"Earned", "Used", "Balance", "Purchased", "Adjustment"}) wallet.SetValue(amount, 0);
  wallet.SetValue("ItemCode", ALine.Value("ItemCode"));
  wallet.SetValue("DocumentTypeID", documentTypeID);
  wallet.SetValue("ErpSendStatusID", kToBeSent);
  wallet.Post();

  int walletID = 0;
  // The wallet is first saved on the central server as a packet. The call's text result becomes
  // this method's result, and walletID is read back after the call as the central ID.
  const std::string operation = CallCentral([&](TZantServerMethodsClient& server) {
    return server.POS_SaveVirtualWallet(GetRID(), ToPacket(wallet), walletID);
  });
  // The local copy takes the central ID, and the row is posted again before the local insert.
  wallet.SetValue("ID", walletID);
  wallet.Post();
  // The central server holds wallets: the local row is a copy, never uploaded.
  Connection().Insert(kVirtualWalletTable, wallet);
  return operation;
}

void TPOSSaleLineEffects::AddVirtualWalletEarned(int AVirtualWalletID, const DataSet& ALine) {
  // An ID of 0 means no wallet and a zero earned amount changes nothing; neither case reads the
  // wallet.
  if (AVirtualWalletID == 0) return;
  const double earned = Number(ALine, "VirtualWalletEarned");
  if (earned == 0) return;
  // If GetByID brings back no row, EditFirst returns false and nothing is written.
  DataSet wallet = FromPacket(Connection().GetByID(kVirtualWalletTable, AVirtualWalletID));
  if (!EditFirst(wallet, UserID())) return;
  // Earned and Balance rise together. For example, 50 earned on Earned 100 and Balance 30 gives
  // 150 and 80. The wallet is updated locally and not queued.
  AddTo(wallet, "Earned", earned);
  AddTo(wallet, "Balance", earned);
  wallet.Post();
  Connection().Update(kVirtualWalletTable, wallet);
}

void TPOSSaleLineEffects::ApplyVirtualWalletPayment(const DataSet& APayment) {
  // An empty reference names no wallet: it must not debit a wallet stored without a card.
  // Whatever its tender, such a payment does nothing, so the tender is not looked up.
  if (APayment.FindField("Reference") >= 0 && APayment.Value("Reference").AsString().empty()) return;
  if (TenderTypeCode(TUtil::VarToInt(APayment.Value("TenderTypeID"))) != kVirtualWalletTender) return;
  const std::string idCard = APayment.Value("Reference").AsString();
  TDataBaseConnection& connection = Connection();
  // The wallet is found by its card number, taken from the payment's Reference. If none matches,
  // nothing changes.
  DataSet wallet = connection.SelectDataSet(kWalletByIdCardSQL, {idCard});
  if (!EditFirst(wallet, UserID())) return;
  const double amount = Number(APayment, "Amount");
  // Used rises and Balance falls by the payment amount. For example, 20 paid on Used 0 and Balance
  // 50 gives 20 and 30. The wallet is updated locally and not queued.
  AddTo(wallet, "Used", amount);
  AddTo(wallet, "Balance", -amount);
  wallet.Post();
  connection.Update(kVirtualWalletTable, wallet);
}

void TPOSSaleLineEffects::FinalizeCashlessTopUp(const DataSet& ALine) {
  const std::string& cashlessItem = FOptions.Get(*this, kCashlessItemOption);
  // With no cashless item code set, no line matches, and only the line whose ItemCode equals the
  // option goes on.
  if (cashlessItem.empty() || cashlessItem != ALine.Value("ItemCode").AsString()) return;
  // The central server finalizes the top-up from the line's Serial, its sale UUID and its Price.
  // Nothing is written locally and nothing is kept from the call.
  CallCentral([&](TZantServerMethodsClient& server) {
    server.POS_FinalizeStoreCreditCashless(GetRID(), ALine.Value("Serial").AsString(),
                                           ALine.Value("SaleDocumentUUID").AsString(), Number(ALine, "Price"));
  });
}

// ---- dispatches -------------------------------------------------------------------------------

namespace {

std::string InsertSaleDispatch(TDataBaseConnection& connection, int userID, const std::string& saleDocumentUUID,
                               const std::string& folio, int number) {
  // A new dispatch of the sale in status 1. It returns the UUID of the saved row so that details
  // can point at it.
  DataSet dispatch = AppendNewRecord(connection, kSaleDispatchTable, userID);
  dispatch.SetValue("SaleDocumentUUID", saleDocumentUUID);
  dispatch.SetValue("DispatchStatusID", kNewDispatchStatus);
  // For a sale folio F, the first dispatch gets F and the following ones get F-2, F-3 and so on.
  dispatch.SetValue("Folio", number == 1 ? folio : folio + "-" + std::to_string(number));
  SaveAndQueue(connection, kSaleDispatchTable, dispatch);
  return dispatch.Value("UUID").AsString();
}

void InsertSaleDispatchDetail(TDataBaseConnection& connection, int userID, const std::string& saleDispatchUUID,
                              const Variant& saleDocumentDetailUUID) {
  // Each detail stands for one unit: Quantity is always 1, and its ERP fields start on hold with
  // no send date and no ERP document.
  DataSet detail = AppendNewRecord(connection, kSaleDispatchDetailTable, userID);
  detail.SetValue("SaleDispatchUUID", saleDispatchUUID);
  detail.SetValue("SaleDocumentDetailUUID", saleDocumentDetailUUID);
  detail.SetValue("Quantity", 1);
  detail.SetValue("ErpSendStatusID", kOnHoldSendStatus);
  detail.SetValue("ErpSendDate", Variant::Null());
  detail.SetValue("ErpDocumentID", Variant::Null());
  SaveAndQueue(connection, kSaleDispatchDetailTable, detail);
}

}  // namespace

void TPOSSaleLineEffects::CreateSaleDispatches(const std::string& ASaleDocumentUUID, const std::string& AFolio) {
  TDataBaseConnection& connection = Connection();
  // Dispatch lines are the sale's lines of the dispatch item type, or of items flagged
  // ToDispatchCombination, leaving out kit components (lines with a ParentKitUUID). A sale without
  // such lines gets no dispatch.
  DataSet lines = connection.SelectDataSet(kDispatchLinesSQL, {ASaleDocumentUUID, kDispatchItemType});
  if (lines.IsEmpty()) return;

  double total = 0;
  // The total adds every line's quantity, negative ones included.
  for (lines.First(); !lines.Eof(); lines.Next()) total += Number(lines, "Quantity");
  const int perDispatch = UnitsPerDispatch(GetStoreOption(kUnitsPerDispatchOption));

  std::vector<std::string> dispatches;
  // Each dispatch is numbered by its position, so the first gets the plain folio.
  const auto addDispatch = [&] {
    const int number = static_cast<int>(dispatches.size()) + 1;
    dispatches.push_back(InsertSaleDispatch(connection, UserID(), ASaleDocumentUUID, AFolio, number));
  };
  // For example, 10 units at 4 per dispatch create 3 dispatches up front.
  for (int n = DispatchCount(total, perDispatch); n > 0; --n) addDispatch();

  std::size_t current = 0;
  int units = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Only whole units get details: a quantity of 2.5 gives 2, and a quantity of 0 or less gives
    // none.
    const auto wholeUnits = static_cast<long long>(std::trunc(Number(lines, "Quantity")));
    for (long long unit = 0; unit < wholeUnits; ++unit) {
      // Returned units lower the total without taking a slot, so an exchange can need more
      // dispatches than the total gave: they are added as the units reach them.
      if (current == dispatches.size()) addDispatch();
      InsertSaleDispatchDetail(connection, UserID(), dispatches[current], lines.Value("UUID"));
      // Units are counted across lines, so with 4 per dispatch, units 1 to 4 go to the first
      // dispatch, 5 to 8 to the second, and 9 and 10 to the third, even when one line spans two.
      // With no limit (under 1), every unit stays in the first dispatch.
      if (perDispatch > 0 && ++units >= perDispatch) {
        ++current;
        units = 0;
      }
    }
  }
}

// ---- operations on hold -----------------------------------------------------------------------

void TPOSSaleLineEffects::CloseOperationsOnHold(const std::string& ASaleDocumentUUID) {
  TDataBaseConnection& connection = Connection();
  // Every operation on hold reached through the sale's lines is closed.
  DataSet operations = connection.SelectDataSet(kOperationsOnHoldSQL, {ASaleDocumentUUID});
  for (operations.First(); !operations.Eof(); operations.Next()) {
    // Each one is stamped with the time and the user, set to closed (6), then saved and queued. An
    // operation that is already closed is closed again.
    operations.Edit();
    operations.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    operations.SetValue("LastUpdateUserID", UserID());
    operations.SetValue("DocumentStatusID", kClosedStatus);
    SaveAndQueue(connection, kOperationOnHoldTable, operations);
  }
}

// ---- limited offers ---------------------------------------------------------------------------

void TPOSSaleLineEffects::UpdateOfferLimitedUnits(const DataSet& AOffer, bool AIsReturn) {
  TDataBaseConnection& connection = Connection();
  // The applied-offer row's OfferID names the offer. An unknown offer, or one whose
  // LimitedUnitsQuantity is 0 or less, changes nothing.
  const Variant offerID = AOffer.Value("OfferID");
  DataSet offer = connection.SelectDataSet(kOfferSQL, {offerID});
  if (offer.IsEmpty()) return;
  offer.First();
  if (Number(offer, "LimitedUnitsQuantity") <= 0) return;

  TDateTime periodStart = 0, periodEnd = 0;
  // The start of the current period, taken from the offer's period code, decides the reset below.
  GetPeriodDates(offer.Value("Period.Code").AsString(), periodStart, periodEnd);

  // When LimitedUnitsByCustomer is 1, units are counted per customer in OfferCustomer, keyed by
  // the sale's customer found through the applied-offer row's UUID. Any other value counts per
  // store in OfferStore, keyed by this store.
  const bool byCustomer = TUtil::VarToInt(offer.Value("LimitedUnitsByCustomer")) == 1;
  const char* table = byCustomer ? kOfferCustomerTable : kOfferStoreTable;
  const char* keyField = byCustomer ? "CustomerUUID" : "StoreID";
  const Variant key = byCustomer
                          ? Variant(connection.ExecuteScalar(kOfferCustomerUUIDSQL, {AOffer.Value("UUID")}).AsString())
                          : Variant(StoreID());
  DataSet counter = connection.SelectDataSet(byCustomer ? kOfferCustomerSQL : kOfferStoreSQL, {key, offerID});
  // With no counter yet, a new one is appended with defaults, its key and the offer. Otherwise the
  // first match is edited.
  if (counter.IsEmpty()) {
    counter.Append();
    InitDataSetValues(counter);
    counter.SetValue("CreationUserID", UserID());
    counter.SetValue(keyField, key);
    counter.SetValue("OfferID", offerID);
  } else {
    counter.First();
    counter.Edit();
  }
  // A counter last touched before this period began (or never) starts again from 0.
  if (TUtil::VarToDate(counter.Value("LastUpdate")) < periodStart) counter.SetValue("UnitsQuantity", 0);

  // Returns subtract: applying 2 units adds 2, and returning 2 takes 2 off.
  const double applied = (AIsReturn ? -1 : 1) * Number(AOffer, "QuantityApplied");
  counter.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  counter.SetValue("LastUpdateUserID", UserID());
  // The count never drops below 0. For example, a counter at 1 with a return of 3 becomes 0, not
  // -2.
  counter.SetValue("UnitsQuantity", std::max(0.0, Number(counter, "UnitsQuantity") + applied));
  // Saved and queued both when the counter is new and when it is edited.
  SaveAndQueue(connection, table, counter);
}

}  // namespace zant
