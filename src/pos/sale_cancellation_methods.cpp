// The method table of the sale cancellation.

#include "pos/pos_methods.h"
#include "pos/sale_cancellation.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterSaleCancellationMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_CancelSaleDocument", &TPOSSaleCancellation::CancelSaleDocument, {"SaleDocumentUUID", "WorkOffline"}),
  });
}

}  // namespace zant
