/*
 * Drives a LineKeeper over a fake port through opening, loss, retries and closing, with waits
 * short enough for a test. Open reports its own failure by throwing; later attempts run while
 * SpinUntil keeps the event loop turning, and show themselves through Attempts, the state and the
 * two callbacks. The tests announce a loss by calling LineLost.
 */
#include "link/LineKeeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/FakePortLayer.h"

namespace kvortel {
namespace {

using testing::FakePortLayer;
using testing::SpinUntil;
using State = LineKeeper::State;
constexpr auto kStayClosed = LineKeeper::OnFailure::kStayClosed;
constexpr auto kKeepTrying = LineKeeper::OnFailure::kKeepTrying;

// The wait is 2 to the power of the attempt, counted from 0, capped at the longest wait: with 10,
// attempt 3 waits 8 and attempt 4 would wait 16 but gets 10.
TEST(ReconnectDelayTest, DoublesUpToTheLongestWait) {
  const struct {
    int longestWait;
    std::vector<int> delays;
  } cases[] = {
      {30, {1, 2, 4, 8, 16, 30, 30}},
      {10, {1, 2, 4, 8, 10, 10, 10}},
      {1, {1, 1, 1, 1, 1, 1, 1}},
      {16, {1, 2, 4, 8, 16, 16, 16}},
  };
  for (const auto& c : cases) {
    std::vector<int> delays;
    for (int attempt = 0; attempt < 7; ++attempt) {
      delays.push_back(ReconnectDelay(attempt, c.longestWait));
    }
    EXPECT_EQ(delays, c.delays) << "longest wait " << c.longestWait;
  }
}

// Milliseconds stand for seconds, so that the waits take a test's time.
class LineKeeperTest : public ::testing::Test {
 protected:
  LineKeeperTest() {
    keeper.SetOnRestored([this](const std::string& name) { restored.push_back(name); });
    keeper.SetOnStateChanged([this](State state) { states.push_back(state); });
  }

  FakePortLayer port;
  LineKeeper keeper{port, std::chrono::milliseconds(1)};
  std::vector<std::string> restored;
  std::vector<State> states;
};

TEST_F(LineKeeperTest, ALostLineIsTriedAgainSilentlyUntilItOpens) {
  // kStayClosed concerns a failure of this opening; a line lost later is tried again all the same.
  ASSERT_TRUE(keeper.Open("/dev/ttyUSB0", 12, kStayClosed));
  port.Unplug();
  port.openFailure = "Нет такого порта";
  keeper.LineLost();
  EXPECT_EQ(keeper.CurrentState(), State::kReconnecting);
  ASSERT_TRUE(SpinUntil([&] { return keeper.Attempts() >= 4; }));
  EXPECT_TRUE(restored.empty());
  port.openFailure.reset();
  ASSERT_TRUE(SpinUntil([&] { return keeper.CurrentState() == State::kOpen; }));
  EXPECT_EQ(restored, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(port.BaudRate(), 12);
  // The failed attempts in between add no state of their own: one loss gives one kReconnecting.
  EXPECT_EQ(states, (std::vector<State>{State::kOpen, State::kReconnecting, State::kOpen}));
  EXPECT_EQ(keeper.Attempts(), 0);
}

TEST_F(LineKeeperTest, AFailedOpeningRaisesOnceAndIsTriedAgainWhenAsked) {
  port.openFailure = "Нет такого порта";
  EXPECT_THROW(keeper.Open("tcp://cellar:4001", 14, kStayClosed), Error);
  EXPECT_EQ(keeper.CurrentState(), State::kClosed);
  // Throws as before, but with kKeepTrying the attempts go on, and the first success counts as
  // restored though the line had not been open yet.
  EXPECT_THROW(keeper.Open("tcp://cellar:4001", 14, kKeepTrying), Error);
  EXPECT_EQ(keeper.CurrentState(), State::kReconnecting);
  port.openFailure.reset();
  ASSERT_TRUE(SpinUntil([&] { return keeper.CurrentState() == State::kOpen; }));
  EXPECT_EQ(restored, std::vector<std::string>{"tcp://cellar:4001"});
}

TEST_F(LineKeeperTest, ClosingStopsTheAttemptsAndNoWaitMeansNone) {
  ASSERT_TRUE(keeper.Open("/dev/ttyUSB0", 12, kStayClosed));
  port.openFailure = "Нет такого порта";
  keeper.LineLost();
  ASSERT_TRUE(SpinUntil([&] { return keeper.Attempts() >= 2; }));
  EXPECT_TRUE(keeper.Close());
  // Read after Close, so that a count changed by the closing itself does not matter.
  const int attempts = keeper.Attempts();
  SpinUntil([] { return false; }, 100);  // long enough for more attempts, were they made
  EXPECT_EQ(keeper.Attempts(), attempts);
  EXPECT_EQ(keeper.CurrentState(), State::kClosed);

  keeper.SetLongestWait(0);
  // A longest wait of 0 turns the attempts off, so even kKeepTrying leaves the line closed.
  EXPECT_THROW(keeper.Open("/dev/ttyUSB0", 12, kKeepTrying), Error);
  EXPECT_EQ(keeper.CurrentState(), State::kClosed);
}

// A port that opens and then refuses RTS, as a device pulled in the middle of the opening does.
class RtsRefusingPort : public FakePortLayer {
 public:
  void PortSetRts(bool state) override {
    if (open) throw Error("RTS refused");
    FakePortLayer::PortSetRts(state);
  }
};

TEST(LineKeeperOpeningTest, AnOpeningFailedPartWayLeavesThePortClosed) {
  RtsRefusingPort port;
  LineKeeper keeper{port, std::chrono::milliseconds(1)};
  EXPECT_THROW(keeper.Open("/dev/ttyUSB0", 12, kKeepTrying), Error);
  EXPECT_FALSE(port.PortIsOpen());
  ASSERT_TRUE(SpinUntil([&] { return keeper.Attempts() >= 2; }));  // the attempts fail the same
  EXPECT_FALSE(port.PortIsOpen());
  keeper.Close();
  const auto count = [&](const char* event) {
    return std::count(port.events.begin(), port.events.end(), event);
  };
  // With the first opening and two attempts there are 3 opens, 3 closes for them and 1 from Close,
  // so the closes lead by one.
  EXPECT_EQ(count("open"), count("close") - 1);  // each opening closed, and the operator's close
  EXPECT_GE(count("open"), 3);
}

}  // namespace
}  // namespace kvortel
