#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvortel {

// What the script engine needs from the world around it; the main window provides these and the
// tests fake them.

class Clock {
 public:
  virtual ~Clock() = default;
  // The seconds (0..59) of the current local time.
  virtual int CurrentSecond() const = 0;
};

class MarkerPainter {
 public:
  virtual ~MarkerPainter() = default;
  // Repaint one record with all its status markers; nothing for a position outside its table.
  virtual void DrawModuleMarkers(std::uint16_t position) = 0;
  virtual void DrawObjectMarkers(std::uint16_t position) = 0;
};

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  virtual void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) = 0;
};

class MessageProgram {
 public:
  virtual ~MessageProgram() = default;
  // Starts the external message display, which reads Message.txt; failures are not reported.
  virtual void Start() = 0;
};

class WindowCaption {
 public:
  virtual ~WindowCaption() = default;
  virtual void SetCaption(const std::string& cp1251) = 0;
};

}  // namespace kvortel
