// Rows made on a helper thread and used, in order, on the calling one.

#include "sync/rows_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zant {
namespace {

//! A producer of rows {0}, {1}, ... that throws `fault` (when set) after `rows` rows.
auto Numbers(int rows, std::atomic<int>& made, const char* fault = nullptr) {
  return [rows, &made, fault](const TRowSink& sink) {
    for (int i = 0; i < rows; ++i) {
      std::vector<Variant> cells{Variant(i)};
      sink(cells);
      ++made;
    }
    if (fault) throw std::runtime_error(fault);
  };
}

TEST(RowsReadAheadTest, EveryRowReachesTheCallerInOrder) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> made = 0;
  std::thread::id madeOn;
  std::vector<int> seen;
  ReadRowsAhead(
      [&](const TRowSink& sink) {
        madeOn = std::this_thread::get_id();
        Numbers(5000, made)(sink);
      },
      [&](std::vector<Variant>& cells) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        seen.push_back(cells.at(0).AsInt());
      });
  EXPECT_NE(madeOn, caller);
  ASSERT_EQ(seen.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(RowsReadAheadTest, AProducersFaultComesAfterTheRowsBeforeIt) {
  for (const int rows : {0, 1, 1000}) {
    SCOPED_TRACE(rows);
    std::atomic<int> made = 0;
    int seen = 0;
    EXPECT_THROW(ReadRowsAhead(Numbers(rows, made, "stream cut"),
                               [&](std::vector<Variant>& cells) { EXPECT_EQ(cells.at(0).AsInt(), seen++); }),
                 std::runtime_error);
    EXPECT_EQ(seen, rows);
  }
}

TEST(RowsReadAheadTest, AFaultOfTheCallerStopsTheProducer) {
  std::atomic<int> made = 0;
  EXPECT_THROW(
      ReadRowsAhead(Numbers(100'000'000, made), [](std::vector<Variant>&) { throw std::logic_error("write failed"); }),
      std::logic_error);
  EXPECT_LT(made, 100'000);  // only the few chunks it may run ahead
}

}  // namespace
}  // namespace zant
