#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "automation/Interfaces.h"
#include "core/RecordTag.h"

namespace kvortel::testing {

// Time stands still at 0 until a test assigns `second`, which is returned without a range check.
class FakeClock : public Clock {
 public:
  int CurrentSecond() const override { return second; }
  int second = 0;
};

class RecordingMarkers : public MarkerPainter {
 public:
  void DrawModuleMarkers(std::uint16_t position) override {
    painted.push_back(RecordTag('M', position));
  }
  void DrawObjectMarkers(std::uint16_t position) override {
    painted.push_back(RecordTag('O', position));
  }
  // Modules and objects share one list, so the order between the two kinds of repaint is kept as
  // well.
  std::vector<std::string> painted;
};

struct SentFrame {
  int start, address;
  std::string text;
  bool operator==(const SentFrame&) const = default;
};

class RecordingFrames : public FrameOutput {
 public:
  void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) override {
    // The text is copied because the view may point into a buffer that is gone when the test
    // looks.
    sent.push_back({start, address, std::string(text)});
  }
  std::vector<SentFrame> sent;
};

class CountingMessageProgram : public MessageProgram {
 public:
  void Start() override { ++starts; }
  int starts = 0;
};

class RecordingCaption : public WindowCaption {
 public:
  void SetCaption(const std::string& text) override { captions.push_back(text); }
  std::vector<std::string> captions;
};

}  // namespace kvortel::testing
