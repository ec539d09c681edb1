#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/Frame.h"

namespace kvortel {

// Turns a byte stream into frames: waits for "#", then takes address, checksum, size and size
// text bytes, each stored in Frame() as it arrives. A completed frame is handed over with the
// assembler already idle again, so whatever the receiver of the frame does, the next byte starts
// afresh.
class FrameAssembler {
 public:
  void SetOnFrame(std::function<void(const TCMD&)> onFrame) { onFrame_ = std::move(onFrame); }

  void Advance(char c);

  const TCMD& Frame() const { return frame_; }
  // 0 while waiting for "#"; otherwise one more than the bytes of the frame received so far.
  std::uint16_t FramePos() const { return framePos_; }
  void ResetFramePos() { framePos_ = 0; }

  // The log line of a frame: "#", address, checksum and size in decimal, then the text.
  static std::string LogLine(const TCMD& frame);

 private:
  std::function<void(const TCMD&)> onFrame_;
  TCMD frame_;
  std::uint16_t framePos_ = 0;
};

}  // namespace kvortel
