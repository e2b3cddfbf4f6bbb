/*
 * Runs the one-shot administration commands: each first fixes the program's folder from the
 * command line, either directly or through a TProcessContext, then works on one of three things:
 * the folder's deployment cipher, the default database connection or the systemd unit folder.
 * Results go to `out` and notes to `err`. During --init-db a TConsoleEchoLogger is installed as
 * the process logger, so that log entries also appear on the console. It puts back the previous
 * logger when it goes out of scope.
 */
#include "app/admin_commands.h"

#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/systemd_unit.h"
#include "common/crypto_services.h"
#include "common/deployment_key.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/util.h"
#include "data/baseline_install.h"
#include "data/database_connection.h"
#include "service/config_check.h"
#include "service/enciphered_setting.h"
#include "service/logger.h"
#include "service/process_context.h"
#include "service/program_folder.h"
#include "service/request_context.h"

namespace zant {

namespace {

// The deployment cipher of the program's folder, for the commands that need nothing else.
const TCryptoServices& DeploymentCipher(const TCommandLine& commandLine, std::ostream& err) {
  // The folder is initialised before the key is installed, so the key file path reported below
  // lies inside it.
  const std::filesystem::path folder = InitProgramFolder(commandLine.argc, commandLine.argv);
  Logger();
  // A true result means a key was generated now, so text enciphered earlier under another key will
  // not decipher. The warning goes to `err` so that `out` holds only the result.
  if (InstallDeploymentKey(folder))
    err << "warning: a new deployment key was written to " << (folder / kDeploymentKeyFileName).string() << '\n';
  return TCryptoServices::Deployment();
}

std::string ReadLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  // Drops a trailing carriage return, so a CRLF-terminated line is not enciphered with the '\r' in
  // it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Sends every entry on to the file logger and shows the progress lines on a console stream
// while it is installed as the process logger.
class TConsoleEchoLogger final : public ILogger {
 public:
  // Captures the current process logger before replacing it, so the destructor can restore exactly
  // that one. Copying is deleted because two copies would each restore it.
  explicit TConsoleEchoLogger(std::ostream& out) : out_(out), file_(Logger()), previous_(ProcessLogger()) {
    SetProcessLogger(this);
  }
  ~TConsoleEchoLogger() override { SetProcessLogger(previous_); }
  TConsoleEchoLogger(const TConsoleEchoLogger&) = delete;
  TConsoleEchoLogger& operator=(const TConsoleEchoLogger&) = delete;

  // Every entry reaches the file logger. Only normal and warning levels are echoed to the console;
  // any other level goes to the file alone.
  void Log(const std::string& text, TLogLevel level) override {
    file_.Log(text, level);
    if (level == TLogLevel::llNormal) out_ << text << '\n';
    if (level == TLogLevel::llWarning) out_ << "warning: " << text << '\n';
  }
  // Parameter sets and data sets are written to the file only, never echoed.
  void Log(const TParams& params, TLogLevel level) override { file_.Log(params, level); }
  void Log(const DataSet& ds, TLogLevel level) override { file_.Log(ds, level); }

