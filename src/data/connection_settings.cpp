/*
 * Maps a configured driver name to TDriverOption by comparing upper-cased text, so 'SQLite' and
 * 'sqlite' agree; any unrecognised name gives drUnknow.
 */
#include "data/connection_settings.h"

#include "common/text.h"

namespace zant {

TDriverOption DriverOptionFromText(const std::string& driver) {
  const std::string upper = UpperCase(driver);
  if (upper == "INTERBASE") return TDriverOption::drInterbase;
  if (upper == "MYSQL") return TDriverOption::drMySQL;
  if (upper == "MSSQL") return TDriverOption::drMSSQL;
  if (upper == "SQLITE") return TDriverOption::drSQLite;
  return TDriverOption::drUnknow;
}

}  // namespace zant
