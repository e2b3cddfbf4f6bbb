// The service as a process: start-up, calls, bad input, concurrency, control signals,
// shut-down order and the systemd unit commands.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/service_process.h"

namespace zant {
namespace {

using test::RidJson;
using test::RpcClient;
using test::ServiceProcess;

// Starts one service process per test; Call opens a fresh connection for every call and throws
// when no answer arrives.
class ServiceE2ETest : public ::testing::Test {
 protected:
  // ASSERT_NO_FATAL_FAILURE ends the test at once if Start fails.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(service.Start()); }

  test::RpcAnswer Call(const std::string& method, const boost::json::array& params) {
    RpcClient client(service.Port());
    auto answer = client.Call(method, params);
    if (!answer) throw std::runtime_error("no answer to " + method);
    return *answer;
  }

  ServiceProcess service;
};

TEST_F(ServiceE2ETest, AnswersTheStoreIDFoliosAndHealth) {
  EXPECT_EQ(Call("GL_GetStoreID", {}).Result, ServiceProcess::kStoreID);

  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  RpcClient client(service.Port());  // one keep-alive connection for both folios
  EXPECT_EQ(client.Call("POS_GetFolio", {rid, 1, false})->Result, "1");
  // The second call on the same connection returns 2, so the counter for document type 1 advances
  // by one per call.
  EXPECT_EQ(client.Call("POS_GetFolio", {rid, 1, false})->Result, "2");
  // The counter change was queued for upload, and /health counts it.
  const auto health = client.Http().Exchange("GET", "/health");
  ASSERT_TRUE(health);
  const boost::json::object h = boost::json::parse(health->Body).as_object();
  EXPECT_EQ(h.at("status"), "ok");
  EXPECT_EQ(h.at("storeID"), ServiceProcess::kStoreID);
  EXPECT_EQ(h.at("driver"), "SQLite");
  EXPECT_EQ(h.at("port"), service.Port());
  // One pending change per folio handed out, hence 2.
  EXPECT_EQ(h.at("sync").at("pendingChanges"), 2);
  EXPECT_EQ(h.at("sync").at("inCycle"), false);
  // The health body must not contain the text AccessToken anywhere.
  EXPECT_EQ(health->Body.find("AccessToken"), std::string::npos);
}

TEST_F(ServiceE2ETest, OpenQueryReturnsRowsAndRefusesWritesBeforeTheDatabase) {
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  // After one folio of type 3 is handed out, the stored Number read back below is 2.
  Call("POS_GetFolio", {rid, 3, false});  // one Folio row

  const auto rows = Call("GL_OpenQuery", {rid, "SELECT Number, LastUpdate FROM Folio WHERE DocumentTypeID = 3", false});
  ASSERT_FALSE(rows.Error) << *rows.Error;
  ASSERT_EQ(test::Rows(rows.Result).size(), 1u);
  EXPECT_EQ(test::Rows(rows.Result)[0].as_array()[0], 2);

  // A column whose name ends in a keyword is not the keyword.
  const auto lastUpdate = Call("GL_OpenQuery", {rid, "select LastUpdate from Folio", false});
  EXPECT_FALSE(lastUpdate.Error) << *lastUpdate.Error;

  struct Refusal {
    std::string sql;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"delete from Folio", "The statement cannot include DELETE clause"},
      {"select 1 from Folio\nUPDATE Folio set Number = 1", "The statement cannot include UPDATE clause"},
      {"select * from Folio;insert into Sync(TableName) values('x')", "The statement cannot include INSERT clause"},
      {"select 1; drop table Folio", "The statement must be a single read-only query"},
      {"drop table Folio", "The statement must be a single read-only query"},
      {"replace into Sync(TableName, UUID) values ('x', 'y')", "The statement must be a single read-only query"},
      {"pragma user_version = 5", "The statement must be a single read-only query"},
      {"attach database 'other.db' as other", "The statement must be a single read-only query"},
      {"with x as (select 1) select * from x; create table t(a)", "The statement must be a single read-only query"},
  };
  for (const auto& [sql, message] : refusals) {
    SCOPED_TRACE(sql);
    const auto answer = Call("GL_OpenQuery", {rid, sql, false});
    ASSERT_TRUE(answer.Error);
    EXPECT_EQ(*answer.Error, message);
  }
  // Nothing was changed or created.
  EXPECT_EQ(test::Rows(Call("GL_OpenQuery", {rid, "select count(*) from Folio", false}).Result)[0].as_array()[0], 1);
  // Sync keeps only the row queued by the folio call at the start.
  EXPECT_EQ(test::Rows(Call("GL_OpenQuery", {rid, "select count(*) from Sync", false}).Result)[0].as_array()[0], 1);
  // The refused ATTACH left no other.db file in the home folder.
  EXPECT_FALSE(std::filesystem::exists(service.Home() / "other.db"));
}

TEST_F(ServiceE2ETest, TableSchemaHasColumnsAndNoRowsAndMissingTablesFailWithTheDatabaseError) {
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  Call("POS_GetFolio", {rid, 1, false});
  const auto schema = Call("GL_GetTableSchema", {rid, "Folio"});
  ASSERT_FALSE(schema.Error) << *schema.Error;
  // The schema answer has field descriptions but no rows, although Folio holds one.
  EXPECT_TRUE(test::Rows(schema.Result).empty());
  EXPECT_GT(schema.Result.at("fields").as_array().size(), 5u);

  const auto missing = Call("GL_GetTableSchema", {rid, "NoSuchTable"});
  ASSERT_TRUE(missing.Error);
  EXPECT_NE(missing.Error->find("no such table"), std::string::npos) << *missing.Error;
  // The database's error class reaches the client as ErrorClass.
  EXPECT_EQ(missing.ErrorClass, "EDatabaseError");

  // A name cannot close its quotes and append a statement of its own.
  const auto injected = Call("GL_GetTableSchema", {rid, "Folio] where 1=1; drop table [Folio"});
  ASSERT_TRUE(injected.Error);
  // Folio still has its row, so the appended drop did not run.
  EXPECT_EQ(test::Rows(Call("GL_OpenQuery", {rid, "select count(*) from Folio", false}).Result)[0].as_array()[0], 1);
}

TEST_F(ServiceE2ETest, UpdaterFilesStayInsideTheUpdaterFolder) {
  std::filesystem::create_directories(service.Home() / "Updater");
  // Three bytes 01 02 03, which base64 encodes as AQID in the answer below.
  test::WriteFile(service.Home() / "Updater" / "pos.bin", std::string("\x01\x02\x03", 3));
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  const boost::json::value bytes = Call("GL_GetExeFileUpdated", {rid, "pos.bin"}).Result;
  EXPECT_EQ(boost::json::serialize(bytes), R"({"bytes":"AQID"})");
  // A link inside the folder to a file outside it is not followed there.
  ASSERT_TRUE(std::filesystem::is_regular_file(service.Home() / "Kelm.Zant.ERP.key"));
  // Two links inside Updater: one to the key file in the home folder, one to an absolute system
  // path.
  std::filesystem::create_symlink("../Kelm.Zant.ERP.key", service.Home() / "Updater" / "key.exe");
  std::filesystem::create_symlink("/etc/passwd", service.Home() / "Updater" / "passwd.exe");
  // Missing names, names with a folder part, the empty name and links leading outside all give a
  // null file and an empty version, not an error.
  for (const std::string name :
       {"missing.exe", "../Kelm.Zant.ERP.key", "..", "/etc/passwd", "", "key.exe", "passwd.exe"}) {
    SCOPED_TRACE(name);
    const auto answer = Call("GL_GetExeFileUpdated", {rid, name});
    ASSERT_FALSE(answer.Error) << *answer.Error;
    EXPECT_TRUE(answer.Result.is_null());
    EXPECT_EQ(Call("GL_GetFileVersionUpdated", {rid, name}).Result, "");
  }
}

TEST_F(ServiceE2ETest, RequestsForAnotherStoreAreRefusedBeforeAnyWork) {
  // Stores 2 and -1 both differ from the service's store; each call must be refused with the same
  // text naming both stores.
  for (const int store : {2, -1}) {
    const boost::json::value rid = RidJson(store);
    const std::vector<std::pair<std::string, boost::json::array>> calls = {
        {"POS_GetFolio", {rid, 1, false}},  // would make a counter and queue it for upload
        {"GL_GetExeFileUpdated", {rid, "pos.bin"}},
        {"GL_OpenQuery", {rid, "select 1", false}},
    };
    for (const auto& [method, params] : calls) {
      SCOPED_TRACE(method + " for store " + std::to_string(store));
      const auto answer = Call(method, params);
      ASSERT_TRUE(answer.Error);
      EXPECT_EQ(*answer.Error, "The request is for store " + std::to_string(store) + "; this service serves store " +
                                   std::to_string(ServiceProcess::kStoreID));
    }
  }
  // With every call refused, Folio and Sync stay empty, showing POS_GetFolio created no counter
  // and queued nothing.
  const boost::json::value own = RidJson(ServiceProcess::kStoreID);
  for (const std::string table : {"Folio", "Sync"})
    EXPECT_EQ(test::Rows(Call("GL_OpenQuery", {own, "select count(*) from " + table, false}).Result)[0].as_array()[0],
              0)
        << table;
}

TEST_F(ServiceE2ETest, ClientTextCannotForgeLogLinesAndARepeatedFailureIsLoggedOnceWithItsCount) {
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  // An unterminated quote: the database's error message echoes the text.
  const std::string sql = "select 1 from Folio where '\n[Thread: 1] [ERROR] [00:00:00.000] forged";
  RpcClient client(service.Port());
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(client.Call("GL_OpenQuery", {rid, sql, false})->Error);
  // The repeat count is written only when the service ends, so the log is read after Stop returns
  // status 0.
  ASSERT_EQ(service.Stop(), 0);  // the end of the service writes the count

  const std::string errors = service.Log("ERROR");
  // A line break in client text appears in the log as CR LF plus a tab, so no log line begins with
  // the forged prefix.
  EXPECT_EQ(errors.find("\n[Thread: 1]"), std::string::npos) << errors;
  EXPECT_NE(errors.find("\r\n\t[Thread: 1] [ERROR] [00:00:00.000] forged"), std::string::npos) << errors;
  // Exactly one full entry for the unrecognized-token error, matched at the start of the log or of
  // a line.
  const std::regex entry(R"((^|\n)\[Thread: \d+\] \[ERROR\] \[[0-9:.]+\] unrecognized token)");
  EXPECT_EQ(std::distance(std::sregex_iterator(errors.begin(), errors.end(), entry), std::sregex_iterator()), 1)
      << errors;
  // The other 199 failures (kCalls - 1) appear only as a count for client 127.0.0.1.
  EXPECT_NE(errors.find("Repeated " + std::to_string(kCalls - 1) + " more times by client 127.0.0.1 since "),
            std::string::npos)
      << errors;
}

TEST_F(ServiceE2ETest, ServesConcurrentKeepAliveClientsWhileOthersMisbehave) {
  // 32 clients each make 25 pairs of calls over one keep-alive connection.
  constexpr int kClients = 32;
  constexpr int kCallsEach = 25;
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      try {
        RpcClient client(service.Port());
        for (int i = 0; i < kCallsEach; ++i) {
          // For client 5, call 7 the value is 5007; values are unique across clients while i stays
          // below 1000, so an answer delivered to the wrong connection is caught.
          const int value = c * 1000 + i;  // each answer must be this client's own
          const auto answer = client.Call("GL_OpenQuery", {rid, "select " + std::to_string(value) + " as v", false});
          // A missing answer, an error or a wrong value each count as one failure.
          if (!answer || answer->Error || test::Rows(answer->Result)[0].as_array()[0] != value) ++wrong;
          const auto store = client.Call("GL_GetStoreID", {});
          if (!store || store->Result != ServiceProcess::kStoreID) ++wrong;
        }
      } catch (const std::exception&) {
        ++wrong;
      }
    });

  std::thread misbehaving([&] {
    {  // disconnects in the middle of a call
      test::RawHttpClient gone(service.Port());
      const std::string request = test::RawHttpClient::Request(
          "POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[]})");
      // Sends half the request, then closes when the block ends.
      gone.Send(request.substr(0, request.size() / 2));
    }
    {
      test::RawHttpClient garbage(service.Port());
      // Bytes that are not HTTP; if the service replies at all, the status must be 400.
      garbage.Send("\x16\x03\x01 this is not HTTP at all\r\n\r\n");
      const auto reply = garbage.Read();
      if (reply && reply->Status != 400) ++wrong;
    }
    {  // announces more body than it sends, then leaves
      test::RawHttpClient truncated(service.Port());
      // Announces 500 body bytes, sends about ten, then closes.
      truncated.Send(
          "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"jsonrpc\"");
    }
    {
      test::RawHttpClient huge(service.Port());
      // A 100 MiB body; a reply, if any, must be 413.
      const std::string body(100u * 1024 * 1024, 'x');
      huge.Send(test::RawHttpClient::Request("POST", "/rpc", body));
      const auto reply = huge.Read();
      if (reply && reply->Status != 413) ++wrong;
    }
  });
  for (auto& t : clients) t.join();
  misbehaving.join();

  // No client saw a wrong or missing answer, and the service still answers after the misbehaving
  // connections.
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Call("GL_GetStoreID", {}).Result, ServiceProcess::kStoreID);
}

