#pragma once
// TKelmZantERPLocalService: the service container. It owns the published method table, the
// dispatcher and the HTTP transport, and runs the service's life cycle on the process's
// objects (TProcessContext): creation, start, pause, continue, stop and destruction.
//
//   created (synchronization timer running, server not accepting)
//     → ServiceStart: accepting calls
//     → DoPause: ServiceTerminated, server stopped
//     → DoContinue: accepting calls again; ServiceTerminated stays set, so synchronization
//       stays ended until the next service start
//     → DoStop: ServiceTerminated
//     → destructor (ServiceDestroy): server stopped, scheduler stopped, thread connection freed
//
// Every step is logged at llNormal. The control methods run on one thread (the main
// thread); calls are served on the transport's connection threads.

#include <cstdint>
#include <exception>
#include <string>

#include "app/local_methods.h"
#include "app/server_error_log.h"
#include "app/service_health.h"
#include "app/service_sync.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "service/process_context.h"

namespace zant {

//! The listening address: [Config Service] ListenAddress when not empty, else the
//! environment variable ZANT_LISTEN_ADDRESS when set and not empty, else every IPv4
//! address ("0.0.0.0").
std::string ServiceListenAddress(const TConfigIni& config);

class TKelmZantERPLocalService {
 public:
  //! ServiceCreate over the running process's objects: name, display name, port and
  //! buffer size from the settings, the SQL debug switch, the local address text, the
  //! synchronization scheduler and, with per-thread connections,
  //! the main thread's connection. Throws what building the method table or starting the
  //! scheduler throws.
  explicit TKelmZantERPLocalService(TProcessContext& process);
  //! ServiceDestroy. Never throws; failures are logged.
  ~TKelmZantERPLocalService();
  TKelmZantERPLocalService(const TKelmZantERPLocalService&) = delete;
  TKelmZantERPLocalService& operator=(const TKelmZantERPLocalService&) = delete;

  //! Starts accepting calls and logs "Listening on port N". Throws Exception when the
  //! address cannot be bound.
  void ServiceStart();
  void DoPause();
  //! Starts accepting again, on the port chosen at the first start when none is configured.
  void DoContinue();
  void DoStop();

  //! The error handler of the server: logs the failure of a call through TServerErrorLog,
  //! with the calling connection's peer as the client. Never throws.
  void DSServer1Error(const std::exception& e);

  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return display_name_; }
  //! The bound port while accepting; 0 otherwise.
  std::uint16_t Port() const { return server_.Port(); }
  std::string Address() const { return server_.Options().Address; }
  //! The JSON text of GET /health: "status" ok, degraded or failing (service_health.h) with
  //! its "reasons", the store, driver and port, and the synchronization state. Never
  //! throws; a part that cannot be read shows null.
  std::string HealthJson() const;
  //! Extra families of GET /metrics: the synchronization state and the health verdict.
  std::string MetricsText() const;

 private:
  THealthInputs HealthInputs(const TSyncStatus& sync, const TSyncQueueState& queue) const;
  void ServiceCreate();
  void ServiceDestroy();
  void KeepChosenPort();
  void DSTCPServerTransport1Connect();
  void DSTCPServerTransport1Disconnect();

  TProcessContext& process_;
  std::string name_;
  std::string display_name_;
  TServerErrorLog errors_;
  TZantLocalServerMethods methods_;
  Dispatcher dispatcher_;
  HttpServer server_;
};

}  // namespace zant
