#include "app/local_methods.h"

#include "app/gl_methods.h"
#include "app/pos_service_methods.h"
#include "pos/pos_methods.h"

namespace zant {

TZantLocalServerMethods::TZantLocalServerMethods() {
  RegisterGeneralMethods(registry_);
  RegisterPosServiceMethods(registry_);
  RegisterPosQueryMethods(registry_);
  RegisterPosItemMethods(registry_);
}

}  // namespace zant
