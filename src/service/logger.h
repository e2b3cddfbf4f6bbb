#pragma once
// The log file writer: one file per day and level in the "Log" folder of a program folder,
// "<folder>/Log/Kelm.<yyyy.mm.dd>.<LEVEL>.log", one entry per call:
// "[Thread: <OS thread id>] [<LEVEL>] [hh:nn:ss.zzz] <text>" followed by CR LF.
//
// Logged text often carries outside text (a client's SQL echoed in an error message, field
// values), so a line of the file starts with "[Thread: " only where an entry starts: a line
// break inside the text is written as CR LF followed by a tab (the entry goes on, indented),
// and every other control character is escaped ("\r" for a lone CR, "\xHH" for the other
// C0 controls and DEL, "\u00HH" for C1 controls); tabs stay. Line breaks at the end of
// the text are dropped.
//
// Thread-safe: one monitor serialises every line; the file is opened and closed for each
// line, so other processes may read it between lines.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/logging.h"
#include "common/variant.h"

namespace zant {

//! Debug and DataSnap logs larger than this are started afresh at their next line.
inline constexpr std::uintmax_t kMaxDebugLogSize = 41'943'040;  // 40 MiB

class TLoggerFile final : public ILogger {
 public:
  //! Logs into `programFolder`/Log, which is created when missing.
  //! Throws EInOutError when the folder cannot be created.
  explicit TLoggerFile(const std::filesystem::path& programFolder);
  ~TLoggerFile() override;
  TLoggerFile(const TLoggerFile&) = delete;
  TLoggerFile& operator=(const TLoggerFile&) = delete;

  //! Writes one entry (see above); an empty text writes nothing. Throws EInOutError when the
  //! file cannot be created, opened or written.
  void Log(const std::string& text, TLogLevel level) override;
  void Log(const std::string& text) { Log(text, TLogLevel::llNormal); }
  //! One entry: a line break, then "[name]: {value}" + line break per parameter. Binary
  //! kinds as upper-case hexadecimal, memo/typed binary/dataset kinds and unreadable
  //! values skipped. Control characters of names and values are escaped, line breaks too.
  void Log(const TParams& params, TLogLevel level) override;
  //! The same for the fields of the current record; a dataset without fields writes nothing.
  void Log(const DataSet& ds, TLogLevel level) override;

  //! Deletes every "*.log" file of the Log folder whose name does not contain
  //! "VIRTUALWALLET" and whose last write time is not later than `dte`. Files that cannot
  //! be deleted are left alone.
  void Delete(TDateTime dte);

  const std::filesystem::path& LogFolder() const { return log_folder_; }
  //! The file a line of `level` written at `when` goes to.
  std::filesystem::path FileName(TDateTime when, TLogLevel level) const;

 private:
  //! Writes `text` as the entry's text as it is.
  void WriteEntry(const std::string& text, TLogLevel level);
  void AppendLine(const std::filesystem::path& file, const std::string& line);

  const std::filesystem::path log_folder_;
  std::mutex monitor_;  // one line at a time
};

//! The process-wide logger on `ProgramFolder()`, created at its first use and installed as
//! the process logger of common/logging.h. Set the program folder before the first call.
TLoggerFile& Logger();

}  // namespace zant
