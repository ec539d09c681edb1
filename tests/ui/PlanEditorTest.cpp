/*
 * Feeds mouse events and menu commands to a PlanEditor and checks the plan's records and the
 * painted pixels. A press stores its point and returns the menu to show; the commands N1Click to
 * N7Click used here then act on that stored point, so a test presses first. N7Click starts a move,
 * during which pointer moves change the record and presses are ignored until a release.
 */
#include "ui/plan/PlanEditor.h"

#include <gtest/gtest.h>

#include "support/PlanFixture.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

class PlanEditorTest : public PlanFixture {
 protected:
  PlanEditorTest() {
    plan.ModuleCount = 3;
    for (std::uint16_t i = 1; i <= 3; ++i) {
      // Centres at x = 70, 140 and 210 keep the 42-pixel frames apart.
      plan.Modules[i] = {"", static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(i * 70), 50,
                         ""};
    }
    plan.ObjectCount = 2;
    // Both objects share one spot, so a command there has to choose between them.
    plan.Objects[1] = {"", 1, 1, 150, 150, ""};
    plan.Objects[2] = {"", 1, 2, 150, 150, ""};
    renderer.RedrawPlan();
  }

  PressOutcome RightPress(int x, int y) {
    return editor.Image1MouseDown(MouseButton::kRight, x, y);
  }

  PlanEditor editor{plan, renderer};
};

TEST_F(PlanEditorTest, TheEditMenuOffersWhatLiesUnderThePress) {
  // Flags 1 and 4 are set on empty ground, 2 and 3 over a module, 5 and 6 over an object, and the
  // last over either. A module is hit up to 22 pixels from its centre: (92, 72) counts for the one
  // at (70, 50), (93, 72) does not.
  const struct {
    int x, y;
    EditMenuItems items;
  } cases[] = {
      {70 + 22, 50 + 22, {false, true, true, false, false, false, true}},   // a module
      {70 + 23, 50 + 22, {true, false, false, true, false, false, false}},  // just outside
      {150, 150, {false, false, false, false, true, true, true}},           // an object
  };
  for (const auto& c : cases) {
    const PressOutcome outcome = RightPress(c.x, c.y);
    EXPECT_EQ(outcome.menu, PressOutcome::Menu::kEdit);
    EXPECT_EQ(outcome.items, c.items) << c.x << "," << c.y;
  }
  EXPECT_EQ(editor.Image1MouseDown(MouseButton::kLeft, 5, 6).menu, PressOutcome::Menu::kFunctions);
  EXPECT_EQ(editor.Image1MouseDown(MouseButton::kOther, 7, 8).menu, PressOutcome::Menu::kNone);
  // A press that opens no menu still stores its point.
  EXPECT_EQ(editor.ClickX(), 7);
  EXPECT_EQ(editor.ClickY(), 8);
}

TEST_F(PlanEditorTest, AddingNumbersByPositionAndPaintsAtOnce) {
  RightPress(140, 100);  // remove module 2 of 3, then add: the new one is position 3, code 3
  // Replaces the press at (140, 100), which is 50 pixels below the centre of module 2 and so
  // misses it.
  RightPress(140, 50);
  editor.N2Click();
  EXPECT_EQ(plan.ModuleCount, 2);
  // Removal closes the gap but keeps the codes: the old module 3 moves to position 2 and is still
  // 3.
  EXPECT_EQ(plan.Modules[2].Code, 3);
  RightPress(250, 250);
  editor.N1Click();
  EXPECT_EQ(plan.ModuleCount, 3);
  EXPECT_EQ(plan.Modules[3], (TModule{"", 3, 250, 250, ""}));
  // The frame's left column is 250-21 = 229; the object added next has a wider border, starting at
  // 250-22 = 228.
  EXPECT_EQ(Pixel(229, 250), ToRgb(clBlue));

  editor.N4Click();
  EXPECT_EQ(plan.Objects[3], (TObject_{"", 0, 3, 250, 250, ""}));
  EXPECT_EQ(Pixel(228, 250), ToRgb(clRed));

  // Set directly to reach the limit without adding hundreds of records. The code is 8 bits wide,
  // so position 256 wraps to 0.
  plan.ObjectCount = 255;
  editor.N4Click();
  EXPECT_EQ(plan.Objects[256].Code, 0);  // the 256th is captioned O0
  editor.N4Click();
  EXPECT_EQ(plan.ObjectCount, 256);  // a 257th is refused
  plan.ModuleCount = 32;
  editor.N1Click();
  EXPECT_EQ(plan.ModuleCount, 32);
}

TEST_F(PlanEditorTest, RemovingTakesTheHigherOfTwoObjects) {
  RightPress(150, 150);
  // The names tell which of the two objects survives.
  plan.Objects[2].Name = "upper";
  plan.Objects[1].Name = "lower";
  editor.N5Click();
  EXPECT_EQ(plan.ObjectCount, 1);
  EXPECT_EQ(plan.Objects[1].Name, "lower");
  RightPress(5, 290);  // empty ground: removal does nothing
  editor.N5Click();
  editor.N2Click();
  EXPECT_EQ(plan.ObjectCount, 1);
  EXPECT_EQ(plan.ModuleCount, 3);
}

TEST_F(PlanEditorTest, MovingFollowsThePointerUntilARelease) {
  RightPress(140, 50);
  editor.N7Click();
  EXPECT_TRUE(editor.MoveMode());
  editor.Image1MouseMove(100, 200);
  EXPECT_EQ(plan.Modules[2].X, 100);
  EXPECT_EQ(plan.Modules[2].Y, 200);
  EXPECT_EQ(Pixel(79, 200), ToRgb(clBlue));  // redrawn at its new place
  EXPECT_EQ(editor.Image1MouseDown(MouseButton::kLeft, 1, 1).menu, PressOutcome::Menu::kNone);
  EXPECT_EQ(editor.ClickX(), 140);  // the press was ignored
  editor.Image1MouseMove(-5, 700);  // past the edges: kept at the plan's edge
  EXPECT_EQ(plan.Modules[2].X, 0);
  EXPECT_EQ(plan.Modules[2].Y, 299);
  // The release itself places the module: X was 0 after the last move and becomes 120.
  editor.Image1MouseUp(MouseButton::kLeft, 120, 130);
  EXPECT_FALSE(editor.MoveMode());
  EXPECT_EQ(plan.Modules[2].X, 120);
  editor.Image1MouseMove(10, 10);
  EXPECT_EQ(plan.Modules[2].X, 120);
}

}  // namespace
}  // namespace kvortel
