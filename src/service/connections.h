#pragma once
// The configured database connections: section "Connections" of the settings file lists
// them ("Default=<name>", "<name>=<port>[,<ssl port>]"), and each has a section of its own
// with Driver, Server, Port, Database, Username, Password, ReportLoginPage and any further
// keys. Server, Database, Username and Password are kept enciphered in the file and clear
// in memory. A value entered as "[blank]<text>" is clear text: loading enciphers <text> and
// writes it back under the same key. Any other value of those four keys that is not
// enciphered text is refused with an error that names the section and key.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto_services.h"
#include "data/connection_settings.h"

namespace zant {

class TIniFile;

//! One configured database connection. Holds clear credentials: never log it.
struct TConnection {
  std::string Name;
  std::string Driver;
  std::string Server;
  int Port = 0;
  std::string Database;  //!< SQLite: the database file path
  std::string Username;
  std::string Password;  //!< SQLite: the key of the encrypted database file
  std::vector<int> Ports;
  std::vector<int> SSLPorts;
  std::string ReportLoginPage;
  std::vector<std::string> UserParams;  //!< every "name=value" line of the section, as stored

  //! Splits `ports` at commas: the first item (0 when not a number) is appended to Ports,
  //! the second to SSLPorts; further items are ignored.
  void AddPorts(std::string_view ports);
  //! "INTERBASE", "MYSQL", "MSSQL", "SQLITE" (letter case ignored); anything else drUnknow.
  TDriverOption GetDriverOption() const;
  //! The driver a database connection object is made for. Throws EConfigError
  //! "Driver Interbase deprecated" or "Driver "<driver>" not supported in connection "<name>""
  //! followed by the known driver names.
  TDriverOption SupportedDriverOption() const;
  //! The settings a driver opens a connection with.
  ConnectionSettings Settings() const;
};

class TConnections {
 public:
  //! Loads `programFolder`/`iniFileName` unless `installing` (the list then stays empty).
  //! Rewrites "[blank]" values enciphered. `crypto` must outlive the object.
  //! Throws EConfigError "Ini settings file not found.",
  //! "Params not found for connection "<name>"" or "[<name>] <key> is not enciphered ...",
  //! EInOutError when the file cannot be
  //! read or written.
  TConnections(const std::filesystem::path& programFolder, const std::string& iniFileName,
               const TCryptoServices& crypto, bool installing = false);
  TConnections(const TConnections&) = delete;
  TConnections& operator=(const TConnections&) = delete;

  //! True for the first command-line parameters that install or uninstall the service.
  static bool IsInstallSwitch(std::string_view firstParameter);

  // The accessors below do not lock; hold Lock() where other threads may change the list.
  const std::string& Default() const { return default_; }
  const std::filesystem::path& FileName() const { return file_name_; }
  std::size_t Count() const { return items_.size(); }
  const TConnection& operator[](std::size_t i) const { return *items_[i]; }
  //! The connection of exactly this name; an empty name means Default(). nullptr when none.
  const TConnection* Item(std::string_view name) const;
  //! Replaces the connection of that name or appends it.
  void SetItem(std::string_view name, std::unique_ptr<TConnection> connection);
  //! The first port of the default connection; 0 when there is none.
  int DefaultPort() const;
  //! The first connection whose Ports or SSLPorts hold `port`; nullptr when none.
  const TConnection* GetItemByPort(int port) const;
  //! True when some connection's SSLPorts hold `port`.
  bool GetUseSSL(int port) const;

  //! The list's monitor (re-entrant); released when the returned guard ends.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const;

  //! Under the list's monitor, a copy of the named connection (empty: the default) for
  //! making a database connection object. Throws EConfigError
  //! "Connection <name> NOT found IN (<names joined by ",">)" when there is none.
  TConnection ConnectionFor(std::string_view name) const;

 private:
  void Load();
  std::unique_ptr<TConnection> LoadConnection(const TIniFile& ini, const std::string& name,
                                              const std::string& ports) const;

  const std::filesystem::path file_name_;
  const TCryptoServices& crypto_;
  mutable std::recursive_mutex monitor_;
  std::string default_;
  std::vector<std::unique_ptr<TConnection>> items_;
};

}  // namespace zant
