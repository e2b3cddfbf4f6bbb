// The method table of the electronic tax documents.

#include "etax/paperless_methods.h"

#include "etax/paperless.h"
#include "rpc/method_binder.h"

namespace zant {

// Registers four RPC methods, each built from the RID for one call.
void RegisterPaperlessMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("Paperless_CheckServer", &TPaperless::SettingEPOS, {}),
      Bind<TPaperless>("Paperless_GenerateDTE",
                       [](TPaperless& paperless, const std::string& ASaleDocumentUUID, int ATD) {
                         // Fixes the source kind to a sale document, so the RPC takes only the
                         // UUID and TD.
                         return paperless.GenerateDTELocked(ASaleDocumentUUID, ATD, kSourceSaleDocument);
                       },
                       {"ASaleDocumentUUID", "ATD"}),
      Bind("Paperless_ConfirmDTE", &TPaperless::ConfirmDTELocked, {"ASaleDocumentUUID", "ATD", "AFolio"}),
      Bind("Paperless_CancelDTE", &TPaperless::CancelDTELocked, {"ASaleDocumentUUID", "ATD", "AFolio"}),
  });
}

}  // namespace zant
