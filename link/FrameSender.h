#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/PortLayer.h"

namespace kvortel {

// (start + address + every text byte) modulo 256; the size byte is not counted.
std::uint8_t FrameChecksum(std::uint8_t start, std::uint8_t address, std::string_view text);

// The frame's bytes: start, address, checksum, size modulo 256, the whole text.
std::string BuildFrame(std::uint8_t start, std::uint8_t address, std::string_view text);

// Writes one frame, a byte at a time, framed by RTS: cleared before the first byte, set once the
// last byte has left the line (an RS-485 driver must not drop off while it is still sending).
// Does nothing and returns false when the port is closed; true once the frame was written. A
// write error ends the call with RTS left cleared.
bool SendFrame(PortLayer& port, std::uint8_t start, std::uint8_t address, std::string_view text);

}  // namespace kvortel
