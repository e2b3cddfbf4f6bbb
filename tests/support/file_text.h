#pragma once
// Whole-file text helpers for tests: a file read or written in one call, bytes unchanged.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zant::test {

//! The bytes of `path`; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

//! Replaces the content of `path` with `text` (creating the file).
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zant::test
