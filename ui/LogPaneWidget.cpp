#include "ui/LogPaneWidget.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCharFormat>
#include <algorithm>

namespace kvortel {
namespace {

// Appends are shown at most this often: painting per line would cost more than a short frame
// takes on a fast line. A line after a quiet spell shows almost at once; while lines stream in,
// ten screens a second are enough to read by and cost less than half as much.
constexpr int kUpdateIntervalMs = 40;
constexpr int kStreamingIntervalMs = 100;
constexpr int kQuietMs = 500;

// The bottom of screen line `row` below the top of its line.
qreal RowBottom(const LogPaneLayouts::Layout& layout, int row) {
  return row + 1 < layout.text.lineCount() ? layout.text.lineAt(row + 1).y() : layout.height;
}

}  // namespace

LogPaneWidget::LogPaneWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap at the pane's width
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  // The bar's arrows and trough move by screen lines, as the wheel does.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { ScrollBarAction(action); });
  verticalScrollBar()->installEventFilter(this);
  updateTimer_.setSingleShot(true);
  updateTimer_.setInterval(kUpdateIntervalMs);
  connect(&updateTimer_, &QTimer::timeout, this, [this] {
    // Nobody sees the pane: the lines wait, not laid out, until it is shown again.
    if (!isVisible() || window()->isMinimized()) {
      waitingToBeSeen_ = true;
      return;
    }
    Update(false);
  });
  connect(&blinkTimer_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    viewport()->update();
  });
  layouts_.SetFormat(font(), viewport()->width());
}

void LogPaneWidget::AppendLine(std::string cp1251) {
  text_.Append(std::move(cp1251));
  if (updateTimer_.isActive() || waitingToBeSeen_) return;
  const bool streaming = updated_.isValid() && !updated_.hasExpired(kQuietMs);
  updateTimer_.start(streaming ? kStreamingIntervalMs : kUpdateIntervalMs);
}

void LogPaneWidget::SetMaxLines(int maxLines) {
  text_.SetMaxLines(maxLines);
  UpdateNow();
}

void LogPaneWidget::UpdateNow() {
  Update(true);
}

void LogPaneWidget::Update(bool scrollBarNow) {
  updateTimer_.stop();
  waitingToBeSeen_ = false;
  updated_.start();
  const std::int64_t first = Lines().First();
  const Row last =
      Lines().IsEmpty() ? Row{first, 0} : Row{Lines().End() - 1, RowsOf(Lines().End() - 1) - 1};
  const auto [lastPageTop, lastPageLines] = PageEndingAt(last);
  lastPageTop_ = lastPageTop;
  if (followTail_) {
    top_ = lastPageTop;
  } else {
    top_ = std::clamp(Top(), Row{first, 0}, lastPageTop);
    // An edit or a narrower pane may have left the line with fewer screen lines.
    if (!Lines().IsEmpty()) top_.row = std::min(top_.row, RowsOf(top_.line) - 1);
  }
  // A scroll bar whose range changes is repainted whole, which costs more than the lines; while
  // lines stream in it is brought up to date a few times a second, and always at the end.
  if (scrollBarNow || !scrollBarUpdated_.isValid() ||
      scrollBarUpdated_.hasExpired(kScrollBarIntervalMs)) {
    scrollBarFirst_ = first;
    updatingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(lastPageTop.line - first));
    bar->setPageStep(lastPageLines);
    updatingScrollBar_ = false;
    SetScrollBarValue();
    scrollBarUpdated_.start();
  } else {
    updateTimer_.start();
  }
  viewport()->update();
}

int LogPaneWidget::ScrollBarValue() const {
  const QScrollBar* bar = verticalScrollBar();
  return static_cast<int>(
      std::clamp<std::int64_t>(Top().line - scrollBarFirst_, 0, bar->maximum()));
}

void LogPaneWidget::SetScrollBarValue() {
  updatingScrollBar_ = true;
  verticalScrollBar()->setValue(ScrollBarValue());
  updatingScrollBar_ = false;
}

qreal LogPaneWidget::VisibleHeight() const {
  // As QPlainTextEdit counts a screenful: below the last line, its margin, another one and a pixel
  // stay clear.
  return viewport()->height() - 2 * LogPaneLayouts::kMargin - 1;
}

std::pair<LogPaneWidget::Row, int> LogPaneWidget::PageEndingAt(Row last) {
  const std::int64_t first = Lines().First();
  if (Lines().IsEmpty()) return {{first, 0}, 1};
  const qreal visible = VisibleHeight();
  qreal below = 0;  // the lines after n, which fit
  for (std::int64_t n = last.line;; --n) {
    const LogPaneLayouts::Layout& layout = LayoutOf(n);
    const qreal height = n == last.line ? RowBottom(layout, last.row) : layout.height;
    if (below + height <= visible) {
      if (n == first) return {{first, 0}, static_cast<int>(last.line + 1 - first)};
      below += height;
      continue;
    }
    // The screenful starts inside line n, at its first screen line that fits.
    const int rows = n == last.line ? last.row + 1 : RowsOf(n);
    for (int row = 0; row < rows; ++row) {
      if (below + height - layout.text.lineAt(row).y() <= visible) {
        return {{n, row}, static_cast<int>(last.line + 1 - n)};
      }
    }
    if (n == last.line) return {last, 1};  // not even one screen line fits
    return {{n + 1, 0}, static_cast<int>(last.line - n)};
  }
}

