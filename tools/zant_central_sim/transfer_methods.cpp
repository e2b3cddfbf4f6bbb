/*
 * Registers two central-simulator methods: a locking query answered on the read-only connection,
 * and an administration call that forwards a store's transfer order to its target store. The
 * forward runs NumberTransfer inside one database write. That step gives the order, and each of
 * its lines without an ID, the next free ID, then ties every line to the order's ID. Only after
 * that write returns are the order row and its line rows published to the target store as two
 * packets. A failed numbering therefore publishes nothing.
 */
#include "transfer_methods.h"

#include <string>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using P = ParamType;

// Values: order UUID.
constexpr const char* kOrderSQL = "SELECT ID, TargetStoreID FROM InventoryDocumentOrder WHERE UUID={0:s}";
// clang-format off
const std::vector<std::string> kNumberOrderSQL = {
    "UPDATE InventoryDocumentOrder SET ID=(SELECT COALESCE(MAX(ID),0)+1 FROM InventoryDocumentOrder)",
    "WHERE UUID={0:s} AND COALESCE(ID,0)=0",
};
// Lines are taken one at a time in Line order, so the IDs follow that order: with MAX(ID)=40 and
// three unnumbered lines, they get 41, 42 and 43.
const std::vector<std::string> kUnnumberedLinesSQL = {
    "SELECT UUID FROM InventoryDocumentOrderDetail",
    "WHERE InventoryDocumentOrderUUID={0:s} AND COALESCE(ID,0)=0",
    "ORDER BY Line",
};
// Runs once per line UUID; each statement's subselect sees the IDs given by the earlier ones, so
// no two lines get the same ID.
const std::vector<std::string> kNumberLineSQL = {
    "UPDATE InventoryDocumentOrderDetail SET ID=(SELECT COALESCE(MAX(ID),0)+1 FROM InventoryDocumentOrderDetail)",
    "WHERE UUID={0:s}",
};
// Values: order ID, order UUID.
const std::vector<std::string> kTieLinesSQL = {
    "UPDATE InventoryDocumentOrderDetail SET InventoryDocumentOrderID={0}",
    "WHERE InventoryDocumentOrderUUID={1:s}",
};
// clang-format on

//! Numbers the order and its lines where they have no ID; returns the order's target store.
int NumberTransfer(TDataBaseConnection& cnn, const std::string& orderUUID) {
  // The numbering, the checks and the tying below share one transaction that ends with the Commit
  // at the end.
  TTransactionGuard transaction(cnn);
  // The order is numbered before it is read, so the SELECT below sees its ID. The COALESCE(ID,0)=0
  // condition leaves an already numbered order alone, so forwarding it twice keeps the same ID.
  cnn.Execute(FormatSQL(kNumberOrderSQL, {orderUUID}));
  const DataSet order = cnn.SelectDataSet(FormatSQL(kOrderSQL, {orderUUID}));
  // For an unknown UUID the numbering update above matched no row, and this is where the call
  // fails.
  if (order.RowCount() == 0) throw Exception("Transfer order \"" + orderUUID + "\" does not exist");
  const Variant& target = order.Row(0)[1];
  // A null or 0 TargetStoreID gives no store to publish to, so the call fails before any line is
  // numbered.
  if (target.IsEmpty() || target.AsInt() == 0)
    throw Exception("Transfer order \"" + orderUUID + "\" has no target store");
  const DataSet lines = cnn.SelectDataSet(FormatSQL(kUnnumberedLinesSQL, {orderUUID}));
  for (std::size_t row = 0; row < lines.RowCount(); ++row) cnn.Execute(FormatSQL(kNumberLineSQL, {lines.Row(row)[0]}));
  // Every line of the order gets the order's ID in InventoryDocumentOrderID, including lines that
  // were numbered earlier.
  cnn.Execute(FormatSQL(kTieLinesSQL, {order.Row(0)[0], orderUUID}));
  transaction.Commit();
  return target.AsInt();
}

}  // namespace

void AddTransferMethods(MethodRegistry& r, TSimContext& c) {
  // SQLite serialises writers on its own; the locking form needs nothing more here.
  r.Add("GL_OpenQueryLock", {{"ASqlStatement", P::String}},
        [&c](const CallArgs& a) { return ToPacket(c.Db.ReadOnlyQuery(a.Str(0))); });
}

void AddTransferAdministration(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_ForwardTransfer", {{"orderUUID", P::String}}, [&c](const CallArgs& a) {
    const std::string uuid = a.Str(0);
    // The write returns the target store that NumberTransfer read, and publishing starts only once
    // it has returned.
    const int target = c.Db.Write([&](TDataBaseConnection& cnn) { return NumberTransfer(cnn, uuid); });
    // Both filters select by order UUID, so the first packet holds the order row and the second
    // holds all of its lines. The result array lists the order packet's name first.
    const std::string order = c.Packets.PublishTable(target, "InventoryDocumentOrder", FormatSQL("UUID={0:s}", {uuid}));
    const std::string lines = c.Packets.PublishTable(target, "InventoryDocumentOrderDetail",
                                                     FormatSQL("InventoryDocumentOrderUUID={0:s}", {uuid}));
    return Variant(VariantArray{Variant(order), Variant(lines)});
  });
}

}  // namespace zant::sim
