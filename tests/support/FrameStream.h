#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/FrameSender.h"

namespace kvortel::testing {

struct WireFrame {
  std::uint8_t address = 0;
  std::string text;
};

// Splits what a peer read off the line into frames. `whole` is false when a byte does not start
// a frame, a checksum is wrong or the stream ends inside a frame: anything one frame cut into
// another would leave.
struct FrameStream {
  std::vector<WireFrame> frames;
  bool whole = true;

  explicit FrameStream(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes.size() < 4 || bytes[0] != '#') {
        whole = false;
        return;
      }
      const auto size = static_cast<unsigned char>(bytes[3]);
      if (bytes.size() < 4U + size) {
        whole = false;
        return;
      }
      WireFrame frame{static_cast<std::uint8_t>(bytes[1]), std::string(bytes.substr(4, size))};
      if (static_cast<std::uint8_t>(bytes[2]) != FrameChecksum(35, frame.address, frame.text)) {
        whole = false;
        return;
      }
      frames.push_back(std::move(frame));
      bytes.remove_prefix(4U + size);
    }
  }
};

}  // namespace kvortel::testing
