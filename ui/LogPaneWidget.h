#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ui/LogPaneLayouts.h"
#include "ui/LogPaneText.h"

class QMenu;

namespace kvortel {

// The main window's log pane: the newest lines of the log, wrapped at the pane's width, with a
// caret and a selection that the operator can copy, type and edit in, looking like the
// QPlainTextEdit it stands in for. Appending a line only stores its bytes; the lines on screen,
// and only they, are laid out and painted at most every few tens of milliseconds, so a busy line
// costs the same whether the pane holds ten lines or a million.
//
// The view follows the newest line while it is at the bottom; scrolled up, it keeps showing the
// same lines until they drop off the front. It scrolls by screen lines, so that a line taller than
// the pane can be read through; the scroll bar counts lines, since counting screen lines would
// mean laying out every line.
class LogPaneWidget : public QAbstractScrollArea {
 public:
  explicit LogPaneWidget(QWidget* parent = nullptr);

  void AppendLine(std::string cp1251);
  // The newest lines stay when the limit goes down; 0 or less: no limit.
  void SetMaxLines(int maxLines);
  // Brings the scroll bar and the screen up to the lines appended now rather than at the next
  // coalesced update.
  void UpdateNow();

  static constexpr int kScrollBarIntervalMs = 250;

  QString toPlainText() const { return text_.PlainText(); }  // lines joined with "\n"
  int LineCount() const { return static_cast<int>(Lines().Count()); }
  QString Line(int index) const { return text_.Line(Lines().First() + index); }
  int FirstVisibleLine() const { return static_cast<int>(Top().line - Lines().First()); }
  // The screen line of FirstVisibleLine() at the top of the view.
  int FirstVisibleRow() const { return Top().row; }
  // The screen lines a line takes at the pane's width.
  int ScreenLinesOf(int index);

  // The caret, its line an index as Line() takes.
  LogPanePos Cursor() const;
  QString SelectedText() const { return text_.SelectedText(); }
  void SelectAll();
  void Copy() const;
  // The menu of the right mouse button.
  QMenu* CreateContextMenu(QWidget* parent);

 protected:
  // The X11 primary selection, where the platform has one.
  virtual QString PrimarySelection() const;
  virtual void SetPrimarySelection(const QString& text);

  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // A screen line: a line's number and the screen line in it.
  struct Row {
    std::int64_t line = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };

  const LogPaneLines& Lines() const { return text_.Lines(); }
  const LogPaneLayouts::Layout& LayoutOf(std::int64_t n) { return layouts_.Of(n, Lines()[n]); }
  int RowsOf(std::int64_t n) { return std::max(1, LayoutOf(n).text.lineCount()); }
  Row RowOf(LogPanePos at);
  Row Top() const { return top_.line < Lines().First() ? Row{Lines().First(), 0} : top_; }
  // The y of the top of the first line on screen: QPlainTextEdit leaves its margin above the first
  // line only.
  qreal TopY();
  // The y of the bottom of a screen line at or below the top; far below: any y past the bottom.
  qreal BottomYOf(Row row);
  qreal VisibleHeight() const;
  // The top of a screenful that ends with screen line `last`, and how many lines it shows.
  std::pair<Row, int> PageEndingAt(Row last);
  // The screen lines a page scrolls by.
  int PageRows();
  LogPanePos PosAt(QPointF point);
  qreal CaretX();
  // The place one screen line up (-1) or down (1), nearest to `x`.
  LogPanePos ScreenLineMove(LogPanePos from, int direction, qreal x);
  // The start of the word before `from` (-1) or of the one after it (1), across lines.
  LogPanePos WordMove(LogPanePos from, int direction);
  bool MoveByKey(QKeyEvent* event);
  void MoveCaret(LogPanePos to, bool select);
  void ScrollTo(Row top);
  void ScrollBy(int rows);
  void ScrollBarAction(int action);
  int ScrollBarValue() const;
  void SetScrollBarValue();
  void EnsureCaretVisible();
  // Offers a selection made to the primary selection.
  void Selected();
  void Edited();
  void Cut();
  void Paste();
  void RestartBlink();
  void Update(bool scrollBarNow);

  LogPaneText text_;
  LogPaneLayouts layouts_;
  Row top_;                          // the screen line at the top of the view
  Row lastPageTop_;                  // the top screen line when scrolled to the bottom
  std::int64_t scrollBarFirst_ = 0;  // the line at the scroll bar's 0
  bool followTail_ = true;
  bool updatingScrollBar_ = false;
  bool dragging_ = false;
  bool caretShown_ = true;
  bool waitingToBeSeen_ = false;    // lines came while the pane was not seen
  std::optional<qreal> verticalX_;  // where a run of up and down keys started
  int wheelDelta_ = 0;              // what a fine wheel turned short of a screen line
  // A press this soon after a double click, near it, makes a triple click.
  std::optional<std::pair<QPointF, quint64>> doubleClicked_;
  QTimer updateTimer_;
  QElapsedTimer scrollBarUpdated_;
  QElapsedTimer updated_;  // since the last update, to tell a stream from a quiet line
  QTimer blinkTimer_;
};

}  // namespace kvortel
