#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/LogPane.h"
#include "ui/ErrorGuard.h"

namespace kvortel {

// The one guard around every entry point: an error is shown in a message box with its text and
// the program goes on. The box does not block the event loop, so frames, scripts and the timer
// keep running while it is open; errors raised meanwhile (a failing time script fails every
// second) go to the log pane instead of opening box after box.
class ErrorReporter {
 public:
  ErrorReporter(QWidget* owner, LogPane& log) : owner_(owner), log_(log) {}

  void Run(const std::function<void()>& work);
  Guard AsGuard() {
    return [this](const std::function<void()>& work) { Run(work); };
  }

  // Shows the error text (CP1251).
  void Show(const std::string& text);

  // Every error text as it is reported, for a journal.
  void SetOnReported(std::function<void(const std::string&)> onReported) {
    onReported_ = std::move(onReported);
  }

 private:
  QPointer<QWidget> owner_;
  LogPane& log_;
  bool boxOpen_ = false;
  std::function<void(const std::string&)> onReported_;
};

}  // namespace kvortel
