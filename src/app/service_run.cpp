#include "app/service_run.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/local_service.h"
#include "app/signals.h"
#include "common/logging.h"
#include "service/process_context.h"

namespace zant {

namespace {

void LogStep(const std::string& text) {
  LogText(text, TLogLevel::llNormal);
}

//! Handles control signals until a stop. A failed continue leaves the service paused.
void ServeUntilStopped(TKelmZantERPLocalService& service, TServiceSignals& signals) {
  for (;;) {
    switch (signals.Wait()) {
      case TServiceControl::Stop:
        service.DoStop();
        return;
      case TServiceControl::Pause:
        service.DoPause();
        break;
      case TServiceControl::Continue:
        try {
          service.DoContinue();
        } catch (const std::exception& e) {
          LogText(std::string("DoContinue: ") + e.what(), TLogLevel::llError);
        }
        break;
    }
  }
}

void RunService(const TCommandLine& commandLine, TServiceSignals& signals) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  try {
    TKelmZantERPLocalService service(process);
    service.ServiceStart();
    ServeUntilStopped(service, signals);
  } catch (const std::exception& e) {
    LogText(e.what(), TLogLevel::llError);
    throw;
  }
  LogStep("Process end: freeing the settings, the connection list and the shared connection");
}

}  // namespace

int RunServiceCommand(const TCommandLine& commandLine) {
  TServiceSignals signals;
  try {
    RunService(commandLine, signals);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  LogStep("Process end: done");
  return 0;
}

}  // namespace zant
