// Electronic tax documents over the wire: the store service, the central server simulator
// and the e-POS gateway simulator as real processes. The workstation checks the gateway,
// generates, confirms and cancels documents for Chile and for Peru; a misbehaving gateway
// gives the workstation its error while the service keeps serving everyone else.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/code_page.h"
#include "common/text.h"
#include "e2e/e2e_support.h"
#include "e2e/epos_sim_process.h"
#include "e2e/store_and_central.h"
#include "etax/epos_message.h"
#include "etax/epos_socket.h"
#include "support/file_text.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace zant {
namespace {

using test::EPOSSimProcess;
using test::RidJson;
using test::RpcAnswer;
using test::StoreAndCentral;
using Clock = std::chrono::steady_clock;

// clang-format off
const std::vector<std::string> kStoreRows = {
    "DELETE FROM Store WHERE ID=1",
    "INSERT INTO Store (ID, UUID, Number, Name) VALUES (1, 'S-1', '0012', 'Tienda Centro')",
    "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES ('G-23202', 23202, '7')",
    "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
    "('S-804', 804, 1, '20.123.456-7')",
    "INSERT INTO ConfigurationWorkstationOption (UUID, ConfigurationOptionDefinitionID, StoreID, Workstation, Val) VALUES "
    "('W-12101', 12101, 1, '3', '127.0.0.1'), ('W-12101-4', 12101, 1, '4', '127.0.0.1')",
    "INSERT INTO Unit (ID, UUID, Name) VALUES (1, 'UN-1', 'UN')",
    "INSERT INTO SaleDocument (ID, UUID, Folio, CreationDate, Workstation, StoreID, SubTotal, Tax1, Total, Payment, "
    "Credit, Quantity) VALUES "
    "(1, 'SD-1', 'B-1', '2024-03-15 10:20:30', '3', 1, 100, 18, 118, 118, 0, 1), "
    "(2, 'SD-2', 'B-2', '2024-03-15 10:21:30', '3', 1, 100, 18, 118, 118, 0, 1)",
    "INSERT INTO SaleDocumentDetail (UUID, SaleDocumentUUID, Line, ItemCode, ItemDescription, Quantity, OriginalPrice, "
    "Price, Discount, Tax1, Tax2, Tax3, Total, UnitID) VALUES "
    "('SDD-1', 'SD-1', 1, '7801', 'Cuaderno', 1, 118, 118, 0, 18, 0, 0, 118, 1), "
    "('SDD-2', 'SD-2', 1, '7801', 'Cuaderno', 1, 118, 118, 0, 18, 0, 0, 118, 1)",
};
// clang-format on

//! One store with its central server, its gateway and the store's rows, written before the
//! service starts (the service is the only writer of its database while it runs).
struct TStoreWithGateway {
  // The gateway is the only member in the initialiser list and is declared before pair, so the
  // simulator is already listening when the body runs and its port can be written into the rows.
  // Destruction runs in reverse, so the service stops before its gateway does.
  explicit TStoreWithGateway(bool peru) : gateway(peru ? "pe" : "cl") {
    test::StoreAndCentralOptions options;
    options.Demo = false;
    pair = std::make_unique<StoreAndCentral>(options);
    // The schema is created first, and this store's rows are then written through a direct
    // connection before any service process exists.
    pair->InitStoreDatabase();
    test::StoreDatabase db = pair->OpenStoreDatabase();
    for (const std::string& sql : kStoreRows) db.Execute(sql);
    const std::string port = std::to_string(gateway.Port());
    // Option 23206 is the only row that differs by country here: "2" for the Peru store and "56"
    // for the Chile store.
    db.Execute(std::string("INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
                           "('G-23206', 23206, '") +
               (peru ? "2" : "56") + "')");
    db.Execute(
        "INSERT INTO ConfigurationWorkstationOption (UUID, ConfigurationOptionDefinitionID, StoreID, Workstation, "
        "Val) VALUES ('W-12102', 12102, 1, '3', '" +
        port + "'), ('W-12102-4', 12102, 1, '4', '" + port + "')");
    // false keeps the start from initialising the database again, so the rows written above
    // survive.
    pair->StartStore(/*initDatabase=*/false);
  }

