// ScheduleRestart and LaunchServiceRestart.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/util.h"
#include "service/config_ini.h"
#include "sync/sync.h"
#include "sync/updater_files.h"
#include "sync/updater_process.h"

namespace zant {

namespace {

constexpr const char* kRestartServiceParameters = "Type={0};ServiceName={1};PID={2}";
constexpr int kRestartServiceType = 4;

// Keeps only the fraction of a day: 1.75 (day 1 at 18:00) gives 0.75.
double TimeOfDay(TDateTime value) {
  return value - std::floor(value);
}

//! The version of a program file; empty when the file is missing.
std::string FileVersion(const std::filesystem::path& file) {
  return std::filesystem::exists(file) ? TUtil::GetVersionFromFile(file.string()) : std::string();
}

}  // namespace

bool RestartDue(bool restartService, TDateTime restartTime, TDateTime lastRestarted, TDateTime now) {
  // Example: restart time 02:00, last restarted yesterday, now 02:30 today, so the restart is due;
  // at 01:59 it is not. Once restarted, LastRestarted is on today's date, so it is not due again
  // that day.
  return restartService && std::floor(lastRestarted) < std::floor(now) && TimeOfDay(now) > TimeOfDay(restartTime);
}

void TSync::ScheduleRestart() {
  if (RestartDue(Config().RestartService(), Config().RestartServiceTime(), Config().LastRestarted(), Now()))
    LaunchServiceRestart();
}

void TSync::LaunchServiceRestart() {
  try {
    InternalLaunchServiceRestart();
  } catch (const std::exception& e) {
    try {
      LogText(std::string("[RestartService] ") + e.what());
    } catch (...) {  // the restart routine never raises
    }
  }
}

void TSync::InternalLaunchServiceRestart() {
  const std::filesystem::path source = UpdaterFolder() / kUpdaterFileName;
  const std::filesystem::path target = UpdaterNextToService();
  if (!std::filesystem::exists(source))
    throw Exception(FormatSQL("Product \"{0}\" not found in Folder: \"{1}\"", {kUpdaterFileName, kUpdaterFolderName}));
  // The updater is copied next to the service only when missing there or when its version differs
  // from the one in the updater folder.
  if (!std::filesystem::exists(target) || FileVersion(target) != FileVersion(source)) {
    std::filesystem::remove(target);
    env_.Sleep(std::chrono::seconds(1));
    CopyProgramFile(source, target);
    env_.Sleep(std::chrono::seconds(1));
  }
  LogText("Iniciando reinicio programado...");
  StartUpdaterProcess(target, FormatSQL(kRestartServiceParameters, {kRestartServiceType, Config().ConfigServiceName(),
                                                                    static_cast<int>(getpid())}));
  // Recorded only after the updater process starts. An exception before this leaves LastRestarted
  // unchanged, so ScheduleRestart tries again on a later cycle.
  Config().SetLastRestarted(Now());
}

}  // namespace zant
