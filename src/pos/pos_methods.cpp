// The method table of the core: the shared look-ups that workstations call directly.

#include "pos/pos_methods.h"

#include "pos/pos.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterPosMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("GL_GetConfigurationOptionDefinitionsex", &TPOS::GetConfigurationOptionDefinitionsEx,
           {"filterStatement", "Target", "UserID", "Workstation"}),
      Bind("POS_GetDriverConnection", &TPOS::GetDriverConnection, {}),
  });
}

}  // namespace zant