  EPOSSimProcess gateway;
  std::unique_ptr<StoreAndCentral> pair;
};

// Both stores and their gateways live for the whole suite, so every test sees the log rows,
// documents and gateway requests that earlier tests left behind.
class EtaxE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chile_ = std::make_unique<TStoreWithGateway>(false);
    peru_ = std::make_unique<TStoreWithGateway>(true);
  }
  static void TearDownTestSuite() {
    chile_.reset();
    peru_.reset();
  }

  // params is taken by value, so inserting the RID for store 1 at its front leaves the caller's
  // array untouched. Workstation "3" is the default.
  static RpcAnswer Call(StoreAndCentral& store, const std::string& method, boost::json::array params,
                        const std::string& workstation = "3") {
    params.insert(params.begin(), RidJson(1, workstation));
    return store.Pos(method, params);
  }

  //! A call that may take longer than the usual client's patience.
  static RpcAnswer SlowCall(StoreAndCentral& store, const std::string& method, const std::string& workstation) {
    // The client waits up to 60 s, which is longer than the service's read time-out of at least 20
    // s, so the service's own error arrives before the client gives up.
    test::RawHttpClient http(store.Store().Port(), std::chrono::seconds(60));
    const boost::json::object request{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", boost::json::array{RidJson(1, workstation)}}};
    const auto reply = http.Exchange("POST", "/rpc", boost::json::serialize(request));
    // An empty reply throws instead of returning an answer, so a dropped connection cannot be
    // mistaken for a JSON-RPC error.
    if (!reply) throw std::runtime_error(method + ": no answer from the service");
    RpcAnswer answer;
    const boost::json::object body = boost::json::parse(reply->Body).as_object();
    if (const auto* error = body.if_contains("error"))
      answer.Error = std::string(error->at("message").as_string());
    else
      answer.Result = body.at("result");
    return answer;
  }

  //! The business-rule error carried by an answer (code, message).
  static std::pair<int, std::string> BusinessError(const RpcAnswer& answer) {
    // The codes -1 (no error) and -2 (text that is not a business-rule error) match no expected
    // code, so either makes the comparison fail and shows the raw text.
    if (!answer.Error) return {-1, "no error"};
    const auto error = EBusinessRuleException::FromTransportText(*answer.Error);
    if (!error) return {-2, *answer.Error};
    return {error->Code(), error->Msg()};
  }

  //! The first column of every row, read by the service itself, as text.
  static std::vector<std::string> Column(StoreAndCentral& store, const std::string& sql) {
    std::vector<std::string> values;
    // Strings are kept as they are and other cells are serialised, so a COUNT(*) of zero reads as
    // "0".
    for (const auto& row : store.PosQuery(sql)) {
      const auto& cell = row.as_array().at(0);
      values.push_back(cell.is_string() ? std::string(cell.as_string()) : boost::json::serialize(cell));
    }
    return values;
  }

  static std::unique_ptr<TStoreWithGateway> chile_, peru_;
};

// These are out-of-class definitions of the two static pointers that the suite set-up fills.
std::unique_ptr<TStoreWithGateway> EtaxE2ETest::chile_;
std::unique_ptr<TStoreWithGateway> EtaxE2ETest::peru_;

