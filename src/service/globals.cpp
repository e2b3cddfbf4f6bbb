#include "service/globals.h"

namespace zant {

// The function-local static is built on the first call, and C++ makes that first construction
// thread-safe.
TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

}  // namespace zant
