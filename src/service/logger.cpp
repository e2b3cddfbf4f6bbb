/*
 * Writes log entries to per-day, per-level files and rewrites outside text so that no line inside
 * an entry can pass for the start of another. The Log overloads build the entry text, plain text
 * through EscapeControls and parameters or fields through AppendPiece, and pass it to WriteEntry.
 * Under the monitor, WriteEntry stamps thread, level and time, picks the file with FileName,
 * restarts oversized debug files and appends through AppendLine, which opens and closes the file
 * for each line. Delete removes old files under the same monitor, and Logger() builds the single
 * process-wide instance and registers it.
 */
#include "service/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/io_error.h"
#include "common/params.h"
#include "common/text.h"
#include "service/program_folder.h"

namespace zant {

namespace {

constexpr const char* kLineBreak = "\r\n";
// How a line break inside an entry's text is written: the next line cannot start an entry.
constexpr const char* kContinuation = "\r\n\t";

// ---- control characters -----------------------------------------------------------------

enum class LineBreaks { Continue, Escape };

void AppendCode(std::string& out, const char* form, unsigned char code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, form, code);
  out += buf;
}

bool IsC1Control(std::string_view text, std::size_t i) {
  // A UTF-8 C1 control is 0xC2 followed by 0x80..0x9F; the bounds check keeps a trailing 0xC2 from
  // reading past the end.
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

//! `text` with its control characters escaped. Tabs stay; line breaks (LF or CR LF) become
//! continuation breaks or escapes, as asked; a lone CR is always escaped, since a terminal
//! would draw what follows it over the start of the line.
std::string EscapeControls(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // CR LF counts as one break only in Continue mode; in Escape mode its two bytes become "\r"
    // then "\n" in the branches below.
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (breaks == LineBreaks::Continue && (c == '\n' || crlf)) {
      out += kContinuation;
      if (crlf) ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t' || (c >= 0x20 && c != 0x7F && !IsC1Control(text, i))) {
      out += static_cast<char>(c);
    } else if (c == 0xC2) {
      AppendCode(out, "\\u00%02X", static_cast<unsigned char>(text[++i]));
    } else {
      // What is left are C0 controls other than tab, CR and LF, and 0x7F: the byte 0x1B gives
      // "\x1B".
      AppendCode(out, "\\x%02X", c);
    }
  }
  return out;
}

std::string_view WithoutTrailingLineBreaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// ---- parameter and dataset entries ------------------------------------------------------------

enum class ValueForm { Text, Hex, Skipped };

// Binary kinds go through BytesToHex, memo, typed-binary and dataset kinds are left out, and every
// other kind is written as its string form.
ValueForm FormOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob:
    case FieldKind::Graphic:
      return ValueForm::Hex;
    case FieldKind::Memo:
    case FieldKind::FmtMemo:
    case FieldKind::TypedBinary:
    case FieldKind::DataSet:
      return ValueForm::Skipped;
    default:
      return ValueForm::Text;
  }
}

//! Appends "[name]: {value}" + line break, or nothing when the kind is skipped or the
//! value cannot be read.
template <class ReadValue>
void AppendPiece(std::string& entry, const std::string& name, FieldKind kind, ReadValue read) {
  ValueForm form = FormOf(kind);
  // Skipped kinds return before read is called, so their values are never fetched.
  if (form == ValueForm::Skipped) return;
  std::string value;
  // Any std::exception from reading or converting drops this piece only; the rest of the entry is
  // still written.
  try {
    value = read().AsString();
  } catch (const std::exception&) {
    return;
  }
  // Names and text values use Escape mode, so a line break in a value shows as "\n" and each piece
  // stays on one line.
  value = form == ValueForm::Hex ? BytesToHex(value.data(), value.size()) : EscapeControls(value, LineBreaks::Escape);
  entry += '[' + EscapeControls(name, LineBreaks::Escape) + "]: {" + value + '}' + kLineBreak;
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string LogDate(TDateTime when) {
  DateParts p = DecodeDateTime(when);
  return std::to_string(p.year) + '.' + TwoDigits(p.month) + '.' + TwoDigits(p.day);
}

// Only debug and DataSnap files are size-limited; other levels grow for the whole day.
bool MustStartAfresh(TLogLevel level) {
  return level == TLogLevel::llDebug || level == TLogLevel::llDataSnap;
}

// Runs before the append, so a file over the limit is deleted and the line starts a new file; if
// the size cannot be read or the removal fails, the line goes to the existing file.
void RemoveWhenTooLarge(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kMaxDebugLogSize) std::filesystem::remove(file, ec);
}

