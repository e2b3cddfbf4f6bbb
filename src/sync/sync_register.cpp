// RegisterStore, CheckLastFolio, CleanUpHistory and CheckErpSendStatusIDs.
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"
#include "service/config_ini.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "service/write_pattern.h"
#include "sync/sync.h"

namespace zant {

namespace {

// Both fragments are searched for in exception text by IsRegistrationConflict.
// InternalRegisterStore also throws kRegisterMismatch itself, so its own mismatch check ends the
// service too.
constexpr const char* kRegisterMismatch = "El registro de la tienda no coincide con central";
constexpr const char* kAlreadyRegistered = "ya se encuentra registrada.";

constexpr int kSaleDocumentTypeID = 1;
constexpr int kSendStatusToSend = 1;
constexpr int kSendStatusOnHold = 5;
// Used by OnHoldMinutes when the store option is missing, empty or not a whole number.
constexpr int kDefaultOnHoldMinutes = 30;

// clang-format off
const std::vector<std::string> kLastFolioSQL = {
    "SELECT {0} Folio FROM SaleDocument",
    "WHERE DocumentTypeID={2} AND StoreID={3} AND (Workstation={4:s} OR ''={4:s})",
    "ORDER BY CreationDate DESC {1}"};
// clang-format on
// clang-format off
const std::vector<std::string> kFolioRowSQL = {
    "SELECT UUID, Prefix, Number", "FROM Folio", "WHERE StoreID={0}", "AND DocumentTypeID={1}",
    "AND COALESCE(Workstation,'')={2:s}"};
// clang-format on
// clang-format off
const std::vector<std::string> kOnHoldMinutesSQL = {
    "SELECT Val FROM ConfigurationStoreOption", "WHERE StoreID={0} AND ConfigurationOptionDefinitionID IN (507)"};
// clang-format on
// clang-format off
const std::vector<std::string> kOnHoldDocumentsSQL = {
    "SELECT UUID, ErpSendStatusID, LastUpdate, Folio", "FROM SaleDocument", "WHERE ErpSendStatusID={0}",
    "AND LastUpdate <= {1:dt}"};
// clang-format on

bool IsRegistrationConflict(const std::string& message) {
  // A substring match finds either fragment whatever text surrounds it in the server's or the
  // local message.
  return message.find(kRegisterMismatch) != std::string::npos || message.find(kAlreadyRegistered) != std::string::npos;
}

std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The Register of the central Store row of `storeID`.
std::string CentralRegister(TZantServerMethodsClient& server, int storeID) {
  DataSet store = FromPacket(server.GL_OpenQuery(FormatSQL("SELECT * FROM Store WHERE ID={0}", {storeID})));
  store.First();
  // No row is an incomplete central set-up, not another installation holding the store:
  // it is retried instead of ending the service.
  if (store.Eof()) throw Exception(FormatSQL("The central server has no store with ID {0}", {storeID}));
  return Text(store.Value("Register"));
}

//! The row-limit texts of one side: TOP goes after SELECT, LIMIT at the end.
struct TLimitSyntax {
  std::string Top;
  std::string Limit;
};

// Both texts are put into kLastFolioSQL at {0} and {1}. For example, MSSQL gives "SELECT TOP 1
// Folio ..." with nothing after DESC, while MySQL and SQLite put LIMIT 1 at the end. Any other
// driver gets no row limit at all.
TLimitSyntax LimitSyntax(TDriverOption driver) {
  switch (driver) {
    case TDriverOption::drMSSQL:
      return {"TOP 1", ""};
    case TDriverOption::drMySQL:
    case TDriverOption::drSQLite:
      return {"", "LIMIT 1"};
    default:
      return {"", ""};
  }
}

TDriverOption DriverFromOrdinal(int ordinal) {
  // The ordinal comes from the central server. Values below 0 or above drSQLite map to drUnknow,
  // which LimitSyntax turns into no limit text.
  if (ordinal < 0 || ordinal > static_cast<int>(TDriverOption::drSQLite)) return TDriverOption::drUnknow;
  return static_cast<TDriverOption>(ordinal);
}

//! The workstations whose folios are compared: every one when folios are kept per
//! workstation (global option 20004 = "1"), otherwise the whole store ("").
std::vector<std::string> FolioWorkstations(TDataBaseConnection& cnn) {
  const std::string perWorkstation =
      Text(cnn.ExecuteScalar("SELECT Val FROM ConfigurationGlobalOption WHERE ConfigurationOptionDefinitionID=20004"));
  // Any value other than exactly "1", empty included, means one store-wide comparison. Its ""
  // workstation matches every row through the `''={4:s}` branch of kLastFolioSQL.
  if (perWorkstation != "1") return {""};
  std::vector<std::string> workstations;
  // Workstations come only from local sale documents. A NULL workstation becomes "" through Text.
  DataSet rows = cnn.SelectDataSet("SELECT DISTINCT Workstation FROM SaleDocument");
  for (rows.First(); !rows.Eof(); rows.Next()) workstations.push_back(Text(rows.Value(0)));
  return workstations;
}

std::string WithoutPrefix(const std::string& folio, const std::string& prefix) {
  // With prefix "A", folio "A0123" gives "0123". A folio that does not start with the prefix is
  // returned whole.
  return folio.starts_with(prefix) ? folio.substr(prefix.size()) : folio;
}

}  // namespace

// The text is trimmed, then the whole of it must parse as an int. For example, " 45 " gives 45 and
// "-5" gives -5, while "45m" or "" gives kDefaultOnHoldMinutes.
int OnHoldMinutes(const std::string& optionValue) {
  const std::string text = Trim(optionValue);
  int minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return kDefaultOnHoldMinutes;
  return minutes;
}

// ---- RegisterStore ------------------------------------------------------------------------------

void TSync::RegisterStore() {
  // The flag is set only at the end of a successful InternalRegisterStore. Any failure therefore
  // leaves it unset, and the check runs again next cycle.
  if (Globals().RegisterStoreChecked()) return;
  try {
    InternalRegisterStore();
  } catch (const std::exception& e) {
    LogText("Error in RegisterStore", TLogLevel::llError);
    LogText(e.what(), TLogLevel::llError);
    // Only a registration conflict ends the process. Other errors, such as no connection or a
    // store missing on central, are logged and retried on a later cycle.
    if (!IsRegistrationConflict(e.what())) return;
    LogText("Service Terminated", TLogLevel::llError);
    env_.EndProcess(kRegistrationConflictExitCode);
  }
}

void TSync::InternalRegisterStore() {
  const std::string registerID = Trim(Config().LocalSettingsRegister());
  // With a register already set, an unreachable central skips the check for this cycle without
  // setting the flag. Without one, the central session is attempted anyway, and its failure
  // reaches RegisterStore's handler.
  if (!registerID.empty() && !Central().Test()) return;
  const int storeID = Config().LocalSettingsStoreID();
  Central().Run([&](TZantServerMethodsClient& server) {
    if (!registerID.empty()) {
      if (CentralRegister(server, storeID) != Config().LocalSettingsRegister()) throw Exception(kRegisterMismatch);
    } else {
      const std::string newRegisterID = TUtil::NewUUID();
      // The new ID is saved locally only after the central call returns. A failed call leaves the
      // local register empty, so the next cycle generates another ID.
      server.POS_RegisterStore(storeID, newRegisterID);
      Config().SetLocalSettingsRegister(newRegisterID);
    }
  });
  // Reached by both branches, so the service always publishes the register that is stored locally.
  env_.SetServiceRegister(Config().LocalSettingsRegister());
  Globals().SetRegisterStoreChecked(true);
}

// ---- CheckLastFolio -----------------------------------------------------------------------------

void TSync::CheckLastFolio() {
  // The flag is set only after success. An error is logged and rethrown to the caller, and the
  // check repeats next cycle.
  if (Globals().LastFolioCheked()) return;
  LogText("TSync.CheckLastFolio [Begin]");
  try {
    InternalCheckLastFolio();
  } catch (const std::exception&) {
    LogText("TSync.CheckLastFolio [End]");
    LogText("Error in CheckLastFolio", TLogLevel::llError);
    throw;
  }
  LogText("TSync.CheckLastFolio [End]");
}

namespace {

//! Raises the folio counter of `workstation` to one past the central last folio when the
//! local last folio is behind it.
void ReconcileFolio(TDataBaseConnection& cnn, TZantServerMethodsClient& server, const std::string& workstation,
                    const TLimitSyntax& local, const TLimitSyntax& central, int storeID) {
  // The local and central last folios come from the same query text, each with its own side's
  // row-limit syntax.
  const std::string localFolio =
      Text(cnn.ExecuteScalar(kLastFolioSQL, {local.Top, local.Limit, kSaleDocumentTypeID, storeID, workstation}));
  DataSet centralRows = FromPacket(server.GL_OpenQuery(
      FormatSQL(kLastFolioSQL, {central.Top, central.Limit, kSaleDocumentTypeID, storeID, workstation})));
  centralRows.First();
  const std::string centralFolio =
      centralRows.Eof() || centralRows.FindField("Folio") < 0 ? "" : Text(centralRows.Value("Folio"));
  // Equal texts end the work here, before the counter row is even read.
  if (localFolio == centralFolio) return;

  DataSet folio = cnn.SelectDataSet(kFolioRowSQL, {storeID, kSaleDocumentTypeID, workstation});
  folio.First();
  if (folio.Eof()) return;  // no counter yet: numbering creates it at its first use
  const std::string prefix = Text(folio.Value("Prefix"));
  const std::string localNumber = WithoutPrefix(localFolio, prefix);
  const std::string centralNumber = WithoutPrefix(centralFolio, prefix);
  LogText(FormatSQL("Local Folio: {0}", {localNumber}));
  LogText(FormatSQL("Remote Folio: {0}", {centralNumber}));
  // Example: prefix "A", local "A0120" and central "A0125" give "0120" and "0125". If those
  // convert to 120 and 125, the counter Number becomes 126.
  const int localLast = TUtil::VarToInt(Variant(localNumber));
  const int centralLast = TUtil::VarToInt(Variant(centralNumber));
  // The counter is only ever raised, never lowered.
  if (localLast >= centralLast) return;

  // The row is first changed in the dataset, then written in one write scope together with its
  // Sync entry.
  folio.Edit();
  folio.SetValue("Number", centralLast + 1);
  folio.Post();
  TWriteScope write(cnn);
  cnn.Update("Folio", folio);
  // This Sync entry makes foliosPending true on later runs, so no reconciliation happens while a
  // folio change still waits to reach central.
  cnn.AddToSync("Folio", Text(folio.Value("UUID")));
  write.Commit();
}

}  // namespace

void TSync::InternalCheckLastFolio() {
  TDataBaseConnection& cnn = GetRequestConnection();
  // The write lock is held across the whole central session, including every workstation's
  // reconciliation.
  TWriteLock lock(cnn);
  Central().Run([&](TZantServerMethodsClient& server) {
    const bool foliosPending =
        TUtil::VarToInt(cnn.ExecuteScalar("SELECT COUNT(*) FROM Sync WHERE TableName='FOLIO'")) >= 1;
    // Returning here still reaches the flag at 371, so pending folio changes skip the check for
    // the rest of the process.
    if (foliosPending) return;
    const std::vector<std::string> workstations = FolioWorkstations(cnn);
    const TLimitSyntax local = LimitSyntax(cnn.Driver());
    // The central side's driver is asked from the server so its own TOP/LIMIT syntax is used in
    // the central query.
    const TLimitSyntax central = LimitSyntax(DriverFromOrdinal(server.GL_GetDriverConnection(GetServiceRID())));
    const int storeID = Config().LocalSettingsStoreID();
    for (const std::string& workstation : workstations)
      ReconcileFolio(cnn, server, workstation, local, central, storeID);
  });
  Globals().SetLastFolioCheked(true);
}

// ---- CleanUpHistory -----------------------------------------------------------------------------

void TSync::CleanUpHistory() {
  if (Globals().HistoryCleaned()) return;
  try {
    // TDateTime counts days, so the cutoff is five days before now.
    env_.DeleteLogs(Now() - 5);
  } catch (const std::exception&) {
    // The flag is set even on failure, so cleanup is attempted once per process; the error is
    // still rethrown.
    Globals().SetHistoryCleaned(true);
    LogText("Error in CleanUpHistory", TLogLevel::llError);
    throw;
  }
  Globals().SetHistoryCleaned(true);
}

// ---- CheckErpSendStatusIDs ----------------------------------------------------------------------

void TSync::CheckErpSendStatusIDs() {
  // There is no flag here, so this runs every cycle; errors are logged and swallowed.
  try {
    InternalCheckErpSendStatusIDs();
  } catch (const std::exception& e) {
    LogText("Error in CheckErpSendStatusIDs", TLogLevel::llError);
    LogText(e.what(), TLogLevel::llError);
  }
}

void TSync::InternalCheckErpSendStatusIDs() {
  TDataBaseConnection& cnn = GetRequestConnection();
  TWriteLock lock(cnn);
  // The cheap count comes first, so the store option is not read when no document is on hold.
  if (TUtil::VarToInt(
          cnn.ExecuteScalar("SELECT COUNT(*) FROM SaleDocument WHERE ErpSendStatusID={0}", {kSendStatusOnHold})) == 0)
    return;
  const int minutes = OnHoldMinutes(Text(cnn.ExecuteScalar(kOnHoldMinutesSQL, {Config().LocalSettingsStoreID()})));
  // Minutes become a fraction of a day: 30 minutes is 30*60/86400 ≈ 0.0208 days.
  const TDateTime threshold = Now() - minutes * 60.0 / 86400.0;
  DataSet documents = cnn.SelectDataSet(kOnHoldDocumentsSQL, {kSendStatusOnHold, Variant::FromDateTime(threshold)});
  for (documents.First(); !documents.Eof(); documents.Next()) {
    documents.Edit();
    documents.SetValue("ErpSendStatusID", kSendStatusToSend);
    documents.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    documents.Post();
    // Each document is committed in its own scope, so a failure on one keeps the documents already
    // committed.
    TWriteScope write(cnn);
    cnn.Update("SaleDocument", documents);
    cnn.AddToSync("SaleDocument", Text(documents.Value("UUID")));
    write.Commit();
    LogText(FormatSQL("Se cambio el estaus de la nota: \"{0}\". De \"En Espera\" a \"Por Enviar\"",
                      {Text(documents.Value("Folio"))}));
  }
}

}  // namespace zant
