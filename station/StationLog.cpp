#include "station/StationLog.h"

#include <QAbstractEventDispatcher>

namespace kvortel {

StationLog::StationLog(Journal& journal, std::function<void(const std::string&)> showLine)
    : journal_(journal), showLine_(std::move(showLine)) {
  // The journal's lines go to the file together when the event loop has nothing more to do and
  // is about to wait: a busy line costs one write per read from the port instead of one per line,
  // nothing waits longer than the events at hand, and no extra wake-up is needed.
  journal_.SetBatching([] {});
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    flushWhenIdle_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                      [this] { journal_.Flush(); });
  }
}

StationLog::~StationLog() {
  QObject::disconnect(flushWhenIdle_);
  journal_.SetBatching(nullptr);
  journal_.Flush();
}

void StationLog::AppendLine(std::string line) {
  // Shown first: a journal failure is reported as a line of its own, after the line it hit.
  showLine_(line);
  journal_.Write(line);
}

}  // namespace kvortel
