/*
 * Two single-shot timers drive the recovery of a line. One waits out the growing delay before an
 * attempt, the other runs while a reopened line is on trial. A failed attempt, or a loss on trial,
 * raises the attempt count and schedules the next one. Surviving the trial or receiving a frame
 * ends in the restored callback.
 */
#include "link/LineKeeper.h"

#include <algorithm>

#include "core/Error.h"
#include "link/PortControl.h"

namespace kvortel {

int ReconnectDelay(int attempt, int longestWait) {
  constexpr int kDoublings = 5;  // 1, 2, 4, 8, 16
  // The clamp keeps the shift within 0 to 4 for any attempt number. With a longest wait of 30,
  // attempt 3 waits 8 units and attempt 5 waits 30; with a longest wait of 5, attempt 3 waits 5.
  const int doubled = 1 << std::clamp(attempt, 0, kDoublings - 1);
  return attempt < kDoublings ? std::min(doubled, longestWait) : longestWait;
}

LineKeeper::LineKeeper(PortLayer& port, std::chrono::milliseconds unit) : port_(port), unit_(unit) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Attempt(); });
  trial_.setSingleShot(true);
  QObject::connect(&trial_, &QTimer::timeout, [this] { Restored(); });
}

bool LineKeeper::Open(const std::string& device, int baudRateIndex, OnFailure onFailure) {
  timer_.stop();
  trial_.stop();
  device_ = device;
  baudRateIndex_ = baudRateIndex;
  attempt_ = 0;
  try {
    const bool open = OpenPortWhole();
    SetState(open ? State::kOpen : State::kClosed);
    return open;
  } catch (const Error&) {
    if (onFailure == OnFailure::kKeepTrying) {
      ScheduleAttempt();
    } else {
      SetState(State::kClosed);
    }
    throw;
  }
}

bool LineKeeper::Close() {
  timer_.stop();
  trial_.stop();
  const bool closed = ClosePort(port_);
  // When the port does not close, the state stays as it was, though both timers are already
  // stopped.
  if (closed) SetState(State::kClosed);
  return closed;
}

bool LineKeeper::LineLost() {
  if (state_ == State::kClosed || device_.empty()) return true;
  if (trial_.isActive()) {
    trial_.stop();
    ++attempt_;
    ScheduleAttempt();
    return false;
  }
  attempt_ = 0;
  ScheduleAttempt();
  return true;
}

void LineKeeper::Received() {
  if (trial_.isActive()) Restored();
}

bool LineKeeper::OpenPortWhole() {
  try {
    return OpenPort(port_, device_, baudRateIndex_);
  } catch (const Error&) {
    // Opened, then failed (RTS refused): left open, it would be lost again and reported twice.
    if (port_.PortIsOpen()) port_.PortClose();
    throw;
  }
}

void LineKeeper::ScheduleAttempt() {
  if (longestWait_ <= 0) return SetState(State::kClosed);
  SetState(State::kReconnecting);
  timer_.start(unit_ * ReconnectDelay(attempt_, longestWait_));
}

void LineKeeper::Attempt() {
  bool open = false;
  try {
    open = OpenPortWhole();
  } catch (const Error&) {
    // Silent: the loss was reported once, and the attempts go on.
  }
  // Closed meanwhile by the operator (an opening runs the event loop while it waits).
  if (state_ != State::kReconnecting) return;
  if (!open) {
    ++attempt_;
    return ScheduleAttempt();
  }
  // The state remains kReconnecting during the trial; only Restored() changes it to kOpen.
  trial_.start(unit_ * kTrialUnits);
}

void LineKeeper::Restored() {
  // A received frame can end the trial early; stopping the timer keeps the line from being
  // announced twice.
  trial_.stop();
  attempt_ = 0;
  SetState(State::kOpen);
  if (onRestored_) onRestored_(device_);
}

void LineKeeper::SetState(State state) {
  // Repeated failed attempts set kReconnecting again, which listeners hear only once.
  if (state == state_) return;
  state_ = state;
  if (onStateChanged_) onStateChanged_(state);
}

}  // namespace kvortel
