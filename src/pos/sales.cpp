// The sale save: the public saves under the write pattern and the worker, step by step in
// the order the rows must be written.

#include "pos/sales.h"

#include <algorithm>
#include <boost/json.hpp>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/crypto_hex.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "common/util.h"
#include "etax/paperless.h"
#include "pos/global_option_cache.h"
#include "pos/inventory_movement.h"
#include "pos/loyalty.h"
#include "pos/passenger.h"
#include "pos/sale_line_effects.h"

namespace zant {

namespace {

// These table names go both to Insert and to AddToSync through InsertAndQueue, so a stored row and
// its upload entry name the same table.
constexpr const char* kSaleDocumentTable = "SaleDocument";
constexpr const char* kSaleDocumentDetailTable = "SaleDocumentDetail";
constexpr const char* kSaleDocumentDetailOfferTable = "SaleDocumentDetailOffer";
constexpr const char* kSaleDocumentPaymentTable = "SaleDocumentPayment";
constexpr const char* kPaymentReferenceTable = "PaymentReference";
constexpr const char* kStoreCreditUsedTable = "StoreCreditUsed";
constexpr const char* kStoreCreditTable = "StoreCredit";

// Documents of type 11 take their folios from the series of type 1.
constexpr int kSharedSeriesDocumentType = 11;
// AssignFolios draws the folio of a type 11 document from this series, but its duplicate check
// still filters on type 11: DocumentTypeID 11 takes GetFolio(..., 1, ...) and is compared against
// the newest type 11 document.
constexpr int kSaleSeriesDocumentType = 1;
// NewInvoiceKioskFolio takes its number from this document type's series and passes it, with the
// store number and kKioskFolioLength, to PadWithRandomDigits.
constexpr int kKioskFolioDocumentType = 46;
constexpr int kKioskFolioLength = 18;
// SaveCreditNote appends "B" to the folio of a credit note of this type, e.g. StoreID 3 and folio
// "57" give "NC3-57B"; other types give "NC3-57".
constexpr int kBonusCreditNoteDocumentType = 84;
// Sales in this status are left out of kSerialsSoldTwiceSQL, so their serials do not count as
// sold.
constexpr int kCancelledDocumentStatus = 2;
// MoveStock writes this RecordStatusID on every line of a sale held for dispatch by combination,
// instead of moving its stock.
constexpr int kHeldForDispatchLineStatus = 3;
// The header's DocumentStatusID for a sale held for dispatch by combination, written together with
// the line status.
constexpr int kHeldForDispatchDocumentStatus = 0;

// The option counts as on only when it reads exactly "1"; then folios are drawn per workstation
// and the newest-folio check looks only at this workstation's documents.
constexpr int kPerWorkstationFolioOption = 20004;
// When this option reads "1", SaveLoyaltyFolioTicket stores a loyalty ticket in the header's
// Custom01.
constexpr int kLoyaltyFolioTicketOption = 21201;

// Compared with each saved line's ItemType.Code; one match makes the sale create dispatches.
const char* const kDispatchItemTypeCode = "D";
// Thrown by ValidateSaveDate when the register's CreationDate is later than the document's
// CreationDate.
const char* const kSaveDateMessage = "La Fecha de la nota debe ser mayor que la Apertura de Caja";
// Formatted with FormatSQL and the new folio; AssignFolios throws it when the newest document of
// the type already holds that folio.
const char* const kDuplicateFolioMessage = "Folio: \"{0:s}\" ya existe en la base de datos";
// {0} is the ItemCode and {1} the Serial of the first row kSerialsSoldTwiceSQL returns.
const char* const kSerialSoldMessage =
    "No hay mercancía disponible para realizar la operación. Producto: \"{0}\" Serie: \"{1}\"";

// clang-format off
const std::vector<std::string> kRegisterOpeningSQL = {
    "SELECT CreationDate",
    "FROM Register",
    "WHERE UUID = {0:s}",
};
// ValidateHeader refuses the sale with rule 1026 when this count for the header's CustomerUUID is
// 0.
const std::vector<std::string> kCustomerCountSQL = {
    "SELECT COUNT(*) FROM CUSTOMER WHERE UUID = {0:s}",
};
// {0:n6} receives the line's Quantity negated, so a return line of Quantity -2 adds 2 to the
// parent line's QuantityReturn.
const std::vector<std::string> kAddQuantityReturnSQL = {
    "UPDATE SaleDocumentDetail SET QuantityReturn=QuantityReturn + {0:n6} WHERE UUID={1:s}",
};
// {0} "TOP 1" on SQL Server, {1} "LIMIT 1" on MySQL and SQLite.
const std::vector<std::string> kNewestFolioSQL = {
    "SELECT {0} Folio",
    "FROM SaleDocument",
    "WHERE DocumentTypeID={2}",
    "AND (Workstation={3:s} OR ''={3:s})",
    "ORDER BY CreationDate DESC {1}",
};
// LEFT JOINs keep lines whose item or item type is not found, with null item columns; ORDER BY
// Line makes every scan of SavedLines meet the lowest line first.
const std::vector<std::string> kSavedLinesSQL = {
    "SELECT",
    "  SDD.*,",
    "  I.NoInventory            AS [Item.NoInventory],",
    "  I.ToDispatchCombination  AS [Item.ToDispatchCombination],",
    "  I.UseSerial              AS [Item.UseSerial],",
    "  I.UseBatch               AS [Item.UseBatch],",
    "  I.UseCustomsDeclaration  AS [Item.UseCustomsDeclaration],",
    "  I.SerialInfoOptional     AS [Item.SerialInfoOptional],",
    "  IT.Code                  AS [ItemType.Code]",
    "FROM SaleDocumentDetail SDD",
    "LEFT JOIN Item I ON I.ID=SDD.ItemID",
    "LEFT JOIN ItemType IT ON IT.ID=I.ItemTypeID",
    "WHERE",
    "  SDD.SaleDocumentUUID={0:s}",
    "ORDER BY",
    "  SDD.Line",
};
// {0} is the sale UUID and {1} the line status; every line of the sale is updated.
const std::vector<std::string> kHoldLinesForDispatchSQL = {
    "UPDATE SaleDocumentDetail SET RecordStatusID={1} WHERE SaleDocumentUUID={0:s}",
};
// {0} is the sale UUID and {1} the document status.
const std::vector<std::string> kHoldSaleForDispatchSQL = {
    "UPDATE SaleDocument SET DocumentStatusID={1} WHERE UUID={0:s}",
};
// Net quantity sold of each item and serial of the sale, over every sale not cancelled.
const std::vector<std::string> kSerialsSoldTwiceSQL = {
    "SELECT",
    "  SDD.ItemID,",
    "  SDD.ItemCode,",
    "  SDD.Serial",
    "FROM SaleDocumentDetail SDD",
    "INNER JOIN (",
    "  SELECT ItemID, Serial",
    "  FROM SaleDocumentDetail SDD1",
    "  WHERE",
    "    SDD1.SaleDocumentUUID={0:s} AND",
    "    SDD1.Serial<>''",
    ") AS SDD2 ON SDD2.ItemID=SDD.ItemID AND SDD2.Serial=SDD.Serial",
    "INNER JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID",
    "WHERE",
    "  SD.DocumentStatusID NOT IN ({1})",
    "GROUP BY",
    "  SDD.ItemID,",
    "  SDD.ItemCode,",
    "  SDD.Serial",
    "HAVING",
    "  SUM(SDD.Quantity) > 1",
};
// Sent to the central server through GL_OpenQuery, with the UUID formatted in locally by
// FormatSQL.
const std::vector<std::string> kStoreCreditSQL = {
    "SELECT * FROM StoreCredit WHERE UUID={0:s}",
};
// Chooses between Update and Insert of the local StoreCredit copy.
const std::vector<std::string> kStoreCreditCountSQL = {
    "SELECT COUNT(*) FROM StoreCredit WHERE UUID={0:s}",
};
// {0} is the loyalty ticket and {1} the sale UUID.
const std::vector<std::string> kSetFolioTicketSQL = {
    "UPDATE SaleDocument SET Custom01={0:s} WHERE UUID={1:s}",
};
// clang-format on

//! The item data a line must carry, in the order they are checked.
struct TRequiredLineData {
  // Column name in SavedLines, as aliased in kSavedLinesSQL; the check applies when its value is
  // 1.
  const char* Flag;
  // The line column that must not be empty when Flag is 1.
  const char* Column;
  // Formatted with the line's ItemCode as {0}.
  const char* Message;
};
// Checked in this order for each line, so a line missing both serial and batch is refused with the
// serial message.
const TRequiredLineData kRequiredLineData[] = {
    {"Item.UseSerial", "Serial",
     "El articulo \"{0}\" está configurado para ser vendido con número de serie y el renglón no cuenta con este "
     "dato, favor de verificar los datos de la venta"},
    {"Item.UseBatch", "Batch",
     "El articulo \"{0}\" está configurado para ser vendido con un lote y el renglón no cuenta con este dato, favor "
     "de verificar los datos de la venta"},
    {"Item.UseCustomsDeclaration", "CustomsInfo",
     "El articulo \"{0}\" está configurado para ser vendido con un pedimento y el renglón no cuenta con este dato, "
     "favor de verificar los datos de la venta"},
};

//! The PaymentReference columns a payment may carry as "PaymentReference.<column>": the
//! texts count when not empty, the values when not null.
const char* const kPaymentReferenceTexts[] = {"CardNumber",     "BankName",       "CheckNumber",
                                              "TransferNumber", "PaymentsNumber", "Folio"};
// A value column counts when it is not null, so a ResultBalance of 0 still makes a reference.
const char* const kPaymentReferenceValues[] = {"ResultBalance", "ReturnedCheck"};

// E.g. "CardNumber" gives "PaymentReference.CardNumber", the name the payment dataset carries.
std::string PaymentReferenceColumn(const char* column) {
  return std::string("PaymentReference.") + column;
}

// Null or empty values become "" rather than going through AsString.
std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

std::string Text(const DataSet& row, std::string_view field) {
  return Text(row.Value(field));
}

//! The value of an optional column; null when the dataset does not have it.
Variant Optional(const DataSet& row, std::string_view field) {
  // FindField returns a negative index for a column the dataset lacks; then the value is null
  // instead of a lookup on a missing field.
  return row.FindField(field) >= 0 ? row.Value(field) : Variant::Null();
}

//! Whether the payment carries reference data (card, bank, check, transfer...).
bool HasPaymentReference(const DataSet& payment) {
  // Returns on the first text column that is present and not empty; absent columns read as null
  // and so count as empty.
  for (const char* column : kPaymentReferenceTexts)
    if (!Text(Optional(payment, PaymentReferenceColumn(column))).empty()) return true;
  // The value columns are checked only after no text column matched.
  for (const char* column : kPaymentReferenceValues)
    if (!Optional(payment, PaymentReferenceColumn(column)).IsEmpty()) return true;
  return false;
}

//! The reference columns the payment carries, into the PaymentReference row being built.
void CopyPaymentReferenceColumns(const DataSet& payment, DataSet& reference) {
  // Only columns present in the payment dataset are copied; the others keep what InitDataSetValues
  // gave the reference row.
  const auto copy = [&](const char* column) {
    if (payment.FindField(PaymentReferenceColumn(column)) >= 0)
      reference.SetValue(column, payment.Value(PaymentReferenceColumn(column)));
  };
  for (const char* column : kPaymentReferenceTexts) copy(column);
  for (const char* column : kPaymentReferenceValues) copy(column);
}

//! Sets a column of the current record, adding the column first when the packet lacks it.
void SetColumn(DataSet& rows, const std::string& field, Variant value, FieldKind kind = FieldKind::String,
               int size = 100) {
  // Packets from a client may lack the column; it is added with the given kind and size before the
  // value is set.
  if (rows.FindField(field) < 0) {
    FieldDef def;
    def.Name = field;
    def.Kind = kind;
    def.Size = size;
    rows.AddField(def);
  }
  rows.SetValue(field, std::move(value));
  // Each call posts the current record, so the value is in the row before the next Insert reads
  // it.
  rows.Post();
}

void InsertAndQueue(TDataBaseConnection& connection, const std::string& table, const DataSet& row) {
  // The row must carry a UUID: it is the key queued for upload after the insert.
  connection.Insert(table, row);
  connection.AddToSync(table, Text(row, "UUID"));
}

//! The list sent to the central server with the return lines and their returned quantities.
DataSet NewReturnedLinesList() {
  // The column order must match the AppendRow in MarkReturnedLines: ID, ParentID, ParentUUID,
  // Quantity.
  DataSet list;
  CreateField(list, FieldKind::Integer, "ID");
  CreateField(list, FieldKind::Integer, "ParentID");
  CreateField(list, FieldKind::String, "ParentUUID", 36);
  CreateField(list, FieldKind::Float, "Quantity");
  return list;
}

//! The dataset packet held, hexadecimal and zipped, by a member of the JSON text.
DataSet ZippedDataSet(const boost::json::object& json, std::string_view member) {
  // Callers check the member with contains before calling, so at is reached only for present
  // members.
  const boost::json::value& value = json.at(member);
  // A non-text member throws instead of being read as hexadecimal.
  if (!value.is_string()) throw Exception("The JSON member \"" + std::string(member) + "\" must be a text");
  DataSet dataset;
  // The hexadecimal text becomes bytes, and the bytes are unzipped into the dataset packet.
  ZipBytesToDataSet(dataset, HexTextToBytes(std::string_view(value.as_string())));
  return dataset;
}

}  // namespace

// One document being saved: the incoming packets and the state its steps pass to one another;
// SaveSale runs those steps in order on a single instance.
struct TPOSSales::TSaleDocument {
  DataSet Header;
  DataSet Lines;
  DataSet Offers;
  DataSet Payments;
  DataSet StoreCreditsUsed;
  // When true, the non-bonus store credits used are sent to the central server before being stored
  // locally.
  bool StoreCreditUsedRemoteValidate = false;

