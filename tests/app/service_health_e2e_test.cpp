// What an administrator's monitoring sees of the running service: /health's verdict and
// status code, /metrics read by a Prometheus text-format parser, and the journal lines.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/service_process.h"

namespace zant {
namespace {

using test::ServiceProcess;
using test::ServiceSettings;

// The /health answer as a test needs it: the status code, the parsed body, and the body's
// "reasons" array joined so that one find call searches every reason at once.
struct Health {
  int HttpStatus = 0;
  boost::json::object Body;
  std::string Reasons;  //!< every reason, one per line
};

// Sends one GET /health and throws when there is no reply; as_object and at("reasons") also throw
// when the body is not an object or has no reasons, so a malformed answer fails the test instead
// of passing a search. Each reason is followed by a newline.
Health GetHealth(std::uint16_t port) {
  test::RawHttpClient client(port);
  const auto reply = client.Exchange("GET", "/health");
  if (!reply) throw std::runtime_error("no answer to /health");
  Health h{reply->Status, boost::json::parse(reply->Body).as_object(), ""};
  for (const auto& reason : h.Body.at("reasons").as_array()) h.Reasons += std::string(reason.as_string()) + "\n";
  return h;
}

// StoreID 0 and an empty host name leave two settings missing, and the "[Config Service]" section
// has only Port=0. The service must still start and answer /health with 503.
TEST(ServiceHealthE2ETest, AnUnconfiguredServiceSaysWhatIsMissingAndIsFailing) {
  ServiceSettings settings;
  settings.StoreID = 0;
  settings.RemoteHost = "";
  ServiceProcess service(settings, "[Config Service]\nPort=0\n");
  ASSERT_NO_FATAL_FAILURE(service.Start());

  const Health h = GetHealth(service.Port());
  EXPECT_EQ(h.HttpStatus, 503);
  EXPECT_EQ(h.Body.at("status"), "failing");
  EXPECT_NE(h.Reasons.find("StoreID is 0"), std::string::npos) << h.Reasons;
  EXPECT_NE(h.Reasons.find("HostName is empty"), std::string::npos) << h.Reasons;
  // The journal (standard error) and the ERROR log say the same.
  const std::string err = test::ReadFile(service.Home() / "service.err");
  // service.err is where Start sent the child's standard error.
  EXPECT_NE(err.find("StoreID is 0"), std::string::npos) << err;
  EXPECT_NE(service.Log("ERROR").find("HostName is empty"), std::string::npos);
  // Even with missing settings, SIGTERM must end the process with status 0.
  EXPECT_EQ(service.Stop(), 0);
}

TEST(ServiceHealthE2ETest, AMissingDatabaseIsFailingAndAStartLineReachesTheJournal) {
  ServiceProcess service;
  // Without --init-db the SQLite file has no tables, so the first read fails.
  ASSERT_NO_FATAL_FAILURE(service.Start(/*initDatabase=*/false));  // no tables: nothing can be read
  const Health h = GetHealth(service.Port());
  EXPECT_EQ(h.HttpStatus, 503);
  EXPECT_EQ(h.Body.at("status"), "failing");
  EXPECT_NE(h.Reasons.find("the database does not answer"), std::string::npos) << h.Reasons;

  const std::string err = test::ReadFile(service.Home() / "service.err");
  // The start line must name the real folder, the port the service actually bound (read from its
  // log), and the SQLite file path.
  EXPECT_NE(err.find("program folder " + service.Home().string()), std::string::npos) << err;
  EXPECT_NE(err.find("port " + std::to_string(service.Port())), std::string::npos) << err;
  EXPECT_NE(err.find("SQLite file " + service.Database().string()), std::string::npos) << err;
  EXPECT_EQ(service.Stop(), 0);
}

TEST(ServiceHealthE2ETest, AfterPauseAndContinueHealthSaysSynchronizationEnded) {
  ServiceProcess service;
  ASSERT_NO_FATAL_FAILURE(service.Start());
  EXPECT_EQ(GetHealth(service.Port()).Body.at("status"), "ok");

  // WaitForLogged returns 0 on timeout, so this fails if the pause never shows in the NORMAL log.
  service.Signal(SIGUSR1);
  ASSERT_NE(service.WaitForLogged(std::regex("DoPause")), 0);
  service.Signal(SIGUSR2);
  // Start already counted one "Listening" line, so waiting for the second catches the listener
  // after continuing, and its port must equal the first.
  ASSERT_EQ(service.WaitForLogged(std::regex("Listening on port (\\d+)"), 2), service.Port());

  const Health h = GetHealth(service.Port());
  // Degraded still answers 200; only failing turns the answer into 503.
  EXPECT_EQ(h.HttpStatus, 200);
  EXPECT_EQ(h.Body.at("status"), "degraded");
  EXPECT_EQ(h.Body.at("sync").at("ended"), true);
  EXPECT_NE(h.Reasons.find("synchronization ended"), std::string::npos) << h.Reasons;
}

TEST(ServiceHealthE2ETest, SighupKeepsTheServiceRunning) {
  ServiceProcess service;
  ASSERT_NO_FATAL_FAILURE(service.Start());
  service.Signal(SIGHUP);
  // Running() polls waitpid with WNOHANG, so it is false once the process has exited.
  ASSERT_NE(service.WaitForLogged(std::regex("SIGHUP")), 0);
  EXPECT_TRUE(service.Running());
  EXPECT_EQ(GetHealth(service.Port()).Body.at("status"), "ok");
  EXPECT_EQ(service.Stop(), 0);
}

// The metrics are read as Prometheus reads them: every sample belongs to a family with help
// and type. Prints "<family> <type> <samples>" for each family, and the help texts' count.
constexpr const char* kParseMetrics = R"PY(
import sys
from prometheus_client.parser import text_string_to_metric_families
for f in text_string_to_metric_families(open(sys.argv[1]).read()):
    print(f.name, f.type, len(f.samples), 'help' if f.documentation else 'nohelp')
)PY";

TEST(ServiceHealthE2ETest, MetricsParseAsPrometheusTextWithHelpAndTypeForTheSyncFamilies) {
  ServiceProcess service;
  ASSERT_NO_FATAL_FAILURE(service.Start());
  test::RpcClient client(service.Port());
  ASSERT_TRUE(client.Call("POS_GetFolio", {test::RidJson(ServiceProcess::kStoreID), 1, false}));  // queues rows

  const auto reply = client.Http().Exchange("GET", "/metrics");
  ASSERT_TRUE(reply);
  test::WriteFile(service.Home() / "metrics.txt", reply->Body);
  test::WriteFile(service.Home() / "parse.py", kParseMetrics);
  // python3 runs the parser script on the saved body. Its output goes to parsed.txt and its errors
  // to parse.err. A parse error gives a non-zero exit, which fails here and prints that error
  // file.
  const pid_t pid = test::Spawn("/usr/bin/python3",
                                {(service.Home() / "parse.py").string(), (service.Home() / "metrics.txt").string()}, {},
                                service.Home() / "parsed.txt", service.Home() / "parse.err");
  ASSERT_EQ(test::WaitExit(pid), 0) << test::ReadFile(service.Home() / "parse.err");
  const std::string parsed = test::ReadFile(service.Home() / "parsed.txt");

  // Each entry is a prefix of a "name type samples help" line. The requests counter is checked
  // only by name and type.
  for (const std::string family :
       {"zant_sync_in_cycle gauge 1 help", "zant_sync_ended gauge 1 help", "zant_sync_restart_count gauge 1 help",
        "zant_sync_cycle_errors counter 1 help", "zant_sync_since_completed_cycle_seconds gauge 1 help",
        "zant_sync_queued_rows gauge 1 help", "zant_sync_oldest_queued_row_age_seconds gauge 1 help",
        "zant_health_status gauge 1 help", "zant_http_requests counter"}) {
    SCOPED_TRACE(family);
    EXPECT_NE(parsed.find(family), std::string::npos) << parsed;
  }
  // The folio call queued rows, so the queued-rows gauge must not read 0.
  EXPECT_EQ(reply->Body.find("zant_sync_queued_rows 0\n"), std::string::npos) << reply->Body;
  // The row was queued a moment ago: its age is seconds, not the zone's offset.
  std::smatch age;
  // The value pattern accepts plain decimals and exponent forms such as 1.5e+00.
  const std::regex agePattern("zant_sync_oldest_queued_row_age_seconds ([0-9.e+-]+)\n");
  ASSERT_TRUE(std::regex_search(reply->Body, age, agePattern)) << reply->Body;
  EXPECT_LT(std::stod(age[1]), 60.0);
  // The script prints "nohelp" for a family without help text, so none may appear.
  EXPECT_EQ(parsed.find("nohelp"), std::string::npos) << parsed;
}

TEST(ServiceFilesE2ETest, TheDatabaseAndTheLogsAreNotReadableByOthers) {
  ServiceProcess service;
  ASSERT_NO_FATAL_FAILURE(service.Start());
  std::vector<std::filesystem::path> files{service.Database()};
  for (const auto& entry : std::filesystem::directory_iterator(service.Home() / "Log")) files.push_back(entry.path());
  // More than one path means at least one log file exists besides the database, so the permission
  // loop checks a log.
  ASSERT_GT(files.size(), 1u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const auto permissions = std::filesystem::status(file).permissions();
    // Masking with others_all leaves none only when others have no read, write or execute bit.
    EXPECT_EQ(permissions & std::filesystem::perms::others_all, std::filesystem::perms::none);
  }
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace zant
