#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <string>

#include "link/FrameSender.h"
#include "support/PseudoTerminal.h"
#include "support/WindowFixture.h"

namespace kvortel {
namespace {

using testing::PseudoTerminal;

// The paint events that reach a widget.
class PaintCount final : public QObject {
 public:
  explicit PaintCount(QObject& widget) { widget.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

class HiddenWindowPaintTest : public testing::WindowFixture {
 protected:
  // Every ON frame switches the lamp on: a log line and a change of the plan each.
  HiddenWindowPaintTest() { dir.Write("scripts.txt", "1\r\nevent 5:ON#on_on O1~\r\n0\r\n"); }

  // Frames until the pane holds their lines, then time for the plan's and the pane's coalesced
  // repaints to come due several times over.
  static void Feed(TForm1& window, const PseudoTerminal& line) {
    const int before = window.Memo1->LineCount();
    for (int i = 0; i < 20; ++i) line.Write(BuildFrame(35, 5, "ON"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Memo1->LineCount() >= before + 40; }, 5000));
    QTest::qWait(300);
  }

  // The pane shows the newest lines, as it would had it been seen all along.
  static void ExpectUpToDate(TForm1& window, const char* when) {
    const int shown = window.Memo1->FirstVisibleLine();
    window.Memo1->UpdateNow();
    EXPECT_EQ(shown, window.Memo1->FirstVisibleLine()) << when;
  }
};

// The line goes on while the window is not seen, but neither the plan nor the log pane is painted
// for it; once back, both show what came meanwhile.
TEST_F(HiddenWindowPaintTest, NothingIsPaintedWhileTheWindowIsMinimizedOrHidden) {
  auto window = Open();
  PseudoTerminal line;
  ASSERT_TRUE(window->OpenLineAtStart(line.SlaveName(), 12));
  PaintCount plan(*window->Image1);
  PaintCount pane(*window->Memo1->viewport());
  const auto reset = [&] { plan.count = pane.count = 0; };

  // Seen, the same frames are painted: what is counted below would be seen.
  ASSERT_NO_FATAL_FAILURE(Feed(*window, line));
  EXPECT_GT(plan.count, 0);
  EXPECT_GT(pane.count, 0);

  window->showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(window->isMinimized());
  reset();
  ASSERT_NO_FATAL_FAILURE(Feed(*window, line));
  EXPECT_EQ(plan.count, 0) << "minimized";
  EXPECT_EQ(pane.count, 0) << "minimized";

  window->showNormal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return plan.count > 0 && pane.count > 0; }, 5000))
      << "restored: plan " << plan.count << ", pane " << pane.count;
  ExpectUpToDate(*window, "restored");

  window->hide();
  QApplication::processEvents();
  reset();
  ASSERT_NO_FATAL_FAILURE(Feed(*window, line));
  EXPECT_EQ(plan.count, 0) << "hidden";
  EXPECT_EQ(pane.count, 0) << "hidden";

  window->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return plan.count > 0 && pane.count > 0; }, 5000))
      << "shown again: plan " << plan.count << ", pane " << pane.count;
  ExpectUpToDate(*window, "shown again");
}

}  // namespace
}  // namespace kvortel
