#include "link/FrameReceiver.h"

#include <algorithm>

namespace kvortel {

FrameReceiver::FrameReceiver(PortLayer& port, LogPane& log) : port_(port) {
  // The assembler is idle again before the hand-off, so an error leaving the scripts cannot
  // leave a frame open.
  assembler_.SetOnFrame([this, &log](const TCMD& frame) {
    if (onFrameHeard_) onFrameHeard_();
    log.AppendLine(FrameAssembler::LogLine(frame));
    if (onFrame_) onFrame_();
  });
}

void FrameReceiver::ReceiveChars(std::size_t waiting) {
  if (!HasUnread()) {
    unreadAt_ = 0;
    unreadEnd_ = port_.PortReadInto(unread_.data(), std::min(waiting, unread_.size()));
  }
  // Each character is taken before it is advanced by, so that a script's error leaves the
  // following ones for the next call.
  while (unreadAt_ < unreadEnd_) Advance(unread_[unreadAt_++]);
}

}  // namespace kvortel
