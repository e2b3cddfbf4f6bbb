// CheckUpdates and UpdateVersion.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"
#include "service/config_ini.h"
#include "service/globals.h"
#include "service/request_context.h"
#include "sync/sync.h"
#include "sync/sync_activity.h"
#include "sync/updater_files.h"
#include "sync/updater_process.h"

namespace zant {

namespace {

constexpr const char* kLocalService = "Local Service";
constexpr const char* kLocalServiceMap = "Local Service Map";
constexpr const char* kPOS = "POS";
constexpr const char* kPOSMap = "POS Map";
// Same key=value layout as the restart parameters, plus the file to replace and the new file name.
constexpr const char* kReplaceServiceParameters =
    "Type={0};ServiceName={1};TargetFileName={2};FileNameUpdated={3};PID={4}";
constexpr int kReplaceServiceType = 1;

//! One row of the central update list.
struct TUpdateFile {
  std::string Product;
  std::string File;
  std::string Version;
  std::string DownloadFile;
};

std::string Text(const Variant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

std::vector<TUpdateFile> ReadUpdateList(const Variant& packet) {
  DataSet list = FromPacket(packet);
  std::vector<TUpdateFile> files;
  for (list.First(); !list.Eof(); list.Next()) {
    files.push_back({Text(list.Value("Product")), Text(list.Value("File")), Text(list.Value("Version")),
                     Text(list.Value("DownloadFile"))});
  }
  return files;
}

const TUpdateFile* FindProduct(const std::vector<TUpdateFile>& files, std::string_view product) {
  for (const TUpdateFile& file : files)
    if (file.Product == product) return &file;
  return nullptr;
}

//! Products handled elsewhere (other services) or as the companion of another row.
bool SkippedProduct(const std::string& product) {
  // The two map products are skipped here because DownloadNewFiles fetches them only as companions
  // of Local Service and POS.
  for (const char* skipped : {"Link Service", "Remote Service", "Packet Service", kLocalServiceMap, kPOSMap})
    if (product == skipped) return true;
  return false;
}

const char* CompanionOf(const std::string& product) {
  if (product == kLocalService) return kLocalServiceMap;
  if (product == kPOS) return kPOSMap;
  return nullptr;
}

void WriteBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream state is checked after close, so a failed write and a failed flush both raise.
  if (!out) throw EInOutError("Cannot write \"" + file.string() + "\"");
}

//! Downloads a file of the update list; an answer without bytes gives none.
Bytes Download(TZantServerMethodsClient& server, const std::string& downloadFile) {
  // Marks before and after the call, so the watchdog measures the download from its start and sees
  // its end as progress.
  MarkSyncActivity();
  const Variant answer = server.UPD_GetFile(GetServiceRID(), downloadFile);
  MarkSyncActivity();
  return answer.Kind() == VarKind::Bytes ? answer.AsBytes() : Bytes{};
}

//! Stores the archive as `zipFile` and unpacks its first entry as `target`.
void Unpack(const Bytes& archive, const std::filesystem::path& zipFile, const std::filesystem::path& target) {
  WriteBytes(zipFile, archive);
  TZipFileEx(zipFile.string()).ExtractAt(0, target.string());
}

//! Downloads into `updater` every listed file whose version there differs, with its companion
//! file; returns the companion file of the service when one came in this run.
std::optional<std::string> DownloadNewFiles(TZantServerMethodsClient& server, const std::vector<TUpdateFile>& files,
                                            const std::filesystem::path& updater) {
  std::optional<std::string> serviceCompanion;
  for (const TUpdateFile& file : files) {
    if (SkippedProduct(file.Product)) continue;
    const std::filesystem::path target = FileInFolder(updater, file.File);
    // A version equal to the file's version in the updater folder skips both the download and its
    // companion.
    if (TUtil::GetVersionFromFile(target.string()) == file.Version) continue;
    std::filesystem::path zipFile = target;
    zipFile.replace_extension(".zip");
    Unpack(Download(server, file.DownloadFile), zipFile, target);
    // Files without a version resource carry their version in a text beside them, so the
    // next cycle sees this version as present.
    std::ofstream(VersionTextFile(target), std::ios::trunc) << file.Version << "\n";

    const char* companionProduct = CompanionOf(file.Product);
    const TUpdateFile* companion = companionProduct ? FindProduct(files, companionProduct) : nullptr;
    if (!companion) continue;
    const Bytes archive = Download(server, companion->DownloadFile);
    // An empty companion archive is skipped, while the main file's archive is unpacked whatever
    // came back.
    if (archive.empty()) continue;
    const std::filesystem::path companionTarget = FileInFolder(updater, companion->File);
    Unpack(archive, updater / (companion->File + ".zip"), companionTarget);
    // Only the Local Service companion is reported; the POS companion stays in the updater folder.
    if (file.Product == kLocalService) serviceCompanion = companion->File;
  }
  return serviceCompanion;
}

}  // namespace

// ---- CheckUpdates -------------------------------------------------------------------------------

void TSync::CheckUpdates() {
  try {
    InternalCheckUpdates();
  } catch (const std::exception&) {
    LogText("Error in CheckUpdates", TLogLevel::llError);
    throw;
  }
}

void TSync::InternalCheckUpdates() {
  const std::filesystem::path updater = UpdaterFolder();
  std::filesystem::create_directories(updater);
  std::vector<TUpdateFile> files;
  std::optional<std::string> serviceCompanion;
  Central().Run([&](TZantServerMethodsClient& server) {
    files = ReadUpdateList(server.UPD_GetFileList(GetServiceRID()));
    serviceCompanion = DownloadNewFiles(server, files, updater);
  });  // the session ends before any file is replaced

  const TUpdateFile* service = FindProduct(files, kLocalService);
  // Any difference from the running version triggers the replacement, a lower central version
  // included.
  if (!service || service->Version == TUtil::GetVersion()) return;
  const auto replace = [this](const std::filesystem::path& source, const std::filesystem::path& target) {
    if (std::filesystem::exists(target)) {
      std::filesystem::remove(target);
      // After removing an existing target, the code pauses two seconds before copying over it.
      env_.Sleep(std::chrono::seconds(2));
    }
    CopyProgramFile(source, target);
  };
  // The updater next to the service is always refreshed before it is started.
  replace(updater / kUpdaterFileName, UpdaterNextToService());
  // The companion is installed only when it was downloaded in this run and its file is present.
  if (serviceCompanion && std::filesystem::exists(updater / *serviceCompanion))
    replace(updater / *serviceCompanion, env_.ProgramFolder / *serviceCompanion);
  // Passes the service's own process ID so the updater can tell which process it is replacing.
  StartUpdaterProcess(
      UpdaterNextToService(),
      FormatSQL(kReplaceServiceParameters, {kReplaceServiceType, Config().ConfigServiceName(),
                                            env_.ServiceExecutableName, service->File, static_cast<int>(getpid())}));
}

// ---- UpdateVersion ------------------------------------------------------------------------------

void TSync::UpdateVersion() {
  // The flag is set only after the central call succeeds. An unreachable central returns early,
  // and errors are logged without rethrowing, so both retry next cycle.
  if (Globals().UpdateVersionChecked()) return;
  try {
    if (!Central().Test()) return;
    Central().Run([this](TZantServerMethodsClient& server) {
      server.POS_SendStoreCurrentVersion(GetServiceRID(), TUtil::GetVersion(), env_.LocalAddresses);
    });
    Globals().SetUpdateVersionChecked(true);
  } catch (const std::exception& e) {
    LogText("Error in Update Local Version Store", TLogLevel::llError);
    LogText(e.what(), TLogLevel::llError);
  }
}

}  // namespace zant
