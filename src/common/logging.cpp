#include "common/logging.h"

#include <array>
#include <atomic>

namespace zant {

namespace {
std::atomic<ILogger*> g_logger{nullptr};
constexpr std::array<std::string_view, 11> kLevelNames{"NORMAL", "WARNING", "ERROR",         "DEBUG",
                                                       "DATASNAP", "SUBTECH", "LDI",           "VIRTUALWALLET",
                                                       "MEMORYTRACE", "TRACKING", "MIT"};
}  // namespace

std::string_view LogLevelName(TLogLevel level) {
  auto i = static_cast<std::size_t>(level);
  return i < kLevelNames.size() ? kLevelNames[i] : std::string_view{};
}

void SetProcessLogger(ILogger* logger) { g_logger.store(logger); }
ILogger* ProcessLogger() { return g_logger.load(); }

void LogText(const std::string& text, TLogLevel level) {
  if (auto* l = g_logger.load()) l->Log(text, level);
}

void LogParams(const TParams& params, TLogLevel level) {
  if (auto* l = g_logger.load()) l->Log(params, level);
}

void LogDataSet(const DataSet& ds, TLogLevel level) {
  if (auto* l = g_logger.load()) l->Log(ds, level);
}

}  // namespace zant
