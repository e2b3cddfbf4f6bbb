#include "sync/stack_text.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace zant {

std::string CurrentStackText() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  if (!symbols) return "(call stack not available)";
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (!text.empty()) text += "\r\n";
    text += symbols.get()[i];
  }
  return text;
}

std::string OtherThreadStackText(long osThreadID) {
  return "(the call stack of thread " + std::to_string(osThreadID) + " cannot be read from another thread)";
}

}  // namespace zant
