#pragma once
// The simulators' diagnostics: one line at a time on standard error, prefixed with the
// program's name, from any thread.

#include <iostream>
#include <mutex>
#include <string>

namespace zant::tools {

//! A line writer for `program`; lines from several threads never interleave.
class TLogLines {
 public:
  explicit TLogLines(std::string program) : program_(std::move(program)) {}

  void operator()(const std::string& line) const {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cerr << program_ << ": " << line << std::endl;
  }

 private:
  std::string program_;
};

}  // namespace zant::tools
