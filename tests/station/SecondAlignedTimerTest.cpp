#include "station/SecondAlignedTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/EventLoopWait.h"

namespace kvortel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// A timer re-armed at a fixed interval drifts through the second, and one that meets a stepped
// clock (a time server's correction) keeps the old phase for good. Each tick must come early in
// its own second of the wall clock, the next second every time: after a step of half a second,
// the tick already armed comes late once, and the one after it is early again.
TEST(SecondAlignedTimerTest, EachTickComesEarlyInTheNextSecondOfTheWallClock) {
  milliseconds step{0};
  const auto clock = [&] { return system_clock::now() + step; };
  std::vector<system_clock::time_point> ticks;
  SecondAlignedTimer timer(
      [&] {
        ticks.push_back(clock());
        if (ticks.size() == 1) step = 500ms;
      },
      clock);
  timer.Start();
  ASSERT_TRUE(testing::SpinUntil([&] { return ticks.size() >= 4; }, 10000));
  timer.Stop();

  const auto intoSecond = [](system_clock::time_point t) {
    return duration_cast<milliseconds>(t.time_since_epoch() % 1s).count();
  };
  for (const std::size_t i : {0U, 2U, 3U}) {
    EXPECT_LT(intoSecond(ticks[i]), 200) << "tick " << i;
  }
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_EQ(system_clock::to_time_t(ticks[i]) - system_clock::to_time_t(ticks[i - 1]), 1)
        << "tick " << i;
  }
}

}  // namespace
}  // namespace kvortel
