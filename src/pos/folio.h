#pragma once
// TPOSFolio: document numbering for the workstation (the folio operation of 7.1 over 2.5).

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSFolio : public TPOS {
 public:
  using TPOS::TPOS;

  //! The next folio of the document type for the request's store and workstation
  //! (TDataBaseConnection::GetFolio), prefixed unless AIgnorePrefix. Write pattern: the
  //! counter change and its Sync row commit together. Throws the database's error.
  std::string GetFolio(int ADocumentTypeID, bool AIgnorePrefix);
};

}  // namespace zant
