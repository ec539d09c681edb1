#include "ui/LogPaneWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Cp1251.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

// The offscreen platform has no primary selection: the pane gets one of its own here.
class PrimarySelectionPane : public LogPaneWidget {
 public:
  QString primary;

 protected:
  QString PrimarySelection() const override { return primary; }
  void SetPrimarySelection(const QString& text) override { primary = text; }
};

using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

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
  void Press(const Keys& keys) {
    for (const auto& [key, modifiers] : keys) QTest::keyClick(&pane, key, modifiers);
  }
  // Turns of the wheel over the text or another part of the pane, up when positive.
  void Wheel(int notches, QWidget* over = nullptr) {
    if (over == nullptr) over = pane.viewport();
    const QPoint at(over->width() / 2, over->height() / 2);
    QWheelEvent event(at, over->mapToGlobal(at), {},
                      {0, notches * QWheelEvent::DefaultDeltasPerStep}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
  }
  std::pair<int, int> TopRow() const { return {pane.FirstVisibleLine(), pane.FirstVisibleRow()}; }

  std::string CopiedWithMenu() {
    QApplication::clipboard()->clear();
    const std::unique_ptr<QMenu> menu(pane.CreateContextMenu(nullptr));
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith("&Copy")) action->trigger();
    }
    return QApplication::clipboard()->text().toStdString();
  }

  PrimarySelectionPane pane;
};

std::pair<int, int> Caret(const LogPaneWidget& pane) {
  return {static_cast<int>(pane.Cursor().line), pane.Cursor().column};
}

// Words that wrap at the pane's width into several screen lines.
std::string Words(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) {
    if (i > 0) words += ' ';
    words += 'w';
    words += std::to_string(10 + i);
  }
  return words;
}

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

// Ctrl moves, selects and deletes by word, also over a line break; Ctrl with a character key is a
// command and types nothing; Delete and Backspace at a line's edge join the lines and lose no
// character. Each case starts at the start of the text.
TEST_F(LogPaneWidgetTest, KeysMoveSelectAndDeleteAsInATextBox) {
  constexpr auto kCtrl = Qt::ControlModifier;
  constexpr auto kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  constexpr auto kNone = Qt::NoModifier;
  const std::string kText = "alpha beta gamma\ndelta epsilon";
  struct Case {
    const char* what;
    Keys keys;
    std::string text;
    std::pair<int, int> caret;
    std::string selected;
  };
  const Case cases[] = {
      {"a word right", {{Qt::Key_Right, kCtrl}}, kText, {0, 6}, ""},
      {"words right, over the line break",
       {{Qt::Key_Right, kCtrl},
        {Qt::Key_Right, kCtrl},
        {Qt::Key_Right, kCtrl},
        {Qt::Key_Right, kCtrl}},
       kText,
       {1, 0},
       ""},
      {"words left, over the line break",
       {{Qt::Key_End, kCtrl},
        {Qt::Key_Left, kCtrl},
        {Qt::Key_Left, kCtrl},
        {Qt::Key_Left, kCtrl},
        {Qt::Key_Left, kCtrl}},
       kText,
       {0, 11},
       ""},
      {"selecting words right",
       {{Qt::Key_Right, kCtrlShift}, {Qt::Key_Right, kCtrlShift}},
       kText,
       {0, 11},
       "alpha beta "},
      {"selecting a word left",
       {{Qt::Key_End, kCtrl}, {Qt::Key_Left, kCtrlShift}},
       kText,
       {1, 6},
       "epsilon"},
      {"deleting a word forward",
       {{Qt::Key_Delete, kCtrl}},
       "beta gamma\ndelta epsilon",
       {0, 0},
       ""},
      {"deleting a word back",
       {{Qt::Key_End, kCtrl}, {Qt::Key_Backspace, kCtrl}},
       "alpha beta gamma\ndelta ",
       {1, 6},
       ""},
      {"deleting back over the line break",
       {{Qt::Key_Down, kNone}, {Qt::Key_Backspace, kCtrl}},
       "alpha beta gammadelta epsilon",
       {0, 16},
       ""},
      {"deleting the selection, not a word",
       {{Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Right, Qt::ShiftModifier},
        {Qt::Key_Delete, kCtrl}},
       "pha beta gamma\ndelta epsilon",
       {0, 0},
       ""},
      {"Delete at a line's end joins the lines",
       {{Qt::Key_End, kNone}, {Qt::Key_Delete, kNone}},
       "alpha beta gammadelta epsilon",
       {0, 16},
       ""},
      {"Delete at the text's end",
       {{Qt::Key_End, kCtrl}, {Qt::Key_Delete, kNone}},
       kText,
       {1, 13},
       ""},
      {"Backspace at a line's start joins the lines",
       {{Qt::Key_Down, kNone}, {Qt::Key_Home, kNone}, {Qt::Key_Backspace, kNone}},
       "alpha beta gammadelta epsilon",
       {0, 16},
       ""},
      {"a key types", {{Qt::Key_1, kNone}, {Qt::Key_Equal, kNone}}, "1=" + kText, {0, 2}, ""},
      {"Ctrl with a key does not",
       {{Qt::Key_1, kCtrl}, {Qt::Key_Equal, kCtrl}, {Qt::Key_Q, kCtrl}, {Qt::Key_2, kCtrlShift}},
       kText,
       {0, 0},
       ""},
  };
  pane.setFocus();
  for (const Case& c : cases) {
    pane.SetMaxLines(2);  // the two lines push out what the case before left
    Append({"alpha beta gamma", "delta epsilon"});
    QTest::keyClick(&pane, Qt::Key_Home, kCtrl);
    Press(c.keys);
    EXPECT_EQ(pane.toPlainText().toStdString(), c.text) << c.what;
    EXPECT_EQ(Caret(pane), c.caret) << c.what;
    EXPECT_EQ(pane.SelectedText().toStdString(), c.selected) << c.what;
  }
}

