#pragma once

#include "automation/Interfaces.h"
#include "link/FrameSender.h"
#include "link/PortLayer.h"

namespace kvortel {

// Frames from scripts and functions go out through the serial port.
class PortFrameOutput final : public FrameOutput {
 public:
  explicit PortFrameOutput(PortLayer& port) : port_(port) {}
  void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) override {
    kvortel::SendFrame(port_, start, address, text);
  }

 private:
  PortLayer& port_;
};

}  // namespace kvortel
