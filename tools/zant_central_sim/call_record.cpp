/*
 * Writes one SimCall row per recorded call and reads those rows back. While a TCallNotes object
 * lives, a thread-local pointer aims at its vector. NoteOnCall, called anywhere in the handler on
 * the same thread, appends to that vector, and calls on other threads stay apart. RecordCall then
 * stores the method, the caller, the JSON parameters, the error and the joined notes.
 */
#include "call_record.h"

#include "common/format_sql.h"
#include "common/packet_codec.h"
#include "sim_context.h"

namespace zant::sim {

namespace {

// The notes of the call served on this thread; null while no call is being recorded.
thread_local std::vector<std::string>* t_notes = nullptr;

// clang-format off
const std::vector<std::string> kInsertCall = {
    "INSERT INTO SimCall (Method, CalledAt, StoreID, Machine, Params, Error, Note)",
    "VALUES ({0:s}, {1:s}, {2}, {3:s}, {4:s}, {5:s}, {6:s})"};

// When the method is empty the first condition is true, so every row matches; otherwise only rows
// with that exact method match.
const std::vector<std::string> kSelectCalls = {
    "SELECT ID, Method, CalledAt, StoreID, Machine, Params, Error, Note",
    "FROM SimCall",
    "WHERE {0:s}='' OR Method={0:s}",
    "ORDER BY ID"};
// clang-format on

//! The inputs after the RID (all of them when there is none) as one JSON array text.
std::string ParamsText(const CallArgs& args, bool takesRID) {
  VariantArray params;
  // With a RID the loop starts at index 1, so the RID never appears in Params.
  for (std::size_t i = takesRID ? 1 : 0; i < args.size(); ++i) params.push_back(args[i]);
  std::string text;
  AppendVariantJson(text, Variant(std::move(params)));
  return text;
}

}  // namespace

TCallNotes::TCallNotes() {
  // A second, nested instance would take the pointer over, and its destructor would set it to null
  // while the outer one still lives. That is why there is one instance per call.
  t_notes = &notes_;
}

TCallNotes::~TCallNotes() {
  t_notes = nullptr;
}

std::string TCallNotes::Text() const {
  std::string text;
  // Notes ["a", "b"] give "a; b"; no notes give an empty text.
  for (const std::string& note : notes_) text += (text.empty() ? "" : "; ") + note;
  return text;
}

void NoteOnCall(const std::string& note) {
  if (t_notes) t_notes->push_back(note);
}

void RecordCall(TCentralDatabase& db, const std::string& method, const CallArgs& args, bool takesRID,
                const std::string& error, const std::string& note) {
  // With takesRID but no arguments, a Null RID is passed on to CallerStore.
  const Variant rid = takesRID && args.size() > 0 ? args[0] : Variant::Null();
  // Without a RID, the store comes from the authenticated caller and the machine stays empty.
  const int storeID = takesRID ? CallerStore(rid) : CurrentCaller().StoreID;
  const std::string machine = takesRID ? RIDText(rid, "Machine") : std::string();
  const std::string params = ParamsText(args, takesRID);
  db.Write([&](TDataBaseConnection& cnn) {
    cnn.Execute(FormatSQL(kInsertCall, {method, NowText(), storeID, machine, params, error, note}));
  });
}

DataSet RecordedCalls(TCentralDatabase& db, const std::string& method) {
  return db.Write([&](TDataBaseConnection& cnn) { return cnn.SelectDataSet(FormatSQL(kSelectCalls, {method})); });
}

}  // namespace zant::sim
