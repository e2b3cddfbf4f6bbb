#pragma once
// TDumpFileStream: a file written as 8-bit text, used for SQL dump scripts. Creating it
// replaces any file of that name; the file is closed when the object goes away.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace zant {

class TDumpFileStream {
 public:
  //! Creates (or truncates) the file. Throws EInOutError when it cannot be created.
  explicit TDumpFileStream(const std::string& fileName);

  //! Writes the bytes of `str` as they are. Throws EInOutError on a write failure.
  void WriteStr(std::string_view str);
  //! `str` followed by CR LF.
  void WriteStrLn(std::string_view str);
  //! Flushes and closes; throws EInOutError when the data could not be written. The
  //! destructor closes silently when this was not called.
  void Close();

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string file_name_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace zant
