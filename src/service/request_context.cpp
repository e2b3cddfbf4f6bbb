/*
 * Keeps the process-wide request environment (connection list, service RID, served store) behind
 * one mutex and hands each thread its database connection. When Globals().DriverCnn() names a
 * known driver, each thread gets a thread-local connection made on first use. Otherwise every
 * thread shares one connection, created lazily under its own mutex and published through an atomic
 * pointer. TRequestInfoCommon reads the caller's RID packet and refuses a foreign store, and
 * TRequestInfo runs its option lookups inside a TReadScope. Writes on per-thread connections are
 * serialised by a re-entrant write section, whose per-thread depth also tells linked SQLite
 * connections when to write through the shared one.
 */
#include "service/request_context.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/drivers/driver_factory.h"
#include "data/drivers/sqlite_connection.h"
#include "service/connections.h"
#include "service/globals.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// ---- process-wide state ---------------------------------------------------------------------

struct RequestEnvironment {
  // Each accessor below takes this mutex for its whole body, so the three members are always read
  // and written together.
  std::mutex mutex;  // guards the members
  const TConnections* connections = nullptr;
  Variant serviceRID = Variant::Null();
  // Empty means any store is accepted; RefuseOtherStore compares only when a store is set.
  std::optional<int> servedStoreID;
};

// A function-local static is built once, on first use, even when several threads make that first
// call together.
RequestEnvironment& Environment() {
  static RequestEnvironment environment;
  return environment;
}

// owner keeps the object alive; current mirrors owner.get(), so SharedConnectionObject can reach
// an existing connection without taking the creation mutex.
struct SharedConnection {
  std::mutex creation;  // held while the connection is created or freed
  std::shared_ptr<TDataBaseConnection> owner;
  std::atomic<TDataBaseConnection*> current{nullptr};
};

SharedConnection& Shared() {
  static SharedConnection shared;
  return shared;
}

thread_local std::unique_ptr<TDataBaseConnection> t_connection;

// The section is a recursive mutex, so a thread may enter it again. This count lets InWriteSection
// answer for the calling thread alone, and lets LeaveWriteSection refuse to unlock a section the
// thread does not hold.
thread_local int t_write_depth = 0;  // how often this thread holds the write section

std::recursive_mutex& WriteSection() {
  static std::recursive_mutex section;
  return section;
}

// ---- RID reading ------------------------------------------------------------------------------

// The value of a field of the first record; null when the packet has no records.
Variant FieldValue(const DataSet& rid, std::string_view field) {
  // The field lookup comes before the Eof test, so a missing field fails even in a packet without
  // records.
  const int index = rid.FieldIndex(field);  // throws "Field '<name>' not found"
  return rid.Eof() ? Variant::Null() : rid.Value(index);
}

void RefuseOtherStore(int storeID) {
  RequestEnvironment& environment = Environment();
  std::lock_guard lock(environment.mutex);
  if (environment.servedStoreID && storeID != *environment.servedStoreID)
    throw Exception("The request is for store " + std::to_string(storeID) + "; this service serves store " +
                    std::to_string(*environment.servedStoreID));
}

std::shared_ptr<TDataBaseConnection> SharedConnectionOwner() {
  SharedConnection& shared = Shared();
  std::lock_guard lock(shared.creation);
  // Two threads may both miss the lock-free path; the mutex makes the second one find the owner
  // that the first created.
  if (!shared.owner) {
    shared.owner = CreateConnectionByName("");
    shared.owner->ParseQueryBeforeRun = true;
    // Published only after configuration, so a thread taking the lock-free path never sees a
    // half-set object.
    shared.current.store(shared.owner.get());
  }
  return shared.owner;
}

TDataBaseConnection& SharedConnectionObject() {
  if (TDataBaseConnection* existing = Shared().current.load()) return *existing;
  return *SharedConnectionOwner();
}

bool InWriteSection() {
  // Reads the thread-local depth of whichever thread calls it, so a linked reader asks about its
  // own thread.
  return t_write_depth > 0;
}

