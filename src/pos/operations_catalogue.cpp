// Users' passwords and new item combinations.

#include <string>

#include "common/format_sql.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::RowsOf;
using records::TextOf;

// The table and column names get the connection's Prefix and Sufix through slots {2} and {3},
// while the password and the user's UUID go in as string slots {0} and {1}. The row is then queued
// for sync under that same UUID.
void TPOSOperations::SavePassword(const std::string& userID, const std::string& password) {
  WriteInTransaction([&] {
    TDataBaseConnection& cnn = Connection();
    cnn.Execute("UPDATE {2}User{3} set {2}Password{3}={0:s} WHERE UUID={1:s}",
                {password, userID, cnn.Prefix(), cnn.Sufix()});
    cnn.AddToSync("User", userID);
  });
}

void TPOSOperations::SaveItemCombination(const Variant& itemCombinationData) {
  DataSet rows = RowsOf(itemCombinationData);
  WriteInTransaction([&] {
    // Each packet row is inserted as sent, with no check for an existing row, and queued for sync
    // by its own UUID column. A packet with no rows writes nothing.
    for (rows.First(); !rows.Eof(); rows.Next()) {
      Connection().Insert("ItemCombination", rows);
      Connection().AddToSync("ItemCombination", TextOf(rows, "UUID"));
    }
  });
}

}  // namespace zant
