// Repeated saves: a workstation that lost the answer sends the same payment or the same
// goods taken again. All rows of one save are written together, so finding all of them
// stored means the save was done; finding only some means another document reuses them.

#include <cstddef>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "pos/layaways.h"
#include "pos/layaways_rows.h"

namespace zant {

using namespace layaway_rows;

namespace {

const char* const kPartlyStoredMessage =
    "El registro UUID: \"{0}\" ya existe en la base de datos como parte de otra operación";

// clang-format off
// {0} is the table of the rows (a name of the code, never outside input).
const std::vector<std::string> kRowCountSQL = {
    "SELECT COUNT(*) FROM {0:nfq} WHERE UUID={1:s}",
};
// clang-format on

}  // namespace

bool TPOSLayaways::AlreadyStored(std::initializer_list<TNewRows> rows) {
  std::size_t total = 0, stored = 0;
  std::string firstStored;
  for (const TNewRows& table : rows) {
    const int uuidField = table.Rows->FindField("UUID");
    if (uuidField < 0) continue;
    for (std::size_t i = 0, n = table.Rows->RowCount(); i < n; ++i) {
      const std::string uuid = Text(table.Rows->Row(i)[static_cast<std::size_t>(uuidField)]);
      ++total;
      if (TUtil::VarToInt(Connection().ExecuteScalar(kRowCountSQL, {std::string(table.Table), uuid})) == 0) continue;
      ++stored;
      if (firstStored.empty()) firstStored = uuid;
    }
  }
  if (stored == 0) return false;
  if (stored < total) throw Exception(FormatSQL(kPartlyStoredMessage, {firstStored}));
  return true;
}

}  // namespace zant
