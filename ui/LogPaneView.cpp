#include "ui/LogPaneView.h"

#include "ui/ScreenText.h"

namespace kvortel {
namespace {

constexpr int kFlushIntervalMs = 40;

}  // namespace

LogPaneView::LogPaneView(QPlainTextEdit& memo, Journal& journal) : memo_(memo), journal_(journal) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushIntervalMs);
  QObject::connect(&flushTimer_, &QTimer::timeout, [this] { Flush(); });
  SetMaxLines(kDefaultMaxLines);
  // An undo history of everything appended would grow without end on a busy line.
  memo_.setUndoRedoEnabled(false);
}

void LogPaneView::AppendLine(std::string line) {
  // The pane first: a journal failure is reported as a line of its own, after the line it hit.
  pending_.push_back(FromCp1251(line));
  if (!flushTimer_.isActive()) flushTimer_.start();
  journal_.Write(line);
}

void LogPaneView::Flush() {
  flushTimer_.stop();
  if (pending_.isEmpty()) return;
  memo_.appendPlainText(pending_.join('\n'));
  pending_.clear();
}

}  // namespace kvortel
