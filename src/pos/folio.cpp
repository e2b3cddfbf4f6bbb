/*
 * Numbers documents: each call asks the connection for the next folio inside a write transaction.
 */
#include "pos/folio.h"

#include <string>

namespace zant {

std::string TPOSFolio::GetFolio(int ADocumentTypeID, bool AIgnorePrefix) {
  return WriteInTransaction(
      [&] { return Connection().GetFolio(StoreID(), Machine(), ADocumentTypeID, AIgnorePrefix); });
}

}  // namespace zant
