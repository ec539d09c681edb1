#pragma once

#include <QPlainTextEdit>
#include <string>

#include "core/LogPane.h"

namespace kvortel {

// The log pane `Memo1`: the system appends CP1251 lines at its end; the operator may type in it.
class LogPaneView final : public LogPane {
 public:
  explicit LogPaneView(QPlainTextEdit& memo) : memo_(memo) {}
  void AppendLine(std::string line) override;

 private:
  QPlainTextEdit& memo_;
};

}  // namespace kvortel
