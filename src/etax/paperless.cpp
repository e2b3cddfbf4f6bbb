/*
 * Builds the gateway's settings, issue, confirm and cancel requests in the Peruvian or Chilean
 * field layout, sends them through SendEPOSMessage and records issued and cancelled documents in
 * PaperlessDocument. SendEPOSMessage logs the request before sending, then checks the shape of the
 * answer and its code, raising business-rule errors. GenerateDTE issues a document, stores it,
 * confirms it and appends it to the thread-local confirmed list, which DoCancelDTEsConfirmed walks
 * to cancel those documents. Database changes run inside WriteStep on the request connection.
 */
#include "etax/paperless.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"
#include "etax/epos_message.h"
#include "etax/paperless_log.h"
#include "etax/write_step.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// FCountryID equal to this value selects the Peruvian layout; any other value selects the Chilean
// one.
constexpr int kCountryPeru = 2;
// These are floors applied with std::max, so an unset or zero option still gives 3 s to connect
// and 20 s to read.
constexpr int kMinConnectTimeoutMs = 3000;
constexpr int kMinReadTimeoutMs = 20000;
//! A stamp file is a small XML text; anything larger (or not a regular file) is not one.
constexpr off_t kMaxStampFileSize = 4 * 1024 * 1024;

// Falls back on any text that is not a number or does not fit in int: "abc" and "3000000000" both
// give the fallback.
int IntOption(const std::string& text, int fallback) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value) || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int>(value);
}

// Pads with zeros to two digits, for example 3 gives "03".
std::string TwoDigitTD(int td) {
  return TUtil::LPad(std::to_string(td), 2, "0");
}

}  // namespace

// For example "12.345.678-9" becomes "123456789".
std::string CleanTaxNumber(const std::string& text) {
  std::string clean;
  for (const char c : text)
    if (c != ' ' && c != '-' && c != '.') clean += c;
  return clean;
}

TPaperless::TPaperless(const Variant& AReqInfoData, TCentralLinkPtr centralLink)
    : TRequestInfo(AReqInfoData), FCentralLink(std::move(centralLink)) {
  // A missing or invalid option gives 0, which selects the Chilean variant.
  FCountryID = IntOption(GetGlobalOption(23206), 0);
}

const ICentralLink& TPaperless::CentralLink() {
  // The process's link is looked up only at first use and then kept.
  if (!FCentralLink) FCentralLink = ProcessCentralLink();
  return *FCentralLink;
}

std::vector<TConfirmDTE>& TPaperless::ConfirmedDTEs() {
  // Each thread has its own list. It outlives any single TPaperless, so every GenerateDTE on the
  // thread adds to the same list.
  thread_local std::vector<TConfirmDTE> confirmed;
  return confirmed;
}

TDTEOriginReference& TPaperless::OriginReference() {
  thread_local TDTEOriginReference origin;
  return origin;
}

TEPOSEndpoint TPaperless::GatewayEndpoint() const {
  TEPOSEndpoint endpoint;
  endpoint.Host = Trim(GetWorkstationOption(12101));
  endpoint.Port = IntOption(GetWorkstationOption(12102), 0);
  // For example option 1000 gives 3000 ms, and 5000 stays 5000 ms.
  endpoint.ConnectTimeoutMs = std::max(kMinConnectTimeoutMs, IntOption(GetGlobalOption(23203), 0));
  endpoint.ReadTimeoutMs = std::max(kMinReadTimeoutMs, IntOption(GetGlobalOption(23204), 0));
  return endpoint;
}

// ---- message fields ------------------------------------------------------------------------

std::string TPaperless::TaxNumber() const {
  return CleanTaxNumber(GetStoreOption(804));
}

std::string TPaperless::ChileTaxNumber() const {
  // Keeps the first 8 characters of the cleaned number, for example "123456789" becomes
  // "12345678"; shorter numbers stay whole.
  return TaxNumber().substr(0, 8);
}

std::string TPaperless::WorkstationNumber() const {
  // A non-numeric machine name gives workstation "1".
  return std::to_string(IntOption(Machine(), 1));
}

std::string TPaperless::OptionField() const {
  return std::to_string(IntOption(GetGlobalOption(23202), 0));
}

std::string TPaperless::StoreNumberField() const {
  return GetStoreNumber();
}

// ---- the exchange --------------------------------------------------------------------------

