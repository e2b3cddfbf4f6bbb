// The store service's link to the central server, through the real processes: the central
// clock, remote queries, the link test, the user name the store signs in with, that the
// access token is never written anywhere, and the demo script that runs both programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/field_kind.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"
#include "support/free_port.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::FilesContaining;
using test::RidJson;
using test::RpcAnswer;
using test::StoreAndCentral;
using test::StoreAndCentralOptions;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// The simulator also lets "0007" in as store 7, so only its rejection line shows the exact
// user name the store sends.
constexpr int kStore = 7;
constexpr const char* kStoreToken = "e2e-link-token-5d02c8a1";
constexpr const char* kReplacedToken = "e2e-replaced-token-0b61f3";
constexpr double kOneSecond = 1.0 / 86400;

class CentralLinkE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kStore;
    options.StoreToken = kStoreToken;
    options.Register = "R-E2E";
    options.IntervalSync = 600000;                   // no synchronization cycle during a test
    options.ExtraLocalSettings = "SQLDebug=True\n";  // every statement logged: more places a secret could leak to
    {
      // The simulator keeps a clock far from this process's, so the relayed clock shows whose it is.
      const test::ScopedEnvironment zone("TZ", test::DistantTimeZone());
      link = std::make_unique<StoreAndCentral>(options);
    }
    ASSERT_NO_FATAL_FAILURE(link->StartStore(true));
  }

  // Whatever a test did, neither program wrote a secret into any file of its folder or into
  // its standard output or error (kept in those folders).
  void TearDown() override {
    if (!link) return;
    if (link->Store().Pid() > 0) {
      EXPECT_EQ(link->Store().Stop(), 0);
    }
    link->Central().Stop();
    for (const std::string secret : {kStoreToken, kReplacedToken, StoreAndCentral::kAdminToken}) {
      for (const fs::path& folder : {link->Store().Home(), link->Central().Folder()})
        EXPECT_THAT(FilesContaining(folder, secret), IsEmpty()) << secret;
    }
  }

  RpcAnswer Call(const std::string& method, const boost::json::array& params) { return link->Pos(method, params); }

  std::unique_ptr<StoreAndCentral> link;
};

TEST_F(CentralLinkE2ETest, ServerClockIsTheSimulatorsClock) {
  for (const std::string method : {"GL_GetServerDateTime", "GL_GetServerDateTimeAsDouble"}) {
    SCOPED_TRACE(method);
    const RpcAnswer relayed = Call(method, {});
    const double central = link->Admin("GL_GetDateTime", {}).AsDateTime();
    ASSERT_FALSE(relayed.Error) << *relayed.Error;
    const double value = relayed.Result.to_number<double>();
    EXPECT_NEAR(value, central, kOneSecond);
    EXPECT_GT(std::abs(value - Now()), 5.0 / 24) << "the store's own clock, not the central one";
  }
}

TEST_F(CentralLinkE2ETest, RemoteQueriesRunOnTheSimulatorsDatabase) {
  link->Admin("SIM_Execute", {Variant("INSERT INTO Currency (ID, UUID, Code, Name, ExchangeRate) VALUES "
                                      "(77, 'E2E00000-0000-4000-8000-000000000077', 'XCN', 'Solo central', 3.5)")});
  const boost::json::value rid = RidJson(kStore);
  const std::string sql = "SELECT Code, Name FROM Currency WHERE ID = 77";

  const RpcAnswer remote = Call("GL_OpenQuery2", {rid, sql, true, ""});
  ASSERT_FALSE(remote.Error) << *remote.Error;
  EXPECT_EQ(test::Rows(remote.Result), boost::json::parse(R"([["XCN", "Solo central"]])").as_array());

  const RpcAnswer local = Call("GL_OpenQuery2", {rid, sql, false, ""});
  ASSERT_FALSE(local.Error) << *local.Error;
  EXPECT_THAT(test::Rows(local.Result), IsEmpty());

  // The data type map travels with the statement and shapes the central answer.
  const std::string map = R"([{"fieldName":"Code","fieldType":)" +
                          std::to_string(PlatformFieldTypeNumber(FieldKind::String)) + R"(,"fieldLength":7}])";
  const RpcAnswer typed = Call("GL_OpenQuery2", {rid, sql, true, map});
  ASSERT_FALSE(typed.Error) << *typed.Error;
  const boost::json::object& code = typed.Result.at("fields").as_array().at(0).as_object();
  EXPECT_EQ(code.at("name"), "Code");
  EXPECT_EQ(code.at("size"), 7);

  // A write is refused by the store before anything reaches the central server.
  const RpcAnswer refused = Call("GL_OpenQuery2", {rid, "DELETE FROM Currency WHERE ID = 77", true, ""});
  ASSERT_TRUE(refused.Error);
  EXPECT_EQ(*refused.Error, "The statement cannot include DELETE clause");
  EXPECT_EQ(link->CentralCount("SELECT COUNT(*) FROM Currency WHERE ID = 77"), 1);
}

