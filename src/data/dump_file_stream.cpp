/*
 * Writes raw bytes through a C stream opened in binary mode, so the CR LF that WriteStrLn appends
 * reaches the file unchanged. Once Close has run, every further write throws.
 */
#include "data/dump_file_stream.h"

#include <cerrno>

#include "common/exception.h"
#include "common/io_error.h"

namespace zant {

TDumpFileStream::TDumpFileStream(const std::string& fileName)
    : file_name_(fileName), file_(std::fopen(fileName.c_str(), "wb")) {
  if (!file_) ThrowFileError("Cannot create file", fileName, errno);
}

void TDumpFileStream::WriteStr(std::string_view str) {
  if (!file_) throw EInOutError("File \"" + file_name_ + "\" is closed");
  if (str.empty()) return;
  if (std::fwrite(str.data(), 1, str.size(), file_.get()) != str.size())
    ThrowFileError("Cannot write file", file_name_, errno);
}

void TDumpFileStream::WriteStrLn(std::string_view str) {
  WriteStr(str);
  WriteStr("\r\n");
}

void TDumpFileStream::Close() {
  if (!file_) return;
  // The stream is released before fclose, so the deleter never closes it a second time, even when
  // fclose fails and this throws.
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) ThrowFileError("Cannot write file", file_name_, errno);
}

}  // namespace zant