TEST_F(EtaxE2ETest, CheckGenerateConfirmAndCancelForChileAndPeru) {
  // td is the document type sent to generate, confirm and cancel: 39 for Chile and 3 for Peru.
  const struct {
    bool peru;
    int td;
    std::vector<std::string> requests;  //!< what the gateway received, documents cut to 6 characters
  } cases[] = {
      {false,
       39,
       {"1\t7\t0012\t3\t20123456", "2\t7\tFH|39|", "3\t7\t20123456\t39\t1", "3\t7\t20123456\t39\t1",
        "4\t7\t20123456\t39\t1"}},
      {true,
       3,
       {"1\t7\t201234567\t3\t0012", "2\t7\t201234567\t3\t03\tEN|03|", "3\t7\t201234567\t3\t03\t1",
        "3\t7\t201234567\t3\t03\t1", "4\t7\t201234567\t3\t03\t1"}},
  };
  for (const auto& c : cases) {
    StoreAndCentral& store = *(c.peru ? peru_ : chile_)->pair;
    const EPOSSimProcess& gateway = (c.peru ? peru_ : chile_)->gateway;
    // A healthy gateway gives a null result for the check.
    const RpcAnswer check = Call(store, "Paperless_CheckServer", {});
    ASSERT_FALSE(check.Error) << *check.Error;
    EXPECT_TRUE(check.Result.is_null());

    const RpcAnswer generated = Call(store, "Paperless_GenerateDTE", {"SD-1", c.td});
    ASSERT_FALSE(generated.Error) << *generated.Error;
    // The result is the new PaperlessDocument's UUID. For Chile its row should read "39/1/1/SD-1",
    // that is TD, folio 1, status 1 and the sale document.
    const std::string uuid(generated.Result.as_string());
    EXPECT_EQ(Column(store,
                     "SELECT TD || '/' || Folio || '/' || DocumentStatusID || '/' || SaleDocumentUUID FROM "
                     "PaperlessDocument WHERE UUID='" +
                         uuid + "'"),
              std::vector<std::string>{std::to_string(c.td) + "/1/1/SD-1"});

    // After a confirm and then a cancel, the document's status must read 2.
    const RpcAnswer confirmed = Call(store, "Paperless_ConfirmDTE", {"SD-1", c.td, "1"});
    ASSERT_FALSE(confirmed.Error) << *confirmed.Error;
    const RpcAnswer cancelled = Call(store, "Paperless_CancelDTE", {"SD-1", c.td, "1"});
    ASSERT_FALSE(cancelled.Error) << *cancelled.Error;
    EXPECT_EQ(Column(store, "SELECT DocumentStatusID FROM PaperlessDocument WHERE UUID='" + uuid + "'"),
              std::vector<std::string>{"2"});

    // One log row per exchange, in order, each with its answer; all of them queued.
    EXPECT_EQ(
        Column(store,
               "SELECT MessageId || '/' || ResponseCode || '/' || ResponseText || '/' || "
               "COALESCE(SaleDocumentUUID, '-') FROM PaperlessLog ORDER BY LastUpdate, MessageId"),
        (std::vector<std::string>{"1/0/Operación Exitosa/-", "2/0/Operación Exitosa/SD-1", "3/0/Operación Exitosa/SD-1",
                                  "3/0/Operación Exitosa/SD-1", "4/0/Operación Exitosa/SD-1"}));
    // No PaperlessLog row may lack a matching Sync row for the PAPERLESSLOG table.
    EXPECT_EQ(Column(store,
                     "SELECT COUNT(*) FROM PaperlessLog L WHERE NOT EXISTS (SELECT 1 FROM Sync S WHERE "
                     "S.TableName='PAPERLESSLOG' AND S.UUID=L.UUID)"),
              std::vector<std::string>{"0"});
    // The document itself must have exactly two Sync rows.
    EXPECT_EQ(Column(store, "SELECT COUNT(*) FROM Sync WHERE TableName='PAPERLESSDOCUMENT' AND UUID='" + uuid + "'"),
              std::vector<std::string>{"2"});

    // The file ends in a newline, so Split leaves an empty last element, which pop_back drops.
    std::vector<std::string> requests = Split(test::ReadFile(gateway.Requests()), '\n');
    requests.pop_back();
    ASSERT_GE(requests.size(), c.requests.size());
    // Only the newest lines are kept, because the shared gateway may already hold requests from
    // other tests. With 8 lines and 5 expected, the first 3 are erased. The four calls above
    // account for five exchanges, two of which carry message 3.
    requests.erase(requests.begin(), requests.end() - static_cast<std::ptrdiff_t>(c.requests.size()));
    // Only a prefix of each line is compared, as long as the expected text.
    for (std::size_t i = 0; i < c.requests.size(); ++i)
      EXPECT_EQ(requests[i].substr(0, c.requests[i].size()), c.requests[i]) << i;
  }
}

