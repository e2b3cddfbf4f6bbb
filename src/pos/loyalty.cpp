// Loyalty points: settings, folio tickets, the exchange log and the four operations.

#include "pos/loyalty.h"

#include <exception>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "common/util.h"
#include "integrations/puntos_net_client.h"
#include "pos/loyalty_errors.h"

namespace zant {

namespace {

constexpr const char* kLogTable = "PuntosNetLog";
constexpr int kFolioTicketDocumentType = 31;

const char* const kPendingRedemptionMessage = "Existe una redención pendiente";
const char* const kConfirmationRefusedMessage = "Error en la solicitud de confirmación de la operación";

// clang-format off
const std::vector<std::string> kPendingRedemptionLines = {
    "Existe una redención pendiente",
    "Número de Ticket: {0}",
    "Tienda: {1}  Estación: {2}",
    "Importe: {3}",
    "Socio: {4}",
};
// The prepared filter is appended after WHERE 1=1, so an empty filter returns every log row.
const std::vector<std::string> kPuntosNetLogsSQL = {
    "SELECT PuntosNetLog.* FROM PuntosNetLog",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kSaleDocumentFolioTicketSQL = {
    "SELECT Custom01 FROM SaleDocument WHERE UUID={0:s}",
};
const std::vector<std::string> kSaleDocumentExistsSQL = {
    "SELECT COUNT(*) FROM SaleDocument WHERE UUID={0:s}",
};
const std::vector<std::string> kSetSaleDocumentFolioTicketSQL = {
    "UPDATE SaleDocument SET Custom01={0:s} WHERE UUID={1:s}",
};
// clang-format on

//! The service's code in field 0, as an integer. Throws Exception when it is not a number.
int AnswerCode(const std::vector<std::string>& fields) {
  // The text is parsed as a 64-bit integer and then narrowed to int. For the answer "305|0", field
  // 0 is "305", so the code is 305.
  std::int64_t code = 0;
  const std::string& text = PuntosNetField(fields, 0);
  if (!TryStrToInt64(text, code)) throw Exception("PuntosNet: the answer code '" + text + "' is not a number");
  return static_cast<int>(code);
}

//! A number field, 0 when it is not a number.
int IntField(const std::vector<std::string>& fields, std::size_t index) {
  // A field missing from the answer throws through PuntosNetField instead of yielding 0.
  return TUtil::VarToInt(Variant(PuntosNetField(fields, index)));
}

//! The one-row loyalty result packet, from (column, value) pairs.
Variant ResultPacket(const std::vector<std::pair<const char*, Variant>>& values) {
  DataSet result = CreateLoyaltyResultDataSet();
  result.Append();
  for (const auto& [name, value] : values) result.SetValue(name, value);
  result.Post();
  return ToPacket(result);
}

}  // namespace

// Starting with one empty field means an empty answer gives one empty field, so field 0 always
// exists. Each "|", "\n", lone "\r" or "\r\n" pair closes a field. So "100|50\r\nGold" gives
// "100", "50" and "Gold". "a||b" keeps an empty middle field, and a trailing separator adds an
// empty last field.
std::vector<std::string> SplitPuntosNetAnswer(const std::string& answer) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == '|' || c == '\n') {
      fields.emplace_back();
    } else if (c == '\r') {
      if (i + 1 < answer.size() && answer[i + 1] == '\n') ++i;
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

const std::string& PuntosNetField(const std::vector<std::string>& fields, std::size_t index) {
  if (index >= fields.size()) throw Exception("PuntosNet: the answer has no field " + std::to_string(index));
  return fields[index];
}

// ---- settings, folio tickets, client -------------------------------------------------------

TPuntosNetSettings TPOSLoyalty::ReadSettings() {
  // All four options are read while the database lock is held, and the lock is released before any
  // service call starts.
  return ReadLocked([&](TDataBaseConnection&) {
    TPuntosNetSettings settings;
    settings.URL = GetGlobalOption(21203);
    settings.Timeout = TUtil::VarToInt(Variant(GetGlobalOption(21202)));
    settings.Branch = GetStoreOption(2001);
    settings.Register = GetWorkstationOption(11301);
    return settings;
  });
}

// With Branch "12", Register "3", store 7 and folio "45", the ticket is "12" + "3" + "007" +
// "00000045" = "12300700000045".
std::string TPOSLoyalty::NewFolioTicket(const TPuntosNetSettings& settings) {
  const auto take = [&] {
    const std::string folio = Connection().GetFolio(StoreID(), Machine(), kFolioTicketDocumentType, true);
    return settings.Branch + settings.Register + TUtil::LPad(std::to_string(StoreID()), 3, "0") +
           TUtil::LPad(folio, 8, "0");
  };
  // Inside the caller's transaction (the sale save) the folio commits or rolls back with
  // it: a scope of its own would commit the caller's work early.
  if (Connection().InTransaction()) return take();
  return WriteInTransaction(take);
}

std::string TPOSLoyalty::NewPuntosNetFolioTicket() {
  return NewFolioTicket(ReadSettings());
}

TWSPuntosNet TPOSLoyalty::Client(const TPuntosNetSettings& settings) const {
  TWSPuntosNet client;
  client.SetURL(settings.URL);
  client.SetConnectTimeout(settings.Timeout);
  client.SetReceiveTimeout(settings.Timeout);
  return client;
}

// ---- the exchange log ----------------------------------------------------------------------

DataSet TPOSLoyalty::NewPuntosNetLog(const std::string& saleDocumentUUID, const std::string& operation,
                                     const std::string& sent, const std::string& folioTicket) {
  // Selecting with WHERE 1=0 returns the table's columns but no rows, which gives an empty row
  // template. The lock is held only for this select.
  DataSet log = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet("SELECT * FROM PuntosNetLog WHERE 1=0");
  });
  log.Append();
  InitDataSetValues(log);
  log.SetValue("CreationUserID", UserID());
  log.SetValue("LastUpdateUserID", UserID());
  log.SetValue("SaleDocumentUUID", saleDocumentUUID.empty() ? Variant::Null() : Variant(saleDocumentUUID));
  log.SetValue("Operation", operation);
  log.SetValue("Sent", sent);
  log.SetValue("FolioTicket", folioTicket);
  log.SetValue("Received", Variant::Null());
  log.Post();
  return log;
}