TEST_F(ServiceE2ETest, PauseStopsServingAndContinueServesAgainOnTheSamePort) {
  const std::uint16_t port = service.Port();
  // SIGUSR1 pauses the service; the wait is for a log line matching DoPause.
  service.Signal(SIGUSR1);
  ASSERT_NE(service.WaitForLogged(std::regex("DoPause")), 0);
  // While paused nothing listens on the port, so connecting throws.
  EXPECT_THROW(test::RawHttpClient{port}, std::runtime_error);

  service.Signal(SIGUSR2);
  // SIGUSR2 resumes serving, and the port logged on resuming must be the one used before the
  // pause.
  ASSERT_EQ(service.WaitForLogged(std::regex("Listening on port (\\d+)"), 2), port);
  EXPECT_EQ(Call("GL_GetStoreID", {}).Result, ServiceProcess::kStoreID);
  EXPECT_EQ(service.Stop(), 0);
}

TEST_F(ServiceE2ETest, SigtermStopsCleanlyInOrder) {
  RpcClient idle(service.Port());  // a connected workstation does not hold up the stop
  ASSERT_TRUE(idle.Call("GL_GetStoreID", {}));
  EXPECT_EQ(service.Stop(), 0);

  const std::string log = service.NormalLog();
  // Each step must be found later in the log than the one before, fixing the order of start, stop
  // and teardown.
  std::size_t last = 0;
  for (const std::string step :
       {"ServiceStart: Listening on port", "DoStop: service terminated", "ServiceDestroy: service terminated",
        "ServiceDestroy: server stopped", "ServiceDestroy: synchronization stopped",
        "ServiceDestroy: thread connection freed", "Process end: freeing", "Process end: done"}) {
    SCOPED_TRACE(step);
    const std::size_t at = log.find(step);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GT(at, last);
    last = at;
  }
}

