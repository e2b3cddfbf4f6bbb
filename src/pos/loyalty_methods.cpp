// The method table of the loyalty points operations.

#include "pos/loyalty.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Adds six remote methods, each a POS_ name bound to a TPOSLoyalty member. Every name list holds
// one entry per argument, in argument order, so a change to a member's parameters calls for the
// same change in its list.
void RegisterLoyaltyMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_GetPuntosNetLogs", &TPOSLoyalty::GetPuntosNetLogs, {"filterStatement", "remoteData"}),
      Bind("POS_PuntosNetGetBalance", &TPOSLoyalty::PuntosNetGetBalance, {"CardHolder"}),
      Bind("POS_PuntosNetRedemptionRequest", &TPOSLoyalty::PuntosNetRedemptionRequest, {"CardHolder", "Amount"}),
      Bind("POS_PuntosNetSendTicket", &TPOSLoyalty::PuntosNetSendTicket,
           {"ACardHolder", "AReturnFolioTicket", "ASaleDocumentUUID", "operation"}),
      Bind("POS_PuntosNetConfirmOperation", &TPOSLoyalty::PuntosNetConfirmOperation,
           {"CardHolder", "FolioTicket", "Status"}),
      Bind("POS_PuntosNetSaveFolioTicket", &TPOSLoyalty::PuntosNetSaveFolioTicket, {"SaleDocumentUUID"}),
  });
}

}  // namespace zant
