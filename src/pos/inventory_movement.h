#pragma once
// TPOSInventoryMovement: how one document detail row moves or reserves stock in the three
// stock tables (InventoryOnHand per warehouse, item and combination; InventoryOnHandDetail
// per serial, batch or customs declaration; InventoryOnHandUnitDetail per sale unit). Used by
// the sale save, the sale update and cancellation, the layaway operations and the inventory
// documents, each inside its own write transaction.

#include "common/dataset.h"
#include "pos/global_option_cache.h"
#include "pos/pos.h"

namespace zant {

class TPOSInventoryMovement : public TPOS {
 public:
  using TPOS::TPOS;

  //! Applies the current record of `ADetail` (a sale, inventory document, purchase, layaway
  //! or inventory order detail row; the first key column present decides the kind) to the
  //! stock tables: checks the serial/batch/customs data its item requires, refuses negative
  //! stock unless the options allow it, updates quantities, average and last cost, and queues
  //! a named virtual detail record for upload. `ASkipAvailability` turns both availability
  //! checks off (sale cancellation only).
  //! REQUIRES: the caller holds the write pattern with a transaction on Connection(); this
  //! never commits, rolls back or locks. Throws EBusinessRuleException -101 (Data = the row's
  //! Line) when a rule is broken; a missing required column throws the dataset's error.
  //! The global options of the negative-stock rules are read once per object (one object
  //! serves the rows of one document).
  void ApplyInventoryMovement(const DataSet& ADetail, bool ASkipAvailability);

 private:
  TGlobalOptionCache FOptions;
};

}  // namespace zant
