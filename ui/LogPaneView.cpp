#include "ui/LogPaneView.h"

namespace kvortel {

LogPaneView::LogPaneView(LogPaneWidget& pane, Journal& journal) : pane_(pane), journal_(journal) {
  SetMaxLines(kDefaultMaxLines);
  // The journal's lines of one event (a read from the line with all its frames and their
  // scripts' lines) go to the file together, once the event is handled: a busy line costs one
  // write per read instead of one per line, and nothing waits longer than that event.
  journalFlush_.setSingleShot(true);
  journalFlush_.setInterval(0);
  QObject::connect(&journalFlush_, &QTimer::timeout, [this] { journal_.Flush(); });
  journal_.SetBatching([this] { journalFlush_.start(); });
}

LogPaneView::~LogPaneView() {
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
