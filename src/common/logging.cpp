#include "common/logging.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>

namespace zant {

namespace {
std::atomic<ILogger*> g_logger{nullptr};
constexpr std::array<std::string_view, 11> kLevelNames{"NORMAL",      "WARNING",  "ERROR", "DEBUG",
                                                       "DATASNAP",    "SUBTECH",  "LDI",   "VIRTUALWALLET",
                                                       "MEMORYTRACE", "TRACKING", "MIT"};

// True while an exception is being handled or unwinding the stack on this thread.
bool OnErrorPath() noexcept {
  return std::uncaught_exceptions() > 0 || std::current_exception() != nullptr;
}

void ReportLostLine(const char* why) noexcept {
  std::fprintf(stderr, "zant: a log line on an error path was lost: %s\n", why);
}

// Hands one entry to the installed sink; a sink failure on an error path is reported, not raised.
template <class Write>
void Deliver(Write&& write) {
  ILogger* logger = g_logger.load();
  if (!logger) return;
  const bool errorPath = OnErrorPath();
  try {
    write(*logger);
  } catch (const std::exception& e) {
    if (!errorPath) throw;
    ReportLostLine(e.what());
  } catch (...) {
    if (!errorPath) throw;
    ReportLostLine("unknown failure");
  }
}

}  // namespace

std::string_view LogLevelName(TLogLevel level) {
  auto i = static_cast<std::size_t>(level);
  return i < kLevelNames.size() ? kLevelNames[i] : std::string_view{};
}

void SetProcessLogger(ILogger* logger) {
  g_logger.store(logger);
}
ILogger* ProcessLogger() {
  return g_logger.load();
}

void LogText(const std::string& text, TLogLevel level) {
  Deliver([&](ILogger& logger) { logger.Log(text, level); });
}

void LogParams(const TParams& params, TLogLevel level) {
  Deliver([&](ILogger& logger) { logger.Log(params, level); });
}

void LogDataSet(const DataSet& ds, TLogLevel level) {
  Deliver([&](ILogger& logger) { logger.Log(ds, level); });
}

}  // namespace zant
