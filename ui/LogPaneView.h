#pragma once

#include <QMetaObject>
#include <string>

#include "core/Journal.h"
#include "core/LogPane.h"
#include "ui/LogPaneWidget.h"

namespace kvortel {

// The log pane `Memo1`. Lines go to the pane, which shows them at its next repaint, and to the
// journal, which writes them once the events at hand are handled. The pane keeps the newest lines
// only; the journal keeps them all.
class LogPaneView final : public LogPane {
 public:
  static constexpr int kDefaultMaxLines = 100000;

  LogPaneView(LogPaneWidget& pane, Journal& journal);
  LogPaneView(const LogPaneView&) = delete;
  LogPaneView& operator=(const LogPaneView&) = delete;
  ~LogPaneView() override;
  void AppendLine(std::string line) override;

  // 0 or less: no limit.
  void SetMaxLines(int maxLines) { pane_.SetMaxLines(maxLines); }
  // Puts the lines appended on screen and into the journal now.
  void Flush();

 private:
  LogPaneWidget& pane_;
  Journal& journal_;
  QMetaObject::Connection flushWhenIdle_;
};

}  // namespace kvortel
