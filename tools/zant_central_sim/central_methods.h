#pragma once
// The central server methods the store service calls, answered from the simulator's
// database (see the README of the simulator for the behaviour of each). Every handler first
// suffers the faults armed for its method (fault_plan.h); the calls of the central effects
// of a sale (sale_effect_methods.h, wallet_methods.h) are also recorded (call_record.h).

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void RegisterCentralMethods(MethodRegistry& registry, TSimContext& context);

//! Replaces the rows of `packet` in table `tableName` by UUID and notes each in the upload
//! record of `storeID`; one transaction. Throws Exception for an unknown table or a packet
//! without a UUID column.
void UpsertPacket(TCentralDatabase& db, int storeID, const std::string& tableName, const DataSet& packet);
//! The same on the connection the caller holds (TCentralDatabase::Write), within the caller's
//! transaction when one is running; `table` is the table's name as the database spells it.
void UpsertRows(TDataBaseConnection& cnn, int storeID, const std::string& table, const DataSet& packet);

//! Binds `storeID` to `registerID`: a store without registration value takes it, the same
//! value again is accepted, another one is refused with "La tienda N ya se encuentra
//! registrada.".
void RegisterStore(TCentralDatabase& db, int storeID, const std::string& registerID);

}  // namespace zant::sim
