#include "ui/LogPaneView.h"

#include <QAbstractEventDispatcher>

namespace kvortel {

LogPaneView::LogPaneView(LogPaneWidget& pane, Journal& journal) : pane_(pane), journal_(journal) {
  SetMaxLines(kDefaultMaxLines);
  // The journal's lines go to the file together when the event loop has nothing more to do and
  // is about to wait: a busy line costs one write per read from the port instead of one per line,
  // nothing waits longer than the events at hand, and no extra wake-up is needed.
  journal_.SetBatching([] {});
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    flushWhenIdle_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                      [this] { journal_.Flush(); });
  }
}

LogPaneView::~LogPaneView() {
  QObject::disconnect(flushWhenIdle_);
  journal_.SetBatching(nullptr);
  journal_.Flush();
}

void LogPaneView::AppendLine(std::string line) {
  // The pane first: a journal failure is reported as a line of its own, after the line it hit.
  pane_.AppendLine(line);
  journal_.Write(line);
}

void LogPaneView::Flush() {
  pane_.UpdateNow();
  journal_.Flush();
}

}  // namespace kvortel
