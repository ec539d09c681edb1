#include "ui/LogPaneWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

// The log pane's keyboard, mouse, clipboard and menu.

namespace kvortel {
namespace {

enum class Move { Left, Right, Up, Down, LineStart, LineEnd, Start, End, PageUp, PageDown };

struct KeyMove {
  QKeySequence::StandardKey key;
  Move move;
  bool select;
};

constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToPreviousChar, Move::Left, false},
    {QKeySequence::SelectPreviousChar, Move::Left, true},
    {QKeySequence::MoveToNextChar, Move::Right, false},
    {QKeySequence::SelectNextChar, Move::Right, true},
    {QKeySequence::MoveToPreviousLine, Move::Up, false},
    {QKeySequence::SelectPreviousLine, Move::Up, true},
    {QKeySequence::MoveToNextLine, Move::Down, false},
    {QKeySequence::SelectNextLine, Move::Down, true},
    {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
    {QKeySequence::SelectStartOfLine, Move::LineStart, true},
    {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
    {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
    {QKeySequence::MoveToStartOfDocument, Move::Start, false},
    {QKeySequence::SelectStartOfDocument, Move::Start, true},
    {QKeySequence::MoveToEndOfDocument, Move::End, false},
    {QKeySequence::SelectEndOfDocument, Move::End, true},
    {QKeySequence::MoveToPreviousPage, Move::PageUp, false},
    {QKeySequence::SelectPreviousPage, Move::PageUp, true},
    {QKeySequence::MoveToNextPage, Move::PageDown, false},
    {QKeySequence::SelectNextPage, Move::PageDown, true},
};

bool IsTyping(const QKeyEvent* event) {
  const QString text = event->text();
  return !text.isEmpty() && text.front().isPrint();
}

}  // namespace

void LogPaneWidget::SelectAll() {
  text_.SelectAll();
  RestartBlink();
}

void LogPaneWidget::Copy() const {
  if (text_.HasSelection()) QApplication::clipboard()->setText(text_.SelectedText());
}

void LogPaneWidget::Cut() {
  if (!text_.HasSelection()) return;
  Copy();
  text_.Insert({});
  Edited();
}

void LogPaneWidget::Paste() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  text_.Insert(text);
  Edited();
}

void LogPaneWidget::Edited() {
  layouts_.Clear();  // the edited lines, and the numbers of the lines after them, changed
  verticalX_.reset();
  RestartBlink();
  EnsureCaretVisible();
}

void LogPaneWidget::MoveCaret(LogPanePos to, bool select) {
  text_.MoveCaret(to, select);
  verticalX_.reset();
  RestartBlink();
  EnsureCaretVisible();
}

QMenu* LogPaneWidget::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const bool selected = text_.HasSelection();
  const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled,
                       std::function<void()> action) {
    QString caption = QString::fromLatin1(text);
    if (key != QKeySequence::UnknownKey) {
      caption += '\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    }
    QAction* item = menu->addAction(caption);
    item->setEnabled(enabled);
    connect(item, &QAction::triggered, this, std::move(action));
  };
  add("Cu&t", QKeySequence::Cut, selected, [this] { Cut(); });
  add("&Copy", QKeySequence::Copy, selected, [this] { Copy(); });
  add("&Paste", QKeySequence::Paste, !QApplication::clipboard()->text().isEmpty(),
      [this] { Paste(); });
  add("Delete", QKeySequence::UnknownKey, selected, [this] {
    text_.Insert({});
    Edited();
  });
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, !Lines().IsEmpty(), [this] { SelectAll(); });
  return menu;
}

void LogPaneWidget::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(CreateContextMenu(this));
  menu->exec(event->globalPos());
}

bool LogPaneWidget::event(QEvent* event) {
  // The pane's own keys win over the window's shortcuts while it has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
        IsTyping(key)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void LogPaneWidget::keyPressEvent(QKeyEvent* event) {
  if (MoveByKey(event)) return event->accept();
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->key() == Qt::Key_Backspace) {
    text_.DeleteBackward();
    Edited();
  } else if (event->matches(QKeySequence::Delete)) {
    text_.DeleteForward();
    Edited();
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    text_.Insert("\n");
    Edited();
  } else if (IsTyping(event)) {  // never Tab: that moves the focus on before it gets here
    text_.Insert(event->text());
    Edited();
  } else {
    return QAbstractScrollArea::keyPressEvent(event);
  }
  event->accept();
}

