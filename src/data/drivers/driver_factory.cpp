/*
 * Maps a connection's driver text, upper-cased, to the code that builds its connection object.
 * SQLite and Interbase are decided before the registry is consulted, so registering either name
 * has no effect. Any other driver must have been registered through RegisterDriver, which is
 * guarded by a mutex.
 */
#include "data/drivers/driver_factory.h"

#include <map>
#include <mutex>

#include "common/exception.h"
#include "common/text.h"
#include "data/drivers/sqlite_connection.h"

namespace zant {

namespace {

struct DriverRegistry {
  std::mutex mutex;
  std::map<std::string, TDriverConstructor> constructors;  // by upper-case driver text
};

// A function-local static: registrations run during static initialisation of other files.
DriverRegistry& Registry() {
  static DriverRegistry registry;
  return registry;
}

// Returns a copy of the constructor so it can be called after the lock is released; an empty
// function when none is registered.
TDriverConstructor FindRegistered(const std::string& upperDriver) {
  DriverRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.constructors.find(upperDriver);
  return it == registry.constructors.end() ? TDriverConstructor() : it->second;
}

}  // namespace

void RegisterDriver(const std::string& driverText, TDriverConstructor construct) {
  DriverRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Registering the same text again, in any letter case, replaces the earlier constructor.
  registry.constructors[UpperCase(driverText)] = std::move(construct);
}

std::unique_ptr<TDataBaseConnection> CreateDataBaseConnection(const ConnectionSettings& settings) {
  const std::string driver = UpperCase(settings.Driver);
  if (driver == "SQLITE") return std::make_unique<TDataBaseConnectionSQLite>(settings);
  if (driver == "INTERBASE") throw Exception("Driver Interbase deprecated");
  // The constructor runs with no lock held, so it may itself register drivers.
  if (TDriverConstructor construct = FindRegistered(driver)) return construct(settings);
  // The message lists fixed driver names, whatever is actually registered.
  throw Exception("Driver \"" + settings.Driver + "\" not supported in connection \"" + settings.Name +
                  "\" (known drivers: SQLite, MySQL, MSSQL)");
}

}  // namespace zant
