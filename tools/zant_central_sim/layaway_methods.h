#pragma once
// The central side of a payment that a store takes for a layaway of another store:
// - POS_LayawayPartialPaymentOtherStore (RID, LayawayDocument, StoreCredit,
//   StoreCreditPayment and StoreCreditUsed packets): the layaway's credit must be held
//   centrally ("Store credit "UUID" does not exist" otherwise) and a payment already held is
//   refused ("Store credit payment "UUID" already exists"), so that a payment is never
//   counted twice; each credit used is charged to its own credit (Used up, Balance down,
//   refused when not held); then the layaway and credit rows replace the held ones and the
//   payments and credits used are stored. One transaction; every row noted as received
//   from the calling store. A null packet adds nothing.

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void AddLayawayMethods(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
