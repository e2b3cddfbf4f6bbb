/*
 * Builds the one published method table by calling every family's registration function into the
 * same registry; only the GL_ family and the POS service relays receive the central link.
 */
#include "app/local_methods.h"

#include "app/gl_methods.h"
#include "app/pos_service_methods.h"
#include "etax/paperless_methods.h"
#include "pos/pos_methods.h"

namespace zant {

TZantLocalServerMethods::TZantLocalServerMethods(TCentralLinkPtr central) {
  // GL_: general methods answered by the service.
  RegisterGeneralMethods(registry_, central);
  // POS_: the POS subjects, one table each, and the relays without a subject.
  RegisterPosMethods(registry_);
  // The subject families take only the registry. Because all families share one registry, a name
  // already registered by an earlier family throws here.
  RegisterQueryMethods(registry_);
  RegisterItemMethods(registry_);
  RegisterStockMethods(registry_);
  RegisterPricingMethods(registry_);
  RegisterCustomerMethods(registry_);
  RegisterFolioMethods(registry_);
  RegisterLoyaltyMethods(registry_);
  RegisterPrepaidMethods(registry_);
  RegisterSalesMethods(registry_);
  RegisterSaleCancellationMethods(registry_);
  RegisterSaleDocumentMethods(registry_);
  RegisterInventoryDocumentMethods(registry_);
  RegisterOnAccountMethods(registry_);
  RegisterCFDiMethods(registry_);
  RegisterStoreServiceMethods(registry_);
  RegisterLayawayMethods(registry_);
  RegisterCinemasMethods(registry_);
  RegisterOperationMethods(registry_);
  RegisterCashMethods(registry_);
  // Apart from the GL_ family, this is the only family that receives `central`.
  RegisterPosServiceMethods(registry_, central);
  RegisterPaperlessMethods(registry_);
}

}  // namespace zant