  std::string UUID;
  std::string CustomerUUID;
  // UUID of the bonus sale ProcessSaleJsonData saves first; CreateBonusStoreCredit ties each bonus
  // credit to it.
  std::string BonusSaleUUID;
  // Set by AssignFolios; CreateSaleDispatches builds the dispatch folios from it.
  std::string Folio;
  //! Return lines told to the central server (step of the returned-line marks).
  DataSet ReturnedLines = NewReturnedLinesList();
  // Set only after the central call succeeded, so UndoReturnedLineMarks gives quantities back only
  // when they were counted.
  bool ReturnedLinesMarked = false;
  // Operation UUIDs returned by IssueVirtualWallet, confirmed on the central server after every
  // other step.
  std::vector<std::string> WalletOperations;
  //! The lines as stored, with their item attributes, in Line order.
  DataSet SavedLines;
  // Set by ReadBackLines when any line came from an operation on hold.
  bool HoldsOperationsOnHold = false;
  // Set by ReadBackLines when any line's item type code is kDispatchItemTypeCode.
  bool HoldsDispatchItems = false;
  // Set when any line's item has ToDispatchCombination 1; MoveStock then holds the sale instead of
  // moving stock.
  bool HoldsDispatchByCombination = false;
  //! The PaymentReference rows of the payments, made when first needed.
  std::optional<DataSet> PaymentReferences;
  // Emplaced by SaveSale for each save, so its cached item type codes, tender codes and options
  // serve one document only.
  std::optional<TPOSSaleLineEffects> Effects;
  //! The global options the save reads, each read once.
  TGlobalOptionCache Options;

