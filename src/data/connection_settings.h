#pragma once
// The settings of one configured database connection, as the configuration file's
// connection list gives them (the service's TConnection fills one). Passwords are in
// the clear here: never log this structure.

#include <string>

namespace zant {

enum class TDriverOption { drUnknow = 0, drInterbase = 1, drMySQL = 2, drMSSQL = 3, drSQLite = 4 };

struct ConnectionSettings {
  std::string Name;    //!< connection section name ("" = the default connection)
  std::string Driver;  //!< "MySQL", "MSSQL", "SQLite" (letter case ignored)
  std::string Server;
  int Port = 0;
  std::string Database;  //!< SQLite: the file path
  std::string UserName;
  std::string Password;                 //!< SQLite: the page-encryption password ("" = plain file)
  std::string OdbcDriver = "FreeTDS";   //!< SQL Server: the unixODBC driver name
  unsigned ConnectTimeoutSeconds = 30;  //!< MySQL: longest wait to connect and be greeted
  //! False for an outside system's database (the ticketing system's): whether it answers says
  //! nothing of the store database, so it does not move the /health signal.
  bool IsStoreDatabase = true;
};

//! The driver option of a driver text ("MYSQL" → drMySQL ...; anything else drUnknow).
TDriverOption DriverOptionFromText(const std::string& driver);

}  // namespace zant