std::vector<std::string> TPaperless::SendEPOSMessage(const Variant& documentUUID,
                                                     const std::vector<std::string>& fields, std::size_t minFields) {
  const TEPOSEndpoint endpoint = GatewayEndpoint();
  // A field the code page cannot hold throws EConvertError here, before anything is logged or
  // sent.
  const std::string sent = WrapEPOSRequest(fields, FCodePage);
  // The log row is inserted before the exchange, so a failed exchange still leaves the bytes sent
  // on record. fields.at(0) is the message code and throws on an empty field list.
  TPaperlessLog log(*this, documentUUID, IntOption(fields.at(0), 0), sent);

  const std::string received = ExchangeWithGateway(endpoint, sent);
  // The raw bytes are stored before any parsing, so a malformed answer is logged too.
  log.SetReceived(received);
  if (received.empty()) throw EBusinessRuleException(11001);

  const std::string payload = ExtractEPOSPayload(received);
  std::vector<std::string> answer = SplitEPOSFields(payload, FCodePage);
  if (answer.empty()) throw EBusinessRuleException(11002);
  // Field 1 holds UTF-8 text. Only an answer with at least two fields updates the log, which
  // replaces the raw bytes with the payload.
  const std::string text = answer.size() >= 2 ? Trim(DecodeEPOSText(answer[1], FCodePage)) : std::string();
  if (answer.size() >= 2) log.SetResponse(answer[0], text, payload);

  std::int64_t code = 0;
  // The code must be an int: "0" passes, while "OK" or an out-of-range number is 11002.
  if (!TryStrToInt64(answer[0], code) || code < INT32_MIN || code > INT32_MAX) throw EBusinessRuleException(11002);
  // A non-zero code becomes the error number, and its message is the documented text followed by
  // the gateway's text on a second line.
  if (code != 0)
    throw EBusinessRuleException::WithMessage(static_cast<int>(code),
                                              EPOSResponseText(static_cast<int>(code)) + "\r\n" + text);
  // The field count is checked only after success, so an error answer with few fields still
  // reports its own code.
  if (answer.size() < minFields) throw EBusinessRuleException(11002);
  return answer;
}

// ---- operations ----------------------------------------------------------------------------

void TPaperless::SettingEPOS() {
  std::vector<std::string> fields;
  // Peru sends the tax number third and the store fifth; Chile sends the store third and the
  // 8-character tax number fifth.
  if (FCountryID == kCountryPeru)
    fields = {"1", OptionField(), TaxNumber(), WorkstationNumber(), StoreNumberField()};
  else
    fields = {"1", OptionField(), StoreNumberField(), WorkstationNumber(), ChileTaxNumber()};
  // With minFields 1, any success answer is enough.
  SendEPOSMessage(Variant::Null(), fields, 1);
}

std::string TPaperless::GenerateDTE(const std::string& ADocumentUUID, int ATD, int ASourceDocument) {
  const std::string text = FCountryID == kCountryPeru ? BuildDocumentPeru(ADocumentUUID, ATD, ASourceDocument)
                                                      : BuildDocumentChile(ADocumentUUID, ATD);
  // An empty text sends nothing and stores nothing.
  if (text.empty()) return {};

  std::vector<std::string> fields;
  if (FCountryID == kCountryPeru)
    fields = {"2", OptionField(), TaxNumber(), WorkstationNumber(), TwoDigitTD(ATD), text};
  else
    fields = {"2", OptionField(), text, "2", ""};
  // minFields 4 guarantees that the folio at index 2 and the stamp at index 3 exist.
  const std::vector<std::string> answer = SendEPOSMessage(ADocumentUUID, fields, 4);
  const std::string& folio = answer[2];

  // The row is stored before confirming, so when ConfirmDTE throws, the row stays at status 1 and
  // is not added to the confirmed list.
  const std::string uuid = StoreDocument(ADocumentUUID, ATD, ASourceDocument, folio, StampBytes(answer[3]));
  ConfirmDTE(ADocumentUUID, ATD, folio);
  ConfirmedDTEs().push_back({ADocumentUUID, ATD, folio});
  return uuid;
}

std::string TPaperless::GenerateDTELocked(const std::string& ADocumentUUID, int ATD, int ASourceDocument) {
  return GenerateDTE(ADocumentUUID, ATD, ASourceDocument);
}

void TPaperless::ConfirmDTE(const std::string& ADocumentUUID, int ATD, const std::string& AFolio) {
  std::vector<std::string> fields;
  if (FCountryID == kCountryPeru)
    fields = {"3", OptionField(), TaxNumber(), WorkstationNumber(), TwoDigitTD(ATD), AFolio};
  else
    fields = {"3", OptionField(), ChileTaxNumber(), std::to_string(ATD), AFolio};
  // Uses the default minFields of 2.
  SendEPOSMessage(ADocumentUUID, fields);
}

void TPaperless::ConfirmDTELocked(const std::string& ADocumentUUID, int ATD, const std::string& AFolio) {
  ConfirmDTE(ADocumentUUID, ATD, AFolio);
}

void TPaperless::CancelDTE(const std::string& ADocumentUUID, int ATD, const std::string& AFolio) {
  std::vector<std::string> fields;
  if (FCountryID == kCountryPeru)
    fields = {"4", OptionField(), TaxNumber(), WorkstationNumber(), TwoDigitTD(ATD), AFolio};
  else
    fields = {"4", OptionField(), ChileTaxNumber(), std::to_string(ATD), AFolio};
  // When the gateway answers with an error, this throws and MarkCancelled is never reached.
  SendEPOSMessage(ADocumentUUID, fields);
  MarkCancelled(ADocumentUUID, ATD, AFolio);
}