  //! Puts the header on its row and reads the keys the steps use.
  void ReadHeader() {
    // The cursor is placed first so later Value calls read the first row; an empty header leaves
    // UUID and CustomerUUID as "".
    Header.First();
    if (Header.IsEmpty()) return;
    // UUID keys the lines read back, the duplicate check and every log and central call of the
    // save.
    UUID = Text(Header, "UUID");
    CustomerUUID = Text(Header, "CustomerUUID");
  }
};

// ---- the public saves -----------------------------------------------------------------------

void TPOSSales::SaveSaleDocument(const Variant& ASaleDocumentData, const Variant& AsaleDocumentDetailData,
                                 const Variant& AsaleDocumentDetailOfferData, const Variant& ASaleDocumentPaymentData,
                                 const Variant& AStoreCreditUsedData, bool AStoreCreditUsedRemoteValidate,
                                 const std::string& AJsonData) {
  // The packets are decoded before the write lock is taken, so a malformed packet fails without
  // opening the transaction.
  TSaleDocument sale = LoadSaleDocument(ASaleDocumentData, AsaleDocumentDetailData, AsaleDocumentDetailOfferData,
                                        ASaleDocumentPaymentData, AStoreCreditUsedData, AStoreCreditUsedRemoteValidate);
  // The tax-document wrapper is outside the transaction, so issued documents are cancelled only
  // after the transaction has failed.
  CancellingIssuedTaxDocumentsOnFailure([&] {
    WriteInTransaction([&] {
      // Checked under the lock, so that two retries of one document cannot both pass.
      if (!sale.Header.IsEmpty() && SaleAlreadyStored(sale.Header, sale.Lines, sale.UUID)) {
        // The early return writes nothing, so the transaction ends with no change.
        LogText(
            "SaveSaleDocument: the sale document " + sale.UUID + " is stored already; the repeated save stores nothing",
            TLogLevel::llWarning);
        return;
      }
      // The JSON data may add passenger rows and a bonus sale, saved inside the same transaction.
      SaveSale(sale, AJsonData);
    });
  });
}

void TPOSSales::SaveCreditNote(const Variant& creditNoteData, const Variant& SaleDocumentData,
                               const Variant& SaleDocumentDetailData, const Variant& SaleDocumentDetailDataOffer,
                               const Variant& SaleDocumentPaymentData) {
  // A credit note packet without a row is refused before any lock or transaction.
  DataSet creditNote = FromPacket(creditNoteData);
  if (creditNote.IsEmpty()) throw Exception("SaveCreditNote: the credit note packet has no row");
  creditNote.First();
  TSaleDocument sale = LoadSaleDocument(SaleDocumentData, SaleDocumentDetailData, SaleDocumentDetailDataOffer,
                                        SaleDocumentPaymentData, Variant::Null(), false);
  CancellingIssuedTaxDocumentsOnFailure([&] {
    WriteInTransaction([&] {
      // Compared with the credit note, the sale header and its lines; a repeat stores neither the
      // sale nor the credit note.
      if (CreditNoteAlreadyStored(creditNote, sale.Header, sale.Lines)) {
        LogText("SaveCreditNote: the credit note " + Text(creditNote, "UUID") +
                    " is stored already; the repeated save stores nothing",
                TLogLevel::llWarning);
        return;
      }
      // CreationDate is always overwritten with the current time, whatever the packet sent.
      creditNote.SetValue("CreationDate", Variant::FromDateTime(Now()));
      // A folio sent by the client is kept; only an empty one is drawn from the series of the
      // credit note's DocumentTypeID.
      if (creditNote.Value("Folio").IsEmpty()) {
        const int documentType = TUtil::VarToInt(creditNote.Value("DocumentTypeID"));
        const std::string folio = Connection().GetFolio(StoreID(), Machine(), documentType);
        // The store number in the folio comes from the credit note's own StoreID column, e.g.
        // StoreID 3 and folio "57" give "NC3-57", or "NC3-57B" for type 84.
        creditNote.SetValue("Folio", "NC" + std::to_string(TUtil::VarToInt(creditNote.Value("StoreID"))) + "-" + folio +
                                         (documentType == kBonusCreditNoteDocumentType ? "B" : ""));
      }
      creditNote.SetValue("LastUpdate", Variant::FromDateTime(Now()));
      creditNote.Post();
      // The sale goes first, with no JSON data, so its rows are in place before the StoreCredit
      // row is inserted.
      SaveSale(sale, std::string());
      InsertAndQueue(Connection(), kStoreCreditTable, creditNote);
    });
  });
}

// Runs SaveSale without WriteInTransaction, without the duplicate check and without cancelling tax
// documents on failure.
void TPOSSales::InternalSaveSaleDocument(const Variant& ASaleDocumentData, const Variant& AsaleDocumentDetailData,
                                         const Variant& AsaleDocumentDetailOfferData,
                                         const Variant& ASaleDocumentPaymentData, const Variant& AStoreCreditUsedData,
                                         bool AStoreCreditUsedRemoteValidate, const std::string& AJsonData) {
  TSaleDocument sale = LoadSaleDocument(ASaleDocumentData, AsaleDocumentDetailData, AsaleDocumentDetailOfferData,
                                        ASaleDocumentPaymentData, AStoreCreditUsedData, AStoreCreditUsedRemoteValidate);
  SaveSale(sale, AJsonData);
}

void TPOSSales::ValidateSaveDate(const DataSet& ACdsDocumentData) {
  // Read under ReadLocked on its own, with the header's RegisterUUID as the only parameter.
  const DataSet opening = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet(kRegisterOpeningSQL, {ACdsDocumentData.Value("RegisterUUID")});
  });
  // A register that is not found skips the check instead of refusing the sale.
  if (opening.RowCount() == 0) return;
  const TDateTime opened = TUtil::VarToDate(opening.Row(0)[0]);
  // An opening at the same moment as the document passes; only a strictly later opening refuses
  // it.
  if (opened > TUtil::VarToDate(ACdsDocumentData.Value("CreationDate"))) throw EBusinessRuleException(kSaveDateMessage);
}