// An SQLite thread connection writes through the shared connection while its thread holds
// the write section, and reads on its own handle otherwise.
void LinkToSqliteWriter(TDataBaseConnection& connection) {
  auto* reader = dynamic_cast<TDataBaseConnectionSQLite*>(&connection);
  if (!reader) return;
  auto writer = std::dynamic_pointer_cast<TDataBaseConnectionSQLite>(SharedConnectionOwner());
  // The reader is handed the shared writer together with InWriteSection as its test.
  if (writer) reader->UseWriter({std::move(writer), &InWriteSection});
}

// The text of the first column of the first row; "" for no row or null.
std::string ScalarText(TDataBaseConnection& connection, const std::vector<std::string>& lines,
                       const VariantArray& values) {
  TReadScope read(connection);
  return connection.ExecuteScalar(lines, values).AsString();
}

// clang-format off
const std::vector<std::string> kGlobalOptionSQL = {
    "SELECT Val FROM ConfigurationGlobalOption WHERE ConfigurationOptionDefinitionID={0}"};
// clang-format on
// clang-format off
const std::vector<std::string> kStoreOptionSQL = {"SELECT Val FROM ConfigurationStoreOption",
                                                  "WHERE ConfigurationOptionDefinitionID={0} AND StoreID={1}"};
// clang-format on
// clang-format off
const std::vector<std::string> kWorkstationOptionSQL = {
    "SELECT Val FROM ConfigurationWorkstationOption",
    "WHERE ConfigurationOptionDefinitionID={0} AND StoreID={1} AND Workstation={2:s}"};
// clang-format on
const std::vector<std::string> kStoreNumberSQL = {"SELECT [Number] FROM Store WHERE ID={0}"};

}  // namespace

// ---- TRequestInfoCommon -----------------------------------------------------------------------

TRequestInfoCommon::TRequestInfoCommon(const Variant& AReqInfoData) {
  DataSet rid = FromPacket(AReqInfoData);
  rid.First();
  FMachine = FieldValue(rid, "Machine").AsString();
  // AsInt throws on null, so a RID without a store fails here, before the store check.
  FStoreID = FieldValue(rid, "StoreID").AsInt();
  FUserID = TUtil::VarToInt(FieldValue(rid, "UserID"));
  FUserAuthID = TUtil::VarToInt(FieldValue(rid, "UserAuthID"));
  FComputerID = FieldValue(rid, "ComputerID").AsString();
  // Runs last, so every field error is reported before a store mismatch.
  RefuseOtherStore(FStoreID);
}

Variant TRequestInfoCommon::GetRID() const {
  DataSet rid = CreateRIDDataSet();
  rid.Append();
  rid.SetValue("Machine", FMachine);
  rid.SetValue("StoreID", FStoreID);
  rid.SetValue("UserID", FUserID);
  rid.SetValue("UserAuthID", FUserAuthID);
  rid.SetValue("ComputerID", FComputerID);
  rid.Post();
  return ToPacket(rid);
}

Variant CreateServiceRID(int storeID, const std::string& registerID) {
  DataSet rid = CreateRIDDataSet();
  rid.Append();
  rid.SetValue("ComputerID", "");
  rid.SetValue("StoreID", storeID);
  rid.SetValue("Register", registerID);
  rid.SetValue("Machine", "");
  rid.Post();
  return ToPacket(rid);
}

// ---- TRequestInfo -------------------------------------------------------------------------------

TRequestInfo::TRequestInfo(const Variant& AReqInfoData)
    : TRequestInfoCommon(AReqInfoData), FConnection(GetRequestConnection()) {}

std::string TRequestInfo::GetGlobalOption(int ID) const {
  // Uses the connection taken at construction. The other lookups ask GetRequestConnection again,
  // which on the same thread returns the same object unless the slot was refilled since.
  return ScalarText(FConnection, kGlobalOptionSQL, {ID});
}

std::string TRequestInfo::GetStoreOption(int ID) const {
  return ScalarText(GetRequestConnection(), kStoreOptionSQL, {ID, StoreID()});
}

std::string TRequestInfo::GetWorkstationOption(int ID) const {
  return ScalarText(GetRequestConnection(), kWorkstationOptionSQL, {ID, StoreID(), Machine()});
}

std::string TRequestInfo::GetStoreNumber() const {
  return ScalarText(GetRequestConnection(), kStoreNumberSQL, {StoreID()});
}

// ---- request environment ------------------------------------------------------------------------