TEST(ServiceStartTest, WithoutConfigServiceSectionItListensOnAChosenPort) {
  // An empty config text has no Config Service section; a nonzero port is still chosen and
  // reported by /health.
  ServiceProcess service("");
  ASSERT_NO_FATAL_FAILURE(service.Start());
  ASSERT_NE(service.Port(), 0);
  test::RawHttpClient client(service.Port());
  const auto health = client.Exchange("GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(boost::json::parse(health->Body).at("port"), service.Port());
  EXPECT_EQ(service.Stop(), 0);
}

TEST(ServiceStartTest, APortInUseFailsTheStartWithStatusOne) {
  ServiceProcess first;
  ASSERT_NO_FATAL_FAILURE(first.Start());
  // The second service is configured for the port the first already holds.
  ServiceProcess second("[Config Service]\nPort=" + std::to_string(first.Port()) + "\n");
  // Its database is prepared first with --init-db, and that run must succeed.
  ASSERT_EQ(second.Run({"--init-db"}).Status, 0);
  const test::CommandResult r = second.Run({}, {{"ZANT_LISTEN_ADDRESS", "127.0.0.1"}});
  // The failed listen shows as exit status 1, on stderr and in the ERROR log.
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("Cannot listen"), std::string::npos) << r.Err;
  EXPECT_NE(second.Log("ERROR").find("Cannot listen"), std::string::npos);
}

