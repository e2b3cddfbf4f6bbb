#pragma once
// TSync: the nine steps of a synchronization cycle, run in order by the scheduler's worker
// (scheduler.h):
//
//   ScheduleRestart, RegisterStore, CheckLocalSchema, CheckUpdates, CheckLastFolio,
//   CleanUpHistory, UpdateVersion, Synchronize, CheckErpSendStatusIDs
//
// Each step catches and logs its expected failures; an exception that leaves a step ends
// the cycle. Steps marked "once" skip themselves after their first success in this process
// (the markers live in Globals()). Every central call goes through a session of the injected
// central link (TSyncEnvironment::Central) that the step opens and closes, so each one has
// the configured connect and communication time-outs; local statements run on the calling
// thread's connection (GetRequestConnection) under the local database lock (TWriteLock).
//
// A TSync is used by one thread (the worker) at a time.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "central/central_link.h"
#include "common/variant.h"
#include "sync/sync_cycle.h"

namespace zant {

class DataSet;
class TConfigIni;

inline constexpr const char* kUpdaterFileName = "Kelm.Zant.ERP.Updater.exe";
inline constexpr const char* kUpdaterFolderName = "Updater";
inline constexpr const char* kSchemaScriptFileName = "kelm.zant.erp.script.sql";
//! The exit code of a process that ends on a registration conflict.
inline constexpr int kRegistrationConflictExitCode = 3;

//! The process facilities the steps use; tests replace some of them.
struct TSyncEnvironment {
  TConfigIni* Config = nullptr;  //!< not owned; must outlive the TSync
  TCentralLinkPtr Central;       //!< the central server; every step's central calls go through it
  std::filesystem::path ProgramFolder;
  //! Every local IPv4 address followed by "|" (sent with the store's version).
  std::string LocalAddresses;
  //! The file name (no folder) of the running service executable, for the updater.
  std::string ServiceExecutableName;
  //! Ends the process at once (registration conflict). The default flushes the standard
  //! streams and quick-exits with the code; it does not return.
  std::function<void(int exitCode)> EndProcess;
  //! Removes the log files not written after the given moment (TLoggerFile::Delete).
  std::function<void(TDateTime)> DeleteLogs;
  //! Puts a new registration value into the service's own RID.
  std::function<void(const std::string& registerID)> SetServiceRegister;
  //! The pauses around file replacement (1 s and 2 s).
  std::function<void(std::chrono::milliseconds)> Sleep;
};

//! The running process's environment over `central`: its settings and program folder, the
//! address text of SetServiceAddressText (local_addresses.h), the executable's name, the
//! process logger. Throws Exception when there is no process context (TProcessContext).
TSyncEnvironment ProcessSyncEnvironment(TCentralLinkPtr central);

//! Whether the daily restart is due at `now`: restarts are on, `lastRestarted` lies on an
//! earlier calendar day and the time of day of `now` is later than `restartTime`'s.
bool RestartDue(bool restartService, TDateTime restartTime, TDateTime lastRestarted, TDateTime now);

//! Minutes a sale document may stay on hold: the option text as an integer, 30 when it is
//! empty or not an integer.
int OnHoldMinutes(const std::string& optionValue);

class TSync final : public ISyncCycle {
 public:
  //! Throws Exception when `environment` lacks the settings or the central link.
  explicit TSync(TSyncEnvironment environment);
  ~TSync() override;
  TSync(const TSync&) = delete;
  TSync& operator=(const TSync&) = delete;

  std::vector<TSyncStep> Steps() override;

  //! Every cycle: launches the service restart when RestartDue. Never throws.
  void ScheduleRestart();
  //! Once: binds this installation to its store on the central server (a new registration
  //! value when none is set, else a check of the central one). A conflict logs "Service
  //! Terminated" and ends the process; other failures are logged and retried next cycle.
  //! Never throws.
  void RegisterStore();
  //! Once: runs the statements of the schema script file when there is one and deletes it
  //! (a failing script is logged and renamed "<name>.failed"), then makes every synchronized
  //! table's columns and indexes match the central definitions. Throws (after logging
  //! "Error in CheckLocalSchema") when the central part fails.
  void CheckLocalSchema();
  //! Every cycle: downloads newer program files into the "Updater" folder and, when the
  //! service itself has a new version, hands over to the updater. Throws (after logging
  //! "Error in CheckUpdates").
  void CheckUpdates();
  //! Once (also when it fails): removes log files older than five days. Throws (after
  //! logging "Error in CleanUpHistory").
  void CleanUpHistory();
  //! Once, when the central server is reachable: reports the service version and the
  //! local addresses. Failures are logged. Never throws.
  void UpdateVersion();
  //! Every cycle: the packet exchange (packet_exchange.h). Throws what it throws.
  void Synchronize();
  //! Every cycle: sale documents on hold longer than the store's limit go back to be sent.
  //! Failures are logged. Never throws.
  void CheckErpSendStatusIDs();

  //! Copies the updater next to the service when that copy is stale, starts it with the
  //! restart parameter text and stores LastRestarted. Failures are logged with
  //! "[RestartService] ". Never throws.
  void LaunchServiceRestart() override;

  //! The table names whose schema CheckLocalSchema keeps in line, in order.
  static const std::vector<std::string>& SynchronizedTables();

 private:
  //! Once: raises the local folio counters that fell behind the central sale documents.
  //! Throws (after logging "Error in CheckLastFolio").
  void CheckLastFolio();

  void InternalRegisterStore();
  void InternalCheckLastFolio();
  void InternalCheckLocalSchema();
  void RunSchemaScript();
  static void SetScriptAside(const std::filesystem::path& script, const std::string& error);
  void UpdateTableSchema(TZantServerMethodsClient& server, const std::string& tableName);
  void InternalCheckUpdates();
  void InternalLaunchServiceRestart();
  void InternalCheckErpSendStatusIDs();

  TConfigIni& Config() const;
  const ICentralLink& Central() const { return *env_.Central; }
  std::filesystem::path UpdaterFolder() const;
  std::filesystem::path UpdaterNextToService() const;

  TSyncEnvironment env_;
};

}  // namespace zant
