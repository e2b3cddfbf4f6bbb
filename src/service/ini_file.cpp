/*
 * Keeps an INI file as a list of parsed lines, each holding its raw text plus its kind, name and
 * value, so lookups go by name while writing back reproduces every untouched line as it was read.
 * Load reads the file and hands its text to Parse, which splits it into lines and classifies each
 * with ParseLine. The lookup methods find the first matching header with SectionIndex and bound
 * that section with SectionEnd. WriteString edits or inserts Line records in place, and Save
 * writes Text() to a temporary file that is then renamed over the target.
 */
#include "service/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/exception.h"
#include "common/io_error.h"
#include "common/text.h"

namespace zant {

namespace {

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

//! A key the parser would read back as a key of the same name.
bool IsWritableKey(std::string_view key) {
  // The key must already be free of surrounding blanks: ParseLine trims names, so " a" would be
  // read back as "a" and later lookups and rewrites would not match what was written.
  std::string trimmed = Trim(key);
  // A key starting with ';', '#' or '[' would be read back as a comment or a header, and one
  // holding '=' would be split at the wrong place.
  return !trimmed.empty() && trimmed == key && key.find('=') == std::string_view::npos &&
         std::string_view(";#[").find(key[0]) == std::string_view::npos;
}

//! Closes a file descriptor and removes the temporary file unless released.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path, mode_t mode) : path_(std::move(path)) {
    // O_TRUNC empties a stale file at the temporary path instead of extending it.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd_ < 0) ThrowFileError("Cannot create", path_, errno);
    ::fchmod(fd_, mode);  // the umask must not widen or narrow the kept mode
  }
  // Until CommitAs succeeds, the destructor unlinks the temporary, so a failure in Write or before
  // the rename leaves the target as it was.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // write may store fewer bytes than asked, so the loop skips what was written and retries; EINTR
  // restarts the same call. Example: for 10 bytes, a return of 4 leaves 6 for the next call.
  void Write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowFileError("Cannot write", path_, errno);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // fsync makes the data durable before the rename publishes it, and close is checked because it
  // can report a deferred write error. fd_ is cleared before that check so the destructor does not
  // close it again, and only a successful rename sets committed_.
  void CommitAs(const std::filesystem::path& target) {
    if (::fsync(fd_) != 0) ThrowFileError("Cannot write", path_, errno);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) ThrowFileError("Cannot write", path_, errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) ThrowFileError("Cannot replace", target, errno);
    committed_ = true;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits; when stat fails, for instance because the file does not exist yet, 0600 is used.
mode_t ModeToKeep(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  return 0600;
}

}  // namespace

TIniFile TIniFile::Load(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a definite "does not exist" gives an empty object; when the check itself fails, ec is set
  // and the open below runs, so the problem surfaces as a read error.
  if (!std::filesystem::exists(path, ec) && !ec) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowFileError("Cannot read", path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) ThrowFileError("Cannot read", path, errno);
  return Parse(text.str());
}

TIniFile TIniFile::Parse(std::string_view text) {
  // The mark is not kept in any line, so saving after Parse writes the text without it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  TIniFile ini;
  while (!text.empty()) {
    // Lines are split on LF and a final line without LF is still taken, while text ending in LF
    // adds no empty line: "a=1\r\nb=2\n" gives "a=1" and "b=2".
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    ini.lines_.push_back(ParseLine(raw));
  }
  return ini;
}

// A line that is neither a header nor a key line stays Other and is kept only as raw text. A
// header takes the trimmed text between '[' and the last ']', so "[ a ] ;c" gives "a"; a '[' line
// without ']' is Other. A key line needs at least one character before '=', and name and value are
// trimmed, so " k = v=2 " gives "k" and "v=2".
TIniFile::Line TIniFile::ParseLine(std::string_view raw) {
  Line line;
  line.raw = raw;
  std::string trimmed = Trim(raw);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return line;
  if (trimmed[0] == '[') {
    std::size_t close = trimmed.rfind(']');
    if (close != std::string::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(std::string_view(trimmed).substr(1, close - 1));
    }
    return line;
  }
  std::size_t eq = trimmed.find('=');
  if (eq == std::string::npos || eq == 0) return line;
  line.kind = LineKind::Value;
  line.name = Trim(std::string_view(trimmed).substr(0, eq));
  line.value = Trim(std::string_view(trimmed).substr(eq + 1));
  return line;
}

// The temporary sits beside the target, so the rename stays on one file system; the mode is read
// from the existing file before it is replaced.
void TIniFile::Save(const std::filesystem::path& path) const {
  std::filesystem::path temp = path;
  temp += ".tmp";
  TempFile file(temp, ModeToKeep(path));
  file.Write(Text());
  file.CommitAs(path);
}

// Every line gets LF, so CR LF endings read by Parse are written back as LF, and the text ends
// with LF even when the input's last line did not.
std::string TIniFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.raw;
    text += '\n';
  }
  return text;
}

// The first matching header wins; later headers with the same name are reached by none of the
// lookups or by WriteString.
std::optional<std::size_t> TIniFile::SectionIndex(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::Section && SameText(lines_[i].name, section)) return i;
  return std::nullopt;
}

// The section runs to the next header of any name or to the end: for [a], x=1, [b] with header 0,
// the result is 2.
std::size_t TIniFile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::Section) ++i;
  return i;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return SectionIndex(section).has_value();
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  auto header = SectionIndex(section);
  if (!header) return std::nullopt;
  for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
    if (lines_[i].kind == LineKind::Value && SameText(lines_[i].name, key)) return lines_[i].value;
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& [name, value] : ReadSectionValues(section)) keys.push_back(name);
  return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  auto header = SectionIndex(section);
  if (!header) return values;
  for (std::size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
    if (lines_[i].kind == LineKind::Value) values.emplace_back(lines_[i].name, lines_[i].value);
  return values;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // These checks reject input that Parse would not read back as the same section, key and value.
  if (HasLineBreak(section) || HasLineBreak(value) || !IsWritableKey(key) ||
      section.find(']') != std::string_view::npos)
    throw EConfigError("Cannot write the key \"" + std::string(key) + "\" of section \"" + std::string(section) +
                       "\": section, key or value is not valid in an INI file");
  auto header = SectionIndex(section);
  if (!header) {
    // A new section is appended at the end, separated by a blank line unless the last line is
    // already blank.
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(ParseLine(""));
    lines_.push_back(ParseLine("[" + std::string(section) + "]"));
    header = lines_.size() - 1;
  }
  std::size_t end = SectionEnd(*header);
  std::size_t insert_at = *header + 1;
  // insert_at follows the last key line, so a new key goes after the section's keys but ahead of
  // trailing comments or blanks: for [a], k=1, ;c the new key is inserted at 2. In a section
  // without keys it goes right after the header.
  for (std::size_t i = *header + 1; i < end; ++i) {
    if (lines_[i].kind != LineKind::Value) continue;
    if (SameText(lines_[i].name, key)) {
      // The stored name keeps the key's existing spelling and case, but the line's spacing is
      // replaced by "name=value"; later duplicates of the key keep their values.
      lines_[i] = ParseLine(lines_[i].name + "=" + std::string(value));
      return;
    }
    insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                ParseLine(std::string(key) + "=" + std::string(value)));
}

}  // namespace zant
