#include "ui/LogPaneWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

// The log pane's keyboard, mouse, clipboard and menu.

namespace kvortel {
namespace {

enum class Move {
  Left,
  Right,
  WordLeft,
  WordRight,
  Up,
  Down,
  LineStart,
  LineEnd,
  Start,
  End,
  PageUp,
  PageDown
};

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
    {QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
    {QKeySequence::SelectPreviousWord, Move::WordLeft, true},
    {QKeySequence::MoveToNextWord, Move::WordRight, false},
    {QKeySequence::SelectNextWord, Move::WordRight, true},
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
  // Ctrl with a key is a command even where the key has a character; Ctrl+Alt is AltGr on some
  // keyboards, which types.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (modifiers == Qt::ControlModifier || modifiers == Qt::MetaModifier) return false;
  const QString text = event->text();
  return !text.isEmpty() && text.front().isPrint();
}

}  // namespace

LogPanePos LogPaneWidget::Cursor() const {
  LogPanePos at = text_.Caret();
  at.line -= Lines().First();
  return at;
}

void LogPaneWidget::SelectAll() {
  text_.SelectAll();
  Selected();
  RestartBlink();
}

QString LogPaneWidget::PrimarySelection() const {
  const QClipboard* clipboard = QApplication::clipboard();
  return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
}

void LogPaneWidget::SetPrimarySelection(const QString& text) {
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

void LogPaneWidget::Selected() {
  if (text_.HasSelection()) SetPrimarySelection(text_.SelectedText());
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
  const auto deleteWord = [&](int direction) {
    if (!text_.HasSelection()) text_.MoveCaret(WordMove(text_.Caret(), direction), true);
    text_.Insert({});
    Edited();
  };
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    deleteWord(-1);
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    deleteWord(1);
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

LogPanePos LogPaneWidget::WordMove(LogPanePos from, int direction) {
  if (Lines().IsEmpty()) return from;
  const QTextLayout& text = LayoutOf(from.line).text;
  const int length = static_cast<int>(text.text().size());
  // Qt's word stops, as QPlainTextEdit has them; at a line's end the next stop is the line break.
  if (direction < 0) {
    if (from.column > 0) {
      return {from.line, text.previousCursorPosition(from.column, QTextLayout::SkipWords)};
    }
    if (from.line == Lines().First()) return from;
    return {from.line - 1, static_cast<int>(Lines()[from.line - 1].size())};
  }
  if (from.column < length) {
    return {from.line, text.nextCursorPosition(from.column, QTextLayout::SkipWords)};
  }
  return from.line + 1 < Lines().End() ? LogPanePos{from.line + 1, 0} : from;
}

bool LogPaneWidget::MoveByKey(QKeyEvent* event) {
  const auto found = std::find_if(std::begin(kKeyMoves), std::end(kKeyMoves),
                                  [&](const KeyMove& m) { return event->matches(m.key); });
  if (found == std::end(kKeyMoves)) return false;
  const LogPanePos at = text_.Caret();
  const int length = Lines().IsEmpty() ? 0 : static_cast<int>(Lines()[at.line].size());
  LogPanePos to = at;
  std::optional<qreal> x;  // up, down and the page keys keep to the x where a run of them started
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
    case Move::WordLeft:
      to = WordMove(at, -1);
      break;
    case Move::WordRight:
      to = WordMove(at, 1);
      break;
    case Move::Up:
    case Move::Down: {
      x = verticalX_.value_or(CaretX());
      to = ScreenLineMove(at, found->move == Move::Up ? -1 : 1, *x);
      break;
    }
    case Move::LineStart:
    case Move::LineEnd: {
      // The ends of the screen line, as in a text box.
      if (Lines().IsEmpty()) break;
      const QTextLayout& text = LayoutOf(at.line).text;
      const QTextLine row = text.lineForTextPosition(at.column);
      int column = row.textStart();
      if (found->move == Move::LineEnd) {
        column += row.textLength();
        // A wrapped screen line ends with the space it broke at; before it the caret stays on
        // this screen line rather than showing at the start of the next.
        if (row.lineNumber() + 1 < text.lineCount() && row.textLength() > 0 &&
            text.text()[column - 1].isSpace()) {
          --column;
        }
      }
      to = {at.line, column};
      break;
    }
    case Move::Start:
      to = {Lines().First(), 0};
      break;
    case Move::End:
      to = text_.End();
      break;
    case Move::PageUp:
    case Move::PageDown: {
      // The view moves a page of screen lines and the caret as many, keeping to its x; a caret
      // out of view comes to the view's top. Where the view cannot move on, the caret still does.
      const int direction = found->move == Move::PageUp ? -1 : 1;
      const int rows = PageRows();
      x = verticalX_.value_or(CaretX());
      const Row caret = RowOf(at);
      const bool onScreen = caret >= Top() && BottomYOf(caret) <= viewport()->height();
      ScrollBy(direction * rows);
      if (onScreen) {
        for (int i = 0; i < rows; ++i) to = ScreenLineMove(to, direction, *x);
      } else {
        to = PosAt(QPointF(*x, 0));
      }
      break;
    }
  }
  MoveCaret(to, found->select);
  verticalX_ = x;
  if (found->select) Selected();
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
  qreal y = TopY();
  for (std::int64_t n = Top().line; n < Lines().End(); ++n) {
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
  if (event->button() == Qt::MiddleButton) return event->accept();  // pastes on release
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const bool tripleClick = doubleClicked_ &&
                           event->timestamp() - doubleClicked_->second <
                               static_cast<quint64>(QApplication::doubleClickInterval()) &&
                           (event->position() - doubleClicked_->first).manhattanLength() <
                               QApplication::startDragDistance();
  doubleClicked_.reset();
  if (tripleClick) {
    // The whole line with its line break, as a text box selects a paragraph.
    const LogPanePos at = PosAt(event->position());
    text_.MoveCaret({at.line, 0}, false);
    text_.MoveCaret({at.line + 1, 0}, true);  // past the last line: to its end
    Selected();
    return RestartBlink();
  }
  dragging_ = true;
  MoveCaret(PosAt(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void LogPaneWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  QPointF point = event->position();
  // Dragging past an edge scrolls on, a screen line per move.
  if (point.y() < 0) ScrollBy(-1);
  if (point.y() >= viewport()->height()) ScrollBy(1);
  point.setY(std::clamp<qreal>(point.y(), 0, viewport()->height() - 1));
  MoveCaret(PosAt(point), true);
}

void LogPaneWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    // X11's paste of the primary selection: at the place clicked.
    const QString text = PrimarySelection();
    if (text.isEmpty()) return;
    text_.MoveCaret(PosAt(event->position()), false);
    text_.Insert(text);
    return Edited();
  }
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
  Selected();
}

void LogPaneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  text_.SelectWord(PosAt(event->position()));
  doubleClicked_.emplace(event->position(), event->timestamp());
  Selected();
  RestartBlink();
}

void LogPaneWidget::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // Sideways, or a touchpad's start or end of a scroll: nothing to scroll. (The base class would
  // hand it to the scroll bar, which hands it back here.)
  if (delta == 0) return event->ignore();
  // The desktop's screen lines per notch; a fine wheel's small turns add up to them.
  if ((delta > 0) != (wheelDelta_ > 0)) wheelDelta_ = 0;
  wheelDelta_ += delta * QApplication::wheelScrollLines();
  const int rows = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
  wheelDelta_ -= rows * QWheelEvent::DefaultDeltasPerStep;
  if (rows != 0) ScrollBy(-rows);
  event->accept();
}

bool LogPaneWidget::eventFilter(QObject* watched, QEvent* event) {
  // The wheel over the scroll bar scrolls as over the text.
  if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace kvortel
