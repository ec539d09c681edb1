#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "automation/Automation.h"
#include "support/AutomationFakes.h"
#include "support/RecordingLog.h"

namespace kvortel::testing {

// The script engine over fakes, with an empty plan and the word-hash table built.
class AutomationFixture : public ::testing::Test {
 protected:
  AutomationFixture() { crc.CrcInitTable(kWordHashPolynomial); }

  Crc16 crc;
  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  TCMD frame;
  FakeClock clock;
  RecordingLog log;
  RecordingMarkers markers;
  RecordingFrames frames;
  CountingMessageProgram messageProgram;
  RecordingCaption caption;
  Automation automation{{crc, plan, frame, clock, log, markers, frames, messageProgram, caption}};
};

}  // namespace kvortel::testing
