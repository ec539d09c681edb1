#include "ui/plan/StatusMarkers.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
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

using Pixels = std::set<std::pair<int, int>>;

struct Probe {
  int x, y;
  QRgb colour;
  const char* what;
};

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

  void ExpectPixels(std::initializer_list<Probe> probes) const {
    for (const Probe& p : probes) {
      EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
    }
  }

  // The black pixels within 24 pixels of a record's centre x, y (frames, signs and squares hold
  // no black).
  static Pixels BlackAround(const QImage& image, int x, int y) {
    Pixels black;
    for (int py = y - 24; py <= y + 24; ++py) {
      for (int px = x - 24; px <= x + 24; ++px) {
        if (image.pixel(px, py) == 0xFF000000U) black.emplace(px, py);
      }
    }
    return black;
  }

  // The caption's black pixels for a record centred at x, y: the text written at X-8, Y-6 on the
  // bare plan.
  Pixels CaptionOf(int x, int y, const char* text) {
    PlanSurface bare{bitmaps};
    bare.LoadPicture("plan.bmp");
    bare.TextOut(x - 8, y - 6, text);
    return BlackAround(bare.Image(), x, y);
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
      {X + 9, Y + 8, kRed},  // the third line, (X-11, Y-12) to (X+11, Y+10), clear of the rings
      {X - 8, Y - 9, kRed},
      {X + 9, Y + 7, kQuestionColour},    // just above the bar
      {X + 11, Y + 10, kQuestionColour},  // a line's end pixel is not painted
      {X + 5, Y - 5, kQuestionColour},
  };
  for (const auto& p : pixels) EXPECT_EQ(Pixel(p.x, p.y), p.colour) << p.x - X << "," << p.y - Y;
}

// The square is 42 x 42, X-21..X+20; the frame at 21 covers its edge, so here it cannot be told
// from a 40 x 40 one, but anything wider shows outside the frames.
TEST_F(StatusMarkersTest, AllMarkersPaintTheSquareUnderTheFrames) {
  plan.Modules[1].Warning = plan.Objects[1].Warning = true;
  markers.BlinkPass();
  ASSERT_EQ(markers.BlinkPhase(), 1);
  renderer.RedrawPlan();  // no blink squares left
  markers.DrawModuleMarkers(1);
  markers.DrawObjectMarkers(1);
  ExpectPixels({
      {40, 40, kRed, "module: the icon cell"},
      {79, 79, kRed, "module: the icon cell"},
      {39, 60, kBlue, "module: the frame over the square"},
      {80, 79, kBlue, "module: the frame over the square"},
      {38, 60, kPlanColour, "module: nothing left of X-21"},
      {81, 60, kPlanColour, "module: nothing right of X+20"},
      {60, 38, kPlanColour, "module: nothing above Y-21"},
      {60, 81, kPlanColour, "module: nothing below Y+20"},
      {180, 180, kRed, "object: the icon cell"},
      {219, 219, kRed, "object: the icon cell"},
      {178, 200, kRed, "object: the outer frame"},
      {177, 200, kPlanColour, "object: nothing left of the frames"},
      {222, 200, kPlanColour, "object: nothing right of the frames"},
      {200, 222, kPlanColour, "object: nothing below the frames"},
  });
}

TEST_F(StatusMarkersTest, TheObjectBlinkCoversTheIconCellAndShowsTheSignInPhaseZero) {
  auto& o = plan.Objects[1];
  o.On = o.Error = o.Warning = true;
  plan.Modules[1].Error = plan.Modules[1].Warning = true;
  markers.DrawObjectMarkers(1);  // phase 0: icon, sign, lime frames
  markers.BlinkPass();           // phase 1: the 40 x 40 square
  ExpectPixels({
      {180, 180, kRed, "the icon cell"},
      {219, 219, kRed, "the icon cell"},
      {179, 200, kLime, "the inner frame stays"},
      {220, 200, kLime, "the inner frame stays"},
      {200, 179, kLime, "the inner frame stays"},
      {200, 220, kLime, "the inner frame stays"},
  });
  markers.BlinkPass();  // phase 0
  ExpectPixels({
      {217, 200, kRed, "the object's sign"},
      {189, 189, kRed, "the object's bar"},
      {205, 195, kQuestionColour, "the object's icon"},
      {179, 200, kLime, "the object's frames, lime for On"},
      {178, 200, kLime, "the object's frames, lime for On"},
      {77, 60, kChipColour, "the module's sign, painted by the tick, is under its icon"},
      {39, 60, kBlue, "the module's blink frame"},
  });
}

TEST_F(StatusMarkersTest, ErrorMarksPaintTheirOwnFrame) {
  auto& m = plan.Modules[1];
  m.On = m.Error = true;
  markers.DrawModuleMarkers(1);
  ExpectPixels({
      {39, 60, kLime, "On: the frame over the sign is lime"},
      {80, 79, kLime, "On: the frame over the sign is lime"},
      {77, 60, kRed, "the sign"},
  });
  markers.BlinkPass();  // the tick's error mark brings the blue frame back
  ExpectPixels({
      {39, 60, kBlue, "the error mark's frame"},
      {80, 79, kBlue, "the error mark's frame"},
      {77, 60, kRed, "the sign"},
  });

  plan.Objects[1].On = true;
  markers.DrawObjectMarkers(1);
  ExpectPixels({{179, 200, kLime, "On: lime inner frame"}, {178, 200, kLime, "On: lime outer"}});
  markers.DrawObjectErrorMark(1);  // the inner frame only, in red
  ExpectPixels({
      {179, 200, kRed, "the error mark's frame"},
      {220, 220, kRed, "the error mark's frame"},
      {178, 200, kLime, "the outer frame stays"},
      {221, 221, kLime, "the outer frame stays"},
      {217, 200, kRed, "the sign"},
  });
}

TEST_F(StatusMarkersTest, CaptionsAreWrittenAtTheirPlaceOverEveryMarker) {
  const Pixels module = CaptionOf(60, 60, "M1");
  const Pixels object = CaptionOf(200, 200, "O1");
  ASSERT_GT(module.size(), 10U);
  ASSERT_GT(object.size(), 10U);
  plan.Modules[1].Error = plan.Modules[1].Warning = true;
  plan.Objects[1].Error = plan.Objects[1].Warning = true;
  const struct {
    const char* name;
    std::function<void()> action;
  } steps[] = {
      {"all markers, phase 0",
       [&] {
         markers.DrawModuleMarkers(1);
         markers.DrawObjectMarkers(1);
       }},
      {"blink, phase 1: over the squares", [&] { markers.BlinkPass(); }},
      {"blink, phase 0: over the icons", [&] { markers.BlinkPass(); }},
      {"all markers, phase 0, without warnings",
       [&] {
         plan.Modules[1].Warning = plan.Objects[1].Warning = false;
         markers.DrawModuleMarkers(1);
         markers.DrawObjectMarkers(1);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    EXPECT_EQ(BlackAround(surface.Image(), 60, 60), module);
    EXPECT_EQ(BlackAround(surface.Image(), 200, 200), object);
  }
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