// ---- the worker -------------------------------------------------------------------------------

TPOSSales::TSaleDocument TPOSSales::LoadSaleDocument(const Variant& header, const Variant& lines, const Variant& offers,
                                                     const Variant& payments, const Variant& storeCreditsUsed,
                                                     bool remoteValidate) {
  // Each packet decodes independently; a null packet is given to FromPacket like any other.
  TSaleDocument sale;
  sale.Header = FromPacket(header);
  sale.Lines = FromPacket(lines);
  sale.Offers = FromPacket(offers);
  sale.Payments = FromPacket(payments);
  sale.StoreCreditsUsed = FromPacket(storeCreditsUsed);
  sale.StoreCreditUsedRemoteValidate = remoteValidate;
  // Header keys are read last, once the header dataset is filled.
  sale.ReadHeader();
  return sale;
}

void TPOSSales::SaveSale(TSaleDocument& sale, const std::string& AJsonData) {
  // A sale with no header row stores nothing, not even its JSON data.
  if (sale.Header.IsEmpty()) return;
  // The effects object is made here with this save's RID and central link, so it lives exactly as
  // long as one document's save.
  sale.Effects.emplace(GetRID(), CentralLinkPtr());
  // The bonus sale is stored before this sale is checked, because store credits used by this sale
  // need the bonus sale's UUID.
  sale.BonusSaleUUID = ProcessSaleJsonData(AJsonData);
  // The three checks run before any row is written, so a refused sale leaves only the writes the
  // caller's transaction rolls back.
  ValidateSaveDate(sale.Header);
  ValidateHeader(sale);
  // Outside the try: marks are only set once the central call succeeds, and a failure before that
  // has nothing to undo.
  MarkReturnedLines(sale);
  try {
    // The order below follows the rows' dependencies: header and lines, then lines read back,
    // stock, dispatches, offers, payments, credits, ticket, tax document and wallet confirmations.
    AssignFolios(sale);
    InsertHeaderAndLines(sale);
    ReadBackLines(sale);
    MoveStock(sale);
    // Dispatches need the folio and the lines read back by the steps above.
    if (sale.HoldsDispatchItems || sale.HoldsDispatchByCombination)
      sale.Effects->CreateSaleDispatches(sale.UUID, sale.Folio);
    if (sale.HoldsOperationsOnHold) sale.Effects->CloseOperationsOnHold(sale.UUID);
    SaveOffers(sale);
    SavePayments(sale);
    SaveStoreCreditsUsed(sale);
    // Wallet confirmations come last, so a wallet is confirmed only when every other step of the
    // sale has succeeded.
    SaveLoyaltyFolioTicket(sale);
    GenerateSaleDTE(sale);
    ConfirmWalletOperations(sale);
  } catch (...) {
    // The central server counts the returned quantities; the sale that returned them is
    // not stored, so they are given back, whatever step failed.
    UndoReturnedLineMarks(sale);
    // Rethrown so the caller's transaction rolls back and the tax-document wrapper runs.
    throw;
  }
}

