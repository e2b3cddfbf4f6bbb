/*
 * Turns the calling thread's call stack into log text. backtrace collects up to 64 return
 * addresses, backtrace_symbols turns them into glibc's symbol strings, FrameText shortens each
 * string to the module's file name plus the demangled function and offset, and Demangled falls
 * back to the raw name when demangling fails. Another thread's stack is not walked: it gets a
 * fixed line naming its OS thread id.
 */
#include "sync/stack_text.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace zant {

namespace {

std::string Demangled(const std::string& name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, freed here by std::free. A nonzero status (a plain C
  // name such as "main", say) returns the name unchanged.
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// glibc writes "<module path>(<symbol>+<offset>) [<address>]": keep the module's file name
// and the readable function name; the build folder and the addresses tell an
// administrator nothing.
std::string FrameText(std::string_view symbol) {
  const std::size_t open = symbol.find('(');
  // The ')' is searched for only after the '(', so a ')' inside the module path is not taken. For
  // example, "/opt/build/zant(_ZN4zant3FooEv+0x1c) [0x55e1]" becomes "zant: zant::Foo()+0x1c".
  const std::size_t close = symbol.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::string(symbol);
  std::string_view module = symbol.substr(0, open);
  if (const std::size_t slash = module.rfind('/'); slash != std::string_view::npos) module.remove_prefix(slash + 1);
  std::string_view function = symbol.substr(open + 1, close - open - 1);
  std::string_view offset;
  if (const std::size_t plus = function.find('+'); plus != std::string_view::npos) {
    offset = function.substr(plus);
    function = function.substr(0, plus);
  }
  // A frame without a symbol, such as "zant(+0x1a2b)", becomes "zant +0x1a2b".
  if (function.empty()) return std::string(module) + " " + std::string(offset);
  return std::string(module) + ": " + Demangled(std::string(function)) + std::string(offset);
}

}  // namespace

std::string CurrentStackText() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // backtrace_symbols returns one malloc'd block holding the array and its strings, so a single
  // std::free releases all of them. It returns null when that allocation fails.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  if (!symbols) return "(call stack not available)";
  std::string text;
  for (int i = 1; i < count; ++i) {  // frame 0 is this function
    // CRLF goes only between frames, so the text has no trailing line break.
    if (!text.empty()) text += "\r\n";
    text += FrameText(symbols.get()[i]);
  }
  return text;
}

std::string OtherThreadStackText(long osThreadID) {
  return "(the call stack of thread " + std::to_string(osThreadID) + " cannot be read from another thread)";
}

}  // namespace zant
