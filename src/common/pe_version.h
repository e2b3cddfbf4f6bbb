#pragma once
// The file version of a Windows executable (PE32 or PE32+), read from the VS_FIXEDFILEINFO
// of its version resource without any Windows API.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace zant {

struct FileVersion {
  std::uint16_t Major = 0;
  std::uint16_t Minor = 0;
  std::uint16_t Release = 0;
  std::uint16_t Build = 0;

  bool operator==(const FileVersion&) const = default;
};

//! The version of the executable image read from `image` (positioned anywhere; offsets are
//! absolute). nullopt when the stream is not a PE image, has no version resource or the
//! structures are truncated or inconsistent. Never throws on content.
std::optional<FileVersion> ReadPeFileVersion(std::istream& image);
//! The same for a file; nullopt when it cannot be opened.
std::optional<FileVersion> ReadPeFileVersion(const std::string& fileName);

}  // namespace zant
