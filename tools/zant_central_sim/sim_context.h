#pragma once
// The parts of the simulator that the method handlers share.

#include <functional>
#include <string>
#include <string_view>

#include "async_requests.h"
#include "central_db.h"
#include "credentials.h"
#include "fault_plan.h"
#include "packet_store.h"
#include "update_files.h"

namespace zant::sim {

struct TSimContext {
  TCentralDatabase& Db;
  TCredentials& Credentials;
  TPacketStore& Packets;
  TUpdateFiles& Updates;
  TFaultPlan& Faults;
  TAsyncRequests& Requests;
  //! One line of the simulator's log (never a token).
  std::function<void(const std::string&)> Log;
  bool Verbose = false;  //!< log every central call, not only failures
};

//! The store the caller may act for: its own number; the administrator may act for any.
//! Throws Exception when a store asks for another store.
void RequireStore(int storeID);
//! The caller's store; for the administrator the RID's StoreID.
int CallerStore(const Variant& rid);
//! A field of the RID's first row as text; empty when the RID lacks it or it is null.
std::string RIDText(const Variant& rid, std::string_view field);

//! The simulator's clock as the text its bookkeeping tables keep (yyyy-mm-dd hh:nn:ss.zzz).
std::string NowText();

}  // namespace zant::sim