// ---- /install and /uninstall ------------------------------------------------------------------

TEST(ServiceUnitTest, InstallWritesTheUnitWithoutConnectionSectionsAndUninstallRemovesIt) {
  ServiceProcess service("[Config Service]\nName=zant-store\nDescription=Zant store 100% service\n");
  // The connection listed has no section: installing must not need it.
  test::WriteFile(service.Home() / "Kelm.Zant.ERP.Local.Service.ini",
                  "[Config Service]\nName=zant-store\nDescription=Zant store 100% service\n"
                  "[Connections]\nDefault=Store\nStore=214\n");
  test::TempFolder units;
  // ZANT_SYSTEMD_DIR sends the unit file to a temporary folder for these runs.
  const std::map<std::string, std::string> env{{"ZANT_SYSTEMD_DIR", units.Path().string()}};

  const test::CommandResult install = service.Run({"/install"}, env);
  ASSERT_EQ(install.Status, 0) << install.Err;
  const auto unitFile = units.Path() / "zant-store.service";
  ASSERT_TRUE(std::filesystem::exists(unitFile)) << install.Out;
  const std::string unit = test::ReadFile(unitFile);
  // The percent sign is doubled in the unit because systemd treats % as the start of a specifier.
  EXPECT_NE(unit.find("Description=Zant store 100%% service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=simple\n"), std::string::npos);
  EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("\nLimitNOFILE=65536\n"), std::string::npos) << "one descriptor per connection";
  // ExecStart quotes both the program and the home folder and passes the home with --home.
  EXPECT_NE(unit.find("ExecStart=\"" + test::ServiceProgram() + "\" --home \"" + service.Home().string() + "\"\n"),
            std::string::npos)
      << unit;

  const test::CommandResult uninstall = service.Run({"/uninstall"}, env);
  ASSERT_EQ(uninstall.Status, 0) << uninstall.Err;
  EXPECT_FALSE(std::filesystem::exists(unitFile));
}

