// zant-local-service: the store service. For now it runs its administration commands.
// Exit status: 0 success, 1 failure (the message on standard error), 2 bad command line.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "app/admin_commands.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct TOptions {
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
  encrypt->type_name("TEXT")->excludes(decrypt)->excludes(initDb);
  decrypt->type_name("HEX")->excludes(initDb);
}

int RunCommand(const zant::TCommandLine& commandLine, const TOptions& options, const CLI::App& app) {
  if (app.count("--encrypt")) {
    zant::EncryptCommand(commandLine, options.encrypt, std::cin, std::cout, std::cerr);
  } else if (app.count("--decrypt")) {
    zant::DecryptCommand(commandLine, options.decrypt, std::cout, std::cerr);
  } else if (options.initDb) {
    zant::InitDbCommand(commandLine, std::cout);
  } else {
    std::cerr << "no command given\n" << app.help();
    return kExitUsage;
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
