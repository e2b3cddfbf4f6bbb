// The entry cost check of the inventory document sources.

#include "pos/inventory_documents_records.h"

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/util.h"

namespace zant::inventory_documents {

// {0} is filled with the line's ItemCode; the line's Line travels as the exception's data.
const char* const kZeroCostEntryMessage =
    "El producto \"{0}\" tiene costo 0.00, por lo que no se puede procesar la entrada. Favor de corregir el costo en "
    "la orden e intentar nuevamente";

// Document types outside this list are never refused for a zero cost.
bool IsCostCheckedEntryType(int documentTypeID) {
  switch (documentTypeID) {
    case kStoreTransferReceptionType:
    case kAdjustmentEntryType:
    case 60:
    case kTransferReceptionType:
    case kDistributionTransferReceptionType:
      return true;
    default:
      return false;
  }
}

void CheckEntryCost(const DataSet& line, int documentTypeID) {
  // A line passes when its cost is non-zero, its quantity is zero or negative, or its type is not
  // checked. Example: cost 0, quantity 3, type 56 raises -105; the same line with quantity -3
  // passes.
  if (NumberOf(line, "Cost") != 0 || NumberOf(line, "Quantity") <= 0 || !IsCostCheckedEntryType(documentTypeID)) return;
  throw EBusinessRuleException::WithFormattedMessage(kZeroCostEntryCode, kZeroCostEntryMessage, TextOf(line, "Line"),
                                                     {line.Value("ItemCode")});
}

// The text is wrapped in a Variant and converted with TUtil::VarToInt.
int IntOption(const std::string& value) {
  return TUtil::VarToInt(Variant(value));
}

}  // namespace zant::inventory_documents
