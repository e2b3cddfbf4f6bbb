// The simulator's asynchronous requests as the administrator plans them: finished at once,
// after a delay, never, or with an error; each result delivered once.

#include "async_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "common/exception.h"
#include "support/wait_until.h"

namespace zant::sim {
namespace {

using namespace std::chrono_literals;

// Builds a plan: its mode, the delay the After mode waits, and the error text the Failing mode
// reports.
TAsyncAnswerPlan Plan(TAsyncAnswerPlan::TMode mode, std::chrono::milliseconds delay = 0ms, std::string error = "") {
  return {mode, delay, std::move(error)};
}

TEST(AsyncRequestsTest, EachPlanFinishesItsRequestsItsWay) {
  TAsyncRequests requests;
  std::string error;
  // Before any SetPlan, a request finishes at once, with no error.
  requests.Add("NOW", {"T-1", Variant("data 1"), Variant::Null(), ""});
  EXPECT_EQ(requests.State("NOW", error), TAsyncState::Finished);
  EXPECT_EQ(error, "");

  // A plan applies to requests added after it. LATE finishes about 200 ms after it is added.
  requests.SetPlan(Plan(TAsyncAnswerPlan::TMode::After, 200ms));
  requests.Add("LATE", {"T-2", Variant(), Variant(), ""});
  EXPECT_EQ(requests.State("LATE", error), TAsyncState::Pending);
  // Take returns nothing until the request has finished.
  EXPECT_FALSE(requests.Take("LATE"));  // not before it finished
  // Polls every 20 ms for up to five seconds.
  EXPECT_TRUE(test::WaitUntil([&] { return requests.State("LATE", error) == TAsyncState::Finished; }, 5s, 20ms));

  requests.SetPlan(Plan(TAsyncAnswerPlan::TMode::Never));
  requests.Add("NEVER", {"T-3", Variant(), Variant(), ""});
  // Under the Never plan the request stays Pending.
  EXPECT_EQ(requests.State("NEVER", error), TAsyncState::Pending);

  requests.SetPlan(Plan(TAsyncAnswerPlan::TMode::Failing, 0ms, "Sello rechazado"));
  requests.Add("FAILING", {"T-4", Variant(), Variant(), ""});
  // The Failing plan finishes at once and reports its text through the error out parameter.
  EXPECT_EQ(requests.State("FAILING", error), TAsyncState::Finished);
  EXPECT_EQ(error, "Sello rechazado");

  EXPECT_EQ(requests.State("UNKNOWN", error), TAsyncState::Unknown);
  // An id that is already held cannot be added again.
  EXPECT_THROW(requests.Add("NOW", {}), Exception);
}

TEST(AsyncRequestsTest, AResultIsDeliveredOnce) {
  TAsyncRequests requests;
  requests.Add("R-1", {"T-1", Variant("data 1"), Variant("data 2"), ""});
  const auto result = requests.Take("R-1");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->TableUUID, "T-1");
  EXPECT_EQ(result->Data1.AsString(), "data 1");
  EXPECT_EQ(result->Data2.AsString(), "data 2");
  // Take removes the result: a second Take is empty and the id becomes Unknown.
  EXPECT_FALSE(requests.Take("R-1"));
  std::string error;
  EXPECT_EQ(requests.State("R-1", error), TAsyncState::Unknown);
}

}  // namespace
}  // namespace zant::sim
