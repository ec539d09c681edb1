#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "link/PortLayer.h"

namespace kvortel {

// The wait before reconnection attempt `attempt` (0 first): 1, 2, 4, 8 and 16 units, never more
// than `longestWait` units, then `longestWait` units each time.
int ReconnectDelay(int attempt, int longestWait);

// Keeps the line open. When an opening fails or an open line is lost, it tries again in the
// background, silently, after 1, 2, 4, 8, 16 seconds and then every `longestWait` seconds, until
// the line opens or the operator closes it; a reopened line is announced once.
class LineKeeper {
 public:
  enum class State { kClosed, kOpen, kReconnecting };

  explicit LineKeeper(PortLayer& port, std::chrono::milliseconds unit = std::chrono::seconds(1));
  LineKeeper(const LineKeeper&) = delete;
  LineKeeper& operator=(const LineKeeper&) = delete;

  // 0: no attempts in the background.
  void SetLongestWait(int seconds) { longestWait_ = seconds; }
  void SetOnRestored(std::function<void(const std::string& port)> onRestored) {
    onRestored_ = std::move(onRestored);
  }
  void SetOnStateChanged(std::function<void(State)> onStateChanged) {
    onStateChanged_ = std::move(onStateChanged);
  }

  // What a failed opening leaves behind: a closed line, or attempts in the background.
  enum class OnFailure { kStayClosed, kKeepTrying };

  // Opens the device at the rate as "ВКЛ" does. A failure raises its error, for the caller to
  // report once.
  bool Open(const std::string& device, int baudRateIndex, OnFailure onFailure);
  // "ВЫКЛ", or the program's end: no more attempts; true when the port is closed afterwards.
  bool Close();
  // The open line went away (already reported): attempts begin.
  void LineLost();

  State CurrentState() const { return state_; }
  int Attempts() const { return attempt_; }  // failed ones since the line went away

 private:
  void ScheduleAttempt();
  void Attempt();
  void SetState(State state);

  PortLayer& port_;
  std::chrono::milliseconds unit_;
  int longestWait_ = 30;
  QTimer timer_;
  std::string device_;
  int baudRateIndex_ = kDefaultBaudRateIndex;
  int attempt_ = 0;
  State state_ = State::kClosed;
  std::function<void(const std::string&)> onRestored_;
  std::function<void(State)> onStateChanged_;
};

}  // namespace kvortel