std::string TPOSSales::ProcessSaleJsonData(const std::string& AJsonData) {
  // Empty, unparseable or non-object JSON yields no bonus sale and is not an error.
  if (AJsonData.empty()) return {};
  boost::json::value parsed;
  try {
    parsed = ParseJson(AJsonData);
  } catch (const EPacketError&) {
    return {};
  }
  if (!parsed.is_object()) return {};
  const boost::json::object& json = parsed.as_object();

  // Passenger rows are stored only when both members are present.
  if (json.contains("Passenger") && json.contains("FlightInfo"))
    SavePassengerRows(Connection(), ZippedDataSet(json, "Passenger"), ZippedDataSet(json, "FlightInfo"));

  // A bonus sale needs both its header and its lines; otherwise "" is returned after the passenger
  // step.
  if (!json.contains("Bonus.SaleDocument") || !json.contains("Bonus.SaleDocumentDetail")) return {};
  TSaleDocument bonus;
  bonus.Header = ZippedDataSet(json, "Bonus.SaleDocument");
  bonus.Lines = ZippedDataSet(json, "Bonus.SaleDocumentDetail");
  bonus.ReadHeader();
  // The bonus sale passes through the whole worker, with no offers, payments or store credits used
  // and no JSON data.
  SaveSale(bonus, std::string());
  // Read from the bonus header by ReadHeader; "" when that header has no row.
  return bonus.UUID;
}

void TPOSSales::ValidateHeader(const TSaleDocument& sale) {
  const DataSet& header = sale.Header;
  // CurrencyID 0 is refused with rule 1002 before any other check.
  if (TUtil::VarToInt(header.Value("CurrencyID")) == 0) throw EBusinessRuleException(1002);
  // An ExchangeRate of 0 is refused with rule 1004, carrying the rate sent.
  if (TUtil::VarToExtended(header.Value("ExchangeRate")) == 0)
    throw EBusinessRuleException(1004, {header.Value("ExchangeRate")});
  if (TUtil::VarToInt(Connection().ExecuteScalar(kCustomerCountSQL, {sale.CustomerUUID})) == 0)
    throw EBusinessRuleException(1026);
}

void TPOSSales::MarkReturnedLines(TSaleDocument& sale) {
  DataSet& lines = sale.Lines;
  bool anyReturn = false;
  // The loop stops at the first line with a ParentUUID; a sale with none skips the central test
  // entirely.
  for (lines.First(); !lines.Eof() && !anyReturn; lines.Next()) anyReturn = !Text(lines, "ParentUUID").empty();
  if (!anyReturn) return;

  // Offline, the returned quantities count locally; online, the central server keeps them.
  const bool online = CentralLink().Test();
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string parentUUID = Text(lines, "ParentUUID");
    if (parentUUID.empty()) continue;
    // Return lines carry negative quantities, so Quantity -3 records 3 returned.
    const double returned = -TUtil::VarToExtended(lines.Value("Quantity"));
    if (online) {
      sale.ReturnedLines.AppendRow(
          {TUtil::VarToInt(lines.Value("ID")), TUtil::VarToInt(lines.Value("ParentID")), parentUUID, returned});
    } else {
      // Offline the parent line is updated and queued for upload; nothing goes to the central
      // server.
      Connection().Execute(kAddQuantityReturnSQL, {returned, parentUUID});
      Connection().AddToSync(kSaleDocumentDetailTable, parentUUID);
    }
  }
  // Offline leaves the list empty, so no central call is made and no mark is set.
  if (sale.ReturnedLines.RowCount() == 0) return;
  const Variant list = ToPacket(sale.ReturnedLines);
  // All return lines of the sale go in one central call.
  CallCentral([&](TZantServerMethodsClient& server) { server.POS_MarkSaleDocumentDetailAsReturned(GetRID(), list); });
  sale.ReturnedLinesMarked = true;
}

