#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <functional>

namespace kvortel {

// Ticks once a second, each tick just after a wall-clock second begins. A free-running 1000 ms
// timer drifts against the clock, so a script waiting for second 30 would now and then miss a
// minute or run twice in one; this one re-arms a precise single shot for the next second every
// time, and never ticks twice in the same second.
class SecondAlignedTimer {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // `clock` is the wall clock the seconds are counted on: the system's, or a test's.
  explicit SecondAlignedTimer(
      std::function<void()> onTick,
      WallClock clock = [] { return std::chrono::system_clock::now(); });
  void Start();
  void Stop() { timer_.stop(); }

 private:
  void Fire();
  void ArmForNextSecond();

  QTimer timer_;
  std::function<void()> onTick_;
  WallClock clock_;
  std::time_t lastTickSecond_ = 0;
};

}  // namespace kvortel