TEST_F(CentralLinkE2ETest, LinkTestAnswersFalseOnceTheCentralServerIsGone) {
  const RpcAnswer up = Call("GL_IsThereRemoteConnection", {});
  ASSERT_FALSE(up.Error) << *up.Error;
  EXPECT_EQ(up.Result, true);

  ASSERT_EQ(link->Central().Stop(), 0);
  const RpcAnswer down = Call("GL_IsThereRemoteConnection", {});
  ASSERT_FALSE(down.Error) << "the link test must answer, not raise: " << *down.Error;
  EXPECT_EQ(down.Result, false);

  // A relayed call fails to its caller; the service itself goes on serving.
  EXPECT_TRUE(Call("GL_GetServerDateTime", {}).Error);
  EXPECT_EQ(Call("GL_GetStoreID", {}).Result, kStore);
}

TEST_F(CentralLinkE2ETest, StoreSignsInWithItsUnpaddedNumber) {
  link->Admin("SIM_AddStore", {Variant(kStore), Variant(std::string(kReplacedToken))});
  const RpcAnswer rejected = Call("GL_GetServerDateTime", {});
  ASSERT_TRUE(rejected.Error);
  EXPECT_THAT(link->CentralLog(), ::testing::HasSubstr("credentials of user \"7\" rejected"));

  link->Admin("SIM_AddStore", {Variant(kStore), Variant(std::string(kStoreToken))});
  const RpcAnswer accepted = Call("GL_GetServerDateTime", {});
  EXPECT_FALSE(accepted.Error) << *accepted.Error;
  EXPECT_THAT(link->CentralLog(), ::testing::HasSubstr("store 7: GL_GetDateTime"));
}

// ---- scripts/run ------------------------------------------------------------------------------

//! scripts/run copied into a folder of its own, with build/bin pointing at the built
//! programs, so the demo's run/ folder is the test's and nothing gets built.
class DemoScript {
 public:
  DemoScript() {
    fs::create_directories(root_.Path() / "scripts");
    fs::copy_file(fs::path(ZANT_SOURCE_DIR) / "scripts" / "run", Script());
    fs::create_directories(root_.Path() / "build");
    fs::create_directory_symlink(fs::path(ZANT_BIN_DIR), root_.Path() / "build" / "bin");
  }
  ~DemoScript() {
    // A test that failed half-way leaves nothing running.
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);
      test::WaitExit(pid_, std::chrono::seconds(30));
    }
    for (const pid_t child : children_)
      if (test::ProcessAlive(child)) ::kill(child, SIGKILL);
  }
  DemoScript(const DemoScript&) = delete;
  DemoScript& operator=(const DemoScript&) = delete;

  void Start(int port) {
    pid_ = test::Spawn("/bin/bash", {Script().string(), "--fresh"},
                       {{"ZANT_RUN_SKIP_BUILD", "1"}, {"ZANT_RUN_PORT", std::to_string(port)}}, Root() / "run.out",
                       Root() / "run.err");
  }
  //! Waits for the banner; false when the script ended or did not print it in time.
  bool WaitUntilRunning() {
    return test::WaitUntil(
               [&] {
                 return test::ReadFile(Root() / "run.out").find("The demo is running") != std::string::npos ||
                        !test::ProcessAlive(pid_);
               },
               std::chrono::seconds(60)) &&
           test::ProcessAlive(pid_);
  }
  std::vector<pid_t> Children() {
    children_ = test::ChildProcesses(pid_);
    return children_;
  }
  //! SIGINT, then the script's exit status.
  int Interrupt() {
    ::kill(pid_, SIGINT);
    const int status = test::WaitExit(pid_, std::chrono::seconds(60));
    pid_ = -1;
    return status;
  }

  const fs::path& Root() const { return root_.Path(); }
  fs::path Script() const { return Root() / "scripts" / "run"; }
  std::string Output() const { return test::ReadFile(Root() / "run.out") + test::ReadFile(Root() / "run.err"); }

 private:
  test::TempFolder root_;
  pid_t pid_ = -1;
  std::vector<pid_t> children_;
};

