#pragma once
// The record of the calls whose effects tests read back (the central effects of a sale):
// one SimCall row per call that reached the simulator, answered or failed, with the
// caller, the parameters after the RID as the JSON array the call carried, the error text
// (empty when answered) and the notes its handler left. SIM_GetCalls returns the rows.

#include <string>
#include <vector>

#include "central_db.h"
#include "common/dataset.h"
#include "rpc/method_registry.h"

namespace zant::sim {

//! Collects what the handler of the call served on this thread notes (NoteOnCall) while
//! the object lives. Not nested: one per call.
class TCallNotes {
 public:
  TCallNotes();
  ~TCallNotes();
  TCallNotes(const TCallNotes&) = delete;
  TCallNotes& operator=(const TCallNotes&) = delete;

  //! The notes so far, joined with "; ".
  std::string Text() const;

 private:
  std::vector<std::string> notes_;
};

//! Adds a note to the call being recorded on this thread; nothing when none is.
void NoteOnCall(const std::string& note);

//! Writes the SimCall row of one call of `method`. `args` are the call's inputs; when
//! `takesRID` the first is the RID: it names the machine and is left out of the parameters.
//! Throws the database's error.
void RecordCall(TCentralDatabase& db, const std::string& method, const CallArgs& args, bool takesRID,
                const std::string& error, const std::string& note);

//! The recorded calls of `method` (every method for ""), oldest first: ID, Method,
//! CalledAt, StoreID, Machine, Params, Error, Note.
DataSet RecordedCalls(TCentralDatabase& db, const std::string& method);

}  // namespace zant::sim