TEST_F(EtaxE2ETest, AMisbehavingGatewayGivesTheWorkstationItsError) {
  StoreAndCentral& store = *chile_->pair;
  const EPOSSimProcess& gateway = chile_->gateway;
  // The generate request's length: the same document each time.
  const RpcAnswer first = Call(store, "Paperless_GenerateDTE", {"SD-2", 33});
  ASSERT_FALSE(first.Error) << *first.Error;
  const std::vector<std::string> sent =
      Column(store, "SELECT length(Sent) FROM PaperlessLog WHERE SaleDocumentUUID='SD-2' AND MessageId=2");
  ASSERT_EQ(sent.size(), 1u);
  const int length = std::stoi(sent[0]);
  // code is the business-rule code the workstation should receive, and argument is passed to the
  // simulator's mode. Mode "code" with 7 makes the gateway answer with code 7, and that text
  // reaches the workstation after the service's own message.
  const struct {
    std::string mode;
    int argument;
    int code;
    std::string message;
  } cases[] = {
      {"code", 7, 7, "No hay CAF disponible\r\nFalla simulada del servidor"},
      {"close", 0, 11001, "No se registro respuesta del servidor e-POS"},
      {"garbage", 0, 11002, "Formato de respuesta incorrecto del servidor e-POS"},
      {"short", 0, 11002, "Formato de respuesta incorrecto del servidor e-POS"},
  };
  for (const auto& c : cases) {
    // A mode stays in force until the next Behave, so each case sets its own mode before calling.
    gateway.Behave(c.mode, c.argument);
    EXPECT_EQ(BusinessError(Call(store, "Paperless_GenerateDTE", {"SD-2", 33})), std::make_pair(c.code, c.message))
        << c.mode;
    // The service keeps serving.
    EXPECT_EQ(Column(store, "SELECT Number FROM Store"), std::vector<std::string>{"0012"}) << c.mode;
  }
  // An answer in this mode is still accepted, and the generate succeeds.
  gateway.Behave("unframed");
  const RpcAnswer unframed = Call(store, "Paperless_GenerateDTE", {"SD-2", 33});
  EXPECT_FALSE(unframed.Error) << *unframed.Error;
  // The normal mode is restored because the later stall test uses the same Chile gateway.
  gateway.Behave("normal");
  // Each exchange left its row with what was sent; the failed ones what came back.
  EXPECT_EQ(Column(store,
                   "SELECT COALESCE(ResponseCode, '') || '/' || length(Sent) FROM PaperlessLog WHERE "
                   "SaleDocumentUUID='SD-2' AND MessageId=2 ORDER BY LastUpdate"),
            (std::vector<std::string>{"0/" + std::to_string(length), "7/" + std::to_string(length),
                                      "/" + std::to_string(length), "/" + std::to_string(length),
                                      "0/" + std::to_string(length), "0/" + std::to_string(length)}));
}

TEST_F(EtaxE2ETest, AStalledGatewayEndsInTheReadTimeOutWhileOtherWorkstationsAreServed) {
  StoreAndCentral& store = *chile_->pair;
  const EPOSSimProcess& gateway = chile_->gateway;
  // In this mode the simulator accepts requests and never replies.
  gateway.Behave("silent");
  const auto start = Clock::now();
  // Two workstations wait on a gateway that never answers; a third keeps looking things up.
  auto stalled = std::async(std::launch::async, [&] { return SlowCall(store, "Paperless_CheckServer", "3"); });
  // Each workstation has its own call on its own thread. Both are started before the lookups, so
  // the service holds two stalled exchanges at once.
  auto second = std::async(std::launch::async, [&] { return SlowCall(store, "Paperless_CheckServer", "4"); });
  // The pause gives both calls time to reach the gateway before the lookups begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 10; ++i) {
    const auto asked = Clock::now();
    // Workstation 5 has no gateway options. Each of its ten queries must finish within 2 s while
    // the stalled calls are still open.
    const RpcAnswer answer = store.Pos("GL_OpenQuery", {RidJson(1, "5"), "SELECT Number FROM Store", false});
    ASSERT_FALSE(answer.Error) << *answer.Error;
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    // The 100 ms wait also spaces the ten lookups, so they span at least one second of the stall.
    EXPECT_EQ(stalled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "ended too soon";
  }
  // Both stalled calls must end with the read time-out error, not with an answer.
  for (auto* call : {&stalled, &second}) {
    const RpcAnswer answer = call->get();
    ASSERT_TRUE(answer.Error);
    EXPECT_NE(answer.Error->find("read timed out"), std::string::npos) << *answer.Error;
  }
  // The read time-out option is taken as at least 20 s; the wait ends soon after it.
  const auto elapsed = Clock::now() - start;
  // Both calls started at about the same moment, so the whole wait falls within the 20 to 26 s
  // window around one time-out.
  EXPECT_GE(elapsed, std::chrono::seconds(20));
  EXPECT_LT(elapsed, std::chrono::seconds(26));
  // The normal mode is restored, and a fresh check must succeed, which shows that the stall left
  // no lasting harm.
  gateway.Behave("normal");
  EXPECT_FALSE(Call(store, "Paperless_CheckServer", {}).Error);
}

}  // namespace
}  // namespace zant
