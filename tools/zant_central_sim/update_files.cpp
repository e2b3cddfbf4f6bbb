/*
 * Serves update files from two sources: rows put into the SimUpdateFile table and entries of the
 * updates folder's list file. Put stores a file under its download name. List returns the table's
 * rows in Product, File order, followed by the folder entries in list order. Get looks in the
 * table first and only then in the folder, so a stored file hides a folder file with the same
 * download name. The folder list is read again on every List and Get, so edits to it apply at
 * once.
 */
#include "update_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"

namespace zant::sim {

namespace {

// Splits on '|' and trims each part, so "a | b |c|d" gives "a", "b", "c" and "d". Empty fields
// between bars stay as empty strings, but a trailing bar adds no empty part.
std::vector<std::string> SplitBars(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, '|')) parts.push_back(Trim(part));
  return parts;
}

//! A plain file name: no folder part, nothing that climbs out of the folder.
bool IsPlainFileName(const std::string& name) {
  // Rejects empty names, "." and "..", and any forward or back slash, so an entry can only name a
  // file directly inside the updates folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// The column layout of List's result, whichever sources contribute rows.
DataSet EmptyList() {
  return DataSet({FieldDef{.Name = "Product", .Kind = FieldKind::String, .Size = 100},
                  FieldDef{.Name = "File", .Kind = FieldKind::String, .Size = 255},
                  FieldDef{.Name = "Version", .Kind = FieldKind::String, .Size = 50},
                  FieldDef{.Name = "DownloadFile", .Kind = FieldKind::String, .Size = 255}});
}

}  // namespace

void TUpdateFiles::Put(const std::string& product, const std::string& file, const std::string& version,
                       const std::string& downloadFile, const Bytes& content) {
  // Version may be empty. The check uses trimmed values, so "  " counts as empty, but the
  // untrimmed strings are what get stored.
  if (Trim(product).empty() || Trim(file).empty() || Trim(downloadFile).empty())
    throw Exception("An update file needs a product, a file name and a download name");
  TParams params;
  // The content travels as a bound blob parameter, not inside the formatted SQL text.
  params.Add({"Content", FieldKind::Blob, 0, Variant(content)});
  db_.Write([&](TDataBaseConnection& cnn) {
    // SQLite's INSERT OR REPLACE deletes a row that conflicts on a unique key before inserting,
    // which is how an existing entry is replaced.
    cnn.Execute(FormatSQL("INSERT OR REPLACE INTO SimUpdateFile (DownloadFile, Product, File, Version, Content) "
                          "VALUES ({0:s}, {1:s}, {2:s}, {3:s}, :Content)",
                          {downloadFile, product, file, version}),
                &params);
  });
}

std::vector<TUpdateFiles::TEntry> TUpdateFiles::FolderEntries() const {
  std::vector<TEntry> entries;
  // With no folder configured there are no entries, and no file is opened.
  if (folder_.empty()) return entries;
  // A missing list file leaves the stream failed, so the loop reads nothing and the folder
  // contributes no entries.
  std::ifstream in(folder_ / kUpdateListFileName);
  std::string line;
  while (std::getline(in, line)) {
    // Skips blank lines and lines whose first non-blank character is '#'.
    if (Trim(line).empty() || Trim(line).starts_with('#')) continue;
    const auto parts = SplitBars(line);
    // Drops, without an error, any line that does not have exactly four fields or whose download
    // name is not a plain file name.
    if (parts.size() != 4 || !IsPlainFileName(parts[3])) continue;
    entries.push_back({parts[0], parts[1], parts[2], parts[3]});
  }
  return entries;
}

DataSet TUpdateFiles::List() {
  DataSet list = EmptyList();
  const DataSet rows = db_.Write([](TDataBaseConnection& cnn) {
    return cnn.SelectDataSet("SELECT Product, File, Version, DownloadFile FROM SimUpdateFile ORDER BY Product, File");
  });
  // Database rows come first and folder rows follow even when a download name repeats. List can
  // then show a name twice, while Get returns the database content.
  for (std::size_t i = 0; i < rows.RowCount(); ++i) list.AppendRow(rows.Row(i));
  for (const TEntry& e : FolderEntries())
    list.AppendRow({Variant(e.Product), Variant(e.File), Variant(e.Version), Variant(e.DownloadFile)});
  return list;
}

Bytes TUpdateFiles::Get(const std::string& downloadFile) {
  const DataSet row = db_.Write([&](TDataBaseConnection& cnn) {
    return cnn.SelectDataSet(FormatSQL("SELECT Content FROM SimUpdateFile WHERE DownloadFile={0:s}", {downloadFile}));
  });
  // Content stored as text rather than as a blob is returned as its bytes; null content gives an
  // empty result.
  if (row.RowCount() == 1) {
    const Variant& content = row.Row(0)[0];
    if (content.Kind() == VarKind::Bytes) return content.AsBytes();
    const std::string text = content.IsEmpty() ? std::string() : content.AsString();
    return Bytes(text.begin(), text.end());
  }
  // The first folder entry with a matching download name wins.
  for (const TEntry& e : FolderEntries()) {
    if (e.DownloadFile != downloadFile) continue;
    std::ifstream in(folder_ / e.DownloadFile, std::ios::binary);
    // A listed file that cannot be opened is reported as unreadable, not as "not found".
    if (!in) throw Exception("Update file \"" + downloadFile + "\" cannot be read");
    // Reads the whole file in binary mode, with no newline conversion.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  throw Exception("Update file \"" + downloadFile + "\" not found");
}

}  // namespace zant::sim
