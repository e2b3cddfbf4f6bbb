#pragma once
// Creating the connection object of a configured connection by its driver text.
//
// SQLite is built in. Other drivers register themselves from their own .cpp file with a
// namespace-scope TDriverRegistration (the library is linked whole, so such objects are
// never dropped by the linker):
//
//   const TDriverRegistration kRegistration("MYSQL", [](const ConnectionSettings& s) {
//     return std::unique_ptr<TDataBaseConnection>(std::make_unique<TDataBaseConnectionMySQL>(s));
//   });

#include <functional>
#include <memory>
#include <string>

#include "data/connection_settings.h"
#include "data/database_connection.h"

namespace zant {

using TDriverConstructor = std::function<std::unique_ptr<TDataBaseConnection>(const ConnectionSettings&)>;

//! A new, closed connection object for the settings, by driver text (letter case ignored).
//! Throws Exception "Driver Interbase deprecated" for "INTERBASE" and
//! "Driver \"<driver>\" not supported in connection \"<name>\"" for a driver not available.
std::unique_ptr<TDataBaseConnection> CreateDataBaseConnection(const ConnectionSettings& settings);

//! Makes a driver available under its driver text (letter case ignored). Thread-safe.
void RegisterDriver(const std::string& driverText, TDriverConstructor construct);

//! Registers a driver when constructed (for a namespace-scope object in the driver's file).
struct TDriverRegistration {
  TDriverRegistration(const std::string& driverText, TDriverConstructor construct) {
    RegisterDriver(driverText, std::move(construct));
  }
};

}  // namespace zant
