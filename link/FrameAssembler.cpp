#include "link/FrameAssembler.h"

namespace kvortel {

void FrameAssembler::Advance(char c) {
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
  if (framePos_ >= 5 && framePos_ - 5 == frame_.Size) {
    framePos_ = 0;
    if (onFrame_) onFrame_(frame_);
  }
}

std::string FrameAssembler::LogLine(const TCMD& frame) {
  std::string line;
  line.reserve(16 + frame.Text.size());
  line += frame.Symbol;
  line += ' ' + std::to_string(frame.Address) + ' ' + std::to_string(frame.Hash) + ' ' +
          std::to_string(frame.Size) + ' ';
  line += frame.Text;
  return line;
}

}  // namespace kvortel
