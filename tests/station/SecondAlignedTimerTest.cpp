#include "station/SecondAlignedTimer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <vector>

namespace kvortel {
namespace {

// Over a few seconds every tick falls in a second of its own.
TEST(SecondAlignedTimerTest, TicksOnceInEachSecond) {
  std::vector<std::time_t> ticks;
  SecondAlignedTimer timer([&] { ticks.push_back(std::time(nullptr)); });
  timer.Start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < 2600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  timer.Stop();
  ASSERT_GE(ticks.size(), 2U);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);
}

}  // namespace
}  // namespace kvortel
