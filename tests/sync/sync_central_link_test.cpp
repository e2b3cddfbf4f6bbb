// Every synchronization step reaches the central server through the link it was given. The
// settings point at a closed port, so a step that connected on its own would fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "support/free_port.h"
#include "sync/channel_central_link.h"
#include "sync/sync.h"
#include "sync/sync_fixture.h"

namespace zant::test {
namespace {

// Checks that each synchronization step does all of its central-server work through the link the
// test installs, within a single session, and that steps which probe the link first open no
// session when it is unreachable. SetUp points the settings at a closed loopback port, so only the
// installed ChannelCentralLink can answer. Each case gives the link canned answers by method name,
// runs the step by name, and compares the recorded method names and session count. EmptyPacket
// builds a row-less dataset packet with the given fields to serve as such an answer.
Variant EmptyPacket(std::vector<FieldDef> fields) {
  return ToPacket(DataSet(std::move(fields)));
}

class CentralLinkStepsTest : public SyncStepTest {
 protected:
  void SetUp() override {
    SyncStepTest::SetUp();
    InstallBaseline();
    // Nothing listens on this port, so a step that opened its own network connection would fail
    // and log an error.
    config->SetRemoteConnectionPort(FreeLoopbackPort());
    // Environment() copies `central` into every TSync, so this makes the channel link the only
    // route to the central server.
    central = link;
  }
  std::shared_ptr<ChannelCentralLink> link = std::make_shared<ChannelCentralLink>();
};

TEST_F(CentralLinkStepsTest, EveryCentralCallOfAStepGoesThroughOneSessionOfTheLink) {
  struct Case {
    std::string step;
    std::vector<std::pair<std::string, Variant>> answers;
    std::vector<std::string> firstMethods;  // the methods called first, in order
    std::size_t calls;
  };
  // CheckLocalSchema asks for a schema and an index schema per synchronized table, so with 10
  // tables it expects 20 calls.
  const std::size_t tables = TSync::SynchronizedTables().size();
  const std::vector<Case> cases = {
      {"RegisterStore", {{"POS_RegisterStore", Variant::Null()}}, {"POS_RegisterStore"}, 1},
      {"CheckLocalSchema",
       {{"GL_GetSchema", EmptyPacket({})}, {"GL_GetIndexSchema", EmptyPacket({})}},
       {"GL_GetSchema", "GL_GetIndexSchema", "GL_GetSchema"},
       2 * tables},
      {"CheckUpdates",
       {{"UPD_GetFileList", EmptyPacket({{"Product", FieldKind::String, 50}, {"File", FieldKind::String, 100}})}},
       {"UPD_GetFileList"},
       1},
      {"CheckLastFolio",
       {{"GL_GetDriverConnection", Variant(static_cast<int>(TDriverOption::drSQLite))},
        {"GL_OpenQuery", EmptyPacket({{"Folio", FieldKind::String, 30}})}},
       {"GL_GetDriverConnection", "GL_OpenQuery"},
       2},
      {"UpdateVersion", {{"POS_SendStoreCurrentVersion", Variant::Null()}}, {"POS_SendStoreCurrentVersion"}, 1},
      {"Synchronize",
       {{"POS_GetPacketList", EmptyPacket({{"FileName", FieldKind::String, 200}})}},
       {"POS_GetPacketList"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A new link per case starts its session and method counts at zero; `central` must be
    // reassigned because it still holds the previous link.
    link = std::make_shared<ChannelCentralLink>();
    central = link;
    for (const auto& [method, answer] : c.answers) link->Answer(method, answer);
    // Cleared so that Errors() reports only this step.
    log.Clear();
    RunStep(c.step);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // All central calls of one step must share one session.
    EXPECT_EQ(link->Sessions(), 1);
    // ASSERT, so the prefix slice below never reads past the recorded methods.
    ASSERT_EQ(link->Methods().size(), c.calls);
    // Only the leading methods are compared; the remaining per-table calls of CheckLocalSchema are
    // covered by the count.
    EXPECT_EQ(std::vector<std::string>(link->Methods().begin(), link->Methods().begin() + c.firstMethods.size()),
              c.firstMethods);
  }
}

TEST_F(CentralLinkStepsTest, StepsThatTestTheLinkFirstOpenNoSessionWhenItFails) {
  link->SetReachable(false);
  // With a stored register value, RegisterStore checks the existing registration instead of
  // registering anew.
  config->SetLocalSettingsRegister("REG-LOCAL");
  Sync().RegisterStore();
  Sync().UpdateVersion();
  // The failed reachability test stops both steps before any session opens, and both markers stay
  // unset so a later cycle retries.
  EXPECT_EQ(link->Sessions(), 0);
  EXPECT_FALSE(Globals().RegisterStoreChecked());
  EXPECT_FALSE(Globals().UpdateVersionChecked());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zant::test