std::string ProcessName(pid_t pid) {
  std::string name = test::ReadFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

//! zant-call's output for one call, retried while the service is still coming up.
std::string CallUntilAnswered(int port, const std::string& method, const fs::path& folder) {
  std::string answer;
  test::WaitUntil(
      [&] {
        const pid_t call =
            test::Spawn(std::string(ZANT_BIN_DIR) + "/zant-call",
                        {"--url", "http://127.0.0.1:" + std::to_string(port) + "/rpc", "--timeout", "10", method}, {},
                        folder / "call.out", folder / "call.err");
        if (test::WaitExit(call, std::chrono::seconds(30)) != 0) return false;
        answer = test::ReadFile(folder / "call.out");
        return true;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(200));
  return answer;
}

TEST(DemoScriptE2E, BringsUpBothProgramsAndInterruptEndsBoth) {
  DemoScript demo;
  const int port = test::FreeLoopbackPort();
  demo.Start(port);
  ASSERT_TRUE(demo.WaitUntilRunning()) << demo.Output();

  EXPECT_EQ(CallUntilAnswered(port, "GL_GetStoreID", demo.Root()), "1\n") << demo.Output();

  // A second run, even with --fresh, says so and leaves the running demo's files alone.
  const fs::path ini = demo.Root() / "run" / "Kelm.Zant.ERP.Local.Service.ini";
  const std::string settings = test::ReadFile(ini);
  const pid_t second = test::Spawn("/bin/bash", {demo.Script().string(), "--fresh"}, {{"ZANT_RUN_SKIP_BUILD", "1"}},
                                   demo.Root() / "second.out", demo.Root() / "second.err");
  EXPECT_EQ(test::WaitExit(second, std::chrono::seconds(30)), 1);
  EXPECT_THAT(test::ReadFile(demo.Root() / "second.err"), ::testing::HasSubstr("already running"));
  EXPECT_EQ(test::ReadFile(ini), settings);

  const std::vector<pid_t> children = demo.Children();
  std::vector<std::string> names;
  for (const pid_t child : children) names.push_back(ProcessName(child));
  // /proc truncates names to 15 characters.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("zant-central-si", "zant-local-serv"));

  EXPECT_EQ(demo.Interrupt(), 0) << demo.Output();
  for (const pid_t child : children) EXPECT_FALSE(test::ProcessAlive(child)) << ProcessName(child);
  EXPECT_THAT(demo.Output(), ::testing::HasSubstr("stopped"));

  // Its token file is the only place the store's token is kept in clear: not the settings,
  // the logs, the databases or the script's output.
  const fs::path central = demo.Root() / "run" / "central";
  std::string token = test::ReadFile(central / "store1.token");
  ASSERT_FALSE(token.empty());
  EXPECT_THAT(FilesContaining(demo.Root(), token), ::testing::ElementsAre(central / "store1.token"));
}

}  // namespace
}  // namespace zant
