#pragma once
// A fresh private folder under the system's temporary directory, removed with its content
// when the object goes.

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/file_text.h"

namespace zant::test {

//! A folder "<prefix>-XXXXXX" made for the object's lifetime. Throws std::runtime_error
//! when it cannot be created.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "zant-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  //! The path of the entry `name` of the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zant::test
