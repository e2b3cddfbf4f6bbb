#pragma once
// The process's limit of open descriptors. Every served connection holds one, and the
// usual soft limit of 1024 is far below what the connection limit may need.

#include <cstdint>

namespace zant {

struct OpenFileLimit {
  std::uint64_t Soft = 0;
  std::uint64_t Hard = 0;
};

OpenFileLimit CurrentOpenFileLimit();

//! Raises the soft limit of open descriptors to the hard limit and returns the limit now in
//! force. Never throws: when the limit cannot be changed the current one is returned.
OpenFileLimit RaiseOpenFileLimit();

}  // namespace zant
