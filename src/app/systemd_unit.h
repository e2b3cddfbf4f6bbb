#pragma once
// The service manager registration: "/install" writes a systemd unit named after the
// configured service name, "/uninstall" removes it. The unit runs the executable in the
// foreground with the program's folder given explicitly, restarts it after a failure and
// carries the configured description. It runs sandboxed: no new privileges, a private /tmp,
// the file system read-only except the program's folder, home folders hidden (read-only
// when the program's folder is inside one).

#include <filesystem>
#include <string>

namespace zant {

//! Where units are written: the environment variable ZANT_SYSTEMD_DIR when set and not
//! empty, else /etc/systemd/system.
std::filesystem::path SystemdUnitFolder();

struct TSystemdUnit {
  std::string Name;         //!< the service name; the file is "<Name>.service"
  std::string Description;  //!< line breaks become blanks
  std::string Executable;   //!< absolute path of zant-local-service
  std::string Home;         //!< the program's folder, passed as --home; the only folder it writes
  std::string User;         //!< the account it runs as; empty: root
  std::string Group;        //!< its group; empty: the user's login group
};

//! The unit file's text. Values are quoted and escaped for the unit syntax, so a path or a
//! description cannot add lines or expand specifiers.
std::string SystemdUnitText(const TSystemdUnit& unit);

//! The unit's file in `folder`. Throws EConfigError when the name is empty, is "." or "..",
//! or holds a "/" or a control character.
std::filesystem::path SystemdUnitPath(const std::filesystem::path& folder, const std::string& name);

//! Writes the unit file (mode 0644) through a temporary file renamed into place, and
//! returns its path. Throws EConfigError for an unusable name, EInOutError naming the
//! folder when it cannot be written.
std::filesystem::path InstallSystemdUnit(const std::filesystem::path& folder, const TSystemdUnit& unit);

//! Removes the unit file; returns false when there was none. Throws EConfigError for an
//! unusable name, EInOutError when it cannot be removed.
bool UninstallSystemdUnit(const std::filesystem::path& folder, const std::string& name);

}  // namespace zant
