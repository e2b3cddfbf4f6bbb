/*
 * Implements the central side of CFDi requests on the simulator database. CFDi_CreateDocument
 * stamps a request packet into CFDiDocument and its related rows in one transaction, then hands
 * the result to the asynchronous request tracker. GL_AskForAsynchronousRequest polls that tracker
 * and GL_ConfirmAsynchronousRequest collects from it. The document methods read a stamped
 * document, cancel it, or log the PDF and mail files sent for it. AddCFDiMethods creates the
 * simulator's own SimCFDiRequest and SimCFDiFile tables before registering the handlers that write
 * them. SIM_SetCFDiAnswer passes its plan to the same tracker.
 */
#include "cfdi_methods.h"

#include <chrono>
#include <utility>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// Written as SourceAPP on every stamped document.
constexpr const char* kRemoteServiceApp = "Kelm.Zant.Erp.Remote.Service";
// Stamping writes kActiveCFDi and kToBeSent. CFDi_CancelDocument later switches DocumentStatusID
// to kCancelledCFDi.
constexpr int kActiveCFDi = 1;
constexpr int kCancelledCFDi = 2;
constexpr int kToBeSent = 1;

// IF NOT EXISTS keeps the rows of an existing database when the methods are registered again.
const char* const kCFDiTables[] = {
    "CREATE TABLE IF NOT EXISTS SimCFDiRequest (RequestUUID VARCHAR(36) PRIMARY KEY, StoreID INTEGER, "
    "CFDiDocumentUUID VARCHAR(36), StartRequestDate DATETIME, CreatedAt DATETIME)",
    "CREATE TABLE IF NOT EXISTS SimCFDiFile (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER, Kind VARCHAR(10), "
    "CFDiDocumentUUID VARCHAR(36), FileName VARCHAR(255), ToAddress VARCHAR(255), TypeCFDi INTEGER, Size INTEGER, "
    "SavedAt DATETIME)",
};

using TValues = std::vector<std::pair<const char*, Variant>>;

//! Inserts one row of `table` with these values (the other columns null).
void InsertRow(TDataBaseConnection& cnn, const std::string& table, const TValues& values) {
  // WHERE 1=0 yields no rows but all of the table's columns, so the appended record has the
  // table's shape. Columns not named in `values` stay null.
  DataSet row = cnn.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
  row.Append();
  for (const auto& [name, value] : values) row.SetValue(name, value);
  row.Post();
  cnn.Insert(table, row);
}

//! A field of the current record; null when the dataset has no such field.
Variant Optional(const DataSet& ds, const char* field) {
  // Lets a request packet omit any field without failing the stamp.
  return ds.FindField(field) >= 0 ? ds.Value(field) : Variant::Null();
}

// Byte payloads count their bytes; any other value counts the length of its text form. For
// example, "abc" gives 3 and an empty value gives 0.
std::size_t ByteSize(const Variant& v) {
  if (v.Kind() == VarKind::Bytes) return v.AsBytes().size();
  return v.IsEmpty() ? 0 : v.AsString().size();
}

DataSet Document(TDataBaseConnection& cnn, const std::string& uuid) {
  return cnn.SelectDataSet(FormatSQL("SELECT * FROM CFDiDocument WHERE UUID={0:s}", {uuid}));
}

//! The document's row; refuses an unknown one.
DataSet RequireDocument(TDataBaseConnection& cnn, const std::string& uuid) {
  DataSet document = Document(cnn, uuid);
  if (document.RowCount() == 0) throw Exception("CFDi document \"" + uuid + "\" does not exist");
  return document;
}

