#pragma once
// Call stacks as text for the log.

#include <string>
#include <thread>

namespace zant {

//! The calling thread's call stack below this function, one frame per line: the module's file
//! name and the demangled function with its offset (no build paths, no addresses).
std::string CurrentStackText();

//! The line logged in place of another thread's stack, which cannot be walked from outside.
std::string OtherThreadStackText(long osThreadID);

}  // namespace zant
