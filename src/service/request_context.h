#pragma once
// The request context of a server call and the rule that gives each thread its local
// database connection.
//
// Every call carries a RID packet first (who asks: computer, store, workstation, user,
// authorising user, cash register). TRequestInfoCommon reads it; TRequestInfo adds the
// calling thread's database connection and the configuration-option lookups.
//
// Connection affinity: every thread has its own connection object in a thread-local slot
// (CanLock false; writes are serialised by the process-wide write section, reads take no
// lock). With SQLite the per-thread objects read on handles of their own (WAL mode: a read
// never waits for a write and sees the last committed state), while every write of every
// thread runs, inside the write section, on the one shared connection's handle; so writes
// keep their one-at-a-time order and a thread's read right after its commit sees it. The
// shared connection object is still the one returned without a usable default driver.
// Which rule holds follows Globals().DriverCnn(). The RAII forms of the read and write
// patterns are in service/write_pattern.h.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/variant.h"
#include "data/database_connection.h"

namespace zant {

class TConnections;

// ---- RID ----------------------------------------------------------------------------------

//! The identity of the caller, read once from its RID packet.
class TRequestInfoCommon {
 public:
  //! Reads the first record of the RID packet. Machine and ComputerID: null gives "";
  //! UserID and UserAuthID: null gives 0; StoreID: null fails with the variant conversion
  //! error (EVariantError). A missing field fails with "Field '<name>' not found". A
  //! packet without records reads as one of nulls (and so fails on StoreID).
  //! The service serves one store: once SetServedStore named it, a StoreID other than that
  //! store fails with Exception "The request is for store <n>; this service serves store
  //! <m>", so that no call acts (or makes numbers and changes to upload) for another.
  explicit TRequestInfoCommon(const Variant& AReqInfoData);
  virtual ~TRequestInfoCommon() = default;

  const std::string& ComputerID() const { return FComputerID; }
  int StoreID() const { return FStoreID; }
  const std::string& Machine() const { return FMachine; }
  int UserID() const { return FUserID; }
  int UserAuthID() const { return FUserAuthID; }

  //! A new RID packet with this object's five values and a null Register, to forward the
  //! caller's identity to the central server.
  Variant GetRID() const;

 private:
  std::string FComputerID;
  int FStoreID = 0;
  std::string FMachine;
  int FUserID = 0;
  int FUserAuthID = 0;
};

//! A request context: the caller's identity and the calling thread's connection (not
//! owned: it belongs to the thread or to the process). Lives for one server call on the
//! thread that made it.
class TRequestInfo : public TRequestInfoCommon {
 public:
  //! Reads the RID as TRequestInfoCommon does, then takes GetRequestConnection().
  //! Throws what either step throws.
  explicit TRequestInfo(const Variant& AReqInfoData);

  TDataBaseConnection& Connection() const { return FConnection; }

  // Configuration options: the value as text; no row or a null value gives "". Each takes
  // the connection's monitor around its statement when the connection is shared.
  //! On Connection().
  std::string GetGlobalOption(int ID) const;
  //! For this request's store, on the calling thread's current connection.
  std::string GetStoreOption(int ID) const;
  //! For this request's store and workstation (Machine), on the current connection.
  std::string GetWorkstationOption(int ID) const;
  //! The Number of this request's store, on the current connection.
  std::string GetStoreNumber() const;

 private:
  TDataBaseConnection& FConnection;
};

//! A RID packet with empty ComputerID and Machine, the given store and register, and null
//! UserID and UserAuthID: the service's own identity.
Variant CreateServiceRID(int storeID, const std::string& registerID);

// ---- process-wide request environment -----------------------------------------------------

//! Installs the connection list that connection objects are made from and the service's own
//! RID. `connections` is not owned and must stay alive until ClearRequestEnvironment().
//! Called by the process start-up (and by tests).
void InstallRequestEnvironment(const TConnections& connections, Variant serviceRID);
//! The store that every request must be for (see TRequestInfoCommon); nullopt, as before
//! the first call: any store (tests and tools that act for several stores). The process
//! start-up sets the configured store.
void SetServedStore(std::optional<int> storeID);
//! Forgets the connection list, the service RID and the served store. Connection objects
//! already made stay.
void ClearRequestEnvironment();

//! The service's own RID packet (null before InstallRequestEnvironment).
Variant GetServiceRID();

// ---- connection affinity ------------------------------------------------------------------

//! A new, closed connection object for the configured connection of that name (empty: the
//! default), with NoUseParamsForExecute and ParseQueryBeforeRun set. Holds the connection
//! list's monitor while it looks up and creates. Throws EConfigError "Connection <name> NOT
//! found IN (<names>)" (also when no list is installed), or the driver's error for an
//! unsupported driver.
std::unique_ptr<TDataBaseConnection> CreateConnectionByName(std::string_view name);

//! True when the default connection's driver (Globals().DriverCnn()) is known: every thread
//! then uses a connection of its own (SQLite ones write through the shared connection).
bool UsesThreadConnections();

//! True when a second connection of the calling thread writes apart from the thread's own
//! transaction (MySQL, SQL Server). False for SQLite, where every write goes through the one
//! shared writer (a second link would wait for the caller's own transaction), and when there
//! are no per-thread connections.
bool WritesOnSeparateLinks();

//! The calling thread's connection. With per-thread connections: the thread's own, created
//! on demand when the thread has none yet (it then lives until FreeThreadConnection or the
//! thread's end). Otherwise: the shared connection, created once at its first use. Throws
//! what CreateConnectionByName throws.
TDataBaseConnection& GetRequestConnection();

//! Makes a new connection for the calling thread (CanLock false, ParseQueryBeforeRun true)
//! and stores it in the thread's slot, replacing (and freeing) one already there. With
//! SQLite it is linked to the shared connection (created now if needed) for its writes. It
//! is freed (its handle closed) by FreeThreadConnection or at the thread's end.
void CreateThreadConnection();
//! Frees the calling thread's connection and clears its slot; nothing when it has none.
void FreeThreadConnection();
//! Closes and lets go of the shared connection (process end); the next shared use creates
//! a new one. SQLite thread connections still linked to it keep the object alive (a write
//! would open it again). REQUIRES: no thread writes any more. Throws what closing throws.
void FreeSharedConnection();

//! When the current connection's CanLock is false, enters the process-wide (re-entrant)
//! write section; otherwise does nothing.
void EnterWriteSection();
//! Undoes one EnterWriteSection of the calling thread that entered the section; a call
//! without a matching enter does nothing.
void LeaveWriteSection();

//! The same for an explicit connection (the rule applies to `connection`'s CanLock).
//! Returns whether the section was entered, to be passed to LeaveWriteSection(bool).
bool EnterWriteSection(const TDataBaseConnection& connection);
void LeaveWriteSection(bool entered);

}  // namespace zant