 private:
  std::ostream& out_;
  TLoggerFile& file_;
  ILogger* const previous_;
};

// For example, {"", "Display", "svc"} yields "Display". When all values are empty the result is
// empty.
std::string FirstNotEmpty(std::initializer_list<std::string> values) {
  for (const std::string& value : values)
    if (!value.empty()) return value;
  return {};
}

// The service must write its folder: by default it runs as the folder's owner, unless
// that is root.
std::string FolderOwner(const std::filesystem::path& folder) {
  struct stat status {};
  // A failed stat or a root-owned folder gives an empty name, which leaves the unit running as
  // root.
  if (::stat(folder.c_str(), &status) != 0 || status.st_uid == 0) return {};
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A nonzero result, including a name that does not fit the buffer, or no passwd entry for the
  // uid, also gives an empty name.
  if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return found->pw_name;
}

}  // namespace

void EncryptCommand(const TCommandLine& commandLine, const std::string& text, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  const TCryptoServices& cipher = DeploymentCipher(commandLine, err);
  // A text of "-" means the secret is read as one line from `in`.
  out << cipher.Encrypt(text == "-" ? ReadLine(in) : text) << '\n';
}

void DecryptCommand(const TCommandLine& commandLine, const std::string& hex, std::ostream& out, std::ostream& err) {
  const TCryptoServices& cipher = DeploymentCipher(commandLine, err);
  const std::optional<std::string> clear = TryDecipherSetting(cipher, hex);
  // An empty optional means the text is not hexadecimal or did not decipher to acceptable text
  // under this folder's key.
  if (!clear)
    throw EConfigError("The text is not enciphered with the deployment key of " + ProgramFolder() +
                       " (enciphered text is an even number of hexadecimal digits, made by --encrypt with the key "
                       "file of the same folder)");
  out << *clear << '\n';
}

void InitDbCommand(const TCommandLine& commandLine, std::ostream& out, std::ostream& err) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  // Kept alive for the whole command, so the schema installer's progress entries are shown on
  // `out`.
  TConsoleEchoLogger echo(out);
  if (process.Config().Created()) err << NewSettingsFileNote(process.Config()) << '\n';
  // The empty name selects the default connection, the same one CreateConnectionByName("") opens
  // below.
  const TConnection settings = process.Connections().ConnectionFor("");
  const std::string location = DatabaseLocation(settings);
  out << "Installing the baseline schema in connection \"" << settings.Name << "\": " << location << "\n";
  if (settings.GetDriverOption() != TDriverOption::drSQLite)
    out << "The database must exist and its user must be allowed to create tables and indexes in it.\n";
  std::unique_ptr<TDataBaseConnection> connection = CreateConnectionByName("");
  // The created count is the table count after minus the count before: 3 before and 10 after
  // prints "7 tables created, 10 tables". Tables altered to match the baseline do not change the
  // count.
  std::size_t before = 0;
  std::size_t after = 0;
  try {
    before = connection->GetTableNames().size();
    InstallBaselineSchema(*connection);
    after = connection->GetTableNames().size();
  } catch (const std::exception& e) {
    // Any standard exception from listing or installing is rethrown with the database location
    // prefixed.
    throw Exception("Cannot install the baseline schema in " + location + ": " + e.what());
  }
  out << "Baseline schema installed: " << (after - before) << " tables created, " << after
      << " tables in the database\n";
}

void RequireProgramFolder(const TCommandLine& commandLine, bool create) {
  const std::filesystem::path folder = InitProgramFolder(commandLine.argc, commandLine.argv);
  std::error_code ec;
  // The error_code form does not throw. A non-directory at the path falls through, and creating it
  // then fails with `ec` set.
  if (std::filesystem::is_directory(folder, ec)) return;
  if (!create)
    throw EInOutError("The program folder " + folder.string() +
                      " does not exist (--home, ZANT_HOME or the executable's folder); --init-db creates it");
  // Missing parent folders are created as well.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw EInOutError("Cannot create the program folder " + folder.string() + ": " + ec.message());
}

void InstallServiceCommand(const TCommandLine& commandLine, const TServiceAccount& account, std::ostream& out) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  if (process.Config().Created()) out << NewSettingsFileNote(process.Config()) << '\n';
  TSystemdUnit unit;
  unit.Name = process.Config().ConfigServiceName();
  unit.Description = FirstNotEmpty(
      {process.Config().ConfigServiceDescription(), process.Config().ConfigServiceDisplayName(), unit.Name});
  unit.Executable = TUtil::GetModuleFileName();
  // Made absolute and normalised so that the unit's --home does not depend on the working
  // directory of the install.
  unit.Home = std::filesystem::absolute(process.Folder()).lexically_normal().string();
  // An explicit --user wins; otherwise the folder's owner is used, and the name is empty when that
  // owner is root.
  unit.User = account.User.empty() ? FolderOwner(unit.Home) : account.User;
  unit.Group = account.Group;
  const std::filesystem::path path = InstallSystemdUnit(SystemdUnitFolder(), unit);
  LogText("Service unit installed: " + path.string(), TLogLevel::llNormal);
  if (unit.User.empty())
    out << "warning: the service runs as root; give --user USER (the owner of " << unit.Home << ") to change that\n";
  out << "Service unit written: " << path.string() << "\n"
      << "Run \"systemctl daemon-reload\" and \"systemctl enable --now " << unit.Name << "\" to start it.\n";
}

void UninstallServiceCommand(const TCommandLine& commandLine, std::ostream& out) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  const std::string name = process.Config().ConfigServiceName();
  const std::filesystem::path folder = SystemdUnitFolder();
  // A false result means there was no unit file, and only the "no service unit" line is printed.
  if (UninstallSystemdUnit(folder, name)) {
    LogText("Service unit removed: " + SystemdUnitPath(folder, name).string(), TLogLevel::llNormal);
    out << "Service unit removed: " << SystemdUnitPath(folder, name).string() << "\n";
  } else {
    out << "No service unit to remove: " << SystemdUnitPath(folder, name).string() << "\n";
  }
}

}  // namespace zant
