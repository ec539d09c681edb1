/*
 * A state machine fed one byte at a time: the position selects the field that the next byte fills,
 * and the size byte decides when the frame is complete and goes to the callback.
 */
#include "link/FrameAssembler.h"

#include <charconv>

namespace kvortel {

void FrameAssembler::Advance(char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (framePos_) {
    case 0:
      if (c != '#') return;
      frame_.Symbol = c;
      // Position 1 is never used.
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
  // Size 0 completes at position 5, straight after the size byte; size 3 completes at position 8.
  if (framePos_ >= 5 && framePos_ - 5 == frame_.Size) {
    framePos_ = 0;
    if (onFrame_) onFrame_(frame_);
  }
}

std::string FrameAssembler::LogLine(const TCMD& frame) {
  // One allocation: the numbers are written in place rather than through temporaries.
  char numbers[32];
  // At most 5 + 3 + 5 digits and four spaces, 17 of the 32 characters.
  char* end = numbers;
  for (const unsigned value :
       {unsigned{frame.Address}, unsigned{frame.Hash}, unsigned{frame.Size}}) {
    *end++ = ' ';
    end = std::to_chars(end, numbers + sizeof numbers, value).ptr;
  }
  *end++ = ' ';
  std::string line;
  line.reserve(1 + static_cast<std::size_t>(end - numbers) + frame.Text.size());
  line += frame.Symbol;
  line.append(numbers, end);
  line += frame.Text;
  return line;
}

}  // namespace kvortel
