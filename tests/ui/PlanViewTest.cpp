/*
 * Drives the plan view with real mouse events and checks what comes out the other end: plan
 * records, sent frames, captions, collected errors and painted pixels. The fixture puts one module
 * at (100, 100) with two functions, draws the plan and shows the view, so each test starts from a
 * visible picture. Clicks open the popups, the tests hide them and trigger actions directly, and
 * the work runs through a guard that turns an Error into an entry in a list.
 */
#include "ui/plan/PlanView.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "core/Error.h"
#include "support/AutomationFakes.h"
#include "support/PlanFixture.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using namespace testing;

class PlanViewTest : public PlanFixture {
 protected:
  PlanViewTest() {
    crc.CrcInitTable(kWordHashPolynomial);
    plan.ModuleCount = 1;
    plan.Modules[1] = {"", 1, 100, 100, ""};
    plan.FunctionCount = 2;
    plan.Functions[1] = {"Light", true, 1, 1, "do 3:on"};
    plan.Functions[2] = {"Broken", true, 1, 2, "do 3x:on"};
    renderer.RedrawPlan();
    view.show();
  }

  // The names come in menu order, N1 to N7. An action's visibility is its own flag, so this still
  // reads correctly after the popup has been hidden.
  std::vector<QString> VisibleEditItems() {
    std::vector<QString> names;
    for (int n = 1; n <= 7; ++n) {
      if (view.EditMenuItem(n)->isVisible()) names.push_back(view.EditMenuItem(n)->objectName());
    }
    return names;
  }

  // Gives the first action whose caption matches exactly, or null when there is none, so a missing
  // caption has to be caught before the trigger.
  QAction* FunctionItem(const QString& caption) {
    for (QAction* action : view.PopupMenu2().actions()) {
      if (action->text() == caption) return action;
    }
    return nullptr;
  }

  Crc16 crc;
  TCMD frame;
  FakeClock clock;
  RecordingLog log;
  RecordingFrames frames;
  CountingMessageProgram program;
  RecordingCaption caption;
  // Members are built in declaration order: this initialiser names the fakes above it, and the
  // view's names the editor and this menu, so they must stay in this sequence.
  Automation automation{{crc, plan, frame, clock, log, markers, frames, program, caption}};
  PlanEditor editor{plan, renderer};
  std::vector<std::string> errors;
  PlanView view{surface, editor, automation.Menu, [this](const std::function<void()>& work) {
                  try {
                    work();
                  } catch (const Error& error) {
                    errors.push_back(error.what());
                  }
                }};
};

TEST_F(PlanViewTest, ARightPressOffersTheEditMenu) {
  // (250, 250) is bare plan, away from the module, so the adding items are offered and the new
  // module takes X from the press.
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(250, 250));
  EXPECT_EQ(VisibleEditItems(), (std::vector<QString>{"N1", "N4"}));
  view.PopupMenu1().hide();
  view.EditMenuItem(1)->trigger();
  EXPECT_EQ(plan.ModuleCount, 2);
  EXPECT_EQ(plan.Modules[2].X, 250);

  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(100, 100));
  view.PopupMenu1().hide();
  EXPECT_EQ(VisibleEditItems(), (std::vector<QString>{"N2", "N3", "N7"}));
}

TEST_F(PlanViewTest, ALeftPressOffersTheRecordsFunctions) {
  // The press is 10 pixels off the module's centre both ways, yet still picks that record.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(110, 90));
  view.PopupMenu2().hide();
  ASSERT_NE(FunctionItem("Light"), nullptr);
  FunctionItem("Light")->trigger();
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 3, "on"}}));
  FunctionItem("Broken")->trigger();  // the error goes to the guard, not through Qt
  EXPECT_EQ(errors, std::vector<std::string>{"'3x' is not a valid integer value"});
  FunctionItem("Click")->trigger();
  EXPECT_EQ(caption.captions, std::vector<std::string>{"M1"});
}

TEST_F(PlanViewTest, TheViewShowsTheSurfaceAtItsCorner) {
  EXPECT_EQ(view.size(), QSize(650, 650));
  const QImage shown = view.grab().toImage();
  // The frame's left edge lies 21 pixels from the centre: 100 - 21 = 79.
  EXPECT_EQ(shown.pixel(79, 100), ToRgb(clBlue));
  EXPECT_EQ(shown.pixel(100 - 15, 100 - 15), kChipColour);
}

// A change to the plan reaches the screen within a few tens of milliseconds, and only the area it
// touched is painted again: a busy line changes one record at a time.
TEST_F(PlanViewTest, AChangeRepaintsOnlyTheAreaItTouched) {
  struct PaintedAreas : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
      return false;
    }
    std::vector<QRect> areas;
  } painted;
  // Lets the paints caused by showing the view finish first, otherwise the filter would count them
  // too.
  QTest::qWait(PlanView::kRepaintIntervalMs * 3);
  view.installEventFilter(&painted);
  surface.SetBrushColor(clRed);
  surface.Rectangle(200, 210, 220, 240);
  QTest::qWait(PlanView::kRepaintIntervalMs * 3);
  ASSERT_EQ(painted.areas.size(), 1U);
  // Right and bottom edges are exclusive: 220 - 200 = 20 wide, 240 - 210 = 30 high.
  EXPECT_EQ(painted.areas[0], QRect(200, 210, 20, 30));
}

}  // namespace
}  // namespace kvortel