void TPOSLoyalty::SavePuntosNetLog(DataSet& log) {
  // Exchange and Refuse leave the row in edit state, and posting here spares them a Post before
  // each save.
  if (log.State() != DataSetState::Browse) log.Post();
  WriteInTransaction([&] {
    Connection().Save(kLogTable, log);
    Connection().AddToSync(kLogTable, log.Value("UUID").AsString());
  });
  // Saved: the next save of this row is an update.
  log.SetRowStatus(log.CurrentRow(), UpdateStatus::Modified);
}

// The call runs with no lock or transaction held. On a failure, the exception text and the time
// are saved in Received before the original exception is rethrown, so the row inserted before the
// call records the outcome.
template <class Call>
std::vector<std::string> TPOSLoyalty::Exchange(DataSet& log, Call&& call) {
  std::string answer;
  try {
    answer = call();
  } catch (const std::exception& error) {
    log.Edit();
    log.SetValue("Received", std::string(error.what()));
    log.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    SavePuntosNetLog(log);
    throw;
  }
  // Received stores the trimmed text, and the same trimmed text is split, so the logged answer and
  // the returned fields match.
  answer = Trim(answer);
  log.Edit();
  log.SetValue("Received", answer);
  log.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  SavePuntosNetLog(log);
  return SplitPuntosNetAnswer(answer);
}

void TPOSLoyalty::Refuse(DataSet& log, int code, const std::string& message, const std::string& cardHolder) {
  log.Edit();
  log.SetValue("Message", message);
  SavePuntosNetLog(log);
  throw EBusinessRuleException::WithMessage(code, message, cardHolder);
}

// ---- operations ----------------------------------------------------------------------------

