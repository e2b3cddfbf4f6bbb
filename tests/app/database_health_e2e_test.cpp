// /health of the service process follows whether its database answers.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "app/service_process.h"

namespace zant {
namespace {

using test::RidJson;
using test::RpcClient;
using test::ServiceProcess;

// Reads /health over a raw HTTP connection and parses the body as a JSON object; no reply throws,
// which fails the calling test.
boost::json::object Health(const ServiceProcess& service) {
  test::RawHttpClient http(service.Port());
  const auto reply = http.Exchange("GET", "/health");
  if (!reply) throw std::runtime_error("no answer from /health");
  return boost::json::parse(reply->Body).as_object();
}

TEST(DatabaseHealthE2ETest, HealthIsFailingWhileTheDatabaseCannotBeUsedAndRecovers) {
  ServiceProcess service;
  // 8192 bytes of 'x' stand where the database file belongs, so every use of the database fails.
  test::WriteFile(service.Database(), std::string(8192, 'x'));  // not a database
  ASSERT_NO_FATAL_FAILURE(service.Start(false));
  const boost::json::value rid = RidJson(ServiceProcess::kStoreID);

  const auto failed = RpcClient(service.Port()).Call("GL_OpenQuery", {rid, "select 1", false});
  ASSERT_TRUE(failed && failed->Error);
  boost::json::object health = Health(service);
  EXPECT_EQ(health.at("status"), "failing");
  EXPECT_EQ(health.at("database").at("reachable"), false);
  // The health report carries the very error text that the failed call returned.
  EXPECT_EQ(health.at("database").at("error").as_string(), *failed->Error);

  // Replacing the broken file through --init-db while the service keeps running must be enough for
  // the next query and /health to recover.
  std::filesystem::remove(service.Database());  // a new database with the store's tables
  ASSERT_EQ(service.Run({"--init-db"}).Status, 0);
  const auto answered = RpcClient(service.Port()).Call("GL_OpenQuery", {rid, "select 1 as v", false});
  ASSERT_TRUE(answered);
  EXPECT_FALSE(answered->Error) << *answered->Error;
  health = Health(service);
  EXPECT_EQ(health.at("status"), "ok") << boost::json::serialize(health);
  EXPECT_EQ(health.at("database").at("reachable"), true);
}

}  // namespace
}  // namespace zant
