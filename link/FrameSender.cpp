#include "link/FrameSender.h"

namespace kvortel {

std::uint8_t FrameChecksum(std::uint8_t start, std::uint8_t address, std::string_view text) {
  auto sum = static_cast<std::uint8_t>(start + address);
  for (const char c : text) sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

std::string BuildFrame(std::uint8_t start, std::uint8_t address, std::string_view text) {
  std::string frame;
  frame.reserve(4 + text.size());
  frame += static_cast<char>(start);
  frame += static_cast<char>(address);
  frame += static_cast<char>(FrameChecksum(start, address, text));
  frame += static_cast<char>(text.size() & 0xFF);
  frame += text;
  return frame;
}

bool SendFrame(PortLayer& port, std::uint8_t start, std::uint8_t address, std::string_view text) {
  if (!port.PortIsOpen()) return false;
  const std::string frame = BuildFrame(start, address, text);
  port.PortSetRts(false);
  // The whole frame in one write: the same bytes in the same order as one at a time, without a
  // system call and a wake-up of the other side for each.
  port.PortWrite(frame);
  port.PortDrain();
  port.PortSetRts(true);
  return true;
}

}  // namespace kvortel
