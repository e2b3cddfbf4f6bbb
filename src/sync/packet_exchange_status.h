#pragma once
// The process-wide figures of the packet exchange behind PacketExchangeStatus()
// (packet_exchange.h). Thread-safe.

#include <cstdint>
#include <string>

namespace zant {

void RecordPacketExchangeError(const std::string& message);
void RecordPacketApplied();
void RecordRowsSent(std::int64_t rows);

}  // namespace zant