// Home and End go to the ends of the caret's screen line; a wrapped one ends before the space it
// broke at, so that the caret stays on it.
TEST_F(LogPaneWidgetTest, HomeAndEndKeepToTheScreenLine) {
  const std::string words = Words(40);
  Append({"first", words, "last"});
  const int rows = pane.ScreenLinesOf(1);
  ASSERT_GE(rows, 3);
  // Where each screen line of the long line starts: a click at its left edge finds it.
  std::vector<int> starts;
  for (int row = 0; row < rows; ++row) {
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(1, At(1 + row, "").y()));
    starts.push_back(pane.Cursor().column);
  }
  starts.push_back(static_cast<int>(words.size()) + 1);  // the last one ends at the line's end

  for (const int row : {0, 1, rows - 1}) {
    const int end = starts[row + 1] - 1;
    const QPoint middle(pane.viewport()->width() / 2, At(1 + row, "").y());
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, middle);
    const int from = pane.Cursor().column;
    ASSERT_GT(from, starts[row]);
    ASSERT_LT(from, end);
    struct Case {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int caret;
      std::string selected;
    };
    const Case cases[] = {
        {Qt::Key_Home, Qt::NoModifier, starts[row], ""},
        {Qt::Key_End, Qt::NoModifier, end, ""},
        {Qt::Key_Home, Qt::ShiftModifier, starts[row],
         words.substr(starts[row], from - starts[row])},
        {Qt::Key_End, Qt::ShiftModifier, end, words.substr(from, end - from)},
    };
    for (const Case& c : cases) {
      QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, middle);
      QTest::keyClick(&pane, c.key, c.modifiers);
      EXPECT_EQ(Caret(pane), std::make_pair(1, c.caret)) << row << " " << c.key;
      EXPECT_EQ(pane.SelectedText().toStdString(), c.selected) << row << " " << c.key;
    }
  }

  // Delete at the end of a screen line takes the space it broke at, and nothing of the next.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, At(1, "w"));
  QTest::keyClick(&pane, Qt::Key_End);
  QTest::keyClick(&pane, Qt::Key_Delete);
  EXPECT_EQ(pane.Line(1).toStdString(), words.substr(0, starts[1] - 1) + words.substr(starts[1]));
}

// A double click selects a word, a triple click the whole line with its break; what is selected
// becomes the primary selection, which the middle button pastes where it clicks. Pasted CR LF
// line ends make no blank lines.
TEST_F(LogPaneWidgetTest, ClicksSelectAndPaste) {
  const std::string words = Words(30);
  Append({"alpha one", words, "beta two"});
  const int wrapped = pane.ScreenLinesOf(1);
  ASSERT_GE(wrapped, 2);
  const QPoint inAlpha = At(0, "al");
  const QPoint inWords = At(2, "w");  // on the long line's second screen line
  const QPoint inBeta = At(1 + wrapped, "be");
  QWidget* viewport = pane.viewport();
  const auto tripleClick = [&](QPoint at, int delay) {
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at, delay);
  };
  const std::string text = "alpha one\n" + words + "\nbeta two";
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string text;
    std::string selected;
    std::string primary;
  };
  const Step steps[] = {
      {"double click", [&] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, inAlpha); }, text,
       "alpha", "alpha"},
      {"triple click", [&] { tripleClick(inWords, -1); }, text, words + "\n", words + "\n"},
      {"triple click on the last line", [&] { tripleClick(inBeta, -1); }, text, "beta two",
       "beta two"},
      {"a click too late for a triple click",
       [&] { tripleClick(inBeta, QApplication::doubleClickInterval()); }, text, "", "beta"},
      {"a click too far for a triple click",
       [&] {
         QTest::mouseDClick(viewport, Qt::LeftButton, {}, inAlpha);
         QTest::mouseClick(viewport, Qt::LeftButton, {}, inBeta);
       },
       text, "", "alpha"},
      {"Shift and a key", [&] { QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier); }, text,
       "t", "t"},
      {"a drag",
       [&] {
         QTest::mousePress(viewport, Qt::LeftButton, {}, inAlpha);
         QTest::mouseMove(viewport, At(0, "alpha o"));
         QTest::mouseRelease(viewport, Qt::LeftButton, {}, At(0, "alpha o"));
       },
       text, "pha o", "pha o"},
      {"the middle button",
       [&] {
         pane.primary = "X\r\nY";
         QTest::mouseClick(viewport, Qt::MiddleButton, {}, inBeta);
       },
       "alpha one\n" + words + "\nbeX\nYta two", "", "X\r\nY"},
      {"Ctrl+V",
       [&] {
         QApplication::clipboard()->setText("1\r\n2\r\n");
         QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier);
       },
       "alpha one\n" + words + "\nbeX\nY1\n2\nta two", "", "unchanged"},
  };
  pane.setFocus();
  for (const Step& step : steps) {
    pane.primary = "unchanged";
    step.act();
    EXPECT_EQ(pane.toPlainText().toStdString(), step.text) << step.what;
    EXPECT_EQ(pane.SelectedText().toStdString(), step.selected) << step.what;
    EXPECT_EQ(pane.primary.toStdString(), step.primary) << step.what;
  }
}

