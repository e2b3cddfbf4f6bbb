/*
 * Turns off SQLite memory statistics and reports whether SQLite accepted it.
 */
#include "data/drivers/sqlite_process.h"

#include <sqlite3.h>

namespace zant {

bool ApplySqliteProcessSettings() {
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

}  // namespace zant