void InstallRequestEnvironment(const TConnections& connections, Variant serviceRID) {
  RequestEnvironment& environment = Environment();
  std::lock_guard lock(environment.mutex);
  environment.connections = &connections;
  environment.serviceRID = std::move(serviceRID);
}

void SetServedStore(std::optional<int> storeID) {
  RequestEnvironment& environment = Environment();
  std::lock_guard lock(environment.mutex);
  environment.servedStoreID = storeID;
}

void ClearRequestEnvironment() {
  RequestEnvironment& environment = Environment();
  std::lock_guard lock(environment.mutex);
  environment.connections = nullptr;
  environment.serviceRID = Variant::Null();
  environment.servedStoreID.reset();
}

Variant GetServiceRID() {
  RequestEnvironment& environment = Environment();
  std::lock_guard lock(environment.mutex);
  return environment.serviceRID;
}

// ---- connection affinity ------------------------------------------------------------------------

std::unique_ptr<TDataBaseConnection> CreateConnectionByName(std::string_view name) {
  RequestEnvironment& environment = Environment();
  // Held through the whole creation, so Install or Clear cannot swap the list between lookup and
  // use.
  std::lock_guard environmentLock(environment.mutex);
  if (!environment.connections)
    throw EConfigError(FormatSQL("Connection {0} NOT found IN ({1})", {std::string(name), ""}));
  auto listLock = environment.connections->Lock();
  const TConnection configured = environment.connections->ConnectionFor(name);
  std::unique_ptr<TDataBaseConnection> connection = CreateDataBaseConnection(configured.Settings());
  connection->NoUseParamsForExecute = true;
  connection->ParseQueryBeforeRun = true;
  return connection;
}

bool UsesThreadConnections() {
  // drUnknow means no usable default driver, and every request then goes through the one shared
  // connection.
  return Globals().DriverCnn() != TDriverOption::drUnknow;
}

bool WritesOnSeparateLinks() {
  return UsesThreadConnections() && Globals().DriverCnn() != TDriverOption::drSQLite;
}

TDataBaseConnection& GetRequestConnection() {
  if (!UsesThreadConnections()) return SharedConnectionObject();
  if (!t_connection) CreateThreadConnection();
  return *t_connection;
}

void CreateThreadConnection() {
  std::unique_ptr<TDataBaseConnection> connection = CreateConnectionByName("");
  // CanLock false is what EnterWriteSection keys on: such a connection takes no monitor and relies
  // on the write section.
  connection->CanLock = false;
  connection->ParseQueryBeforeRun = true;
  if (Globals().DriverCnn() == TDriverOption::drSQLite) LinkToSqliteWriter(*connection);
  // The slot changes only after the new object is fully set up; this assignment frees any previous
  // object. A failed creation leaves the slot untouched.
  t_connection = std::move(connection);
}

void FreeThreadConnection() {
  t_connection.reset();
}

void FreeSharedConnection() {
  SharedConnection& shared = Shared();
  std::lock_guard lock(shared.creation);
  // Cleared first, so callers of SharedConnectionObject fall through to SharedConnectionOwner,
  // wait on the mutex, then build a new connection.
  shared.current.store(nullptr);
  std::shared_ptr<TDataBaseConnection> connection = std::move(shared.owner);
  // The owner slot is already empty when Close runs, so even a throwing Close leaves the next use
  // to create a fresh connection.
  if (connection) connection->Close();
}

// ---- write section ------------------------------------------------------------------------------

bool EnterWriteSection(const TDataBaseConnection& connection) {
  // A shared connection (CanLock true) is serialised by its monitor instead. Returning false tells
  // LeaveWriteSection(bool) there is nothing to undo.
  if (connection.CanLock) return false;
  WriteSection().lock();
  ++t_write_depth;
  return true;
}

void LeaveWriteSection(bool entered) {
  if (!entered || t_write_depth == 0) return;
  --t_write_depth;
  WriteSection().unlock();
}

void EnterWriteSection() {
  // The returned flag is dropped; LeaveWriteSection() recovers it from the thread's depth.
  EnterWriteSection(GetRequestConnection());
}

void LeaveWriteSection() {
  LeaveWriteSection(t_write_depth > 0);
}

}  // namespace zant