// noexcept: it runs inside a catch and must not replace the exception being rethrown.
void TPOSSales::UndoReturnedLineMarks(TSaleDocument& sale) noexcept {
  if (!sale.ReturnedLinesMarked) return;
  try {
    DataSet& list = sale.ReturnedLines;
    for (list.First(); !list.Eof(); list.Next())
      list.SetValue("Quantity", -TUtil::VarToExtended(list.Value("Quantity")));
    list.Post();
    const Variant packet = ToPacket(list);
    CallCentral(
        [&](TZantServerMethodsClient& server) { server.POS_MarkSaleDocumentDetailAsReturned(GetRID(), packet); });
    // Cleared after success so a second call does nothing.
    sale.ReturnedLinesMarked = false;
  } catch (const std::exception& error) {
    LogText("The returned lines of the sale document " + sale.UUID +
                " that was not saved stay marked on the central server: " + error.what(),
            TLogLevel::llError);
  }
}

void TPOSSales::AssignFolios(TSaleDocument& sale) {
  TDataBaseConnection& connection = Connection();
  DataSet& header = sale.Header;
  const int documentType = TUtil::VarToInt(header.Value("DocumentTypeID"));
  // Only type 11 changes series; every other type draws from its own.
  const int series = documentType == kSharedSeriesDocumentType ? kSaleSeriesDocumentType : documentType;
  // Read through the sale's option cache, so one read serves this step and the kiosk folio.
  const bool perWorkstation = sale.Options.Get(*this, kPerWorkstationFolioOption) == "1";
  // The folio is drawn before the header is inserted and written into the header as its Folio
  // column.
  sale.Folio = connection.GetFolio(StoreID(), Machine(), series, false, nullptr, perWorkstation);
  SetColumn(header, "Folio", sale.Folio);
  // The kiosk folio follows the same per-workstation choice as the sale folio.
  SetColumn(header, "InvoiceKioskFolio", NewInvoiceKioskFolio(perWorkstation));

  // The newest document of the type (of this workstation when folios are kept per
  // workstation) must not hold the folio just issued: a counter behind the documents.
  const std::string workstation = perWorkstation ? Text(header, "Workstation") : std::string();
  const TDriverOption driver = connection.Driver();
  // SQL Server takes TOP 1 and MySQL and SQLite take LIMIT 1; for other drivers both are "" and
  // the first row returned is used.
  const std::string top = driver == TDriverOption::drMSSQL ? "TOP 1" : "";
  const std::string limit = driver == TDriverOption::drMySQL || driver == TDriverOption::drSQLite ? "LIMIT 1" : "";
  // Filters on the document type itself, not on the series, with the parameters in the order the
  // SQL numbers them.
  const Variant newest = connection.ExecuteScalar(kNewestFolioSQL, {top, limit, documentType, workstation});
  // The header is not inserted yet, so a match means an earlier document already holds the folio
  // the counter just issued.
  if (!newest.IsEmpty() && newest.AsString() == sale.Folio)
    throw Exception(FormatSQL(kDuplicateFolioMessage, {sale.Folio}));
}

std::string TPOSSales::NewInvoiceKioskFolio(std::optional<bool> perWorkstation) {
  const std::string number =
      Connection().GetFolio(StoreID(), Machine(), kKioskFolioDocumentType, false, nullptr, perWorkstation);
  // kKioskFolioLength is the length passed to PadWithRandomDigits together with the store number
  // and the drawn number.
  return PadWithRandomDigits(GetStoreNumber(), number, kKioskFolioLength);
}

void TPOSSales::InsertHeaderAndLines(TSaleDocument& sale) {
  TDataBaseConnection& connection = Connection();
  // The header goes first so the lines and their effects follow it in the transaction.
  InsertAndQueue(connection, kSaleDocumentTable, sale.Header);
  // The header's VirtualWalletID receives what each line earned; 0 means no wallet.
  const int walletID = TUtil::VarToInt(sale.Header.Value("VirtualWalletID"));
  TPOSSaleLineEffects& effects = *sale.Effects;
  DataSet& lines = sale.Lines;
  // One read of all lines' item type codes before the loop, instead of one per line.
  effects.ReadItemTypeCodes(lines);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Each line is inserted before its effects are applied, in the dataset's order.
    InsertAndQueue(connection, kSaleDocumentDetailTable, lines);
    effects.IssueGiftCertificateCredit(lines, sale.CustomerUUID);
    std::string walletOperation = effects.IssueVirtualWallet(lines);
    // Only wallet lines return an operation; the rest return "".
    if (!walletOperation.empty()) sale.WalletOperations.push_back(std::move(walletOperation));
    effects.AddVirtualWalletEarned(walletID, lines);
    effects.FinalizeCashlessTopUp(lines);
  }
}

void TPOSSales::ReadBackLines(TSaleDocument& sale) {
  // Read back from the database after insertion, so each line carries its item's attributes from
  // the joins.
  sale.SavedLines = Connection().SelectDataSet(kSavedLinesSQL, {sale.UUID});
  DataSet& lines = sale.SavedLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Any line from an operation on hold makes the sale close those operations after stock moves.
    if (!Text(lines, "OperationOnHoldDetailUUID").empty()) sale.HoldsOperationsOnHold = true;
    if (Text(lines, "ItemType.Code") == kDispatchItemTypeCode) sale.HoldsDispatchItems = true;
    if (TUtil::VarToInt(lines.Value("Item.ToDispatchCombination")) == 1) sale.HoldsDispatchByCombination = true;
    // A line missing required item data throws, naming the line and its ItemCode, before any stock
    // moves.
    for (const TRequiredLineData& required : kRequiredLineData) {
      if (TUtil::VarToInt(lines.Value(required.Flag)) == 1 && Text(lines, required.Column).empty())
        throw EBusinessRuleException::WithFormattedMessage(-101, required.Message, Text(lines, "Line"),
                                                           {lines.Value("ItemCode")});
    }
  }
}