int LogPaneWidget::PageRows() {
  if (Lines().IsEmpty()) return 1;
  const std::int64_t top = Top().line;
  const qreal rowHeight = LayoutOf(top).height / RowsOf(top);
  return std::max(1, static_cast<int>(VisibleHeight() / rowHeight));
}

LogPaneWidget::Row LogPaneWidget::RowOf(LogPanePos at) {
  const QTextLine row = LayoutOf(at.line).text.lineForTextPosition(at.column);
  return {at.line, row.isValid() ? row.lineNumber() : 0};
}

qreal LogPaneWidget::TopY() {
  const Row top = Top();
  if (top == Row{Lines().First(), 0}) return LogPaneLayouts::kMargin;
  const QTextLayout& text = LayoutOf(top.line).text;
  return -text.lineAt(std::min(top.row, text.lineCount() - 1)).y();
}

qreal LogPaneWidget::BottomYOf(Row row) {
  qreal y = TopY();
  for (std::int64_t n = Top().line; n < row.line; ++n) {
    y += LayoutOf(n).height;
    if (y > viewport()->height()) return y;
  }
  return y + RowBottom(LayoutOf(row.line), row.row);
}

int LogPaneWidget::ScreenLinesOf(int index) {
  return LayoutOf(Lines().First() + index).text.lineCount();
}

void LogPaneWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const bool caret = hasFocus() && caretShown_;
  if (Lines().IsEmpty()) {
    if (caret) {
      painter.fillRect(
          QRectF(LogPaneLayouts::kMargin, LogPaneLayouts::kMargin, 1, fontMetrics().height()),
          painter.pen().brush());
    }
    return;
  }
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  const auto [from, to] = text_.Selection();
  const LogPanePos at = text_.Caret();

  const int bottom = viewport()->height();
  qreal y = TopY();
  std::int64_t n = Top().line;
  for (; n < Lines().End() && y < bottom; ++n) {
    const LogPaneLayouts::Layout& layout = LayoutOf(n);
    const QPointF origin(0, y);
    y += layout.height;
    if (y < event->rect().top()) continue;
    QList<QTextLayout::FormatRange> selections;
    if (from < to && from.line <= n && n <= to.line) {
      const int start = n == from.line ? from.column : 0;
      // A selection that goes on past the line's end covers the line break, as QPlainTextEdit
      // shows it.
      const int end = n == to.line ? to.column : static_cast<int>(layout.text.text().size()) + 1;
      selections.append({start, end - start, selected});
    }
    // The clip leaves out the screen lines of a tall line that are out of view.
    layout.text.draw(&painter, origin, selections, event->rect());
    if (caret && at.line == n) layout.text.drawCursor(&painter, origin, at.column);
  }
  layouts_.KeepOnly(Top().line, n, lastPageTop_.line, Lines().End());
}

void LogPaneWidget::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Also sent when the minimized window is restored.
  if (waitingToBeSeen_) UpdateNow();
}

void LogPaneWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layouts_.SetFormat(font(), viewport()->width());
  UpdateNow();
}

void LogPaneWidget::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    layouts_.SetFormat(font(), viewport()->width());
    UpdateNow();
  }
}

void LogPaneWidget::scrollContentsBy(int, int) {
  const QScrollBar* bar = verticalScrollBar();
  // The bar counts lines: a value other than the top's own, as from a drag, puts a line's top at
  // the top of the view.
  if (!updatingScrollBar_ && bar->value() != ScrollBarValue()) {
    followTail_ = bar->value() == bar->maximum();
    top_ = followTail_ ? lastPageTop_ : Row{scrollBarFirst_ + bar->value(), 0};
  }
  viewport()->update();
}

void LogPaneWidget::ScrollBarAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      return ScrollBy(1);
    case QAbstractSlider::SliderSingleStepSub:
      return ScrollBy(-1);
    case QAbstractSlider::SliderPageStepAdd:
      return ScrollBy(PageRows());
    case QAbstractSlider::SliderPageStepSub:
      return ScrollBy(-PageRows());
    default:
      return;
  }
}

void LogPaneWidget::ScrollTo(Row top) {
  UpdateNow();
  top_ = std::clamp(top, Row{Lines().First(), 0}, lastPageTop_);
  if (!Lines().IsEmpty()) top_.row = std::clamp(top_.row, 0, RowsOf(top_.line) - 1);
  followTail_ = top_ == lastPageTop_;
  SetScrollBarValue();
  viewport()->update();
}

void LogPaneWidget::ScrollBy(int rows) {
  UpdateNow();
  Row to = Top();
  to.row += rows;
  while (to.row < 0 && to.line > Lines().First()) {
    --to.line;
    to.row += RowsOf(to.line);
  }
  while (to.line < lastPageTop_.line && to.row >= RowsOf(to.line)) {
    to.row -= RowsOf(to.line);
    ++to.line;
  }
  ScrollTo(to);
}

void LogPaneWidget::EnsureCaretVisible() {
  UpdateNow();
  if (Lines().IsEmpty()) return;
  const Row caret = RowOf(text_.Caret());
  if (caret < Top()) return ScrollTo(caret);
  if (BottomYOf(caret) > viewport()->height()) ScrollTo(PageEndingAt(caret).first);
}

void LogPaneWidget::RestartBlink() {
  caretShown_ = true;
  const int flashTime = QApplication::cursorFlashTime();
  if (hasFocus() && flashTime > 0) blinkTimer_.start(flashTime / 2);
  viewport()->update();
}

void LogPaneWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
}

void LogPaneWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blinkTimer_.stop();
  viewport()->update();
}

}  // namespace kvortel
