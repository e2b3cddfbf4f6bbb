#include "common/io_error.h"

#include <cstring>

#include "common/exception.h"

namespace zant {

namespace {
// strerror_r comes in two forms; both are handled so the text never depends on which one
// the C library declares.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char*) {
  return text;
}
}  // namespace

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  return ErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

void ThrowIoError(const std::string& context, int error) {
  throw EInOutError(context + ": " + SystemErrorText(error));
}

void ThrowFileError(const std::string& what, const std::filesystem::path& path, int error) {
  ThrowIoError(what + " \"" + path.string() + "\"", error);
}

}  // namespace zant
