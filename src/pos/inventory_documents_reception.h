#pragma once
// Internal to the transfer reception: the differences between what an order asked for and
// what the reception counted. More than ordered goes to a surplus order, and a surplus
// document takes it out of stock again; less than ordered goes to a shortage order (no
// stock moves). With global option 20506 = 2 both orders are transfers back to the source
// store (and the surplus document a transfer sent). Global option 20509 names the surplus
// document's concept.

#include <cstddef>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "data/database_connection.h"
#include "service/request_context.h"

namespace zant {
class TPOSInventoryMovement;
}

namespace zant::inventory_documents {

//! One packet row as received.
struct TReceivedLine {
  std::size_t OrderLineRow;  //!< the row (DataSet::Row index) of the order line it received
  DataSet Line;              //!< the entry line written for it
};

class TReceptionDifferences {
 public:
  //! `order` is the order received, `document` the entry document written for it.
  TReceptionDifferences(const TRequestInfo& request, TPOSInventoryMovement& movement, const DataSet& order,
                        const DataSet& document);

  //! Writes the difference orders, their lines and the surplus document for the packet
  //! `rows` (one per received line, in `received` order) against `orderLines`.
  //! REQUIRES: the caller's write pattern with a transaction.
  void Write(DataSet& rows, DataSet& orderLines, const std::vector<TReceivedLine>& received);

 private:
  struct TDifferenceOrder {
    std::string UUID;
    double Quantity = 0;
    double Amount = 0;
  };

  void WriteSurplusLine(const DataSet& row, const DataSet& orderLine, const DataSet& receptionLine, double quantity,
                        double quantityItemUnit);
  void WriteShortageLine(const DataSet& row, const DataSet& orderLine, double quantity, double quantityItemUnit);
  //! The order line's copy in a difference order, stored.
  DataSet WriteOrderLine(TDifferenceOrder& order, const DataSet& row, const DataSet& orderLine,
                         const DataSet* receptionLine, double quantity, double quantityItemUnit);
  void WriteOrder(const TDifferenceOrder& order, int typeID);
  void WriteSurplusDocument();

  const TRequestInfo& request_;
  TDataBaseConnection& connection_;
  TPOSInventoryMovement& movement_;
  const DataSet& order_;
  const DataSet& document_;
  const bool returnToSource_;
  TDifferenceOrder surplus_;
  TDifferenceOrder shortage_;
  TDifferenceOrder surplusDocument_;
};

}  // namespace zant::inventory_documents
