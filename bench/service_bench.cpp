// service-bench: round trips of GL_GetStoreID through the real zant-local-service process
// (its own program folder, an initialised SQLite store, every published method registered)
// next to a minimal Beast server answering the same text, with 1, 8 and 32 keep-alive
// clients.
//
//   service-bench [SECONDS-PER-RUN]   (default 2; the service is found beside this program)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_http.h"
#include "bench_process.h"

namespace {

constexpr int kStoreID = 42;
constexpr const char* kCall = R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[]})";
constexpr const char* kAnswer = R"({"jsonrpc":"2.0","id":1,"result":42})";

}  // namespace

int main(int argc, char** argv) try {
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 2.0)));
  zant::bench::LocalServiceProcess service("zant-bench");
  service.WriteSettings("StoreID=" + std::to_string(kStoreID) + "\nIntervalSync=600000\n");
  service.InitDatabase();
  service.Start();
  zant::bench::EchoServer echo(kAnswer);

  std::printf(
      "keep-alive round trips of GL_GetStoreID() -> %d through the service process, %.1f s per run, "
      "%u hardware threads\n",
      kStoreID, std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency());
  zant::bench::PrintHeader("zant-local-service", "fixed-answer Beast server");
  const std::string expected = "\"result\":" + std::to_string(kStoreID);
  for (const int clients : {1, 8, 32}) {
    const auto ours = zant::bench::Measure(service.Port(), clients, run, kCall, expected);
    const auto base = zant::bench::Measure(echo.Port(), clients, run, kCall, expected);
    zant::bench::PrintRow(clients, ours, base);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "service-bench: %s\n", e.what());
  return 1;
}
