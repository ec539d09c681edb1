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
// takes on a fast line.
constexpr int kUpdateIntervalMs = 40;

}  // namespace

LogPaneWidget::LogPaneWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap at the pane's width
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  updateTimer_.setSingleShot(true);
  updateTimer_.setInterval(kUpdateIntervalMs);
  connect(&updateTimer_, &QTimer::timeout, this, [this] { Update(false); });
  connect(&blinkTimer_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    viewport()->update();
  });
  layouts_.SetFormat(font(), viewport()->width());
}

void LogPaneWidget::AppendLine(std::string cp1251) {
  text_.Append(std::move(cp1251));
  if (!updateTimer_.isActive()) updateTimer_.start();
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
  const std::int64_t first = Lines().First();
  const auto [lastPageTop, lastPageLines] = PageEndingAt(Lines().End() - 1);
  lastPageTop_ = lastPageTop;
  top_ = followTail_ ? lastPageTop : std::clamp(top_, first, lastPageTop);
  // A scroll bar whose range changes is repainted whole, which costs more than the lines; while
  // lines stream in it is brought up to date a few times a second, and always at the end.
  if (scrollBarNow || !scrollBarUpdated_.isValid() ||
      scrollBarUpdated_.hasExpired(kScrollBarIntervalMs)) {
    scrollBarFirst_ = first;
    updatingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(lastPageTop - first));
    bar->setPageStep(lastPageLines);
    bar->setValue(static_cast<int>(top_ - first));
    updatingScrollBar_ = false;
    scrollBarUpdated_.start();
  } else {
    updateTimer_.start();
  }
  viewport()->update();
}

std::pair<std::int64_t, int> LogPaneWidget::PageEndingAt(std::int64_t last) {
  // As QPlainTextEdit counts a screenful: below the last line, its margin, another one and a pixel
  // stay clear.
  const qreal visible = viewport()->height() - 2 * LogPaneLayouts::kMargin - 1;
  qreal height = 0;
  std::int64_t top = last + 1;
  while (top > Lines().First()) {
    height += LayoutOf(top - 1).height;
    if (height > visible) break;
    --top;
  }
  if (top > last) return {std::max(last, Lines().First()), 1};  // taller than the pane
  return {top, static_cast<int>(last + 1 - top)};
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
  qreal y = TopOffset();
  std::int64_t n = Top();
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
    layout.text.draw(&painter, origin, selections);
    if (caret && at.line == n) layout.text.drawCursor(&painter, origin, at.column);
  }
  layouts_.KeepOnly(Top(), n, lastPageTop_, Lines().End());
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
  if (!updatingScrollBar_) {
    const QScrollBar* bar = verticalScrollBar();
    top_ = scrollBarFirst_ + bar->value();
    followTail_ = bar->value() == bar->maximum();
  }
  viewport()->update();
}

void LogPaneWidget::ScrollTo(std::int64_t top) {
  UpdateNow();
  verticalScrollBar()->setValue(
      static_cast<int>(std::clamp(top, Lines().First(), lastPageTop_) - Lines().First()));
}

void LogPaneWidget::EnsureCaretVisible() {
  UpdateNow();
  const std::int64_t line = text_.Caret().line;
  if (Lines().IsEmpty()) return;
  if (line < Top()) return ScrollTo(line);
  qreal y = TopOffset();
  for (std::int64_t n = Top(); n <= line; ++n) {
    y += LayoutOf(n).height;
    if (y > viewport()->height()) return ScrollTo(PageEndingAt(line).first);
  }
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
