// Repeated saves: a workstation that lost the answer sends the same document again. The
// stored document is compared with the packets by its total and its lines (UUID, item,
// quantity): the same document is answered as saved, a different one is refused.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "pos/sales.h"

namespace zant {

namespace {

const char* const kDifferentDocumentMessage =
    "El documento UUID: \"{0}\" ya existe en la base de datos con otro total o con otros renglones";

// clang-format off
const std::vector<std::string> kStoredSaleTotalSQL = {
    "SELECT Total FROM SaleDocument WHERE UUID={0:s}",
};
const std::vector<std::string> kStoredSaleLinesSQL = {
    "SELECT UUID, ItemID, Quantity FROM SaleDocumentDetail WHERE SaleDocumentUUID={0:s}",
};
const std::vector<std::string> kStoredCreditNoteSQL = {
    "SELECT Issued FROM StoreCredit WHERE UUID={0:s}",
};
// clang-format on

double Amount(const Variant& value) {
  return RoundDecimals(6, TUtil::VarToExtended(value));
}

//! A cell of row `i`; null when the dataset has no such column.
Variant Cell(const DataSet& rows, std::size_t i, int field) {
  return field < 0 ? Variant::Null() : rows.Row(i)[static_cast<std::size_t>(field)];
}

//! Line UUID -> (item, quantity) of every row.
std::map<std::string, std::pair<int, double>> LineKeys(const DataSet& lines) {
  const int uuid = lines.FindField("UUID");
  const int item = lines.FindField("ItemID");
  const int quantity = lines.FindField("Quantity");
  std::map<std::string, std::pair<int, double>> keys;
  for (std::size_t i = 0, n = lines.RowCount(); i < n; ++i) {
    const Variant id = Cell(lines, i, uuid);
    keys[id.IsEmpty() ? std::string() : id.AsString()] = {TUtil::VarToInt(Cell(lines, i, item)),
                                                          Amount(Cell(lines, i, quantity))};
  }
  return keys;
}

[[noreturn]] void RefuseDifferentDocument(const std::string& documentUUID) {
  throw Exception(FormatSQL(kDifferentDocumentMessage, {documentUUID}));
}

}  // namespace

bool TPOSSales::SaleAlreadyStored(const DataSet& header, const DataSet& lines, const std::string& documentUUID) {
  const Variant uuid = header.Value("UUID");
  const DataSet stored = Connection().SelectDataSet(kStoredSaleTotalSQL, {uuid});
  if (stored.RowCount() == 0) return false;
  const bool sameTotal = Amount(stored.Row(0)[0]) == Amount(header.Value("Total"));
  if (!sameTotal || LineKeys(Connection().SelectDataSet(kStoredSaleLinesSQL, {uuid})) != LineKeys(lines))
    RefuseDifferentDocument(documentUUID);
  return true;
}

bool TPOSSales::CreditNoteAlreadyStored(const DataSet& creditNote, const DataSet& header, const DataSet& lines) {
  const Variant uuidValue = creditNote.Value("UUID");
  const DataSet stored = Connection().SelectDataSet(kStoredCreditNoteSQL, {uuidValue});
  if (stored.RowCount() == 0) return false;
  const std::string uuid = uuidValue.IsEmpty() ? std::string() : uuidValue.AsString();
  const bool sameIssued =
      creditNote.FindField("Issued") < 0 || Amount(stored.Row(0)[0]) == Amount(creditNote.Value("Issued"));
  // The credit note and its sale were stored together: a stored note without that sale is
  // another document.
  if (!sameIssued || (!header.IsEmpty() && !SaleAlreadyStored(header, lines, uuid))) RefuseDifferentDocument(uuid);
  return true;
}

}  // namespace zant
