#pragma once

#include <cstdint>
#include <functional>

#include "core/LogPane.h"
#include "link/Frame.h"
#include "link/FrameAssembler.h"
#include "link/PortLayer.h"

namespace kvortel {

// The receiving side of the line: takes characters from the port one at a time, assembles them
// into frames, logs each completed frame and then hands it to the action scripts. Between a new
// start byte and the end of that frame, Frame() holds the new fields with the rest of the
// previous frame.
class FrameReceiver {
 public:
  FrameReceiver(PortLayer& port, LogPane& log);

  void SetOnFrame(std::function<void()> runActionScripts) {
    onFrame_ = std::move(runActionScripts);
  }

  // Takes one character from the port and advances by it.
  void ReceiveChar();
  void Advance(char c) { assembler_.Advance(c); }

  const TCMD& Frame() const { return assembler_.Frame(); }
  std::uint16_t FramePos() const { return assembler_.FramePos(); }
  void ResetFramePos() { assembler_.ResetFramePos(); }

 private:
  PortLayer& port_;
  FrameAssembler assembler_;
  std::function<void()> onFrame_;
};

}  // namespace kvortel
