/*
 * Holds the service's process-wide flags and cached numbers in atomics, inside the single instance
 * that Globals() returns. Each setter stores while holding monitor_, and getters read the atomic
 * without it, so the mutex orders setters only among themselves. A read followed by a set is not
 * one step: a caller that updates from the current value, as with ThreadSyncRestartCount, needs
 * its own ordering.
 */
#pragma once
// TGlobals: the shared state flags of the service (synchronization progress, stop flag,
// cached IDs). Setters take the object's monitor around the store; readers read without
// it (every property is atomic, so an unlocked read is well-defined).

#include <atomic>
#include <mutex>

#include "common/variant.h"
#include "data/connection_settings.h"

namespace zant {

class TGlobals {
 public:
  // The starting values are those of the member initializers, with the driver set to drUnknow.
  TGlobals() = default;  // all flags false, numbers 0
  // Copying is deleted, so all code shares the one instance from Globals().
  TGlobals(const TGlobals&) = delete;
  TGlobals& operator=(const TGlobals&) = delete;

  bool ServiceTerminated() const { return service_terminated_; }
  bool InThreadSync() const { return in_thread_sync_; }
  TDateTime LastSyncActivity() const { return last_sync_activity_; }
  bool SchemaChecked() const { return schema_checked_; }
  bool HistoryCleaned() const { return history_cleaned_; }
  bool RegisterStoreChecked() const { return register_store_checked_; }
  bool UpdateVersionChecked() const { return update_version_checked_; }
  bool LastFolioCheked() const { return last_folio_cheked_; }
  TDriverOption DriverCnn() const { return driver_cnn_; }
  int ItemStatusID_Alta() const { return item_status_id_alta_; }
  int ItemStatusID_Descontinuado() const { return item_status_id_descontinuado_; }
  int ThreadSyncRestartCount() const { return thread_sync_restart_count_; }

  void SetServiceTerminated(bool v) { Store(service_terminated_, v); }
  void SetInThreadSync(bool v) { Store(in_thread_sync_, v); }
  void SetLastSyncActivity(TDateTime v) { Store(last_sync_activity_, v); }
  void SetSchemaChecked(bool v) { Store(schema_checked_, v); }
  void SetHistoryCleaned(bool v) { Store(history_cleaned_, v); }
  void SetRegisterStoreChecked(bool v) { Store(register_store_checked_, v); }
  void SetUpdateVersionChecked(bool v) { Store(update_version_checked_, v); }
  void SetLastFolioCheked(bool v) { Store(last_folio_cheked_, v); }
  void SetDriverCnn(TDriverOption v) { Store(driver_cnn_, v); }
  void SetItemStatusID_Alta(int v) { Store(item_status_id_alta_, v); }
  void SetItemStatusID_Descontinuado(int v) { Store(item_status_id_descontinuado_, v); }
  void SetThreadSyncRestartCount(int v) { Store(thread_sync_restart_count_, v); }

 private:
  // T is deduced from both the field and the value, so each setter passes exactly the field's own
  // type.
  template <class T>
  void Store(std::atomic<T>& field, T value) {
    std::lock_guard lock(monitor_);
    field = value;
  }

  // No getter takes this lock.
  std::mutex monitor_;  // held by every setter
  std::atomic<bool> service_terminated_{false};
  std::atomic<bool> in_thread_sync_{false};
  std::atomic<TDateTime> last_sync_activity_{0.0};
  std::atomic<bool> schema_checked_{false};
  std::atomic<bool> history_cleaned_{false};
  std::atomic<bool> register_store_checked_{false};
  std::atomic<bool> update_version_checked_{false};
  std::atomic<bool> last_folio_cheked_{false};
  std::atomic<TDriverOption> driver_cnn_{TDriverOption::drUnknow};
  std::atomic<int> item_status_id_alta_{0};
  std::atomic<int> item_status_id_descontinuado_{0};
  std::atomic<int> thread_sync_restart_count_{0};
};

//! The process-wide instance, created at its first use.
TGlobals& Globals();

}  // namespace zant
