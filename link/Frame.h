#pragma once

#include <cstdint>
#include <string>

namespace kvortel {

// A frame on the line: "#", address, checksum, size, then size bytes of text.
struct TCMD {
  char Symbol = 0;
  std::uint16_t Address = 0;
  std::uint8_t Hash = 0;  // as received; never checked
  std::uint16_t Size = 0;
  std::string Text;

  bool operator==(const TCMD&) const = default;
};

}  // namespace kvortel
