#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"

namespace kvortel::testing {

// Runs the event loop until `done` or the time is up; true when done.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// How long the event loop went without serving a 5 ms timer while this lived: what a frame on the
// line would have waited for the loop meanwhile.
class LoopWatch {
 public:
  LoopWatch() {
    since_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { gaps_.push_back(since_.restart()); });
    timer_.start(5);
  }
  qint64 LongestMs() const {
    qint64 longest = since_.elapsed();
    for (const qint64 gap : gaps_) longest = std::max(longest, gap);
    return longest;
  }
  // The time it spent in holds of `ms` or longer: a loaded machine may hold a thread up once in a
  // while, work on the loop holds it for as long as the work takes, every time.
  qint64 HeldMs(qint64 ms) const {
    qint64 held = 0;
    for (const qint64 gap : gaps_) held += gap >= ms ? gap : 0;
    return held;
  }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  std::vector<qint64> gaps_;
};

// The operator's text (UTF-8) of the error an action raises; "no error" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return Cp1251ToUtf8(error.what());
  }
  return "no error";
}

}  // namespace kvortel::testing
