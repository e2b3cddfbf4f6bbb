#pragma once
// Whether this machine's ODBC driver manager knows a driver, for tests that skip without it.

#include <string>

#include "data/drivers/odbc_handles.h"

namespace zant::test {

//! True when `wanted` is the name of a registered ODBC driver (as `odbcinst -q -d` lists them).
inline bool OdbcDriverRegistered(const std::string& wanted) {
  OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[256], attributes[1024];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST; SQL_SUCCEEDED(SQLDrivers(env.Get(), dir, name, sizeof name, &nameLength,
                                                                    attributes, sizeof attributes, &attributesLength));
       dir = SQL_FETCH_NEXT)
    if (wanted == reinterpret_cast<char*>(name)) return true;
  return false;
}

}  // namespace zant::test
