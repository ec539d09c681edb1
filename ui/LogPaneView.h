#pragma once

#include <string>

#include "station/StationObserver.h"
#include "ui/LogPaneWidget.h"

namespace kvortel {

// The log pane `Memo1` as the station's observer: each log line goes to the pane, which shows it
// at its next repaint and keeps the newest lines only (the station's journal keeps them all).
class LogPaneView final : public StationObserver {
 public:
  static constexpr int kDefaultMaxLines = 100000;

  explicit LogPaneView(LogPaneWidget& pane) : pane_(pane) { SetMaxLines(kDefaultMaxLines); }

  void LogLine(const std::string& line) override { pane_.AppendLine(line); }
  // 0 or less: no limit.
  void SetMaxLines(int maxLines) { pane_.SetMaxLines(maxLines); }
  // Puts the lines appended on screen now.
  void Flush() { pane_.UpdateNow(); }

 private:
  LogPaneWidget& pane_;
};

}  // namespace kvortel
