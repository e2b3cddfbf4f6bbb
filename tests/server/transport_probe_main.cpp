// zant-transport-probe: the local server's transport started as the service starts it (the
// open file limit raised to its hard limit, the default options), in a process of its own so
// that probes can give it a descriptor limit of its own. It answers GL_GetStoreID with 57,
// prints "listening on PORT" when ready and ends on SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/open_file_limit.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts: they inherit it

  zant::RaiseOpenFileLimit();
  zant::MethodRegistry registry;
  registry.Add("GL_GetStoreID", {}, [](const zant::CallArgs&) { return zant::Variant(57); });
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
