// The method table of the inventory documents and stock transfers.

#include "pos/inventory_documents.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

namespace {

//! The stored virtual stock detail comes back in the argument it was sent in.
Variant SaveVirtualInventoryOnHandDetail(TPOSInventoryDocuments& documents, const Variant& AInventoryOnHandDetailData) {
  // A copy is saved because the save replaces its argument with the stored row.
  Variant stored = AInventoryOnHandDetailData;
  documents.SaveVirtualInventoryOnHandDetail(stored);
  // The stored row is returned as the single element of an array.
  return Variant(VariantArray{stored});
}

}  // namespace

// Registers each POS_ name with its member function and the names of its parameters; the seven
// queries share one name list, and the parameters wrapped by packet are marked as
// ParamType::Packet.
void RegisterInventoryDocumentMethods(MethodRegistry& registry) {
  using T = TPOSInventoryDocuments;
  const std::vector<TParamName> query = {"AFilterStatement", "ARemoteData"};
  const auto packet = [](const char* name) { return TParamName(name, ParamType::Packet); };
  // The last entry binds a free function whose first parameter is the TPOSInventoryDocuments
  // instance, so that the stored virtual stock detail can be returned to the caller.
  registry.Add({
      Bind("POS_GetInventoryDocuments", &T::GetInventoryDocuments, query),
      Bind("POS_GetInventoryDocumentDetails", &T::GetInventoryDocumentDetails, query),
      Bind("POS_GetInventoryDocumentDetailsEx", &T::GetInventoryDocumentDetailsEx, query),
      Bind("POS_GetInventoryDocumentOrders", &T::GetInventoryDocumentOrders, query),
      Bind("POS_GetInventoryDocumentOrdersEx", &T::GetInventoryDocumentOrdersEx, query),
      Bind("POS_GetInventoryDocumentOrderDetails", &T::GetInventoryDocumentOrderDetails, query),
      Bind("POS_GetInventoryDocumentOrderDetailsEx", &T::GetInventoryDocumentOrderDetailsEx, query),
      Bind("POS_InventoryDocumentCancelRequest", &T::InventoryDocumentCancelRequest, {"AInventoryDocumentUUID"}),
      Bind("POS_InventoryDocumentOrderResetFlags", &T::InventoryDocumentOrderResetFlags, {"AInventoryDocumentOrderID"}),
      Bind("POS_CancelInventoryDocumentOrderToSupply", &T::CancelInventoryDocumentOrderToSupply,
           {"AInventoryDocumentOrderUUID"}),
      Bind("POS_SaveInventoryDocument", &T::SaveInventoryDocument,
           {packet("AInventoryDocumentData"), packet("AInventoryDocumentDetailData"),
            packet("AInventoryDocumentOrderData"), packet("AInventoryDocumentOrderDetailData"),
            packet("AInventoryOnHandDetailData")}),
      Bind("POS_SaveInventoryDocumentOrderSupply", &T::SaveInventoryDocumentOrderSupply,
           {"ANewDocumentStatusID", packet("AInventoryDocumentData"), packet("AInventoryDocumentDetailData"),
            packet("AInventoryDocumentOrderData"), packet("AInventoryDocumentOrderDetailData")}),
      Bind("POS_SaveStockTransferReception", &T::SaveStockTransferReception, {packet("AStockTransferReceptionData")}),
      Bind<T>("POS_SaveVirtualInventoryOnHandDetail", &SaveVirtualInventoryOnHandDetail,
              {packet("AInventoryOnHandDetailData")}),
  });
}

}  // namespace zant