void TPOSSales::MoveStock(TSaleDocument& sale) {
  // A sale held for dispatch by combination moves its goods when it is dispatched.
  if (sale.HoldsDispatchByCombination) {
    Connection().Execute(kHoldLinesForDispatchSQL, {sale.UUID, kHeldForDispatchLineStatus});
    Connection().Execute(kHoldSaleForDispatchSQL, {sale.UUID, kHeldForDispatchDocumentStatus});
    return;
  }
  // Made per call with this save's RID and central link.
  TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
  DataSet& lines = sale.SavedLines;
  bool anySerial = false;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // Each saved line moves stock in Line order.
    movement.ApplyInventoryMovement(lines, false);
    // Records whether any line has a serial, for the check that follows.
    anySerial = anySerial || !Text(lines, "Serial").empty();
  }
  // Without a serial in the sale the check has nothing to find.
  if (anySerial) RefuseSerialsSoldBefore(sale);
}

void TPOSSales::RefuseSerialsSoldBefore(const TSaleDocument& sale) {
  // This sale's lines are stored by now, so each sum includes them: an item and serial above 1 was
  // also sold by another sale that is not cancelled.
  DataSet sold = Connection().SelectDataSet(kSerialsSoldTwiceSQL, {sale.UUID, kCancelledDocumentStatus});
  if (sold.IsEmpty()) return;
  // Only the first row returned is reported.
  sold.First();
  const std::string itemID = Text(sold, "ItemID");
  const std::string serial = Text(sold, "Serial");
  std::string line;
  // A copy of SavedLines is scanned, leaving the sale's own dataset untouched.
  DataSet lines = sale.SavedLines;
  // The first saved line with the same ItemID and Serial gives the line named in the error; ""
  // when none matches.
  for (lines.First(); !lines.Eof() && line.empty(); lines.Next())
    if (Text(lines, "ItemID") == itemID && Text(lines, "Serial") == serial) line = Text(lines, "Line");
  throw EBusinessRuleException::WithFormattedMessage(-101, kSerialSoldMessage, line,
                                                     {sold.Value("ItemCode"), sold.Value("Serial")});
}

void TPOSSales::SaveOffers(TSaleDocument& sale) {
  // No offer rows: nothing inserted and no limited units counted.
  if (sale.Offers.IsEmpty()) return;
  std::map<std::string, double> lineQuantities;
  // Lines without a UUID or Quantity column give an empty map, so every offer then counts as a
  // sale, not a return.
  const int uuid = sale.Lines.FindField("UUID");
  const int quantity = sale.Lines.FindField("Quantity");
  for (std::size_t i = 0, n = uuid < 0 || quantity < 0 ? 0 : sale.Lines.RowCount(); i < n; ++i)
    lineQuantities[Text(sale.Lines.Row(i)[uuid])] = TUtil::VarToExtended(sale.Lines.Row(i)[quantity]);
  DataSet& offers = sale.Offers;
  for (offers.First(); !offers.Eof(); offers.Next()) {
    // Each offer row is inserted before its limited units are counted.
    InsertAndQueue(Connection(), kSaleDocumentDetailOfferTable, offers);
    const auto line = lineQuantities.find(Text(offers, "SaleDocumentDetailUUID"));
    // An offer whose line is not in the map counts as a sale.
    const bool isReturn = line != lineQuantities.end() && line->second < 0;
    sale.Effects->UpdateOfferLimitedUnits(offers, isReturn);
  }
}

void TPOSSales::SavePayments(TSaleDocument& sale) {
  TDataBaseConnection& connection = Connection();
  DataSet& payments = sale.Payments;
  for (payments.First(); !payments.Eof(); payments.Next()) {
    // The wallet payment is applied before the payment row is inserted.
    sale.Effects->ApplyVirtualWalletPayment(payments);

    if (HasPaymentReference(payments)) {
      // The empty PaymentReference table is fetched once per sale; later references append to the
      // same dataset.
      if (!sale.PaymentReferences) sale.PaymentReferences = connection.EmptyTable(kPaymentReferenceTable);
      DataSet& reference = *sale.PaymentReferences;
      reference.Append();
      InitDataSetValues(reference);
      // Both user columns take the current user, like a newly created row.
      reference.SetValue("CreationUserID", UserID());
      reference.SetValue("LastUpdateUserID", UserID());
      CopyPaymentReferenceColumns(payments, reference);
      reference.Post();
      // The reference is inserted and queued before its UUID is copied to the payment.
      InsertAndQueue(connection, kPaymentReferenceTable, reference);
      // The column is added if the payment packet lacks it, then the payment row is inserted
      // carrying the link.
      SetColumn(payments, "PaymentReferenceUUID", reference.Value("UUID"), FieldKind::String, 36);
    }
    InsertAndQueue(connection, kSaleDocumentPaymentTable, payments);
  }
}

// No store credits used: no bonus credits and no central call.
void TPOSSales::SaveStoreCreditsUsed(TSaleDocument& sale) {
  DataSet& used = sale.StoreCreditsUsed;
  if (used.IsEmpty()) return;
  // The Bonus.IsBonus column is optional; without it every row goes to remote validation.
  const bool bonusColumn = used.FindField("Bonus.IsBonus") >= 0;
  // Same columns as the incoming rows, so rows can be appended as they are.
  DataSet toValidate(used.Fields());
  for (used.First(); !used.Eof(); used.Next()) {
    // Bonus rows create their own store credit and are not sent for remote validation.
    if (bonusColumn && TUtil::VarToInt(used.Value("Bonus.IsBonus")) == 1)
      sale.Effects->CreateBonusStoreCredit(used, sale.BonusSaleUUID, sale.CustomerUUID);
    else
      toValidate.AppendRow(used.Row(used.CurrentRow()));
  }
  // The central call runs only when asked for and when a non-bonus row exists.
  if (sale.StoreCreditUsedRemoteValidate && !toValidate.IsEmpty()) SaveStoreCreditUsedRemote(toValidate);
  // Every row is stored locally, bonus rows included, after the central call.
  for (used.First(); !used.Eof(); used.Next()) InsertAndQueue(Connection(), kStoreCreditUsedTable, used);
}

