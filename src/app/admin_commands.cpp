#include "app/admin_commands.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "app/systemd_unit.h"
#include "common/crypto_services.h"
#include "common/deployment_key.h"
#include "common/logging.h"
#include "common/util.h"
#include "data/baseline_install.h"
#include "data/database_connection.h"
#include "service/logger.h"
#include "service/process_context.h"
#include "service/program_folder.h"
#include "service/request_context.h"

namespace zant {

namespace {

// The deployment cipher of the program's folder, for the commands that need nothing else.
const TCryptoServices& DeploymentCipher(const TCommandLine& commandLine, std::ostream& err) {
  const std::filesystem::path folder = InitProgramFolder(commandLine.argc, commandLine.argv);
  Logger();
  if (InstallDeploymentKey(folder))
    err << "warning: a new deployment key was written to " << (folder / kDeploymentKeyFileName).string() << '\n';
  return TCryptoServices::Deployment();
}

std::string ReadLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Sends every entry on to the file logger and shows the progress lines on a console stream
// while it is installed as the process logger.
class TConsoleEchoLogger final : public ILogger {
 public:
  explicit TConsoleEchoLogger(std::ostream& out) : out_(out), file_(Logger()), previous_(ProcessLogger()) {
    SetProcessLogger(this);
  }
  ~TConsoleEchoLogger() override { SetProcessLogger(previous_); }
  TConsoleEchoLogger(const TConsoleEchoLogger&) = delete;
  TConsoleEchoLogger& operator=(const TConsoleEchoLogger&) = delete;

  void Log(const std::string& text, TLogLevel level) override {
    file_.Log(text, level);
    if (level == TLogLevel::llNormal) out_ << text << '\n';
    if (level == TLogLevel::llWarning) out_ << "warning: " << text << '\n';
  }
  void Log(const TParams& params, TLogLevel level) override { file_.Log(params, level); }
  void Log(const DataSet& ds, TLogLevel level) override { file_.Log(ds, level); }

 private:
  std::ostream& out_;
  TLoggerFile& file_;
  ILogger* const previous_;
};

}  // namespace

void EncryptCommand(const TCommandLine& commandLine, const std::string& text, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  const TCryptoServices& cipher = DeploymentCipher(commandLine, err);
  out << cipher.Encrypt(text == "-" ? ReadLine(in) : text) << '\n';
}

void DecryptCommand(const TCommandLine& commandLine, const std::string& hex, std::ostream& out, std::ostream& err) {
  const TCryptoServices& cipher = DeploymentCipher(commandLine, err);
  out << cipher.Decrypt(hex) << '\n';
}

void InitDbCommand(const TCommandLine& commandLine, std::ostream& out) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  TConsoleEchoLogger echo(out);
  std::unique_ptr<TDataBaseConnection> connection = CreateConnectionByName("");
  out << "Installing the baseline schema in connection \"" << connection->Name() << "\" ("
      << connection->Connection().Driver << ")\n";
  const std::size_t before = connection->GetTableNames().size();
  InstallBaselineSchema(*connection);
  const std::size_t after = connection->GetTableNames().size();
  out << "Baseline schema installed: " << (after - before) << " tables created, " << after
      << " tables in the database\n";
}

void InstallServiceCommand(const TCommandLine& commandLine, std::ostream& out) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  TSystemdUnit unit;
  unit.Name = process.Config().ConfigServiceName();
  unit.Description = process.Config().ConfigServiceDescription();
  unit.Executable = TUtil::GetModuleFileName();
  unit.Home = process.Folder().string();
  const std::filesystem::path path = InstallSystemdUnit(SystemdUnitFolder(), unit);
  LogText("Service unit installed: " + path.string(), TLogLevel::llNormal);
  out << "Service unit written: " << path.string() << "\n"
      << "Run \"systemctl daemon-reload\" and \"systemctl enable --now " << unit.Name << "\" to start it.\n";
}

void UninstallServiceCommand(const TCommandLine& commandLine, std::ostream& out) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  const std::string name = process.Config().ConfigServiceName();
  const std::filesystem::path folder = SystemdUnitFolder();
  if (UninstallSystemdUnit(folder, name)) {
    LogText("Service unit removed: " + SystemdUnitPath(folder, name).string(), TLogLevel::llNormal);
    out << "Service unit removed: " << SystemdUnitPath(folder, name).string() << "\n";
  } else {
    out << "No service unit to remove: " << SystemdUnitPath(folder, name).string() << "\n";
  }
}

}  // namespace zant
