#pragma once
// The central side of stock transfers between stores:
// - GL_OpenQueryLock (ASqlStatement): a store's locking read (its transfer orders), answered
//   as GL_OpenQuery is, on the read-only connection; recorded for SIM_GetCalls.
// - SIM_ForwardTransfer (orderUUID), administrator only: carries a transfer order that a
//   store sent to the store it is for. The order and its lines get central IDs where they
//   have none (0 or null), as the central server numbers what stores send, the lines are
//   tied to the order's ID, and the order and its lines are published to the order's
//   TargetStoreID as two packets, whose names are the result. An unknown order, or one
//   without a target store, fails with Exception.

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

//! The central method (for the recorded ones).
void AddTransferMethods(MethodRegistry& registry, TSimContext& context);
//! The administration method (for the administrator's ones).
void AddTransferAdministration(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
