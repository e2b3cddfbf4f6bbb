#pragma once
// The administration methods (SIM_...), for the administrator only: credentials, packets
// for a store, what the stores sent, update files and the faults to inject. The list and
// the parameters are in the simulator's README.

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void RegisterAdminMethods(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
