#include "ui/LogPaneWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

// The log pane at the main window's size and font, on screen.
class LogPaneWidgetTest : public ::testing::Test {
 protected:
  LogPaneWidgetTest() {
    pane.setFont(FormFont());
    pane.resize(257, 417);
    pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane.show();
    QApplication::processEvents();
  }

  void Append(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) pane.AppendLine(line);
    pane.UpdateNow();
  }
  void AppendNumbered(int from, int to) {
    for (int i = from; i < to; ++i) pane.AppendLine("line " + std::to_string(i));
    pane.UpdateNow();
  }

  // Where the text of `line` (an index on screen) has `prefix` to its left.
  QPoint At(int line, const QString& prefix) const {
    const QFontMetrics metrics(pane.font());
    const int top = pane.FirstVisibleLine() == 0 ? 4 : 0;
    return {4 + metrics.horizontalAdvance(prefix), top + metrics.lineSpacing() * line + 3};
  }

  void Type(const QString& text) {
    QTest::sendKeyEvent(QTest::Click, &pane, Qt::Key_unknown, text, Qt::NoModifier);
  }

  std::string CopiedWithMenu() {
    QApplication::clipboard()->clear();
    const std::unique_ptr<QMenu> menu(pane.CreateContextMenu(nullptr));
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith("&Copy")) action->trigger();
    }
    return QApplication::clipboard()->text().toStdString();
  }

  LogPaneWidget pane;
};

TEST_F(LogPaneWidgetTest, KeepsTheNewestLinesUpToItsCap) {
  struct Case {
    int cap;
    int appended;
    int capAfter;
    std::string expected;
  };
  const Case cases[] = {
      {3, 5, 3, "line 2\nline 3\nline 4"},
      {0, 5, 0, "line 0\nline 1\nline 2\nline 3\nline 4"},  // no cap
      {10, 5, 2, "line 3\nline 4"},                         // a lower cap keeps the newest
      {2, 5, 4, "line 3\nline 4"},                          // a higher one brings nothing back
  };
  for (const Case& c : cases) {
    LogPaneWidget fresh;
    fresh.SetMaxLines(c.cap);
    for (int i = 0; i < c.appended; ++i) fresh.AppendLine("line " + std::to_string(i));
    fresh.SetMaxLines(c.capAfter);
    EXPECT_EQ(fresh.toPlainText().toStdString(), c.expected) << c.cap << " " << c.capAfter;
    EXPECT_EQ(fresh.LineCount(), std::count(c.expected.begin(), c.expected.end(), '\n') + 1);
  }
}

// A drag selects across lines, a double click a word, Ctrl+A everything; Ctrl+C and the menu copy
// the selection as it is, also once lines dropped off the front under it.
TEST_F(LogPaneWidgetTest, CopiesTheSelectionAsPlainText) {
  Append({"alpha one", "beta two", Cp1251("гамма три")});
  QTest::mousePress(pane.viewport(), Qt::LeftButton, {}, At(0, "alpha "));
  QTest::mouseMove(pane.viewport(), At(1, "beta"));
  QTest::mouseMove(pane.viewport(), At(2, Tr("гам")));
  QTest::mouseRelease(pane.viewport(), Qt::LeftButton, {}, At(2, Tr("гам")));
  EXPECT_EQ(pane.SelectedText().toStdString(), "one\nbeta two\nгам");
  QApplication::clipboard()->clear();
  QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one\nbeta two\nгам");

  pane.SetMaxLines(3);
  Append({"delta"});  // "alpha one" drops: the selection starts where the pane does now
  EXPECT_EQ(CopiedWithMenu(), "beta two\nгам");
  Append({"epsilon", "zeta"});  // every selected line dropped
  EXPECT_EQ(pane.SelectedText().toStdString(), "");

  QTest::mouseDClick(pane.viewport(), Qt::LeftButton, {}, At(1, "eps"));
  EXPECT_EQ(pane.SelectedText().toStdString(), "epsilon");
  QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(CopiedWithMenu(), "delta\nepsilon\nzeta");
}

// At the bottom the view follows the newest line; scrolled up it keeps its lines in view, also
// while older lines drop off the front, until those lines drop themselves.
TEST_F(LogPaneWidgetTest, FollowsTheTailOnlyFromTheBottom) {
  QScrollBar& bar = *pane.verticalScrollBar();
  AppendNumbered(0, 100);
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_EQ(pane.FirstVisibleLine(), 100 - bar.pageStep());
  AppendNumbered(100, 150);
  EXPECT_EQ(pane.FirstVisibleLine(), 150 - bar.pageStep());

  pane.setFocus();
  QTest::keyClick(&pane, Qt::Key_PageUp);
  const int top = pane.FirstVisibleLine();
  EXPECT_LT(top, 150 - bar.pageStep());
  const std::string shown = pane.Line(top).toStdString();
  AppendNumbered(150, 200);
  EXPECT_EQ(pane.Line(pane.FirstVisibleLine()).toStdString(), shown);

  pane.SetMaxLines(200);
  AppendNumbered(200, 210);  // ten lines drop, all above the view
  EXPECT_EQ(pane.FirstVisibleLine(), top - 10);
  EXPECT_EQ(pane.Line(pane.FirstVisibleLine()).toStdString(), shown);
  AppendNumbered(210, 210 + top);  // the view's top line drops: the view stays at the top
  EXPECT_EQ(pane.FirstVisibleLine(), 0);

  QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
  AppendNumbered(500, 510);
  EXPECT_EQ(pane.Line(pane.FirstVisibleLine() + bar.pageStep() - 1).toStdString(), "line 509");
}

// The operator types at the caret; the program's lines still go to the end as lines of their own.
TEST_F(LogPaneWidgetTest, TypingEditsAtTheCaret) {
  pane.setFocus();
  Type("hello");
  QTest::keyClick(&pane, Qt::Key_Left);
  QTest::keyClick(&pane, Qt::Key_Left);
  QTest::keyClick(&pane, Qt::Key_Return);
  EXPECT_EQ(pane.toPlainText().toStdString(), "hel\nlo");
  QTest::keyClick(&pane, Qt::Key_Backspace);  // joins the lines again
  QTest::keyClick(&pane, Qt::Key_Delete);
  Type(Tr("Ж中"));  // CP1251 has no byte for the second one
  EXPECT_EQ(pane.toPlainText().toStdString(), "helЖ?o");

  Append({"frame"});
  QTest::keyClick(&pane, Qt::Key_Down);
  QTest::keyClick(&pane, Qt::Key_Home);
  QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
  Type("F");  // replaces the selected "f"
  EXPECT_EQ(pane.toPlainText().toStdString(), "helЖ?o\nFrame");
  QTest::keyClick(&pane, Qt::Key_Home, Qt::ShiftModifier);
  QTest::keyClick(&pane, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(&pane, Qt::Key_Backspace);
  EXPECT_EQ(pane.toPlainText().toStdString(), "rame");
}

}  // namespace
}  // namespace kvortel
