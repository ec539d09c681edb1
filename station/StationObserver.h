#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/Frame.h"
#include "link/StationLine.h"

namespace kvortel {

// What a front end (the windows, the service, a bridge) hears from the station. Every event has
// an empty default, so an observer overrides only what it uses. Events come on the station's
// thread, in the order things happen.
class StationObserver {
 public:
  virtual ~StationObserver() = default;

  // A whole frame arrived; its action scripts run right after.
  virtual void FrameReceived(const TCMD& /*frame*/) {}
  // A frame left on the line (scripts, functions, the console, commands).
  virtual void FrameSent(std::uint8_t /*address*/, std::string_view /*text*/) {}
  // A line of the operator's log (CP1251); the journal has it too.
  virtual void LogLine(const std::string& /*cp1251*/) {}
  // A record's status flags may have changed: repaint or publish it.
  virtual void ModuleChanged(std::uint16_t /*position*/) {}
  virtual void ObjectChanged(std::uint16_t /*position*/) {}
  // The caption a function set (CP1251).
  virtual void CaptionChanged(const std::string& /*cp1251*/) {}
  // The time scripts of a second have run without an error.
  virtual void SecondPassed() {}
  // A frame's action scripts or a second's time scripts stopped at an error (told to the
  // operator through the error handler right after).
  virtual void ScriptsFailed() {}
  // The line was lost (the text to tell the operator, CP1251), reopened, or changed state.
  virtual void LineLost(const std::string& /*message*/) {}
  virtual void LineStateChanged(StationLine::State /*state*/) {}
  // The installation's files were read again; every record may differ.
  virtual void Reloaded() {}
};

}  // namespace kvortel