void TPOSSales::SaveStoreCreditUsedRemote(const DataSet& AStoreCreditUsed) {
  // Every credit used is refreshed from the central server, not only the list's last one:
  // the local copies show the balances the workstation offers next.
  std::vector<std::string> credits;
  // UUIDs are collected once each, in first-seen order, e.g. rows A, B, A give A then B.
  const int creditField = AStoreCreditUsed.FieldIndex("StoreCreditUUID");
  for (std::size_t i = 0, n = AStoreCreditUsed.RowCount(); i < n; ++i) {
    std::string uuid = Text(AStoreCreditUsed.Row(i)[creditField]);
    if (std::find(credits.begin(), credits.end(), uuid) == credits.end()) credits.push_back(std::move(uuid));
  }
  const Variant list = ToPacket(AStoreCreditUsed);
  TDataBaseConnection& connection = Connection();
  // The save and every refresh share one central call.
  CallCentral([&](TZantServerMethodsClient& server) {
    // The credits used are saved centrally first, so the rows read next carry the new balances.
    server.POS_SaveCreditUsed(GetRID(), list);
    for (const std::string& uuid : credits) {
      DataSet central = FromPacket(server.GL_OpenQuery(FormatSQL(kStoreCreditSQL, {uuid})));
      // A credit the central server does not return leaves the local copy unchanged.
      if (central.IsEmpty()) continue;
      central.First();
      // The local copy of a central row: not queued for upload.
      if (TUtil::VarToInt(connection.ExecuteScalar(kStoreCreditCountSQL, {central.Value("UUID")})) > 0)
        connection.Update(kStoreCreditTable, central);
      else
        connection.Insert(kStoreCreditTable, central);
    }
  });
}

void TPOSSales::SaveLoyaltyFolioTicket(TSaleDocument& sale) {
  // Any value other than "1" leaves the sale without a ticket.
  if (sale.Options.Get(*this, kLoyaltyFolioTicketOption) != "1") return;
  const std::string ticket = TPOSLoyalty(GetRID(), CentralLinkPtr()).NewPuntosNetFolioTicket();
  Connection().Execute(kSetFolioTicketSQL, {ticket, sale.UUID});
  // The header was already queued at insertion; it is queued again after this update.
  Connection().AddToSync(kSaleDocumentTable, sale.UUID);
}

void TPOSSales::GenerateSaleDTE(const TSaleDocument& sale) {
  const DataSet& header = sale.Header;
  // Absent or 0 means no tax document for this sale.
  const int td = TUtil::VarToInt(Optional(header, "Paperless.TD"));
  // A total that rounds to 0 at 6 decimals, e.g. 0.0000001, issues no tax document.
  if (td == 0 || RoundDecimals(6, TUtil::VarToExtended(header.Value("Total"))) == 0) return;

  TDTEOriginReference& origin = TPaperless::OriginReference();
  // The origin reference is shared across saves, so it is reset before each sale.
  origin = {};
  const int originTD = TUtil::VarToInt(Optional(header, "Paperless.Origin.TD"));
  // The origin's folio and date are filled only when an origin TD is given.
  if (originTD != 0) {
    origin.TD = originTD;
    origin.Folio = Text(Optional(header, "Paperless.Origin.Folio"));
    origin.Date = TUtil::VarToDate(Optional(header, "Paperless.Origin.Date"));
  }
  // A failure here gives the returned lines back through the worker's failure path.
  TPaperless(GetRID(), CentralLinkPtr()).GenerateDTE(sale.UUID, td, kSourceSaleDocument);
}

// One central call per operation in the order they were issued; a failure stops the rest and goes
// through the worker's failure path.
void TPOSSales::ConfirmWalletOperations(const TSaleDocument& sale) {
  for (const std::string& operation : sale.WalletOperations)
    CallCentral(
        [&](TZantServerMethodsClient& server) { server.POS_VirtualWalletConfirmOperation(GetRID(), operation); });
}

// ---- tax documents of a failed save -----------------------------------------------------------

void TPOSSales::CancellingIssuedTaxDocumentsOnFailure(const std::function<void()>& save) {
  // Cleared first, so only the tax documents of this save can be cancelled if it fails.
  TPaperless::ConfirmedDTEs().clear();
  try {
    save();
  } catch (...) {
    // Runs after the transaction has failed; the original exception is rethrown.
    CancelIssuedTaxDocuments();
    throw;
  }
  // A successful save leaves no confirmed document to cancel later.
  TPaperless::ConfirmedDTEs().clear();
}

void TPOSSales::CancelIssuedTaxDocuments() noexcept {
  // No confirmed tax document, no gateway call.
  if (TPaperless::ConfirmedDTEs().empty()) return;
  try {
    // The sale is rolled back by now: its tax document must not stay valid at the gateway.
    TPaperless(GetRID(), CentralLinkPtr()).DoCancelDTEsConfirmed();
  } catch (const std::exception& error) {
    // Logged rather than thrown, so the original failure is the one the caller sees.
    LogText(std::string("The tax documents of a sale that was not saved could not be cancelled: ") + error.what(),
            TLogLevel::llError);
  }
  // Cleared even when cancellation failed, so a later save never cancels these documents.
  TPaperless::ConfirmedDTEs().clear();
}

}  // namespace zant
