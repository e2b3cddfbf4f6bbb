#pragma once
// TPOS: the request-context core of the POS subjects. Every subject (queries, items, stock,
// pricing, customers, folio, and the later sales, cash, layaways, ...) is a class of its own
// built on this core, in its own header and source, with its remote methods in one table
// (<subject>_methods.cpp). A server method builds the subject from the caller's RID, calls
// one public member and frees it; nothing survives between calls except the process-wide
// caches named below and the database.
//
// The core holds what every subject shares:
//   - read pattern: the statement runs holding the connection's monitor when the connection
//     is shared (SQLite); per-thread connections take no lock;
//   - write pattern: write section, monitor, transaction, the worker, commit; rollback and
//     re-raise on failure (service/write_pattern.h);
//   - filter statements: a condition text from the workstation, appended to "WHERE 1=1"
//     as " AND" CR LF <filter>; it is trusted SQL (the drivers run one statement per text);
//   - remote-data switch: a query with a remote flag runs on the central server instead of
//     the local database, with no local lock taken;
//   - field-type rules added to the connection's data type map around one query and
//     cleared after it, also on failure;
//   - the look-ups used by several subjects (item status IDs, main warehouse, user option,
//     UseStoreItem, prefix, driver, option definitions, sold quantities).
//
// Every database or central-server error propagates unchanged.

#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "central/central_link.h"
#include "common/variant.h"
#include "data/database_connection.h"
#include "data/statement_time_limit.h"
#include "service/request_context.h"
#include "service/write_pattern.h"

namespace zant {

//! Which central method runs a remote query.
enum class TRemoteQueryMethod { OpenQuery, OpenQueryLock };

class TPOS : public TRequestInfo {
 public:
  //! Reads the RID and takes the calling thread's connection (TRequestInfo). `centralLink`
  //! is how the object reaches the central server (tests pass a fake); null means the
  //! running process's link (ProcessCentralLink()), looked up at the first central call.
  explicit TPOS(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr);

  // ==== shared rules and small lookups (pos.cpp, pos_lookups.cpp) ==========================

  //! "" for an empty filter, else " AND" CR LF followed by the filter.
  static std::string PrepareFilterStatement(const std::string& filterStatement);

  //! The ID of the first ItemStatus row matching the filter; 0 when none. Read pattern.
  int GetItemStatusID(const std::string& filterStatement);
  //! Cached process-wide once found (a 0 result is looked up again next time).
  int GetItemStatusID_Alta();
  int GetItemStatusID_Descontinuado();
  //! Looked up on every call.
  int GetItemStatusID_Baja();

  //! True exactly when global option 20507 reads "1". Read pattern.
  bool WarehouseByWorkstationEnabled();
  //! The warehouse this workstation sells from: its WorkstationLicense.MainWarehouseID when
  //! option 20507 is "1", the store's MainWarehouseID otherwise; 0 when the workstation has
  //! no license row. Read pattern.
  int GetMainWarehouseID();

  //! The requesting user's value of a user option; "" when none. Read pattern (re-entrant,
  //! so callers may already hold the monitor).
  std::string GetUserOptionValue(int optionID);
  //! True exactly when the request's store has UseStoreItem = 1. Read pattern.
  bool GetUseStoreItem();
  //! The Prefix of the request's store's Folio row as a text variant; "" when none.
  Variant GetPrefix();
  //! The local connection's driver ordinal (drUnknow 0 .. drSQLite 4); no query.
  int GetDriverConnection();

  //! Option definitions with this level's values: Target 1 global (filter ignored),
  //! 2 store, 3 workstation `Workstation`, 4 user `UserID`; any other Target runs no query
  //! and gives an unassigned variant. Read pattern with field-type rules.
  Variant GetConfigurationOptionDefinitionsEx(const std::string& filterStatement, int Target, int UserID,
                                              const std::string& Workstation);

  //! Units sold per option detail (sale documents with status 2 or 0 not counted), a
  //! sub-select built once per process.
  static const std::string& SoldQuantityByOptionDetailSQL();

 protected:
  // ==== machinery for the operations of every subject ====================================

  //! Runs `read(Connection())` under the read pattern and returns its result. Its
  //! statements may carry the workstation's own filter text, so they run under the ad-hoc
  //! query time limit (data/statement_time_limit.h), except inside a write transaction,
  //! which a stopped read would roll back.
  template <class Read>
  auto ReadLocked(Read&& read) {
    TReadScope scope(Connection());
    TAdHocQueryScope limited(!Connection().InTransaction());
    return read(Connection());
  }

  //! Runs `worker()` under the write pattern: committed when it returns, rolled back when it
  //! throws (the exception leaves unchanged). A worker never commits on its own.
  template <class Worker>
  auto WriteInTransaction(Worker&& worker) {
    TWriteScope scope(Connection());
    if constexpr (std::is_void_v<std::invoke_result_t<Worker&>>) {
      worker();
      scope.Commit();
    } else {
      auto result = worker();
      scope.Commit();
      return result;
    }
  }

  //! A local query under the read pattern, with optional field-type rules around it.
  Variant SelectLocal(const std::vector<std::string>& lines, const VariantArray& values,
                      std::span<const DataTypeRule> rules = {});
  //! SELECT * FROM `table` WHERE 1=1 <prepared filter>, local.
  Variant SelectTable(const std::string& table, const std::string& filterStatement);

  //! The remote-data switch: formats the text into FSQL, then runs it on the central server
  //! (`method`) when `remoteData`, else locally under the read pattern.
  Variant SelectLocalOrRemote(const std::vector<std::string>& lines, const VariantArray& values, bool remoteData,
                              TRemoteQueryMethod method = TRemoteQueryMethod::OpenQuery);
  //! Always the central branch of the switch.
  Variant SelectRemote(const std::vector<std::string>& lines, const VariantArray& values,
                       TRemoteQueryMethod method = TRemoteQueryMethod::OpenQuery);

  //! Runs `call(proxy)` on a fresh central-server session and returns its result; the
  //! session is closed afterwards, also when the call throws.
  template <class Call>
  auto CallCentral(Call&& call) {
    return CentralLink().Run(std::forward<Call>(call));
  }

  //! The same with the session's calls bounded by `communicationTimeoutMs` instead of the
  //! configured communication time-out.
  template <class Call>
  auto CallCentralWithTimeout(int communicationTimeoutMs, Call&& call) {
    return CentralLink().RunWithTimeout(communicationTimeoutMs, std::forward<Call>(call));
  }

  //! The link to the central server (the process's link when none was given).
  const ICentralLink& CentralLink();
  //! The link this object was given (null: the process's link), for the subjects and tax
  //! document objects it builds for the same request.
  const TCentralLinkPtr& CentralLinkPtr() const { return FCentralLink; }

  //! The SQL text last built by a query that can run remotely.
  const std::string& SQL() const { return FSQL; }

 protected:
  //! The SQL text last built by a query that can run remotely (SelectLocalOrRemote,
  //! SelectRemote, or a subject's own remote-capable query).
  std::string FSQL;

 private:
  TCentralLinkPtr FCentralLink;
};

}  // namespace zant