void TPaperless::CancelDTELocked(const std::string& ADocumentUUID, int ATD, const std::string& AFolio) {
  CancelDTE(ADocumentUUID, ATD, AFolio);
}

void TPaperless::DoCancelDTEsConfirmed() {
  try {
    // Runs in list order, and the first exception ends the loop. The loop itself does not remove
    // entries from the list.
    for (const TConfirmDTE& confirmed : ConfirmedDTEs())
      CancelDTE(confirmed.DocumentUUID, confirmed.TD, confirmed.Folio);
  } catch (const std::exception& e) {
    LogText(std::string("Error in DoCancelDTEsConfirmed ") + e.what(), TLogLevel::llError);
  }
}

// ---- stored documents ----------------------------------------------------------------------

Bytes TPaperless::StampBytes(const std::string& field) const {
  struct stat info {};
  // The field is read as a path only when it names a regular file of at most 4 MiB. Otherwise, or
  // when opening fails, the field itself is the stamp.
  if (!field.empty() && ::stat(field.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size <= kMaxStampFileSize) {
    std::ifstream file(field, std::ios::binary);
    if (file) return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  try {
    // The stamp text is converted from UTF-8 to the code page before it is stored as bytes.
    const std::string ansi = FCodePage.FromUtf8(field);
    return Bytes(ansi.begin(), ansi.end());
  } catch (const EConvertError&) {
    // The folio is issued by now: keep the stamp as it came rather than lose the document.
    return Bytes(field.begin(), field.end());
  }
}

std::string TPaperless::StoreDocument(const std::string& ADocumentUUID, int ATD, int ASourceDocument,
                                      const std::string& folio, const Bytes& stamp) {
  const std::string uuid = TUtil::NewUUID();
  // Kind 2 keeps its UUID in StoreCreditPaymentUUID, while kinds 1 and 3 use SaleDocumentUUID;
  // MarkCancelled searches both columns.
  const bool payment = ASourceDocument == kSourceStoreCreditPayment;
  WriteStep(Connection(), [&] {
    // WHERE 1=0 returns the columns with no rows, giving a blank row to fill.
    DataSet row = Connection().SelectDataSet("SELECT * FROM [PaperlessDocument] WHERE 1=0");
    row.Append();
    TDataBaseConnection::InitValues(row);
    row.SetValue("UUID", uuid);
    row.SetValue("CreationUserID", UserID());
    row.SetValue("LastUpdateUserID", UserID());
    row.SetValue("SaleDocumentID", Variant::Null());
    row.SetValue("StoreCreditPaymentID", Variant::Null());
    row.SetValue("SaleDocumentUUID", payment ? Variant::Null() : Variant(ADocumentUUID));
    row.SetValue("StoreCreditPaymentUUID", payment ? Variant(ADocumentUUID) : Variant::Null());
    // Status 1 marks the document as issued; MarkCancelled sets 2.
    row.SetValue("DocumentStatusID", 1);
    row.SetValue("TD", ATD);
    row.SetValue("Folio", folio);
    row.SetValue("TED", stamp);
    row.Post();
    Connection().Insert("PaperlessDocument", row);
    Connection().AddToSync("PaperlessDocument", uuid);
  });
  return uuid;
}

void TPaperless::MarkCancelled(const std::string& ADocumentUUID, int ATD, const std::string& AFolio) {
  // The document of that source issued with that type and folio: the gateway cancelled
  // exactly that one (a source of kind 2 keeps its UUID in StoreCreditPaymentUUID).
  // clang-format off
  static const std::vector<std::string> kSelect = {
      "SELECT * FROM [PaperlessDocument]",
      "WHERE ([SaleDocumentUUID]={0:s} OR [StoreCreditPaymentUUID]={0:s}) AND [TD]={1} AND [Folio]={2:s}",
  };
  // clang-format on
  WriteStep(Connection(), [&] {
    // Every matching row is set to status 2 and queued for upload. When no row matches, nothing
    // changes and no error is raised.
    DataSet rows = Connection().SelectDataSet(kSelect, {ADocumentUUID, ATD, AFolio});
    for (rows.First(); !rows.Eof(); rows.Next()) {
      rows.Edit();
      rows.SetValue("LastUpdate", Variant::FromDateTime(Now()));
      rows.SetValue("LastUpdateUserID", UserID());
      rows.SetValue("DocumentStatusID", 2);
      rows.Post();
      Connection().Update("PaperlessDocument", rows);
      Connection().AddToSync("PaperlessDocument", rows.Value("UUID").AsString());
    }
  });
}

}  // namespace zant
