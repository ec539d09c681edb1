#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/LogPane.h"
#include "link/Frame.h"
#include "link/PortLayer.h"

namespace kvortel {

// Assembles received bytes into frames. Fields are stored as their bytes arrive, so between a new
// start byte and the end of that frame, Frame() holds the new fields with the rest of the
// previous frame. Each completed frame is logged, then handed to the action scripts.
class FrameReceiver {
 public:
  FrameReceiver(PortLayer& port, LogPane& log) : port_(port), log_(log) {}

  void SetOnFrame(std::function<void()> runActionScripts) {
    onFrame_ = std::move(runActionScripts);
  }

  // Takes one character from the port and advances by it.
  void ReceiveChar();
  void Advance(char c);

  const TCMD& Frame() const { return frame_; }
  // 0 while waiting for "#"; otherwise one more than the bytes of the frame received so far.
  std::uint16_t FramePos() const { return framePos_; }
  void ResetFramePos() { framePos_ = 0; }

 private:
  void Complete();

  PortLayer& port_;
  LogPane& log_;
  std::function<void()> onFrame_;
  TCMD frame_;
  std::uint16_t framePos_ = 0;
};

}  // namespace kvortel
