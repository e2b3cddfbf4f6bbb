// Synchronize: the packet exchange on the calling thread's connection.
#include "service/request_context.h"
#include "sync/packet_exchange.h"
#include "sync/sync.h"

namespace zant {

void TSync::Synchronize() {
  TPacketExchange(GetRequestConnection(), ServicePacketExchangeOptions(Config(), env_.Central)).Synchronize();
}

}  // namespace zant
