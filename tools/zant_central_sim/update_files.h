#pragma once
// The update list the simulator serves (UPD_GetFileList / UPD_GetFile): files put by the
// administrator (kept in the database) and, with an updates folder, the files its list
// "files.txt" names, one per line as Product|File|Version|DownloadFile, where DownloadFile
// is a file of that folder (a plain name). Lines starting with '#' are comments.
//
// Thread-safe.

#include <filesystem>
#include <string>

#include "central_db.h"
#include "common/variant.h"

namespace zant::sim {

inline constexpr const char* kUpdateListFileName = "files.txt";

class TUpdateFiles {
 public:
  //! `folder` empty: no folder is served.
  TUpdateFiles(TCentralDatabase& db, std::filesystem::path folder) : db_(db), folder_(std::move(folder)) {}

  //! Adds or replaces the entry of `downloadFile`. Throws Exception for empty names.
  void Put(const std::string& product, const std::string& file, const std::string& version,
           const std::string& downloadFile, const Bytes& content);
  //! Product, File, Version, DownloadFile of every entry (the folder's after the others).
  DataSet List();
  //! The content of `downloadFile`. Throws Exception when no entry has that name or the
  //! folder's file cannot be read.
  Bytes Get(const std::string& downloadFile);

 private:
  struct TEntry {
    std::string Product, File, Version, DownloadFile;
  };
  std::vector<TEntry> FolderEntries() const;

  TCentralDatabase& db_;
  std::filesystem::path folder_;
};

}  // namespace zant::sim
