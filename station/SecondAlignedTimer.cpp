#include "station/SecondAlignedTimer.h"

#include <chrono>

namespace kvortel {
namespace {

// How far after the start of a second the tick comes, so that the clock surely shows the new
// second when the tick reads it.
constexpr int kMarginMs = 5;

}  // namespace

SecondAlignedTimer::SecondAlignedTimer(std::function<void()> onTick, WallClock clock)
    : onTick_(std::move(onTick)), clock_(std::move(clock)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Fire(); });
}

void SecondAlignedTimer::Start() {
  ArmForNextSecond();
}

void SecondAlignedTimer::ArmForNextSecond() {
  using namespace std::chrono;
  const auto now = clock_().time_since_epoch();
  const auto intoSecond = duration_cast<milliseconds>(now % seconds(1)).count();
  timer_.start(static_cast<int>(1000 - intoSecond) + kMarginMs);
}

void SecondAlignedTimer::Fire() {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
  const bool newSecond = now != lastTickSecond_;
  lastTickSecond_ = now;
  // Re-armed before the tick's work, so that a tick that fails still leaves the timer running.
  ArmForNextSecond();
  if (newSecond && onTick_) onTick_();
}

}  // namespace kvortel
