// zant-central-sim: the central server simulator (see tools/zant_central_sim/README.md).
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "central_sim.h"
#include "credentials.h"
#include "tools/common/log_line.h"
#include "tools/common/stop_signals.h"

int main(int argc, char** argv) {
  const zant::tools::TLogLines logLine("zant-central-sim");
  CLI::App app{"Central server simulator for the store service"};
  zant::sim::TCentralSimOptions options;
  int port = 0;
  std::vector<std::string> stores;
  std::string adminToken;
  std::string updates;
  app.add_option("--port", port, "TCP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--address", options.Address, "address to listen on")->capture_default_str();
  app.add_option("--db", options.DatabaseFile, "the simulator's SQLite database file")->required();
  app.add_flag("--demo", options.Demo, "load the demo data set into an empty database");
  app.add_option("--store", stores, "a store and its access token: ID:TOKEN or ID:@FILE");
  app.add_option("--admin-token", adminToken, "token of the user \"admin\" (SIM_ methods): TOKEN or @FILE");
  app.add_option("--updates", updates, "folder of update files listed in its files.txt");
  app.add_flag("--verbose", options.Verbose, "log every call");
  CLI11_PARSE(app, argc, argv);

  zant::tools::BlockStopSignals();

  try {
    options.Port = static_cast<std::uint16_t>(port);
    for (const std::string& store : stores) options.Stores.push_back(zant::sim::ParseStoreArgument(store));
    options.AdminToken = zant::sim::SecretArgument(adminToken);
    options.UpdatesFolder = updates;
    options.Log = logLine;
    zant::sim::TCentralSim sim(std::move(options));
    sim.Start();
    std::cout << "listening on " << sim.Port() << std::endl;
    zant::tools::WaitForStopSignal();
    logLine("stopping");
    sim.Stop();
  } catch (const std::exception& e) {
    logLine(std::string("error: ") + e.what());
    return 1;
  }
  return 0;
}
