#pragma once
// The central side of the wallet operations the store relays for its workstations (the
// wallet a sale creates and its confirmation are in wallet_methods.h). Each operation that
// changes a wallet answers a new operation UUID, logged in VirtualWalletLog, waiting for
// its confirmation in SimWalletOperation (POS_VirtualWalletConfirmOperation confirms it)
// and described in SimWalletRelay:
// - POS_VirtualWalletAssign (RID, wallet ID, customer UUID, document type): the central
//   customer (sent just before with POS_SendPacket) gets the wallet in VirtualWalletID,
//   VirtualWalletGiftID (type 92) or VirtualWalletAdvanceID (type 93).
// - POS_VirtualWalletRedemption (RID, wallet ID, amount, reference): Used up, Balance down;
//   more than the balance is refused with "Saldo insuficiente en el monedero N".
// - POS_VirtualWalletAdjustment (RID, wallet ID, amount, reference, expiration date):
//   Adjustment and Balance up.
// - POS_VirtualWalletCancelEarned (RID, packet of VirtualWalletID, Earned): each row takes
//   its amount back from Earned and Balance.
// - POS_VirtualWalletCancelRedemption (RID, packet of IdCard, VirtualWalletLogUUID, Amount):
//   each row gives its amount back to the wallet of that card.
// - POS_VirtualWalletCancelConfirmOperation (RID, operation UUID): undoes a redemption or an
//   adjustment not cancelled yet.
// - POS_GetVirtualWalletIdCard (RID): a new card number "VW" + 8 digits.
// An unknown wallet, customer or operation is refused ("... does not exist"). Every call is
// recorded (call_record.h).

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void AddWalletRelayMethods(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
