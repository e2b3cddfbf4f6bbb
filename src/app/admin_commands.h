#pragma once
// The administration commands of zant-local-service: each runs once and returns; failures
// are exceptions. The program's folder comes from the command line (--home DIR), the
// environment (ZANT_HOME) or the executable's folder.

#include <iosfwd>
#include <string>

namespace zant {

//! The process's command line, for the program's folder and the process start-up.
struct TCommandLine {
  int argc = 0;
  const char* const* argv = nullptr;
};

//! Writes the enciphered text form of `text` (with the deployment key of the program's
//! folder, generated when missing) and a line break to `out`. A `text` of "-" reads one line
//! from `in` instead, so that a secret need not appear on the command line. Never writes the
//! clear text anywhere. Throws EConvertError for a character outside the code page.
void EncryptCommand(const TCommandLine& commandLine, const std::string& text, std::istream& in, std::ostream& out,
                    std::ostream& err);

//! Writes the clear text of the enciphered text `hex` and a line break to `out`. Throws
//! EConfigError when `hex` is not enciphered text of the folder's key (not hexadecimal, or
//! deciphering to control characters); text made with another key is not always detected.
void DecryptCommand(const TCommandLine& commandLine, const std::string& hex, std::ostream& out, std::ostream& err);

//! Runs the process start-up, prints where it works (the SQLite file, or the server and
//! database, which must exist), then creates the missing baseline tables and indexes in the
//! default connection and brings differing ones to the baseline; prints each step to `out`.
//! Running it again changes nothing. Throws the configuration's or the database's error.
//! A settings file it had to create is reported on `err`.
void InitDbCommand(const TCommandLine& commandLine, std::ostream& out, std::ostream& err);

//! Makes sure the program's folder exists: creates it (mode 0750) when `create`, else throws
//! EInOutError naming it. Sets the process's program folder.
void RequireProgramFolder(const TCommandLine& commandLine, bool create);

//! The account of the installed service.
struct TServiceAccount {
  std::string User;   //!< empty: the owner of the program's folder unless that is root
  std::string Group;  //!< empty: the user's login group
};

//! "/install" (first argument): runs the process start, which reads no connection section,
//! then writes the systemd unit "<ConfigServiceName>.service" (Description from
//! ConfigServiceDescription, else the display name, else the name; ExecStart this
//! executable with --home <program's folder as an absolute path>; the account) into
//! SystemdUnitFolder() and prints its path. Throws EConfigError for an unusable service
//! name, EInOutError when the folder cannot be written.
void InstallServiceCommand(const TCommandLine& commandLine, const TServiceAccount& account, std::ostream& out);

//! "/uninstall" (first argument): removes that unit file; prints what it did. Throws as
//! InstallServiceCommand.
void UninstallServiceCommand(const TCommandLine& commandLine, std::ostream& out);

}  // namespace zant
