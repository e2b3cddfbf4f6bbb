// zant-transport-probe: the local server's transport started as the service starts it (the
// open file limit raised to its hard limit, the default options), in a process of its own so
// that probes can give it a descriptor limit of its own and read its memory. It answers
// GL_GetStoreID with 57, Rows(n) with a query-like packet of n rows and RowCount(n) with n
// after building the same packet; it prints "listening on PORT" when ready and ends on
// SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/dataset.h"
#include "common/packed_dataset.h"
#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/open_file_limit.h"

namespace {

//! The shape of a typical item query: keys, texts, a price, a date-time; kept packed, as
//! the service keeps the result of an ad-hoc query.
std::shared_ptr<const zant::PackedDataSet> QueryResult(int rows) {
  using zant::FieldKind;
  auto ds = std::make_shared<zant::PackedDataSet>(std::vector<zant::FieldDef>{{"ID", FieldKind::Integer},
                                                                              {"UUID", FieldKind::String, 36},
                                                                              {"Code", FieldKind::String, 20},
                                                                              {"Price", FieldKind::Float},
                                                                              {"LastUpdate", FieldKind::DateTime}});
  for (int i = 0; i < rows; ++i)
    ds->AppendRow({i, "5F0C2A3E-1B7D-4C59-9E1A-" + std::to_string(100000000000LL + i), "ITEM-" + std::to_string(i),
                   19.5 + i % 100, zant::Variant::FromDateTime(45000.25 + i % 1000)});
  return ds;
}

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts: they inherit it

  zant::RaiseOpenFileLimit();
  zant::MethodRegistry registry;
  registry.Add("GL_GetStoreID", {}, [](const zant::CallArgs&) { return zant::Variant(57); });
  registry.Add("Rows", {{"n", zant::ParamType::Integer}},
               [](const zant::CallArgs& a) { return zant::Variant(QueryResult(a.Int(0))); });
  registry.Add("RowCount", {{"n", zant::ParamType::Integer}}, [](const zant::CallArgs& a) {
    return zant::Variant(static_cast<long long>(QueryResult(a.Int(0))->RowCount()));
  });
  zant::Dispatcher dispatcher(registry);
  zant::HttpServerOptions options;
  options.Address = "127.0.0.1";
  zant::HttpServer server(dispatcher, options);
  server.Start();
  std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  server.Stop();
  return 0;
}
