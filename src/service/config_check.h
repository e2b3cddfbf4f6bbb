#pragma once
// What a service needs from its settings before it can serve a store and synchronize it.

#include <string>
#include <vector>

#include "service/config_ini.h"
#include "service/connections.h"

namespace zant {

//! One sentence per missing setting, naming the section and key and what to write there;
//! empty when nothing is missing.
std::vector<std::string> MissingSettings(const TConfigIni& config, const TConnections& connections);

//! The note for an administrator when the settings file was just created: where it is and
//! what to fill in.
std::string NewSettingsFileNote(const TConfigIni& config);

//! Where a connection's database is, for the administrator: "SQLite file /path" or
//! "MySQL server host:port, database name" (never the credentials).
std::string DatabaseLocation(const TConnection& connection);

}  // namespace zant