TDateTime LastWriteTime(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw EInOutError("Cannot read the time of " + file.string());
  std::tm tm{};
  ::localtime_r(&st.st_mtim.tv_sec, &tm);
  return EncodeDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                         static_cast<int>(st.st_mtim.tv_nsec / 1'000'000)});
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TLoggerFile::TLoggerFile(const std::filesystem::path& programFolder) : log_folder_(programFolder / "Log") {
  std::error_code ec;
  std::filesystem::create_directories(log_folder_, ec);
  if (ec) throw EInOutError("Cannot create the log folder \"" + log_folder_.string() + "\": " + ec.message());
}

TLoggerFile::~TLoggerFile() {
  // The logger unregisters itself only when it is the installed one, so ProcessLogger() is not
  // left pointing at a destroyed object.
  if (ProcessLogger() == this) SetProcessLogger(nullptr);
}

std::filesystem::path TLoggerFile::FileName(TDateTime when, TLogLevel level) const {
  return log_folder_ / ("Kelm." + LogDate(when) + '.' + std::string(LogLevelName(level)) + ".log");
}

void TLoggerFile::Log(const std::string& text, TLogLevel level) {
  // A text made only of line breaks is not empty here, so it still writes an entry with empty
  // text.
  if (text.empty()) return;
  WriteEntry(EscapeControls(WithoutTrailingLineBreaks(text), LineBreaks::Continue), level);
}

void TLoggerFile::WriteEntry(const std::string& text, TLogLevel level) {
  // The lock is taken before Now(), so lines reach the files in timestamp order across threads and
  // one thread's size check and append are not interleaved with another's.
  std::lock_guard lock(monitor_);
  TDateTime now = Now();
  std::string line = "[Thread: " + std::to_string(::gettid()) + "] [" + std::string(LogLevelName(level)) + "] [" +
                     FormatTimeMs(now) + "] " + text + kLineBreak;
  // The file comes from the line's own timestamp, so a line stamped just after midnight goes to
  // the new day's file.
  auto file = FileName(now, level);
  if (MustStartAfresh(level)) RemoveWhenTooLarge(file);
  AppendLine(file, line);
}

// Log lines may hold store data: the files are readable by the service's group only.
static std::FILE* OpenForAppending(const std::filesystem::path& file) {
  // O_APPEND places each write at the current end even when other processes append too; 0640
  // applies only on creation and the umask can narrow it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) {
    // errno is saved across close so AppendLine reports fdopen's failure, not close's.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

void TLoggerFile::AppendLine(const std::filesystem::path& file, const std::string& line) {
  std::unique_ptr<std::FILE, FileCloser> f(OpenForAppending(file));
  const auto fail = [&file] { ThrowFileError("Cannot write the log file", file, errno); };
  if (!f) fail();
  if (std::fwrite(line.data(), 1, line.size(), f.get()) != line.size()) fail();
  // release hands the FILE to fclose directly so its result can be checked; fclose flushes the
  // buffer, so a write failure may only show here. On the earlier failure paths the unique_ptr
  // closes the file.
  if (std::fclose(f.release()) != 0) fail();
}

void TLoggerFile::Log(const TParams& params, TLogLevel level) {
  // The entry is not passed through EscapeControls, so its CR LF breaks stay real line breaks;
  // with no parameters the entry is only the leading break.
  std::string entry = kLineBreak;
  for (const TParam& p : params) AppendPiece(entry, p.Name, p.DataType, [&]() -> const Variant& { return p.Value; });
  WriteEntry(entry, level);
}

void TLoggerFile::Log(const DataSet& ds, TLogLevel level) {
  if (ds.FieldCount() == 0) return;
  std::string entry = kLineBreak;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const FieldDef& f = ds.Fields()[i];
    // ds.Value(i) is read inside AppendPiece, so a failing field read skips only that field.
    AppendPiece(entry, f.Name, f.Kind, [&]() -> const Variant& { return ds.Value(i); });
  }
  WriteEntry(entry, level);
}

void TLoggerFile::Delete(TDateTime dte) {
  std::lock_guard lock(monitor_);
  std::error_code ec;
  // When the folder cannot be opened, ec is set and the loop does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(log_folder_, ec)) {
    const auto& path = entry.path();
    if (path.extension() != ".log" || !entry.is_regular_file(ec)) continue;
    if (path.filename().string().find("VIRTUALWALLET") != std::string::npos) continue;
    try {
      // Removal errors are swallowed through ec; a file whose time cannot be read is skipped.
      if (LastWriteTime(path) <= dte) std::filesystem::remove(path, ec);
    } catch (const EInOutError&) {
      // vanished meanwhile: nothing to delete
    }
  }
}

TLoggerFile& Logger() {
  // Function-local statics build one instance on the first call, even with concurrent callers, and
  // run SetProcessLogger once after it exists. ProgramFolder() is read only then, so a later
  // change of folder does not move the log.
  static TLoggerFile logger(ProgramFolder());
  static const bool installed = (SetProcessLogger(&logger), true);
  (void)installed;
  return logger;
}

}  // namespace zant