//! Stamps the request packet (null: an empty request) and returns the CFDi document's row.
DataSet Stamp(TDataBaseConnection& cnn, int storeID, const std::string& requestUUID, const Variant& packet) {
  // A null packet gives an empty dataset, so every value() below is null. The document then
  // carries only the generated fields and constants.
  DataSet request = packet.IsEmpty() ? DataSet() : FromPacket(packet);
  const bool hasRow = !request.IsEmpty();
  if (hasRow) request.First();
  auto value = [&](const char* field) { return hasRow ? Optional(request, field) : Variant::Null(); };

  TTransactionGuard transaction(cnn);
  const std::string uuid = TUtil::NewUUID();
  // The folio is computed inside the transaction before the insert. With 4 documents stored, the
  // new folio is "5".
  const std::int64_t folio = cnn.ExecuteScalar("SELECT COUNT(*) + 1 FROM CFDiDocument").AsInt64();
  const Variant registerUUID = value("RegisterUUID");
  // Without a RegisterUUID in the request, RegisterID stays null.
  const Variant registerID =
      registerUUID.IsEmpty() ? Variant::Null()
                             : cnn.ExecuteScalar(FormatSQL("SELECT ID FROM Register WHERE UUID={0:s}", {registerUUID}));
  InsertRow(cnn, "CFDiDocument",
            {{"UUID", Variant(uuid)},
             {"Serial", Variant("SIM")},
             {"Folio", Variant(std::to_string(folio))},
             {"Total", value("total")},
             {"Factor", Variant(1)},
             {"CustomerID", value("CustomerID")},
             {"ErpSendStatusID", Variant(kToBeSent)},
             {"DocumentStatusID", Variant(kActiveCFDi)},
             {"SourceIdentifier", value("SourceIdentifier")},
             {"RegisterID", registerID},
             {"SourceAPP", Variant(kRemoteServiceApp)}});
  // A header row is always created, even without Conceptos, so CFDi_GetXMLParseDocument finds one
  // for every stamped document.
  const std::string header = TUtil::NewUUID();
  InsertRow(cnn, "CFDiParseXMLHeader", {{"UUID", Variant(header)}, {"CFDiDocumentUUID", Variant(uuid)}});
  // Relations and Conceptos are optional nested datasets. Each Conceptos row adds only an empty
  // detail under the header.
  if (hasRow && request.FindField("Relations") >= 0) {
    DataSet relations = request.Nested("Relations");
    for (relations.First(); !relations.Eof(); relations.Next())
      InsertRow(cnn, "CFDiRelation",
                {{"CFDiDocumentUUID", Variant(uuid)},
                 {"TableUUID", relations.Value("TableUUID")},
                 {"TableName", relations.Value("TableName")}});
  }
  if (hasRow && request.FindField("Conceptos") >= 0) {
    DataSet concepts = request.Nested("Conceptos");
    for (concepts.First(); !concepts.Eof(); concepts.Next())
      InsertRow(cnn, "CFDiParseXMLDetail",
                {{"UUID", Variant(TUtil::NewUUID())}, {"CFDiParseXMLHeaderUUID", Variant(header)}});
  }
  // Links the request UUID to the stamped document and keeps the caller's store and
  // StartRequestDate.
  InsertRow(cnn, "SimCFDiRequest",
            {{"RequestUUID", Variant(requestUUID)},
             {"StoreID", Variant(storeID)},
             {"CFDiDocumentUUID", Variant(uuid)},
             {"StartRequestDate", value("StartRequestDate")},
             {"CreatedAt", Variant(NowText())}});
  transaction.Commit();
  // The document is read back after the commit, so the caller gets the row as stored rather than
  // the values passed in.
  return Document(cnn, uuid);
}

void AddAsynchronousMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("CFDi_CreateDocument", {{"RID", P::RID}, {"ARequestUUID", P::String}, {"ACfdiPacketData", P::Variant}},
        [&c](const CallArgs& a) {
          // The request UUID keys both the tracker and SimCFDiRequest, so an empty one is refused
          // before anything is written.
          if (a.Str(1).empty()) throw Exception("The request UUID is empty");
          const DataSet document =
              c.Db.Write([&](TDataBaseConnection& cnn) { return Stamp(cnn, CallerStore(a[0]), a.Str(1), a[2]); });
          // The tracker entry holds the new document's UUID, the document as a packet, a null
          // third value and an empty text.
          c.Requests.Add(a.Str(1), {document.Row(0)[document.FieldIndex("UUID")].AsString(), ToPacket(document),
                                    Variant::Null(), ""});
          return Variant();
        });
  r.Add("GL_AskForAsynchronousRequest", {{"ARequestUUID", P::String}}, [&c](const CallArgs& a) {
    std::string error;
    // The answers are: unknown gives ["Request X not found", false], pending gives ["", false],
    // and finished gives [its error text, true].
    switch (c.Requests.State(a.Str(0), error)) {
      case TAsyncState::Unknown:
        return Variant(VariantArray{Variant("Request " + a.Str(0) + " not found"), Variant(false)});
      case TAsyncState::Pending:
        return Variant(VariantArray{Variant(""), Variant(false)});
      case TAsyncState::Finished:
        break;
    }
    return Variant(VariantArray{Variant(error), Variant(true)});
  });
  r.Add("GL_ConfirmAsynchronousRequest", {{"ARequestUUID", P::String}}, [&c](const CallArgs& a) {
    std::string error;
    // A pending request is refused before Take, so it stays tracked. An unknown request, or one
    // Take yields nothing for, is refused as not found.
    if (c.Requests.State(a.Str(0), error) == TAsyncState::Pending)
      throw Exception("Request " + a.Str(0) + " has not finished");
    auto result = c.Requests.Take(a.Str(0));
    if (!result) throw Exception("Request " + a.Str(0) + " not found");
    return Variant(VariantArray{Variant(result->TableUUID), result->Data1, result->Data2});
  });
}

void AddDocumentMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("CFDi_GetDocument", {{"RID", P::RID}, {"UUID", P::String}}, [&c](const CallArgs& a) {
    return ToPacket(c.Db.Write([&](TDataBaseConnection& cnn) { return RequireDocument(cnn, a.Str(1)); }));
  });
  r.Add("CFDi_GetXMLParseDocument", {{"RID", P::RID}, {"CFDiDoCumentUUID", P::String}}, [&c](const CallArgs& a) {
    return c.Db.Write([&](TDataBaseConnection& cnn) {
      // The existence check makes an unknown UUID an error instead of two empty packets.
      RequireDocument(cnn, a.Str(1));
      const DataSet header =
          cnn.SelectDataSet(FormatSQL("SELECT * FROM CFDiParseXMLHeader WHERE CFDiDocumentUUID={0:s}", {a.Str(1)}));
      // Details have no document column of their own, so they are reached through their header's
      // CFDiDocumentUUID.
      const DataSet detail =
          cnn.SelectDataSet(FormatSQL("SELECT D.* FROM CFDiParseXMLDetail D INNER JOIN CFDiParseXMLHeader H ON "
                                      "H.UUID=D.CFDiParseXMLHeaderUUID WHERE H.CFDiDocumentUUID={0:s}",
                                      {a.Str(1)}));
      return Variant(VariantArray{ToPacket(header), ToPacket(detail)});
    });
  });
  r.Add("CFDi_SaveCFDiPDF", {{"RID", P::RID}, {"CFDiDocumentUUID", P::String}, {"pdfData", P::Variant}},
        [&c](const CallArgs& a) {
          c.Db.Write([&](TDataBaseConnection& cnn) {
            RequireDocument(cnn, a.Str(1));
            // Only the payload's size is kept, not its content.
            InsertRow(cnn, "SimCFDiFile",
                      {{"StoreID", Variant(CallerStore(a[0]))},
                       {"Kind", Variant("PDF")},
                       {"CFDiDocumentUUID", Variant(a.Str(1))},
                       {"Size", Variant(static_cast<long long>(ByteSize(a[2])))},
                       {"SavedAt", Variant(NowText())}});
          });
          return Variant();
        });
  r.Add("CFDi_SendMail",
        {{"RID", P::RID},
         {"zipData", P::Variant},
         {"zipFileName", P::String},
         {"toAddress", P::String},
         {"TypeCFDi", P::Integer}},
        [&c](const CallArgs& a) {
          // A mail is not tied to a CFDi document, so nothing is checked before it is logged.
          c.Db.Write([&](TDataBaseConnection& cnn) {
            InsertRow(cnn, "SimCFDiFile",
                      {{"StoreID", Variant(CallerStore(a[0]))},
                       {"Kind", Variant("Mail")},
                       {"FileName", Variant(a.Str(2))},
                       {"ToAddress", Variant(a.Str(3))},
                       {"TypeCFDi", Variant(a.Int(4))},
                       {"Size", Variant(static_cast<long long>(ByteSize(a[1])))},
                       {"SavedAt", Variant(NowText())}});
          });
          return Variant();
        });
  r.Add("CFDi_CancelDocument", {{"RID", P::RID}, {"CFDiDocumentUUID", P::String}}, [&c](const CallArgs& a) {
    c.Db.Write([&](TDataBaseConnection& cnn) {
      RequireDocument(cnn, a.Str(1));
      // Only the status changes. Cancelling twice leaves it at kCancelledCFDi.
      cnn.Execute(
          FormatSQL("UPDATE CFDiDocument SET DocumentStatusID={0} WHERE UUID={1:s}", {kCancelledCFDi, a.Str(1)}));
    });
    return Variant();
  });
}

// A default plan means "now". For example, "after" with 250 delays the answer by 250 ms.
// milliseconds is read only for "after" and errorText only for "error". An unknown mode throws
// before SetPlan, leaving the current plan in place.
TAsyncAnswerPlan PlanOf(const std::string& mode, int milliseconds, const std::string& errorText) {
  TAsyncAnswerPlan plan;
  if (mode == "now") return plan;
  if (mode == "after") {
    plan.Mode = TAsyncAnswerPlan::TMode::After;
    plan.Delay = std::chrono::milliseconds(milliseconds);
  } else if (mode == "never") {
    plan.Mode = TAsyncAnswerPlan::TMode::Never;
  } else if (mode == "error") {
    plan.Mode = TAsyncAnswerPlan::TMode::Failing;
    plan.ErrorMessage = errorText;
  } else {
    throw Exception("The CFDi answer mode is \"now\", \"after\", \"never\" or \"error\"");
  }
  return plan;
}

}  // namespace

void AddCFDiMethods(MethodRegistry& registry, TSimContext& context) {
  // The simulator's tables must exist before any handler can insert into them.
  context.Db.Write([](TDataBaseConnection& cnn) {
    for (const char* statement : kCFDiTables) cnn.Execute(statement);
  });
  AddAsynchronousMethods(registry, context);
  AddDocumentMethods(registry, context);
}

void AddCFDiAdministration(MethodRegistry& registry, TSimContext& context) {
  registry.Add("SIM_SetCFDiAnswer", {{"mode", P::String}, {"milliseconds", P::Integer}, {"errorText", P::String}},
               [&context](const CallArgs& a) {
                 context.Requests.SetPlan(PlanOf(a.Str(0), a.Int(1), a.Str(2)));
                 return Variant();
               });
}

}  // namespace zant::sim
