/*
 * Runs the service in the foreground. RunServiceCommand blocks the control signals before anything
 * else, so every thread the service starts later inherits the mask. RunService then builds the
 * process context, reports missing settings, starts the service and dispatches signals until a
 * stop. A start failure is logged, rethrown and written to standard error, which gives exit status
 * 1.
 */
#include "app/service_run.h"

#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/local_service.h"
#include "app/signals.h"
#include "common/logging.h"
#include "common/util.h"
#include "service/config_check.h"
#include "service/process_context.h"

namespace zant {

namespace {

void LogStep(const std::string& text) {
  LogText(text, TLogLevel::llNormal);
}

//! Lines an administrator must see in the journal as well as in the log.
void Announce(const std::string& text, TLogLevel level) {
  LogText(text, level);
  std::cerr << "zant-local-service: " << text << std::endl;
}

//! Handles control signals until a stop. A failed continue leaves the service paused.
void ServeUntilStopped(TKelmZantERPLocalService& service, TServiceSignals& signals) {
  for (;;) {
    switch (signals.Wait()) {
      case TServiceControl::Stop:
        // Stop ends the loop after stopping the service. The service is destroyed when RunService
        // leaves its try block.
        service.DoStop();
        return;
      case TServiceControl::Pause:
        service.DoPause();
        break;
      case TServiceControl::Continue:
        try {
          service.DoContinue();
        } catch (const std::exception& e) {
          // The error is logged without leaving the loop, so a later signal can retry the continue
          // or stop the service.
          LogText(std::string("DoContinue: ") + e.what(), TLogLevel::llError);
        }
        break;
      case TServiceControl::ReopenLogs:
        // Every line opens its file afresh, so a rotated file is left behind at once.
        LogStep("SIGHUP: log files are reopened at each line");
        break;
    }
  }
}

std::string DefaultDatabase(const TProcessContext& process) {
  const TConnection* connection = process.Connections().Item("");
  // When that connection is absent, the announcement shows a placeholder text instead of failing.
  return connection ? DatabaseLocation(*connection) : "no database connection";
}

void ReportMissingSettings(const TProcessContext& process) {
  if (process.Config().Created()) Announce(NewSettingsFileNote(process.Config()), TLogLevel::llWarning);
  for (const std::string& missing : MissingSettings(process.Config(), process.Connections()))
    Announce("configuration: " + missing + " (" + process.Config().FileName().string() + ")", TLogLevel::llError);
}

void RunService(const TCommandLine& commandLine, TServiceSignals& signals) {
  TProcessContext process(commandLine.argc, commandLine.argv);
  try {
    // This runs before the service is built, so the administrator sees what is missing even when
    // the start then throws.
    ReportMissingSettings(process);
    TKelmZantERPLocalService service(process);
    service.ServiceStart();
    Announce("version " + TUtil::GetVersion() + ", program folder " + process.Folder().string() + ", listening on " +
                 service.Address() + " port " + std::to_string(service.Port()) +
                 ", database: " + DefaultDatabase(process),
             TLogLevel::llNormal);
    ServeUntilStopped(service, signals);
  } catch (const std::exception& e) {
    LogText(e.what(), TLogLevel::llError);
    // Rethrown so that RunServiceCommand turns it into exit status 1, while the log also keeps the
    // message.
    throw;
  }
  // Reached only after a stop. The service is already destroyed, and the process context is
  // destroyed when the function returns, after this line.
  LogStep("Process end: freeing the settings, the connection list and the shared connection");
}

}  // namespace

int RunServiceCommand(const TCommandLine& commandLine) {
  TServiceSignals signals;
  try {
    RunService(commandLine, signals);
  } catch (const std::exception& e) {
    std::cerr << "zant-local-service: " << e.what() << '\n';
    return 1;
  }
  LogStep("Process end: done");
  return 0;
}

}  // namespace zant
