#include "link/FrameReceiver.h"

namespace kvortel {

FrameReceiver::FrameReceiver(PortLayer& port, LogPane& log) : port_(port) {
  // The assembler is idle again before the hand-off, so an error leaving the scripts cannot
  // leave a frame open.
  assembler_.SetOnFrame([this, &log](const TCMD& frame) {
    log.AppendLine(FrameAssembler::LogLine(frame));
    if (onFrame_) onFrame_();
  });
}

void FrameReceiver::ReceiveChar() {
  const std::string c = port_.PortRead(1);
  if (!c.empty()) Advance(c.front());
}

}  // namespace kvortel
