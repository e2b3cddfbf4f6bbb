// zant-ws-sim: simulator of the loyalty points and prepaid top-up services (ws_sim.h).
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "http_listener.h"
#include "ws_sim.h"
#include "tools/common/stop_signals.h"

int main(int argc, char** argv) {
  CLI::App app{"Loyalty and prepaid web service simulator"};
  int port = 0;
  std::string address = "127.0.0.1";
  app.add_option("--port", port, "TCP port (0 picks a free one)")->check(CLI::Range(0, 65535));
  app.add_option("--address", address, "address to listen on")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  zant::tools::BlockStopSignals();
  try {
    zant::wssim::TWsSim sim;
    zant::wssim::THttpListener listener(
        address, static_cast<std::uint16_t>(port),
        [&sim](const zant::wssim::THttpRequest& request) { return sim.Handle(request); });
    std::cout << "listening on " << listener.Port() << std::endl;
    zant::tools::WaitForStopSignal();
    std::cerr << "zant-ws-sim: stopping" << std::endl;
    // Answers still being delayed run on detached threads that use the services: end the
    // process here rather than destroy the services under them.
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::cerr << "zant-ws-sim: error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
