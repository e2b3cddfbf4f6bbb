// The helper thread that carries one call at a time while its owner works.

#include "sync/background_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace zant {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundCallTest, RunsEachTaskBesideItsOwnerAndHandsBackWhatItThrew) {
  TBackgroundCall call;
  const std::thread::id owner = std::this_thread::get_id();
  std::thread::id ranOn;
  call.Start([&] { ranOn = std::this_thread::get_id(); });
  call.Wait();
  EXPECT_NE(ranOn, owner);

  call.Start([] { throw std::runtime_error("refused"); });
  EXPECT_THROW(call.Wait(), std::runtime_error);

  int runs = 0;  // a failed task leaves the thread serving the next
  call.Start([&] { ++runs; });
  call.Wait();
  EXPECT_EQ(runs, 1);
}

TEST(BackgroundCallTest, EndingWaitsForTheRunningTask) {
  std::atomic<bool> finished = false;
  {
    TBackgroundCall call;
    call.Start([&] {
      std::this_thread::sleep_for(50ms);
      finished = true;
      throw std::runtime_error("dropped");  // nobody waits for it any more
    });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zant
