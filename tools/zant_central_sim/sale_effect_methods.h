#pragma once
// The central side of a sale's effects that the store asks for while it saves (or cancels)
// a sale:
// - POS_MarkSaleDocumentDetailAsReturned (RID, packet of ID, ParentID, ParentUUID,
//   Quantity): each row adds its Quantity to QuantityReturn of the central line whose UUID
//   is ParentUUID (a negated list takes it back); a line the simulator does not hold is
//   noted on the call's record, not refused. One transaction.
// - POS_SaveCreditUsed (RID, packet of StoreCreditUsed rows): each row's Amount raises Used
//   and lowers Balance of the central StoreCredit whose UUID is its StoreCreditUUID
//   (negative amounts give it back). A credit the simulator does not hold refuses the whole
//   packet. One transaction.
// - POS_FinalizeStoreCreditCashless (RID, store credit UUID, sale document UUID, amount):
//   recorded only.
// - POS_ReceiptHasInvoice (RID, sale document UUID): whether SIM_SetReceiptInvoiced marked
//   the sale invoiced.
// - POS_IsStoreCreditUsed (RID, store credit UUID): whether the central StoreCredit has a
//   Used amount above 0; a credit not held is not used (noted on the call's record).
// - POS_CancelStoreCredit (RID, store credit UUID): DocumentStatusID 2 on the central
//   StoreCredit; a used credit is refused ("Store credit "UUID" was used and cannot be
//   cancelled"); one not held is noted on the call's record, not refused.
// A packet without the columns named here is refused; a null packet changes nothing.

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void AddSaleEffectMethods(MethodRegistry& registry, TSimContext& context);
//! SIM_SetReceiptInvoiced (sale document UUID, invoiced): what POS_ReceiptHasInvoice answers.
void AddSaleEffectAdministration(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
