#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>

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
