// zant-epos-sim: the e-POS gateway simulator (see tools/zant_epos_sim/README.md).
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "epos_sim.h"
#include "tools/common/log_line.h"
#include "tools/common/stop_signals.h"

// Parses the options into the simulator's settings, starts it, prints its port and runs until a
// stop signal, then stops it before returning.
int main(int argc, char** argv) {
  const zant::tools::TLogLines logLine("zant-epos-sim");
  CLI::App app{"e-POS gateway simulator for the store service"};
  zant::sim::TEPOSSimOptions options;
  int port = 0;
  std::string country = "cl";
  std::string folder, requests;
  // Port 0 lets the system pick a free port; the range check keeps the later cast to a 16-bit port
  // exact.
  app.add_option("--port", port, "TCP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--address", options.Address, "address to listen on")->capture_default_str();
  app.add_option("--country", country, "message layout: cl (Chile) or pe (Peru)")
      ->check(CLI::IsMember({"cl", "pe"}))
      ->capture_default_str();
  app.add_option("--folder", folder, "write each stamp to a file in this folder and answer its name");
  app.add_option("--requests", requests, "append every request received to this file, one line each");
  CLI11_PARSE(app, argc, argv);

  // Done after parsing and before the simulator starts any of its threads.
  zant::tools::BlockStopSignals();

  try {
    options.Port = static_cast<std::uint16_t>(port);
    // IsMember allows only cl or pe, so anything but pe means the Chile layout.
    options.Peru = country == "pe";
    options.Folder = folder;
    options.Requests = requests;
    options.Log = logLine;
    zant::sim::TEPOSSim sim(std::move(options));
    sim.Start();
    // Prints the port actually bound, which is how a caller learns the port chosen for --port 0.
    std::cout << "listening on " << sim.Port() << std::endl;
    zant::tools::WaitForStopSignal();
    logLine("stopping");
    sim.Stop();
  } catch (const std::exception& e) {
    // A bind failure thrown by Start arrives here, and the process exits with 1.
    logLine(std::string("error: ") + e.what());
    return 1;
  }
  return 0;
}
