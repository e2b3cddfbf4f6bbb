#include "data/dump_file_stream.h"

#include <cerrno>
#include <cstring>

#include "common/exception.h"

namespace zant {

namespace {
[[noreturn]] void RaiseIOError(const std::string& what, const std::string& fileName) {
  throw EInOutError(what + " \"" + fileName + "\": " + std::strerror(errno));
}
}  // namespace

TDumpFileStream::TDumpFileStream(const std::string& fileName)
    : file_name_(fileName), file_(std::fopen(fileName.c_str(), "wb")) {
  if (!file_) RaiseIOError("Cannot create file", fileName);
}

void TDumpFileStream::WriteStr(std::string_view str) {
  if (!file_) throw EInOutError("File \"" + file_name_ + "\" is closed");
  if (str.empty()) return;
  if (std::fwrite(str.data(), 1, str.size(), file_.get()) != str.size()) RaiseIOError("Cannot write file", file_name_);
}

void TDumpFileStream::WriteStrLn(std::string_view str) {
  WriteStr(str);
  WriteStr("\r\n");
}

void TDumpFileStream::Close() {
  if (!file_) return;
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) RaiseIOError("Cannot write file", file_name_);
}

}  // namespace zant
