// zant-local-service: the store service. Without a command it runs in the foreground as the
// service; "/install" and "/uninstall" (first argument) write and remove its systemd unit;
// the other commands administer the installation.
// Exit status: 0 success, 1 failure (the message on standard error), 2 bad command line.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "app/admin_commands.h"
#include "app/service_run.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct TOptions {
  std::string serviceSwitch;  //!< "/install" or "/uninstall"
  std::string home;
  std::string encrypt;
  std::string decrypt;
  bool initDb = false;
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
  encrypt->type_name("TEXT")->excludes(decrypt)->excludes(initDb)->excludes(serviceSwitch);
  decrypt->type_name("HEX")->excludes(initDb)->excludes(serviceSwitch);
  initDb->excludes(serviceSwitch);
}

int RunCommand(const zant::TCommandLine& commandLine, const TOptions& options, const CLI::App& app) {
  if (app.count("--encrypt")) {
    zant::EncryptCommand(commandLine, options.encrypt, std::cin, std::cout, std::cerr);
  } else if (app.count("--decrypt")) {
    zant::DecryptCommand(commandLine, options.decrypt, std::cout, std::cerr);
  } else if (options.initDb) {
    zant::InitDbCommand(commandLine, std::cout);
  } else if (!options.serviceSwitch.empty()) {
    if (commandLine.argc < 2 || commandLine.argv[1] != options.serviceSwitch) {
      std::cerr << options.serviceSwitch << " must be the first argument\n";
      return kExitUsage;
    }
    if (options.serviceSwitch == "/install")
      zant::InstallServiceCommand(commandLine, std::cout);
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
  try {
    return RunCommand(zant::TCommandLine{argc, argv}, options, app);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return kExitFailure;
  }
}
