// Every published method over the wire: the store service and the central server simulator
// as processes. Each method of the workstations' contract (published_methods.h) is called
// with simple values of its declared types and must be accepted: any answer counts except
// an unknown method or bad parameters (business and technical errors are fine, the values
// mean nothing to the store). With one argument too many it must be refused as bad
// parameters. The values are chosen so that no call waits long or changes much: empty
// texts and UUIDs, zero numbers, empty packets, local queries, and a short CFDi wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/published_methods.h"
#include "e2e/store_and_central.h"
#include "server/raw_http_client.h"

namespace zant {
namespace {

using test::PublishedMethod;
using test::WireArg;

constexpr int kStore = 1;
constexpr std::int64_t kMethodNotFound = -32601, kInvalidParams = -32602;
constexpr auto kCallTimeout = std::chrono::seconds(20);

//! A value of the declared type; nothing for an out-parameter. A Double is not integral, so
//! that a method declared with an Integer there refuses it.
std::optional<boost::json::value> SampleValue(WireArg arg) {
  switch (arg) {
    case WireArg::String:
      return boost::json::value("");
    case WireArg::Integer:
      return boost::json::value(0);
    case WireArg::Boolean:
      return boost::json::value(false);
    case WireArg::Double:
      return boost::json::value(0.5);
    case WireArg::DateTime:
      return boost::json::value(46000.5);
    case WireArg::Packet:
      return boost::json::value{{"fields", boost::json::array()}, {"rows", boost::json::array()}};
    case WireArg::Variant:
      return boost::json::value(nullptr);
    case WireArg::OutPacket:
      return std::nullopt;
  }
  return std::nullopt;
}

boost::json::array SampleParams(const PublishedMethod& method) {
  boost::json::array params;
  if (method.TakesRid) params.push_back(test::RidJson(kStore, "CAJA01"));
  for (WireArg arg : method.Args)
    if (auto value = SampleValue(arg)) params.push_back(*value);
  return params;
}

//! What one call gave: the JSON-RPC error code (0 for a result) and a short text.
struct Outcome {
  std::int64_t Code = 0;
  std::string Text;
  std::chrono::milliseconds Took{};
};

//! One call on a connection of its own; Text "no answer" when none came in time.
std::optional<Outcome> CallOnce(std::uint16_t port, const std::string& method, const boost::json::array& params) {
  const auto start = std::chrono::steady_clock::now();
  test::RawHttpClient http(port, kCallTimeout);
  const boost::json::object request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  const auto reply = http.Exchange("POST", "/rpc", boost::json::serialize(request));
  if (!reply) return std::nullopt;
  Outcome outcome;
  outcome.Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const boost::json::object body = boost::json::parse(reply->Body).as_object();
  if (const auto* error = body.if_contains("error")) {
    outcome.Code = error->at("code").as_int64();
    outcome.Text = std::string(error->at("message").as_string());
  } else {
    outcome.Text = "result " + boost::json::serialize(body.at("result"));
  }
  if (outcome.Text.size() > 160) outcome.Text = outcome.Text.substr(0, 160) + "...";
  return outcome;
}

std::string Describe(const std::optional<Outcome>& outcome) {
  if (!outcome) return "no answer within the call time-out";
  return "code " + std::to_string(outcome->Code) + ": " + outcome->Text;
}

class AllMethodsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreID = kStore;
    options.IntervalSync = 3600000;  // no synchronization cycle while the calls run
    pair_ = std::make_unique<test::StoreAndCentral>(options);
    pair_->InitStoreDatabase();
    // The CFDi calls wait for the central server at most one second per step.
    pair_->OpenStoreDatabase().Execute(
        "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
        "('E-506', 506, 1, '1000')");
    pair_->StartStore(/*initDatabase=*/false);
  }

  std::unique_ptr<test::StoreAndCentral> pair_;
};

TEST_F(AllMethodsE2ETest, EveryPublishedMethodIsServedWithItsDeclaredParameters) {
  const std::vector<PublishedMethod>& methods = test::PublishedMethods();
  ASSERT_EQ(methods.size(), 277u);
  const std::uint16_t port = pair_->Store().Port();

  std::ostringstream refused, accepted;
  int refusedCount = 0, acceptedCount = 0;
  std::vector<std::pair<std::chrono::milliseconds, std::string>> times;
  for (const PublishedMethod& method : methods) {
    const boost::json::array params = SampleParams(method);
    const std::optional<Outcome> call = CallOnce(port, method.Name, params);
    if (!call || call->Code == kMethodNotFound || call->Code == kInvalidParams) {
      refused << "\n  " << method.Name << ": " << Describe(call);
      ++refusedCount;
    }
    if (call) times.emplace_back(call->Took, method.Name);

    boost::json::array tooMany = params;
    tooMany.push_back("one too many");
    const std::optional<Outcome> extra = CallOnce(port, method.Name, tooMany);
    if (!extra || extra->Code != kInvalidParams) {
      accepted << "\n  " << method.Name << ": " << Describe(extra);
      ++acceptedCount;
    }
  }

  std::ranges::sort(times, std::greater<>());
  std::ostringstream slowest;
  for (std::size_t i = 0; i < std::min<std::size_t>(5, times.size()); ++i)
    slowest << " " << times[i].second << " " << times[i].first.count() << " ms;";
  std::cout << "[ INFO     ] slowest calls:" << slowest.str() << std::endl;

  EXPECT_EQ(refusedCount, 0) << refusedCount
                             << " methods refused the declared parameters (one line each):" << refused.str();
  EXPECT_EQ(acceptedCount, 0) << acceptedCount
                              << " methods did not refuse one argument too many with -32602:" << accepted.str();
}

}  // namespace
}  // namespace zant
