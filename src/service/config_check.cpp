/*
 * Checks the loaded settings and connections for what a store service cannot run without, and
 * builds text for the administrator: the list of gaps, the note for a freshly written settings
 * file, and a readable database location.
 */
#include "service/config_check.h"

#include <filesystem>
#include <system_error>

namespace zant {

std::vector<std::string> MissingSettings(const TConfigIni& config, const TConnections& connections) {
  std::vector<std::string> missing;
  // A StoreID of 0 counts as unset.
  if (config.LocalSettingsStoreID() == 0)
    missing.push_back("[Local Settings] StoreID is 0: write the store's number, as the central server knows it");
  if (connections.Count() == 0)
    missing.push_back(
        "[Connections] lists no database connection: add Default=<name> and <name>=<port> with a "
        "section [<name>] (Driver, Database, ...)");
  else if (!connections.Item(""))
    missing.push_back("[Connections] Default=" + connections.Default() + " names no listed connection");
  if (config.RemoteConnectionHostName().empty())
    missing.push_back("[Remote Connection] HostName is empty: write the central server's host name");
  return missing;
}

std::string NewSettingsFileNote(const TConfigIni& config) {
  return "a new settings file was written: " + config.FileName().string() +
         "; fill in [Local Settings] StoreID, [Remote Connection] HostName, Port and AccessToken, and a database "
         "connection under [Connections] (see docs/configuration.md)";
}

std::string DatabaseLocation(const TConnection& connection) {
  if (connection.GetDriverOption() == TDriverOption::drSQLite) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(connection.Database, ec);
    // When the absolute path cannot be formed, the name is shown as written in the settings.
    return "SQLite file " + (ec ? connection.Database : file.string());
  }
  std::string server = connection.Server.empty() ? "(no server)" : connection.Server;
  // A port of 0 is left out. For example, driver "MySQL", server "db", port 3306 and database
  // "shop" give: MySQL server db:3306, database "shop".
  if (connection.Port != 0) server += ":" + std::to_string(connection.Port);
  return connection.Driver + " server " + server + ", database \"" + connection.Database + "\"";
}

}  // namespace zant
