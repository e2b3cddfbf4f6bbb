// The method table of document numbering.

#include "pos/folio.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterFolioMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_GetFolio", &TPOSFolio::GetFolio, {"ADocumentTypeID", "AIgnorePrefix"}),
  });
}

}  // namespace zant
