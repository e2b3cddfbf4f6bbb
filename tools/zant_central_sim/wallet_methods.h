#pragma once
// The central side of the virtual wallets a sale creates:
// - POS_SaveVirtualWallet (RID, one-row VirtualWallet packet with UUID) → [ID, operation
//   UUID]: the wallet is stored with the next wallet ID and a new operation waits for its
//   confirmation (SimWalletOperation; also logged in VirtualWalletLog).
// - POS_VirtualWalletConfirmOperation (RID, operation UUID): marks the operation confirmed
//   (SimWalletOperation.ConfirmedAt, kept from the first confirmation; confirming again is
//   accepted). An operation the simulator did not issue is refused with
//   "Virtual wallet operation \"UUID\" does not exist".

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void AddWalletMethods(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