Variant TPOSLoyalty::PuntosNetGetBalance(const std::string& CardHolder) {
  const TPuntosNetSettings settings = ReadSettings();
  const std::vector<std::string> fields =
      SplitPuntosNetAnswer(Client(settings).ConsultaSaldo(CardHolder, settings.Branch, settings.Register));
  // A "0" in field 1 marks a refusal, with the code in field 0: "325|0" raises the message of code
  // 325 with the card number. A successful answer needs at least five fields.
  if (PuntosNetField(fields, 1) == "0") {
    const int code = AnswerCode(fields);
    throw EBusinessRuleException::WithMessage(code, PuntosNetMessage(code), CardHolder);
  }
  return ResultPacket({{"CardHolder", CardHolder},
                       {"Balance", IntField(fields, 0)},
                       {"Message", PuntosNetField(fields, 1)},
                       {"CurrentLevel", PuntosNetField(fields, 2)},
                       {"NextLevel", PuntosNetField(fields, 3)},
                       {"PendingConfirmation", PuntosNetField(fields, 4)}});
}

Variant TPOSLoyalty::PuntosNetRedemptionRequest(const std::string& CardHolder, int Amount) {
  const TPuntosNetSettings settings = ReadSettings();
  // The folio is taken before the log row is created so the row can carry it. The row is saved
  // before the call, so the request is on record even if the call never returns.
  const std::string folio = NewFolioTicket(settings);
  DataSet log = NewPuntosNetLog(
      "", "SolicitaRedencion",
      CardHolder + "|" + std::to_string(Amount) + "|" + settings.Branch + "|" + settings.Register, folio);
  SavePuntosNetLog(log);
  TWSPuntosNet client = Client(settings);
  const std::vector<std::string> fields = Exchange(
      log, [&] { return client.SolicitaRedencion(CardHolder, Amount, settings.Branch, settings.Register, folio); });

  // The answer is refused when fields 1 and 2 are both "0" ("331|0|0" gives code 331) or when
  // field 0 is "-1" (code -1). An unknown code makes PuntosNetMessage throw before Refuse runs, so
  // the row keeps the answer but gets no Message.
  if ((PuntosNetField(fields, 1) == "0" && PuntosNetField(fields, 2) == "0") || PuntosNetField(fields, 0) == "-1") {
    const int code = AnswerCode(fields);
    Refuse(log, code, PuntosNetMessage(code), CardHolder);
  }
  // A "1" in field 5 marks a pending redemption. Checking field 5 first also guarantees that
  // fields 0 to 4 exist for the direct indexing that follows, and those five fields fill the
  // message's five placeholders.
  if (PuntosNetField(fields, 5) == "1") {
    log.Edit();
    log.SetValue("Message", kPendingRedemptionMessage);
    SavePuntosNetLog(log);
    throw EBusinessRuleException::WithFormattedMessage(0, TUtil::ConcatLn(kPendingRedemptionLines), CardHolder,
                                                       {fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  log.Edit();
  log.SetValue("Authorization", fields[0]);
  log.SetValue("Balance", IntField(fields, 1));
  log.SetValue("UserMessage", fields[2]);
  log.SetValue("CurrentLevel", fields[3]);
  log.SetValue("NextLevel", fields[4]);
  SavePuntosNetLog(log);
  Variant result = ResultPacket({{"CardHolder", CardHolder},
                                 {"Authorization", fields[0]},
                                 {"Balance", IntField(fields, 1)},
                                 {"Message", fields[2]},
                                 {"CurrentLevel", fields[3]},
                                 {"NextLevel", fields[4]},
                                 {"PendingRedemption", IntField(fields, 5)},
                                 {"FolioTicket", folio}});
  // The result is built first, and then the redemption is confirmed under the same folio with
  // status 1. If that confirmation throws, the caller gets its exception instead of the result,
  // though this row already holds the authorization.
  PuntosNetConfirmOperation(CardHolder, folio, 1);
  return result;
}

void TPOSLoyalty::PuntosNetConfirmOperation(const std::string& CardHolder, const std::string& FolioTicket, int Status) {
  const TPuntosNetSettings settings = ReadSettings();
  DataSet log = NewPuntosNetLog("", "ConfirmaOperacion", FolioTicket + "|" + std::to_string(Status), FolioTicket);
  SavePuntosNetLog(log);
  TWSPuntosNet client = Client(settings);
  const std::vector<std::string> fields = Exchange(log, [&] { return client.ConfirmaOperacion(FolioTicket, Status); });
  // Only "0" in field 0 counts as a refusal, and any other answer is taken as accepted. The code 0
  // raised here carries the fixed message rather than a table lookup.
  if (PuntosNetField(fields, 0) == "0") Refuse(log, 0, kConfirmationRefusedMessage, CardHolder);
}

Variant TPOSLoyalty::PuntosNetSendTicket(const std::string& ACardHolder, const std::string& AReturnFolioTicket,
                                         const std::string& ASaleDocumentUUID, int operation) {
  if (operation < 1 || operation > 3) throw Exception("Operation not supported in PuntosNetSendTicket");
  const TPuntosNetSettings settings = ReadSettings();
  std::string folio;
  std::string ticket;
  // For a cancellation, the folio comes from BuildPuntosNetCancelTicket through its out parameter,
  // so the log row carries the folio of the ticket being cancelled.
  if (operation == 3) {
    ticket = BuildPuntosNetCancelTicket(ASaleDocumentUUID, folio);
  } else {
    // Sale and return tickets use the folio stored in the document's Custom01. A null or empty
    // value gives an empty folio.
    folio = ReadLocked([&](TDataBaseConnection& connection) {
      const Variant custom = connection.ExecuteScalar(kSaleDocumentFolioTicketSQL, {ASaleDocumentUUID});
      return custom.IsNull() || custom.IsEmpty() ? std::string() : custom.AsString();
    });
    ticket = BuildPuntosNetTicket(ASaleDocumentUUID, ACardHolder, folio, AReturnFolioTicket, operation == 2);
  }
  DataSet log = NewPuntosNetLog(ASaleDocumentUUID, "guardaTicket", ticket, folio);
  SavePuntosNetLog(log);
  TWSPuntosNet client = Client(settings);
  const std::vector<std::string> fields = Exchange(log, [&] { return client.guardaTicket(ticket); });
  // Code "100" is accepted even when field 1 is "0". Otherwise a "0" in field 1 means a refusal,
  // so "324|0" raises code 324.
  if (PuntosNetField(fields, 0) != "100" && PuntosNetField(fields, 1) == "0") {
    const int code = AnswerCode(fields);
    Refuse(log, code, PuntosNetMessage(code), ACardHolder);
  }
  // The result reads up to field 5 before the log is updated. So an answer that is too short
  // throws with Received saved but with no balance or levels in the row.
  Variant result = ResultPacket({{"CardHolder", ACardHolder},
                                 {"Balance", IntField(fields, 1)},
                                 {"Message", PuntosNetField(fields, 2)},
                                 {"CurrentLevel", PuntosNetField(fields, 3)},
                                 {"NextLevel", PuntosNetField(fields, 4)},
                                 {"PendingConfirmation", PuntosNetField(fields, 5)}});
  log.Edit();
  log.SetValue("Balance", IntField(fields, 1));
  log.SetValue("CurrentLevel", fields[3]);
  log.SetValue("NextLevel", fields[4]);
  log.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  SavePuntosNetLog(log);
  return result;
}

void TPOSLoyalty::PuntosNetSaveFolioTicket(const std::string& SaleDocumentUUID) {
  const TPuntosNetSettings settings = ReadSettings();
  // Settings are read before the transaction opens. Inside it, NewFolioTicket sees a running
  // transaction and consumes the folio there, so a missing document rolls the folio back with the
  // rest.
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    if (TUtil::VarToInt(connection.ExecuteScalar(kSaleDocumentExistsSQL, {SaleDocumentUUID})) == 0)
      throw Exception("Sale document " + SaleDocumentUUID + " not found");
    connection.Execute(kSetSaleDocumentFolioTicketSQL, {NewFolioTicket(settings), SaleDocumentUUID});
    connection.AddToSync("SaleDocument", SaleDocumentUUID);
  });
}

Variant TPOSLoyalty::GetPuntosNetLogs(const std::string& filterStatement, bool remoteData) {
  // PrepareFilterStatement turns the caller's filter into the text placed after WHERE 1=1, and
  // remoteData chooses the central server over the local database.
  return SelectLocalOrRemote(kPuntosNetLogsSQL, {PrepareFilterStatement(filterStatement)}, remoteData);
}

}  // namespace zant
