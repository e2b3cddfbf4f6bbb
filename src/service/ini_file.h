#pragma once
// A small INI reader/writer: "[section]" headers and "key=value" lines. Section and key
// names are matched without regard to ASCII letter case and trimmed, as are values.
// Comments (";" or "#"), blank lines and unrecognised lines are kept as they are when the
// file is written back. Lines before the first section belong to no section.
//
// Not thread-safe: an object belongs to one caller at a time.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zant {

class TIniFile {
 public:
  TIniFile() = default;

  //! Reads `path`; a missing file gives an empty object. Throws EInOutError when the file
  //! exists but cannot be read.
  static TIniFile Load(const std::filesystem::path& path);
  //! Parses INI text (LF or CR LF line ends, an optional UTF-8 byte order mark).
  static TIniFile Parse(std::string_view text);

  //! Replaces the file atomically (a temporary file beside it, then a rename); an existing
  //! file keeps its permission bits, a new one gets 0600. Throws EInOutError.
  void Save(const std::filesystem::path& path) const;
  //! The file's text, each line followed by LF.
  std::string Text() const;

  bool SectionExists(std::string_view section) const;
  //! The value of the first `key` of the first `section`; nullopt when missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  //! The key names of the section, in file order (duplicates included).
  std::vector<std::string> ReadSection(std::string_view section) const;
  //! The (name, value) lines of the section, in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  //! Sets the first `key` of `section`, appending the key (and the section) when missing.
  //! Throws EConfigError when the section, key or value holds a line break or the key is
  //! empty or holds "=" (the file could not read such a line back as written).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  enum class LineKind { Other, Section, Value };
  struct Line {
    LineKind kind = LineKind::Other;
    std::string raw;    // the text as read or written
    std::string name;   // section name or key
    std::string value;  // value of a key line
  };

  static Line ParseLine(std::string_view raw);
  std::optional<std::size_t> SectionIndex(std::string_view section) const;
  //! One past the last line of the section that starts at `header`.
  std::size_t SectionEnd(std::size_t header) const;

  std::vector<Line> lines_;
};

}  // namespace zant
