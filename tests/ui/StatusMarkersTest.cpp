#include "ui/plan/StatusMarkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "core/Error.h"
#include "support/AutomationFakes.h"
#include "support/PlanFixture.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

constexpr QRgb kBlue = ToRgb(clBlue);
constexpr QRgb kRed = ToRgb(clRed);
constexpr QRgb kLime = ToRgb(clLime);

// A module at position 1 and an object at position 1, far apart.
class StatusMarkersTest : public PlanFixture {
 protected:
  StatusMarkersTest() {
    plan.ModuleCount = 1;
    plan.Modules[1] = {"", 1, 60, 60, ""};
    plan.ObjectCount = 1;
    plan.Objects[1] = {"", 0, 1, 200, 200, ""};
    renderer.RedrawPlan();
  }
};

TEST_F(StatusMarkersTest, WarningSquaresAndTheErrorSign) {
  plan.Modules[1].Warning = true;
  markers.BlinkPass();  // phase 1
  ASSERT_EQ(markers.BlinkPhase(), 1);
  // The module's square is 42 x 42: X-21..X+20.
  EXPECT_EQ(Pixel(39, 39), kRed);
  EXPECT_EQ(Pixel(80, 80), kRed);
  EXPECT_EQ(Pixel(81, 60), kPlanColour);

  plan.Objects[1].Warning = true;
  plan.Objects[1].Error = true;
  markers.DrawObjectMarkers(1);  // phase 1: the 42 x 42 square, then the sign and frames
  EXPECT_EQ(Pixel(185, 185), kRed);
  markers.BlinkObjectWarning(1);  // the blink step covers the icon cell only: 40 x 40
  EXPECT_EQ(Pixel(180, 180), kRed);
  EXPECT_EQ(Pixel(219, 219), kRed);
  EXPECT_EQ(Pixel(178, 200), kRed);  // the outer frame stays

  plan.Objects[1].Warning = false;
  markers.DrawObjectMarkers(1);  // icon, sign, frames
  const int X = 200, Y = 200;
  const struct {
    int x, y;
    QRgb colour;
  } pixels[] = {
      {X + 17, Y, kRed},
      {X, Y + 17, kRed},
      {X - 17, Y, kRed},
      {X + 16, Y, kRed},
      {X + 12, Y + 12, kRed},  // 17 cos 45 = 12.02
      {X + 8, Y + 15, kRed},   // 17 cos 60 = 8.5: half to even
      {X + 9, Y + 15, kQuestionColour},
      {X - 11, Y - 11, kRed},
      {X + 10, Y + 10, kRed},  // the bar, three pixels high
      {X - 11, Y - 10, kRed},
      {X - 11, Y - 12, kRed},
      {X + 10, Y + 11, kRed},
      {X + 11, Y + 10, kQuestionColour},  // a line's end pixel is not painted
      {X + 5, Y - 5, kQuestionColour},
  };
  for (const auto& p : pixels) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x - X << "," << p.y - Y;
}

// What a record shows after each step, from the state table of the markers.
TEST_F(StatusMarkersTest, BlinkingByPhase) {
  struct Step {
    const char* name;
    std::function<void()> action;
    int x, y;  // probe
    QRgb expected;
  };
  auto& m = plan.Modules[1];
  auto& o = plan.Objects[1];
  const std::vector<Step> steps = {
      {"module On: lime frame",
       [&] {
         m.On = true;
         markers.DrawModuleMarkers(1);
       },
       39, 60, kLime},
      {"module On+Warning, tick 1: square",
       [&] {
         m.Warning = true;
         markers.BlinkPass();
       },
       45, 45, kRed},
      {"tick 2: icon back", [&] { markers.BlinkPass(); }, 45, 45, kChipColour},
      {"tick 2: the blink frame is blue, not lime", [] {}, 39, 60, kBlue},
      {"module Error: its sign is painted by the tick",
       [&] {
         m.Warning = false;
         m.Error = true;
         renderer.RedrawPlan();
         markers.BlinkPass();  // phase 1
       },
       60 + 17, 60, kRed},
      {"object On+Warning, phase 0: icon and lime frames",
       [&] {
         o.On = o.Warning = true;
         markers.BlinkPass();
       },
       178, 200, kLime},
      {"phase 0: the icon", [] {}, 185, 185, kQuestionColour},
      {"phase 1: the icon cell is red", [&] { markers.BlinkPass(); }, 185, 185, kRed},
      {"phase 1: the lime frames stay", [] {}, 178, 200, kLime},
      {"a full redraw shows no markers", [&] { renderer.RedrawPlan(); }, 178, 200, kRed},
      {"clearing the warning repaints the icon",
       [&] {
         o.Warning = false;
         markers.DrawObjectMarkers(1);
       },
       185, 185, kQuestionColour},
  };
  for (const Step& step : steps) {
    step.action();
    EXPECT_EQ(Pixel(step.x, step.y), step.expected) << step.name;
  }
}

TEST_F(StatusMarkersTest, TestButtonsActOnObjectsByPosition) {
  markers.Button7Click(1);
  EXPECT_TRUE(plan.Objects[1].Error);
  EXPECT_EQ(Pixel(217, 200), kRed);
  markers.Button9Click(2);  // a free slot: stored, nothing painted
  EXPECT_TRUE(plan.Objects[2].On);
  for (const int v : {0, -3, 257}) EXPECT_NO_THROW(markers.Button5Click(v));
  markers.Button8Click(1);
  EXPECT_EQ(Pixel(217, 200), kQuestionColour);
}

TEST_F(StatusMarkersTest, TheTickRunsTimeScriptsBeforeBlinking) {
  Crc16 crc;
  crc.CrcInitTable(kWordHashPolynomial);
  TCMD frame;
  testing::FakeClock clock;
  testing::RecordingLog log;
  testing::RecordingFrames frames;
  testing::CountingMessageProgram program;
  testing::RecordingCaption caption;
  Automation automation({crc, plan, frame, clock, log, markers, frames, program, caption});
  plan.TimeScriptCount = 1;
  plan.TimeScripts[1].Text = "time 0:0:0#warning_on M1";
  Timer1Timer(automation.Scripts, markers);  // painted with the old phase, then blinked
  EXPECT_EQ(markers.BlinkPhase(), 1);
  EXPECT_EQ(Pixel(45, 45), kRed);

  plan.TimeScripts[1].Text = "time x:0:0#reply";
  EXPECT_THROW(Timer1Timer(automation.Scripts, markers), Error);
  EXPECT_EQ(markers.BlinkPhase(), 1);  // the failing tick did not blink
}

TEST_F(StatusMarkersTest, AllOf256ObjectsBlink) {
  plan.ObjectCount = 256;
  for (std::size_t i = 1; i <= 256; ++i) {
    plan.Objects[i] = {"", 0, 0, 100, 100, ""};
  }
  plan.Objects[256] = {"", 0, 0, 250, 250, "", false, false, true};
  markers.BlinkPass();
  EXPECT_EQ(Pixel(250, 250), kRed);  // the 256th blinks
}

}  // namespace
}  // namespace kvortel
