// zant-local-service: the store service. Without a command it runs in the foreground as the
// service; "/install" and "/uninstall" (first argument) write and remove its systemd unit;
// the other commands administer the installation.
// Exit status: 0 success, 1 failure (the message on standard error), 2 bad command line.

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/admin_commands.h"
#include "app/service_run.h"
#include "common/util.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct TOptions {
  std::string serviceSwitch;  //!< "/install" or "/uninstall"
  std::string home;
  std::string encrypt;
  std::string decrypt;
  std::string user;
  std::string group;
  bool initDb = false;
  bool version = false;
};

void DefineOptions(CLI::App& app, TOptions& options) {
  app.add_option("--home", options.home, "program folder (default: $ZANT_HOME, else the executable's folder)")
      ->type_name("DIR");
  auto* encrypt = app.add_option("--encrypt", options.encrypt,
                                 "print the enciphered form of TEXT (\"-\": read it from standard input)");
  auto* decrypt = app.add_option("--decrypt", options.decrypt, "print the clear text of the enciphered HEX");
  auto* initDb =
      app.add_flag("--init-db", options.initDb, "create or upgrade the baseline schema in the default connection");
  auto* serviceSwitch = app.add_option("switch", options.serviceSwitch,
                                       "/install or /uninstall (first argument): write or remove the systemd unit")
                            ->check(CLI::IsMember({"/install", "/uninstall"}));
  auto* user = app.add_option("--user", options.user, "/install: the account the service runs as")
                   ->type_name("USER")
                   ->needs(serviceSwitch);
  app.add_option("--group", options.group, "/install: the service's group (default: the user's)")
      ->type_name("GROUP")
      ->needs(user);
  app.add_flag("--version", options.version, "print the version and exit");
  encrypt->type_name("TEXT")->excludes(decrypt)->excludes(initDb)->excludes(serviceSwitch);
  decrypt->type_name("HEX")->excludes(initDb)->excludes(serviceSwitch);
  initDb->excludes(serviceSwitch);
}

// The service switch is read as the first argument by the process start-up: put it there,
// wherever it was given.
std::vector<const char*> SwitchFirst(int argc, char** argv, const std::string& serviceSwitch) {
  std::vector<const char*> args(argv, argv + argc);
  if (serviceSwitch.empty()) return args;
  std::erase(args, std::string_view(serviceSwitch));
  args.insert(args.begin() + 1, serviceSwitch.c_str());
  return args;
}

int RunCommand(const zant::TCommandLine& commandLine, const TOptions& options, const CLI::App& app) {
  if (options.version) {
    std::cout << "zant-local-service " << zant::TUtil::GetVersion() << '\n';
    return 0;
  }
  // Only the commands that set up an installation may create its folder.
  zant::RequireProgramFolder(commandLine, options.initDb || !options.serviceSwitch.empty());
  if (app.count("--encrypt")) {
    zant::EncryptCommand(commandLine, options.encrypt, std::cin, std::cout, std::cerr);
  } else if (app.count("--decrypt")) {
    zant::DecryptCommand(commandLine, options.decrypt, std::cout, std::cerr);
  } else if (options.initDb) {
    zant::InitDbCommand(commandLine, std::cout, std::cerr);
  } else if (!options.serviceSwitch.empty()) {
    if (options.serviceSwitch == "/install")
      zant::InstallServiceCommand(commandLine, {options.user, options.group}, std::cout);
    else
      zant::UninstallServiceCommand(commandLine, std::cout);
  } else {
    return zant::RunServiceCommand(commandLine);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Kelm Zant ERP local service", "zant-local-service"};
  TOptions options;
  DefineOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }
  ::umask(027);  // the database, the logs and the settings are the service's and its group's alone
  const std::vector<const char*> args = SwitchFirst(argc, argv, options.serviceSwitch);
  try {
    return RunCommand(zant::TCommandLine{static_cast<int>(args.size()), args.data()}, options, app);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return kExitFailure;
  }
}
