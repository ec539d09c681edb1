#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <string>

#include "core/Journal.h"
#include "core/LogPane.h"

namespace kvortel {

// The log pane `Memo1`. Lines go to the journal at once and reach the widget in blocks every few
// tens of milliseconds: adding a widget line costs more than a short frame takes on a fast line.
// The pane keeps the newest lines only; the journal keeps them all.
class LogPaneView final : public LogPane {
 public:
  static constexpr int kDefaultMaxLines = 100000;

  LogPaneView(QPlainTextEdit& memo, Journal& journal);
  void AppendLine(std::string line) override;

  void SetMaxLines(int maxLines) { memo_.setMaximumBlockCount(maxLines > 0 ? maxLines : 0); }
  // Puts the gathered lines into the widget now.
  void Flush();

 private:
  QPlainTextEdit& memo_;
  Journal& journal_;
  QStringList pending_;
  QTimer flushTimer_;
};

}  // namespace kvortel
