#pragma once
// The process-wide log sink. Every subsystem logs through LogText/LogParams/LogDataSet;
// the service installs its file logger at start-up. Before that (and in unit tests that
// install none) log calls go nowhere.
//
// A log call on an error path never throws: while an exception is being handled (inside a
// catch block, or in code a catch block calls) or is unwinding the stack (a destructor), a
// sink that fails is not allowed to replace that exception. The lost line is reported on
// stderr and the call returns normally. Elsewhere the sink's failure reaches the caller.

#include <string>
#include <string_view>

namespace zant {

class DataSet;
class TParams;

enum class TLogLevel {
  llNormal,
  llWarning,
  llError,
  llDebug,
  llDataSnap,
  llSubtech,
  llLDI,
  llVirtualWallet,
  llMemoryTrace,
  llTracking,
  llMit
};

//! "NORMAL", "WARNING", ...; empty for a value outside the list.
std::string_view LogLevelName(TLogLevel level);

class ILogger {
 public:
  virtual ~ILogger() = default;
  //! One line; an empty text writes nothing.
  virtual void Log(const std::string& text, TLogLevel level) = 0;
  //! A line break then "[name]: {value}" + line break per parameter.
  virtual void Log(const TParams& params, TLogLevel level) = 0;
  //! The same for the fields of the current record of a dataset.
  virtual void Log(const DataSet& ds, TLogLevel level) = 0;
};

//! Installs the process logger (not owned; must outlive its use). nullptr uninstalls.
void SetProcessLogger(ILogger* logger);
ILogger* ProcessLogger();

//! Hand one entry to the process logger. Throw what the sink throws, except on an error path
//! (see above).
void LogText(const std::string& text, TLogLevel level = TLogLevel::llNormal);
void LogParams(const TParams& params, TLogLevel level);
void LogDataSet(const DataSet& ds, TLogLevel level);

}  // namespace zant
