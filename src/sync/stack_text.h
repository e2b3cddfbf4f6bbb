#pragma once
// Call stacks as text for the log.

#include <string>
#include <thread>

namespace zant {

//! The calling thread's call stack, one frame per line (glibc backtrace symbols).
std::string CurrentStackText();

//! The line logged in place of another thread's stack, which cannot be walked from outside.
std::string OtherThreadStackText(long osThreadID);

}  // namespace zant
