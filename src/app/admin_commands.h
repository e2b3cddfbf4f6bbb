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

//! Writes the clear text of the enciphered text `hex` and a line break to `out`. Text made
//! with another key gives meaningless characters, never an error.
void DecryptCommand(const TCommandLine& commandLine, const std::string& hex, std::ostream& out, std::ostream& err);

//! Runs the process start-up, then creates the missing baseline tables and indexes in the
//! default connection and brings differing ones to the baseline; prints each step to `out`.
//! Running it again changes nothing. Throws the configuration's or the database's error.
void InitDbCommand(const TCommandLine& commandLine, std::ostream& out);

//! "/install" (first argument): runs the process start, which reads no connection section,
//! then writes the systemd unit "<ConfigServiceName>.service" (Description from
//! ConfigServiceDescription, ExecStart this executable with --home <program's folder>) into
//! SystemdUnitFolder() and prints its path. Throws EConfigError for an unusable service
//! name, EInOutError when the folder cannot be written.
void InstallServiceCommand(const TCommandLine& commandLine, std::ostream& out);

//! "/uninstall" (first argument): removes that unit file; prints what it did. Throws as
//! InstallServiceCommand.
void UninstallServiceCommand(const TCommandLine& commandLine, std::ostream& out);

}  // namespace zant