TEST(ServiceUnitTest, AnUnwritableFolderOrAnUnusableNameFailsClearly) {
  ServiceProcess service("[Config Service]\nName=zant-store\n");
  // A folder that does not exist fails the install with status 1 and a message naming the unit
  // file and the folder.
  const test::CommandResult noFolder = service.Run({"/install"}, {{"ZANT_SYSTEMD_DIR", "/nonexistent/units"}});
  EXPECT_EQ(noFolder.Status, 1);
  EXPECT_NE(noFolder.Err.find("Cannot write the service unit zant-store.service in the folder /nonexistent/units"),
            std::string::npos)
      << noFolder.Err;

  test::TempFolder units;
  // An empty config has no Name to build a unit name from; the install fails and writes nothing
  // into the folder.
  ServiceProcess unnamed("");
  const test::CommandResult noName = unnamed.Run({"/install"}, {{"ZANT_SYSTEMD_DIR", units.Path().string()}});
  EXPECT_EQ(noName.Status, 1);
  EXPECT_NE(noName.Err.find("cannot name a systemd unit"), std::string::npos) << noName.Err;
  EXPECT_TRUE(std::filesystem::is_empty(units.Path()));
}

TEST(ServiceUnitTest, TheUnitIsSandboxedRunsAsItsUserAndNamesAbsolutePathsWhereverTheSwitchStands) {
  ServiceProcess service("[Config Service]\nName=zant-store\nDisplayName=Zant store 7\n");
  test::TempFolder units;
  // A relative home, with /install placed between other switches, must still give absolute paths
  // in the unit.
  const std::filesystem::path relativeHome = std::filesystem::relative(service.Home());
  const test::CommandResult install = service.Run({"--home", relativeHome.string(), "/install", "--user", "zant"},
                                                  {{"ZANT_SYSTEMD_DIR", units.Path().string()}});
  ASSERT_EQ(install.Status, 0) << install.Err;
  const std::string unit = test::ReadFile(units.Path() / "zant-store.service");
  const std::string home = "\"" + service.Home().string() + "\"";
  // Expected lines: the given user, only the capability to bind low ports, no new privileges, a
  // private /tmp, a read-only system with only the home folder writable, and umask 0027.
  for (const std::string line :
       {std::string("Description=Zant store 7\n"), "ExecStart=\"" + test::ServiceProgram() + "\" --home " + home + "\n",
        std::string("User=zant\n"), std::string("CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"),
        std::string("NoNewPrivileges=yes\n"), std::string("PrivateTmp=yes\n"), std::string("ProtectSystem=strict\n"),
        "ReadWritePaths=" + home + "\n", std::string("UMask=0027\n")}) {
    SCOPED_TRACE(line);
    EXPECT_NE(unit.find(line), std::string::npos) << unit;
  }
  // ProtectHome is checked for presence only, not for its value.
  EXPECT_NE(unit.find("ProtectHome="), std::string::npos) << unit;
}

}  // namespace
}  // namespace zant
