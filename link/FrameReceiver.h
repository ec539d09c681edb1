#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/LogPane.h"
#include "link/Frame.h"
#include "link/FrameAssembler.h"
#include "link/PortLayer.h"

namespace kvortel {

// The receiving side of the line: takes the characters waiting at the port, assembles them into
// frames one character at a time, logs each completed frame and then hands it to the action
// scripts. Between a new start byte and the end of that frame, Frame() holds the new fields with
// the rest of the previous frame.
class FrameReceiver {
 public:
  FrameReceiver(PortLayer& port, LogPane& log);

  void SetOnFrame(std::function<void()> runActionScripts) {
    onFrame_ = std::move(runActionScripts);
  }
  // Told of each complete frame first, before it is logged: the proof that a line is alive.
  void SetOnFrameHeard(std::function<void()> heard) { onFrameHeard_ = std::move(heard); }

  // Takes up to `waiting` characters from the port (at most kChunk at a time) and advances by each
  // in turn. When a frame's scripts raise, the characters after it stay taken: HasUnread() tells,
  // and the next call advances by them first, before reading the port again.
  void ReceiveChars(std::size_t waiting);
  bool HasUnread() const { return unreadAt_ < unreadEnd_; }
  void Advance(char c) { assembler_.Advance(c); }

  const TCMD& Frame() const { return assembler_.Frame(); }
  std::uint16_t FramePos() const { return assembler_.FramePos(); }
  // Also drops the characters taken and not yet advanced by: they belonged to a line now gone.
  void ResetFramePos() {
    assembler_.ResetFramePos();
    DropUnread();
  }
  void DropUnread() { unreadAt_ = unreadEnd_ = 0; }

  static constexpr std::size_t kChunk = 4096;

 private:
  PortLayer& port_;
  FrameAssembler assembler_;
  std::function<void()> onFrame_;
  std::function<void()> onFrameHeard_;
  std::array<char, kChunk> unread_{};
  std::size_t unreadAt_ = 0;
  std::size_t unreadEnd_ = 0;
};

}  // namespace kvortel
