#include "link/FrameReceiver.h"

namespace kvortel {

void FrameReceiver::ReceiveChar() {
  const std::string c = port_.PortRead(1);
  if (!c.empty()) Advance(c.front());
}

void FrameReceiver::Advance(char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (framePos_) {
    case 0:
      if (c != '#') return;
      frame_.Symbol = c;
      framePos_ = 2;
      return;
    case 2:
      frame_.Address = byte;
      break;
    case 3:
      frame_.Hash = byte;
      break;
    case 4:
      frame_.Size = byte;
      frame_.Text.clear();
      break;
    default:
      frame_.Text += c;
      break;
  }
  ++framePos_;
  if (framePos_ >= 5 && framePos_ - 5 == frame_.Size) Complete();
}

void FrameReceiver::Complete() {
  std::string line;
  line.reserve(16 + frame_.Text.size());
  line += frame_.Symbol;
  line += ' ' + std::to_string(frame_.Address) + ' ' + std::to_string(frame_.Hash) + ' ' +
          std::to_string(frame_.Size) + ' ';
  line += frame_.Text;
  log_.AppendLine(std::move(line));
  // Idle before the hand-off, so that an error leaving the scripts cannot leave a frame open.
  framePos_ = 0;
  if (onFrame_) onFrame_();
}

}  // namespace kvortel
