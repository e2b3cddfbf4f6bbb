/*
 * Keeps the process-wide exchange figures in one function-local static guarded by a mutex. Every
 * recorder and the snapshot reader take that lock, so PacketExchangeStatus returns a consistent
 * copy.
 */
#include "sync/packet_exchange_status.h"

#include <mutex>

#include "common/date_time.h"
#include "sync/packet_exchange.h"

namespace zant {

namespace {

struct TStatusStore {
  std::mutex mutex;
  TPacketExchangeStatus status;
};

TStatusStore& Store() {
  // Created on first use, and that creation is thread-safe in C++11 and later.
  static TStatusStore store;
  return store;
}

}  // namespace

void RecordPacketExchangeError(const std::string& message) {
  std::lock_guard lock(Store().mutex);
  // Only the latest error and its time are kept; earlier ones are overwritten.
  Store().status.LastError = message;
  Store().status.LastErrorTime = Now();
}

void RecordPacketApplied() {
  std::lock_guard lock(Store().mutex);
  ++Store().status.PacketsApplied;
}

void RecordRowsSent(std::int64_t rows) {
  std::lock_guard lock(Store().mutex);
  Store().status.RowsSent += rows;
}

TPacketExchangeStatus PacketExchangeStatus() {
  std::lock_guard lock(Store().mutex);
  return Store().status;
}

}  // namespace zant
