#pragma once
// The process-wide objects of the service and the order in which they are made and freed.
//
// Start, in order: SQLite's process settings (sqlite_process.h); the SQL debug switch off; the program's folder (--home, ZANT_HOME or the
// executable's folder) and the logger on its "Log" folder; the globals; the deployment key;
// the settings (TConfigIni); the connection list (TConnections, left empty for "/install" and
// "/uninstall"); DriverCnn from the default connection; the service's own RID. No statement
// runs and no database is opened. A failure after the logger exists is logged at llError
// and raised again.
//
// End (the destructor), in order: the settings, the connection list, the shared database
// connection; a failure stops the freeing and is logged. The logger and the globals live
// on until the process exits.

#include <filesystem>
#include <memory>

#include "common/crypto_services.h"
#include "service/config_ini.h"
#include "service/connections.h"

namespace zant {

//! Loads `folder`/Kelm.Zant.ERP.key (generating it when missing, with a warning in the log)
//! and installs it as the process's deployment cipher (TCryptoServices::Deployment()).
//! Returns true when a new key was generated. Throws EConfigError for a malformed key file,
//! EInOutError when it cannot be read or written, ECryptoError when another key is installed.
bool InstallDeploymentKey(const std::filesystem::path& folder);

class TProcessContext {
 public:
  //! Runs the process start over the command line. Throws what a step throws (see above),
  //! or Exception when another TProcessContext exists.
  TProcessContext(int argc, const char* const* argv);
  //! Runs the process end.
  ~TProcessContext();
  TProcessContext(const TProcessContext&) = delete;
  TProcessContext& operator=(const TProcessContext&) = delete;

  //! The running process's context. Throws Exception when there is none.
  static TProcessContext& Current();

  const std::filesystem::path& Folder() const { return folder_; }
  TConfigIni& Config() const { return *config_; }
  const TConnections& Connections() const { return *connections_; }
  const TCryptoServices& Crypto() const { return TCryptoServices::Deployment(); }

 private:
  void CreateProcessObjects(bool installing);
  void FreeProcessObjects();

  std::filesystem::path folder_;
  std::unique_ptr<TConfigIni> config_;
  std::unique_ptr<TConnections> connections_;
};

}  // namespace zant
