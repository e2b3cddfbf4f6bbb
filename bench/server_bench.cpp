// server-bench: round trips of a small remote method call over keep-alive HTTP, through
// the full server (transport, JSON-RPC, parameter decoding, packet codec) and through a
// minimal Beast server that answers a fixed body, with 1, 8 and 32 concurrent clients.
//
//   server-bench [SECONDS-PER-RUN]   (default 2)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_http.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "server/http_server.h"

namespace {

constexpr const char* kFixedAnswer = R"({"jsonrpc":"2.0","id":1,"result":57})";

std::string CallBody() {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", 12, "CAJA01", 7, zant::Variant::Null(), "R01"}, zant::UpdateStatus::Inserted);
  return R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[)" + zant::EncodePacket(rid) + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 2.0)));

  zant::MethodRegistry registry;
  registry.Add("GL_GetStoreID", {{"RID", zant::ParamType::RID}},
               [](const zant::CallArgs&) { return zant::Variant(57); });
  zant::Dispatcher dispatcher(registry);
  zant::HttpServerOptions options;
  options.Address = "127.0.0.1";
  zant::HttpServer server(dispatcher, options);
  server.Start();
  zant::bench::EchoServer echo(kFixedAnswer);

  std::printf("keep-alive round trips of GL_GetStoreID(RID) -> 57, %.1f s per run, %u hardware threads\n",
              std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency());
  zant::bench::PrintHeader("zant server", "fixed-answer Beast server");
  const std::string body = CallBody();
  for (const int clients : {1, 8, 32}) {
    const auto ours = zant::bench::Measure(server.Port(), clients, run, body, "\"result\":57");
    const auto base = zant::bench::Measure(echo.Port(), clients, run, body, "\"result\":57");
    zant::bench::PrintRow(clients, ours, base);
  }
  server.Stop();
  return 0;
}
