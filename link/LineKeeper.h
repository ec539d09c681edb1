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
//
// A reopened line is on trial until it has stayed up kTrialUnits or a frame was received: a
// server that accepts and hangs up at once (its adapter unplugged, its port busy), perhaps with a
// complaint in words first, must not make the line flap between "restored" and "lost" once a
// second. A line lost on trial is one more failed attempt, silently.
class LineKeeper {
 public:
  enum class State { kClosed, kOpen, kReconnecting };
  static constexpr int kTrialUnits = 5;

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
  // report once; what the opening had opened is closed again.
  bool Open(const std::string& device, int baudRateIndex, OnFailure onFailure);
  // "ВЫКЛ", or the program's end: no more attempts; true when the port is closed afterwards.
  bool Close();
  // The open line went away: attempts begin. False when the loss is not to be reported (the
  // line was on trial, so the operator still has the first loss in front of them).
  bool LineLost();
  // A frame came in: a line on trial is restored.
  void Received();

  State CurrentState() const { return state_; }
  int Attempts() const { return attempt_; }  // failed ones since the line went away

 private:
  // The opening, with a port left open by a failure part-way closed again.
  bool OpenPortWhole();
  void ScheduleAttempt();
  void Attempt();
  void Restored();
  void SetState(State state);

  PortLayer& port_;
  std::chrono::milliseconds unit_;
  int longestWait_ = 30;
  QTimer timer_;
  QTimer trial_;
  std::string device_;
  int baudRateIndex_ = kDefaultBaudRateIndex;
  int attempt_ = 0;
  State state_ = State::kClosed;
  std::function<void(const std::string&)> onRestored_;
  std::function<void(State)> onStateChanged_;
};

}  // namespace kvortel
