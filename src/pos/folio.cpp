#include <string>

#include "pos/folio.h"

namespace zant {

std::string TPOSFolio::GetFolio(int ADocumentTypeID, bool AIgnorePrefix) {
  return WriteInTransaction(
      [&] { return Connection().GetFolio(StoreID(), Machine(), ADocumentTypeID, AIgnorePrefix); });
}

}  // namespace zant