// The view scrolls by screen lines, so that a line taller than the pane can be read through: by the
// wheel, the scroll bar's arrows and trough, the page keys and the caret. Moving the scroll bar
// itself goes by lines.
TEST_F(LogPaneWidgetTest, ScrollsThroughALineTallerThanThePane) {
  QScrollBar& bar = *pane.verticalScrollBar();
  AppendNumbered(0, 100);
  const int page = bar.pageStep();  // as many screen lines as one-line lines fit
  Append({std::string(5000, 'x'), "tail"});
  const int rows = pane.ScreenLinesOf(100);
  ASSERT_GT(rows, 4 * page);
  const int bottom = rows + 1 - page;  // with "tail" on the last screen line
  const auto keys = [&](Qt::Key key, int times, Qt::KeyboardModifiers modifiers = {}) {
    return [=, this] {
      for (int i = 0; i < times; ++i) QTest::keyClick(&pane, key, modifiers);
    };
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::pair<int, int> top;  // line, screen line
  };
  const Step steps[] = {
      {"following the tail", [] {}, {100, bottom}},
      {"Ctrl+Home", keys(Qt::Key_Home, 1, Qt::ControlModifier), {0, 0}},
      {"the wheel down", [&] { Wheel(-34); }, {100, 2}},  // three screen lines a notch
      {"the wheel up", [&] { Wheel(1); }, {99, 0}},
      {"the wheel down over the scroll bar", [&] { Wheel(-1, &bar); }, {100, 2}},
      {"a touchpad's turn of nothing", [&] { Wheel(0); }, {100, 2}},
      {"the arrow down",
       [&] { bar.triggerAction(QAbstractSlider::SliderSingleStepAdd); },
       {100, 3}},
      {"the trough down",
       [&] { bar.triggerAction(QAbstractSlider::SliderPageStepAdd); },
       {100, 3 + page}},
      {"PageDown", keys(Qt::Key_PageDown, 1), {100, 3 + 2 * page}},
      {"PageUp", keys(Qt::Key_PageUp, 1), {100, 3 + page}},
      {"the arrow up",
       [&] { bar.triggerAction(QAbstractSlider::SliderSingleStepSub); },
       {100, 2 + page}},
      {"the scroll bar moved", [&] { bar.setValue(50); }, {50, 0}},
      {"the scroll bar to its end", [&] { bar.setValue(bar.maximum()); }, {100, bottom}},
      {"the caret down into the tall line",
       [&] {
         keys(Qt::Key_Home, 1, Qt::ControlModifier)();
         keys(Qt::Key_Down, 100 + page)();
       },
       {100, 1}},
      {"the caret up", keys(Qt::Key_Up, page), {100, 0}},
      {"the caret down a page", keys(Qt::Key_PageDown, 1), {100, page}},
      {"the caret to the end", keys(Qt::Key_End, 1, Qt::ControlModifier), {100, bottom}},
  };
  pane.setFocus();
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(TopRow(), step.top) << step.what;
  }

  // A click finds what shows: at the top, the start of the tall line's second screen line.
  keys(Qt::Key_Home, 1, Qt::ControlModifier)();
  keys(Qt::Key_Down, 100 + page)();  // to the start of its screen line `page`
  ASSERT_EQ(TopRow(), std::make_pair(100, 1));
  const int column = pane.Cursor().column;
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(1, 2));
  EXPECT_EQ(Caret(pane), std::make_pair(100, column / page));
}

}  // namespace
}  // namespace kvortel
