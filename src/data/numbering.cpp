// Document numbering (folio counters) and the default concept and status of new documents.
// Everything here runs inside the caller's write transaction, under its write section or
// the shared connection's monitor: the counter is read and then updated without a lock of
// its own.

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/database_connection.h"

namespace zant {

namespace {

constexpr const char* kFolioTable = "Folio";
constexpr std::string_view kFirstFolio = "1";
constexpr const char* kSelectPerWorkstationOption =
    "SELECT Val FROM ConfigurationGlobalOption WHERE ConfigurationOptionDefinitionID=20004";
// The values are storeID, documentTypeID and the workstation key. COALESCE makes a row whose
// Workstation is null compare as empty text.
const std::vector<std::string> kSelectFolio{
    "SELECT * FROM Folio",
    "WHERE StoreID={0}",
    "AND DocumentTypeID={1}",
    "AND COALESCE(Workstation, '')={2:s}",
};

// Builds the text from the row's current Number: left-padded with zeros to Length when Length is
// positive, then prefixed unless ignorePrefix. E.g. Number 42, Length 5 and Prefix "A" give
// "A00042".
std::string FormatFolio(const DataSet& row, bool ignorePrefix) {
  std::string folio = std::to_string(TUtil::VarToInt64(row.Value("Number")));
  const int length = TUtil::VarToInt(row.Value("Length"));
  if (length > 0) folio = TUtil::LPad(folio, length, "0");
  if (!ignorePrefix) folio = row.Value("Prefix").AsString() + folio;
  return folio;
}

// Runs after the current value has been formatted, so Number holds the next folio to give out.
void AdvanceCounter(DataSet& row) {
  const std::int64_t next = TUtil::VarToInt64(row.Value("Number")) + 1;
  row.Edit();
  row.SetValue("Number", Variant(next));
  row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  row.Post();
}

// A new counter starts at 2 because this call gives out folio "1" itself. Workstation gets the
// same key the lookup used, so the next call finds this row.
void AppendNewCounter(DataSet& rows, int storeID, int documentTypeID, const Variant& workstationKey) {
  rows.Append();
  rows.SetValue("ID", Variant(0));
  rows.SetValue("UUID", Variant(TUtil::NewUUID()));
  rows.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  rows.SetValue("DocumentTypeID", Variant(documentTypeID));
  rows.SetValue("StoreID", Variant(storeID));
  rows.SetValue("Number", Variant(2));
  rows.SetValue("Length", Variant(0));
  rows.SetValue("Workstation", workstationKey);
  rows.SetValue("RecordStatusID", Variant(1));
  rows.Post();
}

}  // namespace

std::string TDataBaseConnection::GetFolio(int storeID, const std::string& workstation, int documentTypeID,
                                          bool ignorePrefix, std::string* prefix, std::optional<bool> perWorkstation) {
  // The global option decides only when the caller passed nothing. Option text "1" means one
  // counter per workstation.
  if (!perWorkstation) perWorkstation = ExecuteScalar(kSelectPerWorkstationOption).AsString() == "1";
  // Without per-workstation counters the key is null, so one counter serves every workstation of
  // that store and document type.
  const Variant workstationKey = *perWorkstation ? Variant(workstation) : Variant::Null();

  DataSet rows = SelectDataSet(kSelectFolio, {storeID, documentTypeID, workstationKey});
  rows.First();
  if (!rows.Eof()) {
    const int parentID = TUtil::VarToInt(rows.Value("OverrideParentID"));
    // A nonzero OverrideParentID makes this counter share the parent folio row's numbering; the
    // parent is the row that is formatted and advanced.
    if (parentID != 0) {
      rows = FromPacket(GetByID(kFolioTable, parentID));
      // A missing parent would otherwise start a fresh counter at "1" on every call.
      if (rows.IsEmpty())
        throw Exception(FormatSQL("Folio {0} not found (OverrideParentID of the folio of store {1}, document type {2})",
                                  {parentID, storeID, documentTypeID}));
      rows.First();
    }
  }

  // found is taken after any redirect, so it refers to the parent row when one was followed.
  const bool found = !rows.Eof();
  const std::string folio = found ? FormatFolio(rows, ignorePrefix) : std::string(kFirstFolio);
  if (found)
    AdvanceCounter(rows);
  else
    AppendNewCounter(rows, storeID, documentTypeID, workstationKey);
  // Read from the row that gave the folio, which is the parent when redirected.
  if (prefix != nullptr) *prefix = rows.Value("Prefix").AsString();

  // Save writes the edited or appended row back, and AddToSync is given its UUID under the Folio
  // table name.
  Save(kFolioTable, rows);
  AddToSync(kFolioTable, rows.Value("UUID").AsString());
  return folio;
}

std::string TDataBaseConnection::GetFolio(int storeID, const std::string& workstation, int documentTypeID,
                                          bool ignorePrefix) {
  // No perWorkstation is passed, so the global option decides.
  return GetFolio(storeID, workstation, documentTypeID, ignorePrefix, nullptr);
}

int TDataBaseConnection::GetDocumentConceptID(int documentTypeID) {
  const DataSet concepts =
      SelectDataSet("SELECT * FROM DocumentConcept WHERE DocumentTypeID={0} AND [Default]=1", {documentTypeID});
  // Exactly one default concept is required; none or several both end in the error below, which
  // names the document type.
  if (concepts.RecordCount() == 1) {
    // A copy is positioned, since concepts is const and First moves the cursor.
    DataSet first = concepts;
    first.First();
    return TUtil::VarToInt(first.Value("ID"));
  }
  const Variant name = ExecuteScalar("SELECT Name FROM DocumentType WHERE ID={0}", {documentTypeID});
  throw Exception(FormatSQL("No hay un unico concepto definido para el documeto: \"{0}\"", {name}));
}

int TDataBaseConnection::GetDocumentStatusID(int documentConceptID, int defaultDocumentStatusID) {
  const int status = TUtil::VarToInt(
      ExecuteScalar("SELECT TargetDocumentStatusID FROM DocumentConcept WHERE ID={0}", {documentConceptID}));
  // A status that converts to 0 falls back to the caller's default.
  return status == 0 ? defaultDocumentStatusID : status;
}

}  // namespace zant