bool LogPaneWidget::MoveByKey(QKeyEvent* event) {
  const auto found = std::find_if(std::begin(kKeyMoves), std::end(kKeyMoves),
                                  [&](const KeyMove& m) { return event->matches(m.key); });
  if (found == std::end(kKeyMoves)) return false;
  const LogPanePos at = text_.Caret();
  const int length = Lines().IsEmpty() ? 0 : static_cast<int>(Lines()[at.line].size());
  const int page = verticalScrollBar()->pageStep();
  LogPanePos to = at;
  switch (found->move) {
    case Move::Left:
      if (text_.HasSelection() && !found->select) {  // the selection collapses to its start
        to = text_.Selection().first;
      } else if (at.column > 0) {
        to = {at.line, at.column - 1};
      } else if (at.line > Lines().First()) {
        to = {at.line - 1, static_cast<int>(Lines()[at.line - 1].size())};
      }
      break;
    case Move::Right:
      if (text_.HasSelection() && !found->select) {
        to = text_.Selection().second;
      } else if (at.column < length) {
        to = {at.line, at.column + 1};
      } else if (at.line + 1 < Lines().End()) {
        to = {at.line + 1, 0};
      }
      break;
    case Move::Up:
    case Move::Down: {
      // Up and down keep to the x where they started, across short lines on the way.
      const qreal x = verticalX_.value_or(CaretX());
      MoveCaret(ScreenLineMove(at, found->move == Move::Up ? -1 : 1, x), found->select);
      verticalX_ = x;
      return true;
    }
    case Move::LineStart:
      to = {at.line, 0};
      break;
    case Move::LineEnd:
      to = {at.line, length};
      break;
    case Move::Start:
      to = {Lines().First(), 0};
      break;
    case Move::End:
      to = text_.End();
      break;
    case Move::PageUp:
    case Move::PageDown: {
      // The view moves a page and the caret with it; where the view cannot move, the caret does.
      const int step = found->move == Move::PageUp ? -page : page;
      const std::int64_t before = Top();
      const bool onScreen = at.line >= before && at.line < before + page;
      ScrollTo(before + step);
      if (Top() == before) {
        to = text_.Valid({at.line + step, at.column});
      } else {
        to = text_.Valid({Top() + (onScreen ? at.line - before : 0), at.column});
      }
      break;
    }
  }
  MoveCaret(to, found->select);
  return true;
}

qreal LogPaneWidget::CaretX() {
  const LogPanePos at = text_.Caret();
  if (Lines().IsEmpty()) return 0;
  return LayoutOf(at.line).text.lineForTextPosition(at.column).cursorToX(at.column);
}

LogPanePos LogPaneWidget::ScreenLineMove(LogPanePos from, int direction, qreal x) {
  if (Lines().IsEmpty()) return from;
  const QTextLayout& here = LayoutOf(from.line).text;
  const QTextLine line = here.lineForTextPosition(from.column);
  const int next = line.lineNumber() + direction;
  if (next >= 0 && next < here.lineCount()) return {from.line, here.lineAt(next).xToCursor(x)};
  const std::int64_t n = from.line + direction;
  if (n < Lines().First() || n >= Lines().End()) return from;
  const QTextLayout& there = LayoutOf(n).text;
  return {n, there.lineAt(direction < 0 ? there.lineCount() - 1 : 0).xToCursor(x)};
}

LogPanePos LogPaneWidget::PosAt(QPointF point) {
  qreal y = TopOffset();
  for (std::int64_t n = Top(); n < Lines().End(); ++n) {
    const QTextLayout& text = LayoutOf(n).text;
    const qreal bottom = y + LayoutOf(n).height;
    if (point.y() < bottom || n + 1 == Lines().End()) {
      for (int i = 0; i < text.lineCount(); ++i) {
        const QTextLine line = text.lineAt(i);
        if (point.y() < y + line.y() + line.height() || i + 1 == text.lineCount()) {
          return {n, line.xToCursor(point.x())};
        }
      }
      return {n, 0};
    }
    y = bottom;
  }
  return text_.End();
}

void LogPaneWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  dragging_ = true;
  MoveCaret(PosAt(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void LogPaneWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  QPointF point = event->position();
  // Dragging past an edge scrolls on, a line per move.
  QScrollBar* bar = verticalScrollBar();
  if (point.y() < 0) bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (point.y() >= viewport()->height()) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  point.setY(std::clamp<qreal>(point.y(), 0, viewport()->height() - 1));
  MoveCaret(PosAt(point), true);
}

void LogPaneWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  if (text_.HasSelection() && clipboard->supportsSelection()) {
    clipboard->setText(text_.SelectedText(), QClipboard::Selection);
  }
}

void LogPaneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  text_.SelectWord(PosAt(event->position()));
  RestartBlink();
}

}  // namespace kvortel
