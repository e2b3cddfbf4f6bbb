/*
 * Hands out the next folio for a document type on the request's store and workstation inside a
 * write transaction, committed only when the connection's GetFolio returns.
 */
#include <string>

#include "pos/pos.h"

namespace zant {

std::string TPOS::GetFolio(int ADocumentTypeID, bool AIgnorePrefix) {
  return WriteInTransaction(
      [&] { return Connection().GetFolio(StoreID(), Machine(), ADocumentTypeID, AIgnorePrefix); });
}

}  // namespace zant
