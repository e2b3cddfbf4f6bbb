// The method table of the cinema data exchange.

#include "pos/cinemas.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterCinemasMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("Cinemas_ReadData", &TCinemas::ReadData, {}),
      Bind("Cinemas_WriteData", &TCinemas::WriteData, {"AJSONData"}),
  });
}

}  // namespace zant
