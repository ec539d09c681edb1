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
// same lines until they drop off the front.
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
  int FirstVisibleLine() const { return static_cast<int>(Top() - Lines().First()); }
  // The screen lines a line takes at the pane's width.
  int ScreenLinesOf(int index);

  QString SelectedText() const { return text_.SelectedText(); }
  void SelectAll();
  void Copy() const;
  // The menu of the right mouse button.
  QMenu* CreateContextMenu(QWidget* parent);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const LogPaneLines& Lines() const { return text_.Lines(); }
  const LogPaneLayouts::Layout& LayoutOf(std::int64_t n) { return layouts_.Of(n, Lines()[n]); }
  std::int64_t Top() const { return std::max(top_, Lines().First()); }
  // QPlainTextEdit leaves its margin above the first line only.
  qreal TopOffset() const { return Top() == Lines().First() ? LogPaneLayouts::kMargin : 0; }
  // The top line of a screenful that ends with line `last`, and how many lines it shows.
  std::pair<std::int64_t, int> PageEndingAt(std::int64_t last);
  LogPanePos PosAt(QPointF point);
  qreal CaretX();
  // The place one screen line up (-1) or down (1), nearest to `x`.
  LogPanePos ScreenLineMove(LogPanePos from, int direction, qreal x);
  bool MoveByKey(QKeyEvent* event);
  void MoveCaret(LogPanePos to, bool select);
  void ScrollTo(std::int64_t top);
  void EnsureCaretVisible();
  void Edited();
  void Cut();
  void Paste();
  void RestartBlink();
  void Update(bool scrollBarNow);

  LogPaneText text_;
  LogPaneLayouts layouts_;
  std::int64_t top_ = 0;             // the line at the top of the view
  std::int64_t lastPageTop_ = 0;     // the top line when scrolled to the bottom
  std::int64_t scrollBarFirst_ = 0;  // the line at the scroll bar's 0
  bool followTail_ = true;
  bool updatingScrollBar_ = false;
  bool dragging_ = false;
  bool caretShown_ = true;
  std::optional<qreal> verticalX_;  // where a run of up and down keys started
  QTimer updateTimer_;
  QElapsedTimer scrollBarUpdated_;
  QTimer blinkTimer_;
};

}  // namespace kvortel
