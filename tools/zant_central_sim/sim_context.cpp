/*
 * Works out which store a call acts for from CurrentCaller and the RID packet, and formats the
 * simulator clock as text for bookkeeping columns.
 */
#include "sim_context.h"

#include "common/date_time.h"
#include "common/exception.h"

namespace zant::sim {

void RequireStore(int storeID) {
  const TCaller& caller = CurrentCaller();
  // The administrator passes for any store; a store passes only for its own number.
  if (caller.Admin || caller.StoreID == storeID) return;
  throw Exception("Store " + std::to_string(caller.StoreID) + " may not act for store " + std::to_string(storeID));
}

int CallerStore(const Variant& rid) {
  const TCaller& caller = CurrentCaller();
  // A store's own number is returned whatever its RID says, so a store cannot act for another
  // through its RID.
  if (!caller.Admin) return caller.StoreID;
  const DataSet ds = FromPacket(rid);
  const int index = ds.FindField("StoreID");
  // For the administrator, an RID without a StoreID column or without rows gives 0.
  return index < 0 || ds.RowCount() == 0 ? 0 : ds.Row(0)[static_cast<std::size_t>(index)].AsInt();
}

std::string RIDText(const Variant& rid, std::string_view field) {
  const DataSet ds = FromPacket(rid);
  const int index = ds.FindField(field);
  // A missing field, an RID without rows or a null cell all give empty text.
  if (index < 0 || ds.RowCount() == 0 || ds.Row(0)[static_cast<std::size_t>(index)].IsEmpty()) return {};
  return ds.Row(0)[static_cast<std::size_t>(index)].AsString();
}

std::string NowText() {
  return FormatDateTimeMs(Now());
}

}  // namespace zant::sim
